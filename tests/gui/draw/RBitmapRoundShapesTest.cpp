// The round shape families: coverages against a float32 numpy model, each pixel visited once,
// clip edges without seams, and the drawer's slot.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gui/draw/RDrawerToRBitmap.h"
#include "support/RTestTools.h"

namespace {

RColor Grey(uint8_t v, uint8_t alpha)
{
    return RColor::FromRGB(v, v, v, alpha);
}

struct Circle {
    RPoint centre;
    int32_t radius;
    RRect clip;
};

// Draws in Copy with an opaque colour into a transparent bitmap: the alpha byte of each drawn
// pixel is its coverage. Returns the alpha bytes.
std::vector<uint8_t> CoverageMap(RBitmap& bitmap, const Circle& c)
{
    bitmap.Fill(Grey(0, 0));
    bitmap.SetClipRect(c.clip);
    bitmap.FillCircle<DrawingMode::Copy>(c.centre, c.radius, Grey(7, 255));
    std::vector<uint8_t> alpha;
    for (int64_t i = 0; i < int64_t(bitmap.GetWidth()) * bitmap.GetHeight(); ++i)
        alpha.push_back(bitmap.GetPixels()[i].blue == 7 ? bitmap.GetPixels()[i].alpha : 0);
    return alpha;
}

TEST(RBitmapRoundShapesTest, FillCircleMatchesTheFloatModel)
{
    if (!RTest::HasPythonModules({"numpy"}))
        GTEST_SKIP() << "needs numpy";
    const int32_t w = 96, h = 80;
    std::mt19937 rng(8902);
    std::uniform_int_distribution<int32_t> x(-30, w + 30), y(-30, h + 30), r(-2, 45), cx(0, w - 1), cy(0, h - 1);
    std::vector<Circle> circles;
    for (int32_t radius = -1; radius <= 40; ++radius)
        circles.push_back({{w / 2, h / 2}, radius, {0, 0, w - 1, h - 1}});
    for (int i = 0; i < 300; ++i) {
        const int32_t l = cx(rng), rt = cx(rng), t = cy(rng), b = cy(rng);
        circles.push_back({{x(rng), y(rng)}, r(rng), {std::min(l, rt), std::min(t, b), std::max(l, rt), std::max(t, b)}});
    }
    std::vector<double> input;
    for (const Circle& c : circles)
        input.insert(input.end(), {double(c.centre.x), double(c.centre.y), double(c.radius), double(c.clip.left),
                                   double(c.clip.top), double(c.clip.right), double(c.clip.bottom)});
    const std::vector<double> model = RTest::RunNumpy("exec(open(args[0]).read())", input,
                                                      {RTest::SourcePath("tests/gui/draw/circle_model.py")});
    ASSERT_FALSE(model.empty());

    RBitmap bitmap(w, h), added(w, h);
    const double* p = model.data();
    for (size_t i = 0; i < circles.size(); ++i) {
        const Circle& c = circles[i];
        std::vector<uint8_t> expected(size_t(w) * h, 0);
        const size_t n = size_t(*p++);
        for (size_t k = 0; k < n; ++k, p += 3)
            expected[size_t(p[1]) * w + size_t(p[0])] = uint8_t(p[2]);
        ASSERT_EQ(CoverageMap(bitmap, c), expected) << "circle " << i << " radius " << c.radius;

        // Every pixel once: an opaque Add of 10 over black gives 10 at each drawn pixel.
        added.Fill(Grey(0, 255));
        added.SetClipRect(c.clip);
        added.FillCircle<DrawingMode::Add>(c.centre, c.radius, Grey(10, 255));
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_EQ(added.GetPixels()[k].red, ((11u * expected[k]) >> 8)) << "circle " << i << " pixel " << k;
    }
    ASSERT_EQ(p, model.data() + model.size());
}

TEST(RBitmapRoundShapesTest, FillCircleSmallRadii)
{
    RBitmap bitmap(9, 9);
    const RRect all{0, 0, 8, 8};
    // Radius 1: a 3 x 3 block with corners at 149.
    std::vector<uint8_t> one = CoverageMap(bitmap, {{4, 4}, 1, all});
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const bool in = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
            const bool corner = std::abs(x - 4) == 1 && std::abs(y - 4) == 1;
            EXPECT_EQ(one[y * 9 + x], !in ? 0 : corner ? 149 : 255) << x << "," << y;
        }
    // Radius 2: 21 pixels, the eight at (1, 2) and (2, 1) offsets at 195.
    std::vector<uint8_t> two = CoverageMap(bitmap, {{4, 4}, 2, all});
    int drawn = 0, partial = 0;
    for (uint8_t a : two) {
        drawn += a != 0;
        partial += a == 195;
    }
    EXPECT_EQ(drawn, 21);
    EXPECT_EQ(partial, 8);
    // Radius 0, a negative radius and a circle that misses the clip draw nothing.
    for (const Circle& c : {Circle{{4, 4}, 0, all}, Circle{{4, 4}, -3, all}, Circle{{4, 4}, 2, RRect{7, 0, 8, 8}}})
        EXPECT_EQ(CoverageMap(bitmap, c), std::vector<uint8_t>(81, 0));
    // Radii whose squares and centre offsets leave 32 bits draw inside the clip only.
    EXPECT_EQ(CoverageMap(bitmap, {{INT32_MAX - 2, INT32_MIN + 2}, 5, all}), std::vector<uint8_t>(81, 0));
    const std::vector<uint8_t> huge = CoverageMap(bitmap, {{4, 4}, INT32_MAX, all});
    EXPECT_EQ(huge, std::vector<uint8_t>(81, 255));
}

TEST(RBitmapRoundShapesTest, FillCircleClipEdgeHasNoSeam)
{
    // Cut by each clip edge, the circle inside the clip is the whole circle's pixels there.
    RBitmap bitmap(40, 40);
    const std::vector<uint8_t> whole = CoverageMap(bitmap, {{20, 20}, 12, {0, 0, 39, 39}});
    for (const RRect clip : {RRect{0, 0, 17, 39}, RRect{23, 0, 39, 39}, RRect{0, 0, 39, 14}, RRect{0, 14, 39, 39},
                             RRect{0, 24, 39, 39}, RRect{12, 11, 27, 26}}) {
        const std::vector<uint8_t> cut = CoverageMap(bitmap, {{20, 20}, 12, clip});
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const bool in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
                ASSERT_EQ(cut[y * 40 + x], in ? whole[y * 40 + x] : 0) << x << "," << y;
            }
    }
}

TEST(RBitmapRoundShapesTest, DrawerFillCircleDrawsInTheGivenMode)
{
    RBitmap bitmap(9, 9);
    bitmap.Fill(Grey(0, 255));
    RDrawerToRBitmap drawer(&bitmap);
    drawer.FillCircle(RPoint{4, 4}, 1, Grey(10, 255), DrawingMode::Add);
    drawer.FillCircle(RPoint{4, 4}, 1, Grey(10, 255), DrawingMode(27));  // not a mode: nothing
    EXPECT_EQ(bitmap.GetPixels()[4 * 9 + 4].green, 10);
    EXPECT_EQ(bitmap.GetPixels()[3 * 9 + 3].green, (11 * 149) >> 8);
    EXPECT_EQ(bitmap.GetPixels()[2 * 9 + 4].green, 0);
}

}  // namespace
