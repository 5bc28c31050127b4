// The pixel operations and samplers of RBitmap against a numpy model of their formulas
// (bitmap_model.py), on seeded random images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RBitmapModelImages.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// Checks the copy, rotate, flip, halving and sampling operations of RBitmap by having a Python
// script work out the same operation from the same input bytes. FillRandom makes the images,
// RunModel sends the arguments with both bitmaps to the script and decodes its answer, and
// ExpectMatches compares the pixels. Operations that narrow the caller's rectangle are also
// checked on the rectangle they hand back. RunModel has to run before anything is drawn into the
// bitmap it gets as destination, because it serializes that bitmap as it stands.
constexpr uint32_t kSeed = 20261217;

// Takes one number from the generator per pixel, row by row, even when opaque is set. An image
// therefore depends on the draws made before it, and an extra call in a test changes the images
// that follow.
void FillRandom(RBitmap& bitmap, std::mt19937& random, bool opaque = false)
{
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
        {
            // The low byte becomes red, then come green, blue and alpha: 0x80402010 gives red
            // 0x10, green 0x20, blue 0x40 and alpha 0x80.
            const uint32_t v = random();
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                   static_cast<uint8_t>(v >> 16),
                                                   opaque ? 255 : static_cast<uint8_t>(v >> 24));
        }
}

// Hexadecimal floating point keeps every bit of the value, so the script starts from the same
// float as the C++ code, with no decimal rounding between them.
std::string Hex(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

// The order left, top, right, bottom is part of the script's argument layout. Right and bottom are
// inclusive: a full 20 x 16 bitmap is 0, 0, 19, 15.
std::vector<std::string> RectArgs(const RRect& r)
{
    return {std::to_string(r.left), std::to_string(r.top), std::to_string(r.right), std::to_string(r.bottom)};
}

// Stays at size 0 x 0 without pixels when the script fails, which ExpectMatches then reports as a
// size mismatch.
struct ModelResult
{
    std::vector<RColor> pixels;
    int32_t width = 0, height = 0;
    RRect rect;
};

// The answer is laid out as int32 width and height, then four bytes per pixel, then the narrowed
// rectangle as four int32. A 20 x 16 image takes 8 + 1280 + 16 = 1304 bytes. The destination goes
// in before the source, and operations on a single image pass it twice.
ModelResult RunModel(const std::vector<std::string>& arguments, const RBitmap& destination, const RBitmap& source)
{
    static const std::string script = RTest::ReadWholeFile(RTest::SourcePath("tests/gui/draw/bitmap_model.py"));
    const RTest::RToolResult run = RTest::RunPython(script, arguments, SerializeForModel(destination) + SerializeForModel(source));
    ModelResult result;
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the empty result returned below.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    if (run.exitCode != 0 || run.output.size() < 8)
        return result;
    std::memcpy(&result.width, run.output.data(), 4);
    std::memcpy(&result.height, run.output.data() + 4, 4);
    const size_t count = static_cast<size_t>(result.width) * result.height;
    result.pixels.resize(count);
    // The bytes can be copied straight in because the script answers in the blue, green, red,
    // alpha layout that SerializeForModel sends.
    std::memcpy(result.pixels.data(), run.output.data() + 8, count * 4);
    int32_t rect[4];
    std::memcpy(rect, run.output.data() + 8 + count * 4, 16);
    result.rect = RRect{rect[0], rect[1], rect[2], rect[3]};
    return result;
}

// The size checks come first because the loops index the model's pixels by its own width and
// height. Five mismatches end the comparison, so a wrong formula does not print a message for
// every pixel.
void ExpectMatches(const RBitmap& bitmap, const ModelResult& model)
{
    ASSERT_EQ(bitmap.GetWidth(), model.width);
    ASSERT_EQ(bitmap.GetHeight(), model.height);
    int32_t mismatches = 0;
    for (int32_t y = 0; y < model.height && mismatches < 5; ++y)
        for (int32_t x = 0; x < model.width && mismatches < 5; ++x)
        {
            const RColor a = bitmap.PixelAt(x, y), b = model.pixels[static_cast<size_t>(y) * model.width + x];
            if (!(a == b))
            {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << a.ToARGB() << " against the model's "
                              << b.ToARGB() << " (seed " << std::dec << kSeed << ")";
            }
        }
}

// GoogleTest builds a new fixture for each test, so the generator starts again from kSeed and a
// test's images do not depend on which other tests ran.
class RBitmapModelTest : public testing::Test
{
protected:
    void SetUp() override { R_REQUIRE_PYTHON("numpy"); }
    std::mt19937 random{kSeed};
};

TEST_F(RBitmapModelTest, CopyRectClipsAgainstClipAndSource)
{
    RBitmap source(13, 11);
    FillRandom(source, random);
    struct Case
    {
        RRect rect;
        RRect clip;
        RPoint point;
    };
    const Case cases[] = {
        {{-5, -5, 10, 10}, {0, 0, 19, 15}, {0, 0}},   // reads from source (5, 5)
        {{2, 1, 30, 30}, {0, 0, 19, 15}, {-3, 0}},    // left edge moves 3 right
        {{4, 3, 12, 9}, {5, 4, 8, 7}, {6, 2}},        // narrowed clip, source cut
        {{0, 0, 19, 15}, {0, 0, 19, 15}, {9, 9}},     // source runs out
    };
    for (const Case& c : cases)
    {
        RBitmap destination(20, 16);
        FillRandom(destination, random);
        // The model needs the background before CopyRect changes it, so it runs first.
        const ModelResult model =
            RunModel([&] {
                std::vector<std::string> a{"copyrect"};
                for (auto& v : RectArgs(c.rect)) a.push_back(v);
                for (auto& v : RectArgs(c.clip)) a.push_back(v);
                a.push_back(std::to_string(c.point.x));
                a.push_back(std::to_string(c.point.y));
                return a;
            }(), destination, source);
        destination.SetClipRect(c.clip);
        // CopyRect writes the clipped rectangle back into its argument, hence the copy of the
        // constant case.
        RRect rect = c.rect;
        destination.CopyRect(rect, source, c.point);
        ExpectMatches(destination, model);
        EXPECT_EQ(rect, model.rect);
    }
    // The first case again with numbers worked out by hand, independent of the script. Moving left
    // and top from -5 to 0 moves the source start to (5, 5). The 13 x 11 source has 8 columns and
    // 6 rows left from there, so the rectangle ends at (7, 5).
    RBitmap destination(20, 16);
    RRect rect{-5, -5, 10, 10};
    destination.CopyRect(rect, source, RPoint{0, 0});
    EXPECT_EQ(rect, (RRect{0, 0, 7, 5}));
    EXPECT_EQ(destination.PixelAt(0, 0), source.PixelAt(5, 5));
}

TEST_F(RBitmapModelTest, RotateFlipAndHalveMatchNumpy)
{
    // Width and height differ, so the size check in ExpectMatches notices a rotation that fails to
    // swap them.
    RBitmap source(7, 4);
    FillRandom(source, random);
    RBitmap rotated(source);
    rotated.Rotate90();
    ExpectMatches(rotated, RunModel({"rotate90"}, source, source));
    RBitmap flipped(source);
    flipped.FlipVertical();
    ExpectMatches(flipped, RunModel({"flip"}, source, source));

    // Blocks with every mix of opaque, partly transparent and clear pixels.
    RBitmap blocks(16, 10);
    FillRandom(blocks, random);
    // In these columns a clear pixel lies above an opaque one, next to a column of random alpha.
    // The step of 3 puts them on the left side of some 2 x 2 blocks and on the right side of
    // others.
    for (int32_t x = 0; x < 16; x += 3)
        blocks.PixelAt(x, 0).alpha = 0, blocks.PixelAt(x, 1).alpha = 255;
    // Makes one block fully opaque (columns 0 and 1) and the next one fully clear (columns 2 and
    // 3).
    for (int32_t x = 0; x < 4; ++x)
        blocks.PixelAt(x, 2).alpha = blocks.PixelAt(x, 3).alpha = (x < 2 ? 255 : 0);
    RBitmap half;
    half.CreateHalfSize(blocks);
    ExpectMatches(half, RunModel({"half"}, blocks, blocks));
}

TEST_F(RBitmapModelTest, StretchCopyInEveryModeMatchesNumpy)
{
    RBitmap source(9, 7);
    FillRandom(source, random);
    struct Case
    {
        RRect rect;
        RRect clip;
        RRectF sourceRect;
        uint8_t alpha;
    };
    const Case cases[] = {
        {{0, 0, 23, 19}, {0, 0, 23, 19}, {0, 0, 8, 6}, 255},              // enlarge the whole image
        {{-4, -3, 20, 17}, {2, 1, 21, 18}, {0.5f, 0.25f, 7.5f, 6}, 200},   // clipped on every side
        {{1, 2, 5, 4}, {0, 0, 23, 19}, {-2, -1.5f, 10, 9}, 128},           // source beyond its edges
        {{3, 3, 3, 12}, {0, 0, 23, 19}, {2, 0, 2, 6}, 255},                // one column
    };
    for (int32_t mode = 0; mode <= 2; ++mode)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rect " << c.rect.left << "," << c.rect.top);
            RBitmap destination(24, 20);
            FillRandom(destination, random);
            std::vector<std::string> args{"stretch"};
            for (auto& v : RectArgs(c.rect)) args.push_back(v);
            for (auto& v : RectArgs(c.clip)) args.push_back(v);
            for (float v : {c.sourceRect.left, c.sourceRect.top, c.sourceRect.right, c.sourceRect.bottom})
                args.push_back(Hex(v));
            args.push_back(std::to_string(c.alpha));
            args.push_back(std::to_string(mode));
            const ModelResult model = RunModel(args, destination, source);
            destination.SetClipRect(c.clip);
            destination.ClearChanged();
            RRect rect = c.rect;
            // The model receives just the alpha of this colour, as a plain number.
            const RColor color = RColor::FromRGB(0, 0, 0, c.alpha);
            destination.StretchCopy(rect, source, c.sourceRect, &color, mode);
            ExpectMatches(destination, model);
            EXPECT_EQ(rect, model.rect);
            // StretchCopy is expected to leave the changed mark as ClearChanged left it.
            EXPECT_FALSE(destination.IsChanged());
        }
}

TEST_F(RBitmapModelTest, RotatedBltCopyMatchesNumpyClippedOrNot)
{
    RBitmap source(10, 8);
    FillRandom(source, random);
    const RRectF sourceRect{0.5f, 0.5f, 8.5f, 6.5f};
    const float angle = 0.6f;
    const RColor color = RColor::FromRGB(0, 0, 0, 230);
    RBitmap background(18, 14);
    FillRandom(background, random);

    RBitmap whole(background);
    RRect rect{-2, 1, 15, 12};
    whole.RotatedBltCopy(rect, source, sourceRect, angle, &color);
    std::vector<std::string> args{"rotated", "-2", "1", "15", "12", "0", "0", "17", "13"};
    for (float v : {sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom})
        args.push_back(Hex(v));
    // The script gets the sine and cosine computed here, so differences between math libraries
    // stay out of the comparison.
    args.push_back(Hex(std::sin(angle)));
    args.push_back(Hex(std::cos(angle)));
    args.push_back("230");
    const ModelResult model = RunModel(args, background, source);
    ExpectMatches(whole, model);
    EXPECT_EQ(rect, model.rect);

    // A clip narrows what is drawn, never where it is drawn.
    RBitmap clipped(background);
    clipped.SetClipRect(RRect{4, 3, 11, 9});
    RRect narrow{-2, 1, 15, 12};
    clipped.RotatedBltCopy(narrow, source, sourceRect, angle, &color);
    // The clip lies wholly inside the requested rectangle, so the narrowed rectangle is the clip
    // itself.
    EXPECT_EQ(narrow, (RRect{4, 3, 11, 9}));
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 18; ++x)
        {
            // Inside the clip the pixels must equal those of the unclipped drawing. If the
            // sampling started from the narrowed rectangle instead of the requested one, the image
            // would shift or scale and differ here.
            const bool inside = x >= 4 && x <= 11 && y >= 3 && y <= 9;
            EXPECT_EQ(clipped.PixelAt(x, y), inside ? whole.PixelAt(x, y) : background.PixelAt(x, y)) << x << "," << y;
        }

    // A destination one pixel wide has an infinite step and draws nothing.
    RBitmap thin(background);
    RRect column{5, 0, 5, 10};
    thin.RotatedBltCopy(column, source, sourceRect, angle, &color);
    for (int32_t y = 0; y < 14; ++y)
        EXPECT_EQ(thin.PixelAt(5, y), background.PixelAt(5, y));
}

}  // namespace
