// The pattern, bitmap and alpha-mask blits and aligned text of the software drawer, through the
// drawer's slots: every mode against a plain per-pixel model (each destination pixel inside the
// clip and the unclipped destination takes its sample, laid on through the out-of-line kernels,
// which RBlendKernelsTest checks against numpy), plus the documented placements and faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RAlphaMaskCopy.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/RPixelTestTools.h"
#include "gui/draw/RTextLayout.h"
#include "support/RTestTools.h"

namespace {

using namespace RTest;

// The values are also used as numbers: the random test casts i % 3 to this type and Describe
// prints the integer, so the three must stay consecutive from 0.
enum BlitKind { kPat, kBit, kMask };

// One record serves all three blits, so a failing case can be replayed from a single line of
// output. Each kind reads only part of it: the opacity matters to patterns and bitmaps, the colour
// to masks alone. Draw does not apply the clip; the caller sets it on the bitmap first.
struct Blit {
    BlitKind kind;
    RRect clip;
    RRect dest;
    RRect part;    // the tile of PatBlt
    RPoint point;  // the source position of BitBlt, the mask origin of AlphaMask
    uint8_t alpha;
    RColor colour;
};

std::string Describe(const Blit& b)
{
    const auto rect = [](const RRect& r) {
        return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
               "," + std::to_string(r.bottom) + ")";
    };
    return "kind " + std::to_string(b.kind) + " clip " + rect(b.clip) + " dest " + rect(b.dest) + " part " +
           rect(b.part) + " point " + std::to_string(b.point.x) + "," + std::to_string(b.point.y) +
           " alpha " + std::to_string(b.alpha) + " colour " + Bytes(b.colour);
}

// C++ gives a remainder the sign of its dividend, so the second step lifts negative results:
// Mod(-1, 4) is (-1 + 4) % 4 = 3. n must be positive, which the empty-tile check in Model ensures.
int64_t Mod(int64_t v, int64_t n)
{
    return ((v % n) + n) % n;
}

// The model: a loop over the clip that asks each pixel where its sample comes from.
template <DrawingMode Mode>
void Model(RBitmap& bitmap, const Blit& b, const RBitmap& source, const RAlphaMask& mask)
{
    // Taken from the bitmap and not from the record, so SetClipRect has to come before the model.
    // PixelAt is given these coordinates without another bounds check, hence the clip has to lie
    // inside the bitmap.
    const RRect clip = bitmap.GetClip();
    const RColor modulation = RColor::FromRGB(255, 255, 255, b.alpha);
    // The tile is cut before anything repeats, so the period is the width of what remains: columns
    // -4 to 2 over a source 7 wide become 0 to 2 and repeat every 3 pixels. Edges are inclusive,
    // which explains the - 1.
    const RRect tile = b.part.Intersected(RRect{0, 0, source.GetWidth() - 1, source.GetHeight() - 1});
    for (int64_t y = clip.top; y <= clip.bottom; ++y)
        for (int64_t x = clip.left; x <= clip.right; ++x) {
            // Compared with the full destination, even where it hangs over the bitmap's edge. A
            // reversed rectangle fails one of these tests for every pixel and so draws nothing.
            if (x < b.dest.left || x > b.dest.right || y < b.dest.top || y > b.dest.bottom)
                continue;
            // Offsets count from the unclipped corner. With point.x = -2 and dest.left = 0, pixel
            // x = 2 reads source column 0, and the two pixels before it have no sample. The 64-bit
            // loop counters carry the sums past the int32 range.
            const int64_t u = b.point.x + x - b.dest.left, v = b.point.y + y - b.dest.top;
            if (b.kind == kPat) {
                // Has to precede Mod, which would divide by zero for a tile of width or height 0.
                if (tile.IsEmpty())
                    continue;
                // The sample is a local copy because the kernel takes it by pointer while the
                // source is const.
                RColor s = source.PixelAt(int32_t(tile.left + Mod(x - b.dest.left, tile.GetWidth())),
                                          int32_t(tile.top + Mod(y - b.dest.top, tile.GetHeight())));
                BlendSourcePixel<Mode>(modulation, bitmap, int32_t(x), int32_t(y), &s);
            } else if (b.kind == kBit) {
                if (u < 0 || v < 0 || u >= source.GetWidth() || v >= source.GetHeight())
                    continue;
                RColor s = source.PixelAt(int32_t(u), int32_t(v));
                // BitBlt in Copy mode stores the source pixel as it is and ignores the opacity.
                // The pattern branch has no such exception: there Copy goes through the kernel
                // with the modulation colour.
                if (Mode == DrawingMode::Copy)
                    bitmap.PixelAt(int32_t(x), int32_t(y)) = s;
                else
                    BlendSourcePixel<Mode>(modulation, bitmap, int32_t(x), int32_t(y), &s);
            } else {
                if (u < 0 || v < 0 || u >= mask.GetWidth() || v >= mask.GetHeight())
                    continue;
                // Mask rows lie one after the other without padding, so the index is row times
                // width plus column. Coverage 0 is passed on too, since Copy writes the pixel even
                // then.
                BlendPixel<Mode>(b.colour, bitmap, int32_t(x), int32_t(y),
                                 mask.GetBytes()[v * mask.GetWidth() + u]);
            }
        }
}

using ModelFunction = void (*)(RBitmap&, const Blit&, const RBitmap&, const RAlphaMask&);
// Turns a run-time mode number into a template argument: the indices 0 to 25 become modes 1 to 26,
// so the entry for mode m sits at m - 1.
template <size_t... I>
std::array<ModelFunction, 26> MakeModels(std::index_sequence<I...>)
{
    return {&Model<DrawingMode(I + 1)>...};
}
const std::array<ModelFunction, 26> kModels = MakeModels(std::make_index_sequence<26>{});

// Works on copies of the two rectangles and compares them afterwards, so that a slot that cuts its
// argument in place is noticed. A failing ASSERT returns from this helper only; the calling test
// carries on to its own pixel comparison.
void Draw(RDrawerToRBitmap& drawer, const Blit& b, RBitmap& source, RAlphaMask& mask, DrawingMode mode)
{
    RRect dest = b.dest, part = b.part;
    if (b.kind == kPat)
        drawer.PatBlt(dest, source, part, b.alpha, mode);
    else if (b.kind == kBit)
        drawer.BitBlt(dest, source, b.point, b.alpha, mode);
    else
        drawer.AlphaMask(dest, mask, b.point, b.colour, mode);
    ASSERT_EQ(dest, b.dest) << "the caller's rectangle changed";
    ASSERT_EQ(part, b.part) << "the caller's tile changed";
}

TEST(RBitmapBlitsTest, EveryModeOfEveryBlitMatchesThePerPixelModel)
{
    // Fixed, so a failure repeats on the next run. The engine's sequence is set by the C++
    // standard but the distributions' results are not, so another standard library may produce
    // other cases from the same seed.
    const uint32_t seed = 8801;
    std::mt19937 rng(seed);
    // Small against the destination range of -10 to 30, so that many rectangles hang over one or
    // more edges.
    const int32_t width = 24, height = 18;
    RBitmap source(7, 5);
    FillRandom(source, rng);
    RAlphaMask mask;
    mask.SetBytes(6, 5);
    // Forces both extremes of coverage into the mask: bytes 0, 5, 10 and so on are 0, bytes 7, 14,
    // 21 and 28 are 255, and the rest are random.
    for (int32_t i = 0; i < 30; ++i)
        mask.GetBytes()[i] = uint8_t(i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : rng());

    // The range of small goes past both sides of the 7 x 5 source and the 6 x 5 mask, which
    // exercises tiles and origins partly or wholly outside them. The range of alphas must match
    // the five opacities below.
    std::uniform_int_distribution<int32_t> coord(-10, 30), small(-4, 9), alphas(0, 4);
    const uint8_t opacities[] = {0, 1, 128, 255, 77};
    const auto clipRect = [&] {
        // The whole bitmap, a part of it, or empty; every edge gets cut by some.
        switch (rng() % 4) {
            case 0:
                return RRect{0, 0, width - 1, height - 1};
            // Left 5 is greater than right 4, so this clip is empty and both pictures must keep
            // the background.
            case 1:
                return RRect{5, 4, 4, 10};
            default:
                // Not empty for any draw: left is at most 7 and right at least 16, top at most 5
                // and bottom at least 12. The casts come before the subtraction because the engine
                // returns unsigned values.
                return RRect{int32_t(rng() % 8), int32_t(rng() % 6), width - 1 - int32_t(rng() % 8),
                             height - 1 - int32_t(rng() % 6)};
        }
    };
    std::vector<Blit> blits;
    // 80 blits of each kind, and each one is run in all 26 modes.
    for (int i = 0; i < 240; ++i) {
        // A braced list evaluates its members from left to right, so the order of the random draws
        // is fixed; the arguments of an ordinary function call would not promise that.
        Blit b{BlitKind(i % 3),
               clipRect(),
               RRect{coord(rng), coord(rng), coord(rng), coord(rng)},
               RRect{small(rng), small(rng), small(rng), small(rng)},
               RPoint{small(rng), small(rng)},
               opacities[alphas(rng)],
               RandomColour(rng)};
        // Mostly in order; some reversed, which draw nothing.
        if (rng() % 6 != 0) {
            if (b.dest.left > b.dest.right)
                std::swap(b.dest.left, b.dest.right);
            if (b.dest.top > b.dest.bottom)
                std::swap(b.dest.top, b.dest.bottom);
            if (b.part.left > b.part.right)
                std::swap(b.part.left, b.part.right);
            if (b.part.top > b.part.bottom)
                std::swap(b.part.top, b.part.bottom);
        }
        blits.push_back(b);
    }

    // The drawer keeps pointing at byDrawer for the whole test. The loop therefore refills the
    // pixels in place and changes the clip on the bitmap itself, which the drawer has to respect.
    RBitmap background(width, height), byDrawer(width, height), byModel(width, height);
    RDrawerToRBitmap drawer(&byDrawer);
    for (const Blit& b : blits) {
        // One background for all modes of a blit; it is restored below before each mode, because
        // blending reads the destination and leftovers of the previous mode would enter the
        // result.
        FillRandom(background, rng);
        for (int m = 1; m <= 26; ++m) {
            for (RBitmap* bitmap : {&byDrawer, &byModel}) {
                std::memcpy(bitmap->GetPixels(), background.GetPixels(), size_t(width) * height * 4);
                bitmap->SetClipRect(b.clip);
            }
            Draw(drawer, b, source, mask, DrawingMode(m));
            kModels[m - 1](byModel, b, source, mask);
            // Compares the whole bitmap, so a write outside the clip or the destination fails just
            // as a wrong blend does.
            ASSERT_TRUE(SamePixels(byDrawer, byModel))
                << "mode " << m << ", seed " << seed << ": " << Describe(b);
        }
    }
}

RBitmap Filled(int32_t width, int32_t height, RColor colour)
{
    RBitmap bitmap(width, height);
    bitmap.Fill(colour);
    bitmap.SetClipRect(RRect{0, 0, width - 1, height - 1});
    return bitmap;
}

// The rectangle of pixels that differ from before (empty when none does).
RRect Changed(const RBitmap& after, const RBitmap& before)
{
    // Starts inside out so that the first differing pixel sets all four edges through min and max.
    // If nothing differs it is returned like this, with left greater than right; subtracting its
    // edges would overflow.
    RRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < after.GetHeight(); ++y)
        for (int32_t x = 0; x < after.GetWidth(); ++x)
            if (std::memcmp(&after.PixelAt(x, y), &before.PixelAt(x, y), 4) != 0)
                r = RRect{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x),
                          std::max(r.bottom, y)};
    return r;
}

// A 4 x 4 source at point (-2, -2) over a 10 x 10 destination: column 0 lands on x = 2 and column
// 3 on x = 5, so only (2,2)-(5,5) may change.
TEST(RBitmapBlitsTest, BitBltDrawsWhereTheSourceExistsAndCopyCopiesAllFourBytes)
{
    const RColor ground = Colour(10, 20, 30, 200);
    const RBitmap before = Filled(10, 10, ground);
    RBitmap source = Filled(4, 4, Colour(200, 100, 50, 7));
    for (DrawingMode mode : {DrawingMode::Copy, DrawingMode::AlphaBlend, DrawingMode::Add}) {
        RBitmap target = before;
        // Clears the flag so that the checks below speak of this one blit and not of the setup.
        target.ClearChanged();
        RDrawerToRBitmap drawer(&target);
        RRect dest{0, 0, 9, 9};
        drawer.BitBlt(dest, source, RPoint{-2, -2}, 0, mode);
        EXPECT_EQ(dest, (RRect{0, 0, 9, 9}));
        if (mode == DrawingMode::Copy) {
            // The opacity 0 is not used: the source arrives verbatim, alpha included.
            EXPECT_EQ(Changed(target, before), (RRect{2, 2, 5, 5}));
            EXPECT_EQ(Bytes(target.PixelAt(2, 2)), "200,100,50,7");
            EXPECT_TRUE(target.IsChanged());
        } else {
            // Opacity 0 gives every blending mode an effective alpha of 0.
            EXPECT_TRUE(SamePixels(target, before)) << int(mode);
            EXPECT_FALSE(target.IsChanged()) << int(mode);
        }
    }

    // With full opacity, a transparent source pixel leaves an opaque-ish destination alone in
    // every blending mode.
    RBitmap clear = Filled(4, 4, Colour(200, 100, 50, 0));
    // Copy is left out because it would store the clear pixels verbatim, with their alpha of 0.
    for (int m = 1; m <= 26; ++m) {
        if (m == int(DrawingMode::Copy))
            continue;
        RBitmap target = before;
        RDrawerToRBitmap drawer(&target);
        drawer.BitBlt(RRect{0, 0, 9, 9}, clear, RPoint{0, 0}, 255, DrawingMode(m));
        EXPECT_TRUE(SamePixels(target, before)) << "mode " << m;
    }
}

TEST(RBitmapBlitsTest, SourcesWithoutThirtyTwoBitPixelsDrawNothingInAnyMode)
{
    const RBitmap before = Filled(8, 8, Colour(1, 2, 3, 4));
    // Two ways to lack 32-bit pixels: a bitmap without any size, and one of 8 x 8 that holds
    // palette indices.
    RBitmap empty, indexed;
    indexed.CreateIndexed(8, 8);
    // The modes run from 0 to 27, one beyond each end of the valid range, so that an invalid mode
    // together with such a source is covered as well.
    for (RBitmap* source : {&empty, &indexed})
        for (int m = 0; m <= 27; ++m) {
            RBitmap target = before;
            target.ClearChanged();
            RDrawerToRBitmap drawer(&target);
            RRect dest{0, 0, 7, 7}, part{0, 0, 3, 3};
            drawer.BitBlt(dest, *source, RPoint{0, 0}, 255, DrawingMode(m));
            drawer.PatBlt(dest, *source, part, 255, DrawingMode(m));
            EXPECT_TRUE(SamePixels(target, before))
                << "mode " << m << (source == &empty ? " empty" : " indexed");
            EXPECT_FALSE(target.IsChanged());
        }
}

// A source row of distinct opaque colours; blue is the column.
RBitmap Columns(int32_t width, int32_t height)
{
    // Red is 99 in every pixel as a mark that RowOf and ColumnOf look for. Column and row numbers
    // are stored in single bytes, so both sides must stay within 256 to be told apart.
    RBitmap source(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            source.PixelAt(x, y) = Colour(uint8_t(x), uint8_t(y), 99, 255);
    return source;
}

// The source column (blue) and row (green) each pixel of the row / column shows, -1 where the
// pixel kept the background.
std::vector<int> RowOf(const RBitmap& b, int32_t y)
{
    // Only meaningful if the background's red is not 99 and the source colours arrive unchanged,
    // as they do with Copy or with an opaque AlphaBlend at full opacity.
    std::vector<int> out;
    for (int32_t x = 0; x < b.GetWidth(); ++x)
        out.push_back(b.PixelAt(x, y).red == 99 ? b.PixelAt(x, y).blue : -1);
    return out;
}

std::vector<int> ColumnOf(const RBitmap& b, int32_t x)
{
    // The same reading as RowOf down one column, taking green because Columns stores the row
    // number there.
    std::vector<int> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        out.push_back(b.PixelAt(x, y).red == 99 ? b.PixelAt(x, y).green : -1);
    return out;
}

TEST(RBitmapBlitsTest, PatternStaysAnchoredOnTheUnclippedDestinationAndTheTileIsCutToTheSource)
{
    // The expected row has one entry for each of the ten target pixels: the source column shown,
    // or -1 for background.
    struct Case {
        const char* name;
        RRect clip, dest, part;
        std::vector<int> row;
    };
    // The column is the tile's left plus the offset from dest.left modulo the cut tile's width.
    // First case: x = 0 is offset 3 from -3, so column 3 comes first. Second case: x = 4 is offset
    // 3 from 1, 3 mod 2 is 1, and 1 + 1 gives column 2. Third case: the tile 2 to 9 is cut to 2 to
    // 3 and alternates between the two. In the fourth only column 0 is left and repeats.
    const Case cases[] = {
        {"left edge clipped", {0, 0, 9, 0}, {-3, 0, 9, 0}, {0, 0, 3, 0}, {3, 0, 1, 2, 3, 0, 1, 2, 3, 0}},
        {"clip inside", {4, 0, 6, 0}, {1, 0, 9, 0}, {1, 0, 2, 0}, {-1, -1, -1, -1, 2, 1, 2, -1, -1, -1}},
        {"tile past the source",
         {0, 0, 9, 0},
         {0, 0, 5, 0},
         {2, 0, 9, 0},
         {2, 3, 2, 3, 2, 3, -1, -1, -1, -1}},
        {"tile left of the source",
         {0, 0, 9, 0},
         {0, 0, 3, 0},
         {-5, 0, 0, 0},
         {0, 0, 0, 0, -1, -1, -1, -1, -1, -1}},
        {"tile outside the source", {0, 0, 9, 0}, {0, 0, 9, 0}, {4, 0, 8, 0}, std::vector<int>(10, -1)},
        {"reversed tile", {0, 0, 9, 0}, {0, 0, 9, 0}, {3, 0, 0, 0}, std::vector<int>(10, -1)},
    };
    RBitmap source = Columns(4, 1);
    for (const Case& c : cases) {
        RBitmap target = Filled(10, 1, Colour(0, 0, 0, 0));
        RDrawerToRBitmap drawer(&target);
        // Set through the drawer here, where the random test sets it on the bitmap.
        drawer.SetClipRect(c.clip);
        RRect dest = c.dest, part = c.part;
        drawer.PatBlt(dest, source, part, 255, DrawingMode::Copy);
        EXPECT_EQ(RowOf(target, 0), c.row) << c.name;
    }

    // Five rows over a two-row tile, the top one clipped away: rows 1, 2, 1, 2, 1 of the source.
    RBitmap tall = Columns(1, 3);
    RBitmap target = Filled(1, 6, Colour(0, 0, 0, 0));
    RDrawerToRBitmap drawer(&target);
    drawer.SetClipRect(RRect{0, 2, 0, 5});
    RRect dest{0, 1, 0, 5}, part{0, 1, 0, 2};
    drawer.PatBlt(dest, tall, part, 255, DrawingMode::AlphaBlend);
    // y = 0 lies outside the destination and y = 1 is clipped. y = 2 is offset 1, hence tile row 1
    // + 1 = 2, and the rows alternate from there.
    EXPECT_EQ(ColumnOf(target, 0), (std::vector<int>{-1, -1, 2, 1, 2, 1}));
}

TEST(RBitmapBlitsTest, AlphaMaskScalesTheColourAlphaByTheCoverageAndFollowsItsOrigin)
{
    RAlphaMask mask;
    mask.SetBytes(4, 1);
    // Full, none, half and the smallest non-zero coverage; the last shows where the alpha product
    // rounds down to 0.
    const uint8_t bytes[] = {255, 0, 128, 1};
    std::memcpy(mask.GetBytes(), bytes, 4);
    const RColor ground = Colour(10, 20, 30, 40);

    // Full coverage of an opaque colour gives the colour exactly; the alpha byte stays.
    RBitmap target = Filled(8, 1, ground);
    RDrawerToRBitmap drawer(&target);
    drawer.AlphaMask(RRect{0, 0, 7, 0}, mask, RPoint{0, 0}, Colour(201, 202, 203, 255),
                     DrawingMode::AlphaBlend);
    EXPECT_EQ(Bytes(target.PixelAt(0, 0)), "201,202,203,40");
    EXPECT_EQ(Bytes(target.PixelAt(1, 0)), "10,20,30,40");
    EXPECT_EQ(Bytes(target.PixelAt(4, 0)), "10,20,30,40") << "drawing stops at the mask's last column";

    // Copy writes every pixel of the cut rectangle, coverage 0 too; origin -3 puts mask column 0
    // at left + 3.
    target.Fill(ground);
    drawer.AlphaMask(RRect{1, 0, 7, 0}, mask, RPoint{-3, 0}, Colour(1, 2, 3, 128), DrawingMode::Copy);
    // The alpha is ((128 + 1) x coverage) >> 8: 129 x 255 = 32895 gives 128, 129 x 128 = 16512
    // gives 64, and 129 x 1 gives 0. Pixels 1 to 3 are inside the destination but left of the
    // mask, so they keep the ground even in Copy mode.
    const std::string expected[] = {"10,20,30,40", "10,20,30,40", "10,20,30,40", "10,20,30,40",
                                    "1,2,3,128",   "1,2,3,0",     "1,2,3,64",    "1,2,3,0"};
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(Bytes(target.PixelAt(x, 0)), expected[x]) << x;

    // None of these numbers is a drawing mode, and the slot has to ignore them without touching a
    // pixel.
    for (int m : {0, 27, -1}) {
        target.Fill(ground);
        drawer.AlphaMask(RRect{0, 0, 7, 0}, mask, RPoint{0, 0}, Colour(1, 2, 3, 255), DrawingMode(m));
        EXPECT_TRUE(SamePixels(target, Filled(8, 1, ground))) << "mode " << m;
    }
}

// ---- Aligned text

constexpr int32_t kAdvance = 5;

// A real face whose glyphs for 'A', 'B', 'W' and ' ' are replaced by fixed masks, so no font
// renderer enters the expected pixels: each image's top row lies on the line's top, A and B are
// 4 x 3, W is 7 x 2 and overlaps its neighbour, the space has no image; every advance is 5.
class RBitmapTextTest : public RFontFixture {
public:
    // The base class runs first and may skip the test; the early return then avoids using a face
    // that was not set up. Ascender and line height are read from the real face, and only glyphs
    // are replaced afterwards.
    void SetUp() override
    {
        RFontFixture::SetUp();
        if (IsSkipped())
            return;
        UseFace(font, "DejaVu Sans Mono Book", 12);
        RFontFace* face = font.GetFace();
        ascent = face->GetAscender();
        lineHeight = face->GetLineHeight();
        Shape('A', 4, 3, 11);
        Shape('B', 4, 3, 57);
        Shape('W', 7, 2, 101);
        RGlyph* space = face->GetGlyph(' ');
        // Advances are stored in 64ths of a pixel, so 5 pixels are 320.
        space->advanceX = kAdvance * 64;
        space->mask.reset();
    }

    // Edits the glyph inside the face. Expect fetches the same masks through GetGlyph later, so
    // drawer and model share one set of bytes.
    void Shape(uint16_t code, int32_t w, int32_t h, int32_t seed)
    {
        RGlyph* glyph = font.GetFace()->GetGlyph(code);
        glyph->advanceX = kAdvance * 64;
        glyph->left = 0;
        // The glyph's top is its height above the baseline. Setting it to the ascender puts the
        // first mask row exactly on the top of the line, which lets the tests give line tops as y.
        glyph->top = ascent;
        glyph->mask = std::make_unique<RAlphaMask>();
        glyph->mask->SetBytes(w, h);
        // The first two bytes are no and full coverage; the others follow from the seed, so the
        // letters differ. For 'A', byte 2 is 2 x 11 = 22; for 'W', byte 3 is 303 & 255 = 47.
        for (int32_t i = 0; i < w * h; ++i)
            glyph->mask->GetBytes()[i] = uint8_t(i == 0 ? 0 : i == 1 ? 255 : (i * seed) & 255);
    }

    // The position is that of the mask's top left pixel in the bitmap. Spaces must not be listed,
    // since Expect dereferences the mask and the space has none.
    struct Placed {
        uint16_t code;
        int32_t x, y;
    };

    // The expected picture: each glyph's mask laid on at its place through the colour kernel,
    // one glyph after the other, inside the clip only.
    template <DrawingMode Mode>
    void Expect(RBitmap& bitmap, const std::vector<Placed>& glyphs, const RColor& colour)
    {
        const RRect clip = bitmap.GetClip();
        for (const Placed& p : glyphs) {
            const RAlphaMask& mask = *font.GetFace()->GetGlyph(p.code)->mask;
            for (int32_t j = 0; j < mask.GetHeight(); ++j)
                for (int32_t i = 0; i < mask.GetWidth(); ++i) {
                    const int32_t x = p.x + i, y = p.y + j;
                    // Checked per pixel because glyphs may reach outside the clip, or even the
                    // bitmap, where PixelAt must not be called.
                    if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
                        BlendPixel<Mode>(colour, bitmap, x, y, mask.GetBytes()[j * mask.GetWidth() + i]);
                }
        }
    }

    RFont font;
    // A face as it renders, for the smoke test; the fixture clears it before the library stops.
    RFont realFont;
    int32_t ascent = 0;
    int32_t lineHeight = 0;
};

using ExpectFunction = void (RBitmapTextTest::*)(RBitmap&, const std::vector<RBitmapTextTest::Placed>&,
                                                 const RColor&);

TEST_F(RBitmapTextTest, AlignmentFlagsPlaceTheLinesAsTheLayoutRulesSay)
{
    // The box: left 10, top 4, W = 31, H = 3 * line height.
    const int32_t left = 10, top = 4, W = 31, H = 3 * lineHeight;
    const RRect box{left, top, left + W - 1, top + H - 1};
    const int32_t L = lineHeight;
    struct Case {
        const char* text;
        uint8_t flags;
        std::vector<Placed> glyphs;
    };
    // "AB" is 10 wide. Centred, it starts (21 + 1) >> 1 = 11 pixels into the box; flush right, 21
    // pixels in. With 0x0C vertical centring wins over bottom alignment. For 0x12 the line is 40
    // wide in a box of 31, so it begins at 10 + 31 - 40 = 1, left of the box. "ABA BAB" would need
    // 15 + 5 + 15 = 35 pixels, so the second word moves down and the space between is dropped.
    const Case cases[] = {
        {"AB", 0x00, {{'A', left, top}, {'B', left + 5, top}}},
        {"AB", 0x01, {{'A', left + ((W - 10 + 1) >> 1), top}, {'B', left + ((W - 10 + 1) >> 1) + 5, top}}},
        {"AB", 0x02, {{'A', left + W - 10, top}, {'B', left + W - 5, top}}},
        {"AB", 0x04, {{'A', left, top + H - L}, {'B', left + 5, top + H - L}}},
        {"AB", 0x08, {{'A', left, top + (H - L) / 2}, {'B', left + 5, top + (H - L) / 2}}},
        {"AB", 0x0C, {{'A', left, top + (H - L) / 2}, {'B', left + 5, top + (H - L) / 2}}},
        {"A\nB", 0x04, {{'A', left, top + H - 2 * L}, {'B', left, top + H - L}}},
        {"A B", 0x00, {{'A', left, top}, {'B', left + 10, top}}},
        // Single line: nothing after the line feed, and no wrapping past the box's right edge.
        {"A\nB", 0x10, {{'A', left, top}}},
        {"ABABABAB",
         0x10,
         {{'A', left, top},
          {'B', left + 5, top},
          {'A', left + 10, top},
          {'B', left + 15, top},
          {'A', left + 20, top},
          {'B', left + 25, top},
          {'A', left + 30, top},
          {'B', left + 35, top}}},
        {"ABABABAB",
         0x12,
         {{'A', left + W - 40, top},
          {'B', left + W - 35, top},
          {'A', left + W - 30, top},
          {'B', left + W - 25, top},
          {'A', left + W - 20, top},
          {'B', left + W - 15, top},
          {'A', left + W - 10, top},
          {'B', left + W - 5, top}}},
        // Wrapped at the space: the second B A B would make the line 35 wide.
        {"ABA BAB",
         0x00,
         {{'A', left, top},
          {'B', left + 5, top},
          {'A', left + 10, top},
          {'B', left, top + L},
          {'A', left + 5, top + L},
          {'B', left + 10, top + L}}},
        // The bits above 0x10 do nothing.
        {"AB", 0xE0, {{'A', left, top}, {'B', left + 5, top}}},
    };
    const RColor colour = Colour(40, 50, 60, 255);
    for (const Case& c : cases) {
        // Larger than the box on the right and below, so text that runs out of the box stays
        // visible and is compared too.
        RBitmap drawn = Filled(60, top + H + 2 * L, Colour(1, 2, 3, 77));
        RBitmap expected = drawn;
        RDrawerToRBitmap drawer(&drawn);
        // Copy writes a glyph's whole mask rectangle, coverage 0 included, so a misplaced glyph
        // shows even at its empty pixels.
        drawer.AlignedTextOut(font, box, RString(c.text), c.flags, colour, DrawingMode::Copy);
        Expect<DrawingMode::Copy>(expected, c.glyphs, colour);
        EXPECT_TRUE(SamePixels(drawn, expected)) << "'" << c.text << "' flags " << int(c.flags);
    }
}

// The same index shift as in MakeModels, here with pointers to member functions, which need a
// fixture object to be called on.
template <size_t... I>
std::array<ExpectFunction, 26> MakeExpects(std::index_sequence<I...>)
{
    return {&RBitmapTextTest::Expect<DrawingMode(I + 1)>...};
}

TEST_F(RBitmapTextTest, EveryModeDrawsEachGlyphThroughTheMaskBlitInReadingOrderInsideTheClip)
{
    const auto expects = MakeExpects(std::make_index_sequence<26>{});
    std::mt19937 rng(8802);
    // W overlaps the A after it, so the order of the glyphs shows; the clip cuts the first glyph
    // and the second line.
    const RRect box{2, 1, 40, 1 + 2 * lineHeight};
    // W covers x = 2 to 8 and A starts at 7, so they share two columns. The space moves B from 12
    // to 17, and the line feed starts the last A at the left edge again.
    const std::vector<Placed> glyphs = {{'W', 2, 1}, {'A', 7, 1}, {'B', 17, 1}, {'A', 2, 1 + lineHeight}};
    RBitmap background(48, 3 * lineHeight), drawn(48, 3 * lineHeight), expected(48, 3 * lineHeight);
    RDrawerToRBitmap drawer(&drawn);
    // Cuts the first two columns of W and the top row of the first line. The second line starts at
    // lineHeight + 1, so two of the three rows of its A remain.
    const RRect clip{4, 2, 47, lineHeight + 2};
    for (int round = 0; round < 6; ++round) {
        FillRandom(background, rng);
        const RColor colour = RandomColour(rng);
        for (int m = 1; m <= 26; ++m) {
            for (RBitmap* b : {&drawn, &expected}) {
                std::memcpy(b->GetPixels(), background.GetPixels(), size_t(48) * 3 * lineHeight * 4);
                b->SetClipRect(clip);
            }
            // Flags 0 mean left and top alignment, which the positions in glyphs rely on.
            drawer.AlignedTextOut(font, box, RString("WA B\nA"), 0, colour, DrawingMode(m));
            (this->*expects[m - 1])(expected, glyphs, colour);
            ASSERT_TRUE(SamePixels(drawn, expected)) << "mode " << m << " colour " << Bytes(colour);
        }
    }
}

TEST_F(RBitmapTextTest, NothingIsDrawnWithoutAFaceAModeOrAText)
{
    const RBitmap before = Filled(40, 2 * lineHeight, Colour(5, 6, 7, 0));
    const RRect box{0, 0, 39, 2 * lineHeight - 1};
    // Default-constructed and not passed to UseFace, so it has no face to draw with.
    RFont faceless;
    struct Case {
        const char* name;
        RFont* font;
        const char* text;
        int mode;
    };
    // Mode 12 is Copy, which would write even where the coverage is 0. A space laid on as a blank
    // mask would therefore show up, which makes it the strictest mode for these cases.
    const Case cases[] = {
        {"no face", &faceless, "AB", 12}, {"mode 0", &font, "AB", 0},  {"mode 27", &font, "AB", 27},
        {"empty text", &font, "", 12},    {"spaces", &font, "  ", 12}, {"spaces", &font, " ", 13},
    };
    for (const Case& c : cases) {
        RBitmap target = before;
        RDrawerToRBitmap drawer(&target);
        drawer.AlignedTextOut(*c.font, box, RString(c.text), 0, Colour(9, 9, 9, 255), DrawingMode(c.mode));
        EXPECT_TRUE(SamePixels(target, before)) << c.name << " mode " << c.mode;
    }
}

TEST_F(RBitmapTextTest, ARealFaceDrawsInsideTheClipOnly)
{
    RFont& real = realFont;
    UseFace(real, "DejaVu Sans Book", 14);
    RBitmap target = Filled(80, 40, Colour(0, 0, 0, 255));
    // A full copy taken before drawing; each pixel is later compared with it in all four bytes, so
    // a change of alpha alone counts.
    const RBitmap before = target;
    RDrawerToRBitmap drawer(&target);
    const RRect clip{10, 8, 50, 20};
    // The text is centred in the whole 80 x 40 bitmap while the clip covers only part of it, which
    // makes the clip cut through a rendered line.
    drawer.SetClipRect(clip);
    drawer.AlignedTextOut(real, RRect{0, 0, 79, 39}, RString("Hallo, gj"), kTextCenter | kTextVCenter,
                          Colour(255, 255, 255, 255), DrawingMode::AlphaBlend);
    int inside = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const bool changed = std::memcmp(&target.PixelAt(x, y), &before.PixelAt(x, y), 4) != 0;
            if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
                inside += changed;
            else
                ASSERT_FALSE(changed) << x << "," << y;
        }
    // Without a lower bound the test would pass if nothing were drawn at all.
    EXPECT_GT(inside, 20);
}

}  // namespace

namespace {

// The mask copy on random masks, plain, inverted and with span lists, against a numpy model that
// visits every destination pixel: inside the clip and the mask, and (not inverted, with a list)
// inside one of the spans, a pixel takes the colour with alpha ((A + 1) x m) >> 8, m the mask byte
// or, inverted, 255 minus it; every other pixel keeps its value.
TEST(RBitmapBlitsTest, MaskCopyWithAndWithoutSpansMatchesThePixelModel)
{
    std::mt19937 random(137);
    // Both bounds are inclusive. Calls within one braced list run from left to right, which keeps
    // the cases reproducible.
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    // Its red of 1 and alpha of 77 identify untouched pixels below; the drawing colour has red
    // 200, so the two cannot be confused.
    const RColor old = RColor::FromRGB(1, 2, 3, 77);
    std::vector<double> input;
    std::vector<std::vector<int32_t>> got;
    for (int32_t n = 0; n < 60; ++n) {
        const int32_t w = 24, h = 20, mw = pick(1, 16), mh = pick(1, 14);
        RAlphaMask mask;
        mask.SetBytes(mw, mh);
        for (int32_t i = 0; i < mw * mh; ++i)
            mask.GetBytes()[i] = uint8_t(pick(0, 255));
        auto list = std::make_unique<RBitmapSpanList>();
        // Two thirds of the cases get a list. Each mask row receives zero to two spans, which may
        // overlap or stand out of order.
        if (n % 3 != 0)
            for (int32_t row = 0; row < mh; ++row)
                for (int32_t k = pick(0, 2); k > 0; --k) {
                    // The second end is drawn from a upwards, so a span holds at least one column;
                    // both ends are inclusive.
                    const int32_t a = pick(0, mw - 1), b = pick(a, mw - 1);
                    list->spans.push_back(RBitmapSpan{row, a, b});
                }
        // Copied before the move below, after which list is null.
        const std::vector<RBitmapSpan> spans = list->spans;
        if (n % 3 != 0)
            mask.SetSpanList(std::move(list));
        // Left can exceed right and top can exceed bottom, so empty destinations occur among the
        // cases. The clip further down is not empty for any draw and stays inside the 24 x 20
        // target.
        const RRect dest{pick(-4, 18), pick(-4, 15), pick(-2, 28), pick(-2, 24)};
        const RPoint origin{pick(-3, mw), pick(-3, mh)};
        const RRect clip{pick(0, 6), pick(0, 5), pick(12, 23), pick(10, 19)};
        const RColor colour = RColor::FromRGB(200, 100, 50, uint8_t(pick(0, 255)));
        RBitmap target(w, h);
        target.Fill(old);
        target.SetClipRect(clip);
        // A copy goes to the function, and the model below receives the original dest, so cutting
        // the argument cannot change the expected result.
        RRect cut = dest;
        // Every fourth case. Since the lists follow n % 3, inversion meets masks with a list (n =
        // 1) and without one (n = 9).
        const bool inverted = n % 4 == 1;
        AlphaMaskCopy(target, cut, mask, origin, colour, inverted);
        // The reference is used up before the next emplace_back, which may move the vector's
        // elements and invalidate it.
        std::vector<int32_t>& pixels = got.emplace_back();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const RColor p = target.PixelAt(x, y);
                // Reduces a pixel to one number: -1 if untouched, its alpha if it took the colour,
                // and -2 for anything else. The model does not produce -2, so a wrongly mixed
                // pixel fails.
                pixels.push_back(p.red == old.red && p.alpha == old.alpha ? -1 : p.red == 200 ? p.alpha : -2);
            }
        // The numbers go out in exactly the order in which the script reads them, case after case
        // without separators; a field added here needs its counterpart there. Doubles hold these
        // small integers exactly.
        input.insert(input.end(), {double(w), double(h), double(mw), double(mh)});
        for (int32_t i = 0; i < mw * mh; ++i)
            input.push_back(mask.GetBytes()[i]);
        // A count of 0 means no restriction in the model. A list that happened to get no spans is
        // thus expected to draw like a mask without a list.
        input.push_back(double(n % 3 != 0 ? spans.size() : 0));
        if (n % 3 != 0)
            for (const RBitmapSpan& s : spans)
                input.insert(input.end(), {double(s.row), double(s.first), double(s.last)});
        input.insert(input.end(), {double(dest.left), double(dest.top), double(dest.right), double(dest.bottom),
                                   double(origin.x), double(origin.y), double(clip.left), double(clip.top),
                                   double(clip.right), double(clip.bottom), double(colour.alpha),
                                   double(inverted)});
    }
    // Walks the flat input with the cursor i and emits one value per target pixel, row by row. For
    // alpha 200 and mask byte 100, the plain result is 201 x 100 >> 8 = 78 and the inverted one
    // 201 x 155 >> 8 = 121. The inverted branch comes first, so spans have no effect there.
    const char* model = R"(
out = []
i = 0
d = [int(v) for v in data]
while i < len(d):
    W, H, mw, mh = d[i:i + 4]; i += 4
    m = np.array(d[i:i + mw * mh]).reshape(mh, mw); i += mw * mh
    ns = d[i]; i += 1
    spans = [d[i + 3 * k:i + 3 * k + 3] for k in range(ns)]; i += 3 * ns
    l, t, r, b, ox, oy, cl, ct, cr, cb, A, inv = d[i:i + 12]; i += 12
    for y in range(H):
        for x in range(W):
            v = -1
            mx, my = ox + x - l, oy + y - t
            if l <= x <= r and t <= y <= b and cl <= x <= cr and ct <= y <= cb and 0 <= mx < mw and 0 <= my < mh:
                if inv:
                    v = ((A + 1) * (255 - m[my, mx])) >> 8
                elif ns == 0 or any(s[0] == my and s[1] <= mx <= s[2] for s in spans):
                    v = ((A + 1) * m[my, mx]) >> 8
            out.append(v)
emit(np.array(out, dtype=float))
)";
    const std::vector<double> expected = RTest::RunNumpy(model, input);
    // 480 values for each of the 60 cases; checked first because the loop below indexes expected
    // without a bound of its own.
    ASSERT_EQ(expected.size(), got.size() * 24 * 20);
    // Runs on across the cases, while i restarts for each one and gives the pixel's position in
    // the message.
    size_t k = 0;
    for (size_t n = 0; n < got.size(); ++n)
        for (size_t i = 0; i < got[n].size(); ++i, ++k)
            ASSERT_EQ(got[n][i], int32_t(expected[k])) << "case " << n << " pixel " << i % 24 << "," << i / 24;
}

}  // namespace
