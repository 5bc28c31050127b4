// The additive anti-aliased line, RBitmap::AddLineAntialiased: the walk and the 2 x 2 splat
// against the written-out Python model of the shapes, the additive arithmetic written out here,
// and the walks, blending and clipping rules a caller relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "support/RTestTools.h"

namespace {

constexpr int32_t kWidth = 48, kHeight = 36;

struct Segment {
    RRect clip;
    RPointF from, to;
};

// The additive step of one colour byte with the effective alpha a.
uint8_t AddByte(uint8_t d, uint8_t s, uint32_t a)
{
    return uint8_t(std::min<uint32_t>(255, d + (((s + 1u) * a) >> 8)));
}

// Applies the model's (x, y, coverage) list of one segment with the additive arithmetic.
void ApplyModel(RBitmap& bitmap, const double*& touch, const RColor& colour)
{
    const size_t n = size_t(*touch++);
    for (size_t k = 0; k < n; ++k, touch += 3) {
        RColor& p = bitmap.GetPixels()[int32_t(touch[1]) * kWidth + int32_t(touch[0])];
        const uint32_t a = ((colour.alpha + 1u) * uint32_t(touch[2])) >> 8;
        p.blue = AddByte(p.blue, colour.blue, a);
        p.green = AddByte(p.green, colour.green, a);
        p.red = AddByte(p.red, colour.red, a);
    }
}

bool SamePixels(const RBitmap& a, const RBitmap& b)
{
    return std::memcmp(a.GetPixels(), b.GetPixels(), size_t(a.GetWidth()) * a.GetHeight() * 4) == 0;
}

void Draw(RBitmap& bitmap, RPointF from, RPointF to, const RColor& colour)
{
    bitmap.AddLineAntialiased(from, to, colour);
}

TEST(RBitmapAddLineTest, ThousandRandomSegmentsMatchTheModelPixelForPixel)
{
    if (!RTest::HasPythonModules({"numpy"}))
        GTEST_SKIP() << "needs numpy";
    const uint32_t seed = 9001;
    std::mt19937 rng(seed);
    // End points from well outside the bitmap to well inside, on a fine grid or anywhere.
    std::uniform_real_distribution<double> x(-20, kWidth + 20), y(-20, kHeight + 20);
    std::uniform_int_distribution<int32_t> cx(0, kWidth - 1), cy(0, kHeight - 1);
    std::vector<Segment> segments(1000);
    for (size_t i = 0; i < segments.size(); ++i) {
        Segment& s = segments[i];
        int32_t l = cx(rng), r = cx(rng), t = cy(rng), b = cy(rng);
        s.clip = i % 3 == 0 ? RRect{0, 0, kWidth - 1, kHeight - 1}
                            : RRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
        s.from = {x(rng), y(rng)};
        s.to = {x(rng), y(rng)};
        switch (i % 5) {
            case 0:  // shallow
                s.to.y = s.from.y + (s.to.y - s.from.y) * 0.1;
                break;
            case 1:  // nearly vertical, walked along y, in either direction
                s.to.x = s.from.x + (rng() % 2 ? 0.0004 : -0.0002);
                break;
            case 2:  // quarter-pixel end points
                s.from = {std::round(s.from.x * 4) / 4, std::round(s.from.y * 4) / 4};
                s.to = {std::round(s.to.x * 4) / 4, std::round(s.to.y * 4) / 4};
                break;
            default:
                break;
        }
    }

    // kind 1 of the shape model is the sub-pixel line.
    std::vector<double> input;
    for (const Segment& s : segments)
        input.insert(input.end(), {1.0, double(s.clip.left), double(s.clip.top), double(s.clip.right),
                                   double(s.clip.bottom), s.from.x, s.from.y, s.to.x, s.to.y});
    const std::vector<double> model = RTest::RunNumpy("exec(open(args[0]).read())", input,
                                                      {RTest::SourcePath("tests/gui/draw/shape_model.py")});
    ASSERT_FALSE(model.empty());

    RBitmap drawn(kWidth, kHeight), expected(kWidth, kHeight), reversed(kWidth, kHeight);
    const double* touch = model.data();
    size_t touched = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const uint32_t v = rng();
        const RColor background = RColor::FromRGB(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
        const RColor colour = RColor::FromRGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
        for (RBitmap* b : {&drawn, &expected, &reversed}) {
            b->Fill(background);
            b->SetClipRect(s.clip);
        }
        touched += size_t(*touch);
        ApplyModel(expected, touch, colour);
        Draw(drawn, s.from, s.to, colour);
        Draw(reversed, s.to, s.from, colour);
        ASSERT_TRUE(SamePixels(drawn, expected)) << "seed " << seed << " segment " << i;
        ASSERT_TRUE(SamePixels(reversed, expected)) << "seed " << seed << " reversed segment " << i;
    }
    ASSERT_EQ(touch, model.data() + model.size());
    EXPECT_GT(touched, 10000u);  // the segments really draw
}

TEST(RBitmapAddLineTest, HorizontalSegmentAddsTheColourOncePerPixel)
{
    RBitmap bitmap(32, 12);
    bitmap.Fill(RColor::FromRGB(250, 100, 0, 77));
    const RColor colour = RColor::FromRGB(10, 20, 30, 255);
    Draw(bitmap, {10, 5}, {20, 5}, colour);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const RColor p = bitmap.GetPixels()[y * 32 + x];
            const bool on = y == 5 && x >= 10 && x <= 20;
            EXPECT_EQ(p.red, on ? 255 : 250) << x << "," << y;  // saturates
            EXPECT_EQ(p.green, on ? 120 : 100) << x << "," << y;
            EXPECT_EQ(p.blue, on ? 30 : 0) << x << "," << y;
            EXPECT_EQ(p.alpha, 77);
        }
}

TEST(RBitmapAddLineTest, ZeroLengthSegmentSplatsOnce)
{
    RBitmap bitmap(8, 8);
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
    // At (3.5, 2.0) the x fraction is 127 / 255: (4, 2) gets coverage 128 x 255 >> 8 = 127 and
    // (3, 2) gets 129 x 255 >> 8 = 128; row 3 gets weight 0.
    Draw(bitmap, {3.5, 2}, {3.5, 2}, RColor::FromRGB(0, 200, 0, 255));
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t expected = i == 2 * 8 + 4 ? (201 * 127) >> 8 : i == 2 * 8 + 3 ? (201 * 128) >> 8 : 0;
        EXPECT_EQ(bitmap.GetPixels()[i].green, expected) << i;
    }
}

TEST(RBitmapAddLineTest, BlendingAddsPerDrawingAndKeepsAlpha)
{
    struct Case {
        RColor colour;
        int draws;
        uint8_t red;  // of an on-line pixel that starts at 100
    };
    const Case cases[] = {
        {RColor::FromRGB(60, 0, 0, 255), 1, 160},
        {RColor::FromRGB(60, 0, 0, 255), 2, 220},
        {RColor::FromRGB(60, 0, 0, 255), 3, 255},  // saturates
        {RColor::FromRGB(255, 255, 255, 0), 2, 100},  // alpha 0 changes nothing
        {RColor::FromRGB(63, 0, 0, 127), 1, 100 + ((64 * 127) >> 8)},
    };
    for (const Case& c : cases) {
        RBitmap bitmap(16, 16);
        bitmap.Fill(RColor::FromRGB(100, 0, 0, 3));
        for (int i = 0; i < c.draws; ++i)
            Draw(bitmap, {2, 7}, {13, 7}, c.colour);
        EXPECT_EQ(bitmap.GetPixels()[7 * 16 + 5].red, c.red) << c.draws << " draws";
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(bitmap.GetPixels()[i].alpha, 3) << i;
    }
}

TEST(RBitmapAddLineTest, ClipEdgesAreInclusiveAndNothingOutsideIsDrawn)
{
    RBitmap bitmap(20, 20);
    const RRect clip{4, 3, 11, 9};
    const RColor colour = RColor::FromRGB(200, 200, 200, 255);
    // Along the right edge, along the bottom edge, and a diagonal crossing the clip whose splats
    // spill one pixel beyond its far ends.
    const RPointF lines[][2] = {{{11, -5}, {11, 30}}, {{-5, 9}, {30, 9}}, {{0.5, 0.3}, {19.7, 18.9}}};
    for (const auto& line : lines) {
        bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
        bitmap.SetClipRect(clip);
        Draw(bitmap, line[0], line[1], colour);
        bool any = false;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                const bool changed = bitmap.GetPixels()[y * 20 + x].red != 0;
                any = any || changed;
                const bool outside = x < clip.left || x > clip.right || y < clip.top || y > clip.bottom;
                ASSERT_FALSE(outside && changed) << x << "," << y;
            }
        }
        EXPECT_TRUE(any);
    }
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
    Draw(bitmap, {11, -5}, {11, 30}, colour);
    Draw(bitmap, {-5, 9}, {30, 9}, colour);
    for (int32_t y = clip.top; y <= clip.bottom; ++y)
        EXPECT_GE(bitmap.GetPixels()[y * 20 + 11].red, 200) << y;  // the corner gets both
    for (int32_t x = clip.left; x <= clip.right; ++x)
        EXPECT_GE(bitmap.GetPixels()[9 * 20 + x].red, 200) << x;
}

}  // namespace
