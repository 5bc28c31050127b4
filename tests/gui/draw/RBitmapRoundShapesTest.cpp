// The round shape families: coverages against float32 numpy models, every mode's member against
// the model's pixels laid on through the kernels, each pixel visited once, clip edges without
// seams, and the drawer's slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RPixelTestTools.h"
#include "support/RTestTools.h"

namespace {

using RTest::Bytes;

// Draws filled circles, rings, and filled and outlined rounded rectangles, and reads back which
// pixels were written and with what coverage. Copy with a marker colour on a transparent bitmap
// leaves the coverage in the alpha byte, and CoverageMap and CopyMap turn that into maps. The maps
// are compared with numpy models, hand-worked values, mirrored pixels and clipped drawings, while
// Add over black shows whether pixels are visited once. The last large test replays the lists of
// touched pixels through BlendPixel and expects the same bitmap as the member function in each of
// 26 modes. Bitmaps are reused and keep their clip, so the map helpers fill and set the clip
// before drawing.
RColor Grey(uint8_t v, uint8_t alpha)
{
    return RColor::FromRGB(v, v, v, alpha);
}

// The clip edges are inclusive. A radius of zero or less is valid input and draws nothing when
// filled.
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
    // Blue 7 marks a written pixel. An untouched pixel and one written with coverage 0 both come
    // out as 0 here; CopyMap is the helper that tells them apart.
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
    // Centres up to 30 pixels outside the bitmap and radii up to 45 give circles that miss it,
    // cross its edges or cover large parts of it. The radii from -2 to 0 cover circles that draw
    // nothing.
    std::uniform_int_distribution<int32_t> x(-30, w + 30), y(-30, h + 30), r(-2, 45), cx(0, w - 1), cy(0, h - 1);
    std::vector<Circle> circles;
    for (int32_t radius = -1; radius <= 40; ++radius)
        circles.push_back({{w / 2, h / 2}, radius, {0, 0, w - 1, h - 1}});
    for (int i = 0; i < 300; ++i) {
        // Two random columns and two random rows are sorted into a clip, which can be a single
        // pixel wide or high but never reversed.
        const int32_t l = cx(rng), rt = cx(rng), t = cy(rng), b = cy(rng);
        circles.push_back({{x(rng), y(rng)}, r(rng), {std::min(l, rt), std::min(t, b), std::max(l, rt), std::max(t, b)}});
    }
    std::vector<double> input;
    for (const Circle& c : circles)
        input.insert(input.end(), {double(c.centre.x), double(c.centre.y), double(c.radius), double(c.clip.left),
                                   double(c.clip.top), double(c.clip.right), double(c.clip.bottom)});
    const std::vector<double> model = RTest::RunNumpy("exec(open(args[0]).read())", input,
                                                      {RTest::SourcePath("tests/gui/draw/circle_model.py")});
    // The loop below reads through a bare pointer, so an empty answer from a failed script has to
    // stop the test here.
    ASSERT_FALSE(model.empty());

    RBitmap bitmap(w, h), added(w, h);
    const double* p = model.data();
    for (size_t i = 0; i < circles.size(); ++i) {
        const Circle& c = circles[i];
        std::vector<uint8_t> expected(size_t(w) * h, 0);
        // The answer holds, for each circle in input order, a count and then that many (x, y,
        // coverage) triples. A circle that draws nothing still needs its count of 0, or the
        // pointer would fall out of step for the circles after it.
        const size_t n = size_t(*p++);
        for (size_t k = 0; k < n; ++k, p += 3)
            expected[size_t(p[1]) * w + size_t(p[0])] = uint8_t(p[2]);
        ASSERT_EQ(CoverageMap(bitmap, c), expected) << "circle " << i << " radius " << c.radius;

        // Every pixel once: an opaque Add of 10 over black gives 10 at each drawn pixel.
        added.Fill(Grey(0, 255));
        added.SetClipRect(c.clip);
        added.FillCircle<DrawingMode::Add>(c.centre, c.radius, Grey(10, 255));
        // Add scales the colour as (10 + 1) * coverage >> 8: coverage 255 gives 2805 >> 8 = 10 and
        // coverage 149 gives 1639 >> 8 = 6. A second visit at full coverage would show as 20.
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_EQ(added.GetPixels()[k].red, ((11u * expected[k]) >> 8)) << "circle " << i << " pixel " << k;
    }
    // Ending exactly at the end of the data shows that the counts and triples were read in step,
    // with nothing left over.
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
    // 21 is what a 5 x 5 block has left without its four corners.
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
    // The square of this radius is just under 2^62, far beyond 32 bits. The whole bitmap lies deep
    // inside the circle, so all 81 pixels must have full coverage.
    const std::vector<uint8_t> huge = CoverageMap(bitmap, {{4, 4}, INT32_MAX, all});
    EXPECT_EQ(huge, std::vector<uint8_t>(81, 255));
}

TEST(RBitmapRoundShapesTest, FillCircleClipEdgeHasNoSeam)
{
    // Cut by each clip edge, the circle inside the clip is the whole circle's pixels there.
    RBitmap bitmap(40, 40);
    const std::vector<uint8_t> whole = CoverageMap(bitmap, {{20, 20}, 12, {0, 0, 39, 39}});
    // The circle spans 8 to 32 in both directions. The clips keep a part left of the centre, right
    // of it, above it, two reaching down to the bottom edge, and a box that cuts all four sides.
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

// The ring in Copy with an opaque colour: the alpha byte of each drawn pixel is its coverage, -1
// where nothing was written.
// Draws through draw(bitmap, colour) with an opaque-enough colour of blue 7 into a transparent
// bitmap under the clip: the alpha byte Copy writes at each pixel (its coverage when the colour
// is opaque), -1 where nothing was written.
template <typename Draw>
std::vector<int32_t> CopyMap(RBitmap& bitmap, RRect clip, uint8_t alpha, Draw draw)
{
    bitmap.Fill(Grey(0, 0));
    bitmap.SetClipRect(clip);
    draw(bitmap, Grey(7, alpha));
    std::vector<int32_t> out;
    // A pixel visited with coverage 0 gives 0, since Copy still writes the blue, and an unvisited
    // one gives -1. If a pixel is visited twice, Copy leaves the value of the last visit.
    for (int64_t i = 0; i < int64_t(bitmap.GetWidth()) * bitmap.GetHeight(); ++i)
        out.push_back(bitmap.GetPixels()[i].blue == 7 ? bitmap.GetPixels()[i].alpha : -1);
    return out;
}

// With the default alpha the map holds the coverages themselves. A lower alpha scales them: at
// 200, a fully covered pixel reads 200.
std::vector<int32_t> RingMap(RBitmap& bitmap, RPoint centre, int32_t radius, RRect clip, uint8_t alpha = 255)
{
    return CopyMap(bitmap, clip, alpha,
                   [&](RBitmap& b, RColor colour) { b.Circle<DrawingMode::Copy>(centre, radius, colour); });
}

TEST(RBitmapRoundShapesTest, CircleCoveragesOfSmallRadii)
{
    RBitmap bitmap(21, 21);
    const RRect all{0, 0, 20, 20};
    struct Case {
        int32_t radius;
        std::vector<std::array<int32_t, 3>> octant;  // (dx, dy, alpha byte written by Copy)
        // Counts the visited pixels, including those with coverage 0. For radius 2 that is 4 on
        // the axes, 8 at (2, 1) and its mirrors, and 4 at (1, 1) and its mirrors, 16 in all.
        size_t pixels;
        uint8_t alpha = 255;  // at 255 the written alpha byte is the coverage
    };
    // The ring is one pixel thick and shared between two neighbours, whose coverages add up to
    // 255: 186 + 69 for radius 2, 211 + 44 and 60 + 195 for radius 3. With alpha 200 the pairs add
    // up to about 200, as in 116 + 84, less what rounding takes.
    const Case cases[] = {
        {1, {{1, 0, 255}, {1, 1, 0}}, 8},
        {2, {{2, 0, 255}, {2, 1, 186}, {1, 1, 69}}, 16},
        {3, {{3, 0, 255}, {3, 1, 211}, {2, 1, 44}, {3, 2, 60}, {2, 2, 195}}, 32},
        {5, {{5, 0, 200}, {5, 1, 179}, {4, 1, 20}, {5, 2, 116}, {4, 2, 84}, {4, 3, 200}, {5, 3, 0}, {4, 4, 0}}, 56, 200},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> ring = RingMap(bitmap, {10, 10}, c.radius, all, c.alpha);
        size_t drawn = 0;
        for (int32_t v : ring)
            drawn += v >= 0;
        EXPECT_EQ(drawn, c.pixels) << "radius " << c.radius;
        // Four of the eight mirror images are enough here, because the next test checks the full
        // symmetry.
        for (const auto& [dx, dy, coverage] : c.octant)
            for (const auto& [x, y] : {std::pair{dx, dy}, std::pair{dy, dx}, std::pair{-dx, dy}, std::pair{dy, -dx}})
                EXPECT_EQ(ring[(10 + y) * 21 + 10 + x], coverage) << "radius " << c.radius << " at " << x << "," << y;
        EXPECT_EQ(ring[10 * 21 + 10], -1) << "radius " << c.radius;  // the centre is not touched
    }
    // Radius 0: the centre gets the full-coverage operation four times; a negative radius nothing.
    bitmap.Fill(Grey(0, 255));
    bitmap.SetClipRect(all);
    bitmap.Circle<DrawingMode::Add>({10, 10}, 0, RColor::FromRGB(30, 20, 10, 255));
    bitmap.Circle<DrawingMode::Add>({10, 10}, -4, RColor::FromRGB(30, 20, 10, 255));
    const RColor centre = bitmap.GetPixels()[10 * 21 + 10];
    // Bytes lists blue, green, red, alpha, so four additions of (30, 20, 10) read as 40, 80, 120.
    // The call with radius -4 must not have added anything to them.
    EXPECT_EQ(Bytes(centre), "40,80,120,255");
    // This is pixel (6, 10), four to the left of the centre, where a ring would pass if the sign
    // of the radius were dropped.
    EXPECT_EQ(Bytes(bitmap.GetPixels()[10 * 21 + 6]), "0,0,0,255");
}

TEST(RBitmapRoundShapesTest, CircleIsSymmetricVisitsOnceAndClipsPerPixel)
{
    // With the centre at 65 and radii up to 64, the largest ring stays one pixel clear of the
    // bitmap's edges, so no clipping disturbs the symmetry check.
    RBitmap bitmap(131, 131), added(131, 131);
    const RRect all{0, 0, 130, 130};
    for (int32_t r = 1; r <= 64; ++r) {
        const std::vector<int32_t> ring = RingMap(bitmap, {65, 65}, r, all);
        for (int32_t y = -r; y <= r; ++y)
            for (int32_t x = -r; x <= r; ++x) {
                const int32_t v = ring[(65 + y) * 131 + 65 + x];
                // Swapping the coordinates and negating either one generate all eight mirror
                // images once every (x, y) in the square has been checked.
                for (const auto& [mx, my] : {std::pair{y, x}, std::pair{-x, y}, std::pair{x, -y}})
                    ASSERT_EQ(ring[(65 + my) * 131 + 65 + mx], v) << "radius " << r << " at " << x << "," << y;
            }
        // Opaque white Add adds each visit's coverage: the sum equals the coverage when each pixel
        // is visited once.
        added.Fill(Grey(0, 255));
        // White makes the scaling exact: (255 + 1) * coverage >> 8 is the coverage itself.
        // Unvisited pixels are -1 in the map and stay black here, hence the maximum with 0 below.
        added.Circle<DrawingMode::Add>({65, 65}, r, Grey(255, 255));
        for (size_t k = 0; k < ring.size(); ++k)
            ASSERT_EQ(added.GetPixels()[k].red, std::max(ring[k], 0)) << "radius " << r << " pixel " << k;
    }
    // Cut by the clip, the ring keeps exactly its pixels inside, with the same coverages.
    const std::vector<int32_t> whole = RingMap(bitmap, {60, 70}, 40, all);
    // The first clip ends one column left of the centre at x = 60 and the second starts one column
    // right of it, so the pixels on the axis are cut off while their neighbours stay. The third
    // keeps a lower part of the ring.
    for (const RRect clip : {RRect{0, 0, 59, 130}, RRect{61, 33, 99, 71}, RRect{30, 90, 130, 130}}) {
        const std::vector<int32_t> cut = RingMap(bitmap, {60, 70}, 40, clip);
        for (int32_t y = 0; y < 131; ++y)
            for (int32_t x = 0; x < 131; ++x) {
                const bool in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
                ASSERT_EQ(cut[y * 131 + x], in ? whole[y * 131 + x] : -1) << x << "," << y;
            }
    }
}

// The filled rounded rectangle and the outline through the drawer in Copy.
std::vector<int32_t> RoundFillMap(RBitmap& bitmap, RRect rect, int32_t radius, RRect clip)
{
    // The drawer puts reversed corners in order in the rectangle it is given. That is this
    // function's own copy, so the caller's rectangle keeps its corners.
    return CopyMap(bitmap, clip, 255, [&](RBitmap& b, RColor colour) {
        RDrawerToRBitmap(&b).FillRoundRectangle(rect, radius, colour, DrawingMode::Copy);
    });
}

std::vector<int32_t> OutlineMap(RBitmap& bitmap, RRect rect, int32_t radius, RRect clip)
{
    // As in RoundFillMap, any reordering of the corners stays in the local copy.
    return CopyMap(bitmap, clip, 255, [&](RBitmap& b, RColor colour) {
        RDrawerToRBitmap(&b).RoundRectangle(rect, radius, colour, DrawingMode::Copy);
    });
}

TEST(RBitmapRoundShapesTest, FillRoundRectangleCornersLimitsAndPlainRectangles)
{
    const int32_t w = 40, h = 30;
    RBitmap bitmap(w, h);
    const RRect all{0, 0, w - 1, h - 1};
    // Radius 4 on (2, 3, 20, 15): the end rows, then the rows next to them.
    const std::vector<int32_t> four = RoundFillMap(bitmap, {2, 3, 20, 15}, 4, all);
    const auto row = [&](const std::vector<int32_t>& map, int32_t y) {
        return std::vector<int32_t>(map.begin() + y * w, map.begin() + (y + 1) * w);
    };
    // The full run goes from left + radius = 6 to right - radius = 16. On each side follow 224 and
    // 135, and the two outermost pixels, such as x = 2 and 3, are not written at all.
    std::vector<int32_t> end(w, -1);
    end[2 + 4 - 2] = 135, end[2 + 4 - 1] = 224;
    for (int32_t x = 6; x <= 16; ++x)
        end[x] = 255;
    end[17] = 224, end[18] = 135;
    EXPECT_EQ(row(four, 3), end);
    EXPECT_EQ(row(four, 15), end);
    // One row further in, the curve reaches the rectangle's side: the pixels at x = 2 and 20 are
    // visited, though with coverage 0, which is why 0 and not -1 is expected.
    for (int32_t y : {4, 14}) {
        EXPECT_EQ(four[y * w + 2], 0) << y;
        EXPECT_EQ(four[y * w + 20], 0) << y;
        EXPECT_EQ(four[y * w + 1], -1) << y;
    }
    // Offset (0, 2) from the corner mirrors offset (2, 0) in the end row about the diagonal, so it
    // has the same 135.
    EXPECT_EQ(four[5 * w + 2], 135);
    // A radius above the limit: a 3 x 3 square with radius 10 is drawn with 1.
    const std::vector<int32_t> small = RoundFillMap(bitmap, {5, 5, 7, 7}, 10, all);
    // With the radius cut to 1 the square is the circle of radius 1, with the same 149 at its
    // corners as FillCircle gives.
    for (int32_t y = 5; y <= 7; ++y)
        for (int32_t x = 5; x <= 7; ++x)
            EXPECT_EQ(small[y * w + x], (x != 6 && y != 6) ? 149 : 255) << x << "," << y;
    // Radius 0 or less, and sides of one or two pixels: the plain rectangle, reversed corners
    // put in order for the caller.
    struct Plain {
        RRect rect;
        int32_t radius;
    };
    // The last two rectangles ask for radius 6 but are two pixels wide and one pixel high. Half of
    // 4 - 3 or of 4 - 4, rounded down, is 0, so nothing is left to round.
    for (const Plain& p : {Plain{{3, 4, 12, 9}, 0}, Plain{{12, 9, 3, 4}, -5}, Plain{{3, 4, 4, 20}, 6},
                           Plain{{3, 4, 30, 4}, 6}}) {
        const std::vector<int32_t> map = RoundFillMap(bitmap, p.rect, p.radius, all);
        const RRect r{std::min(p.rect.left, p.rect.right), std::min(p.rect.top, p.rect.bottom),
                      std::max(p.rect.left, p.rect.right), std::max(p.rect.top, p.rect.bottom)};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool in = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                ASSERT_EQ(map[y * w + x], in ? 255 : -1) << x << "," << y;
            }
    }
    RRect reversed{12, 9, 3, 4};
    RDrawerToRBitmap drawer(&bitmap);
    // 0 is not a drawing mode, yet the caller's rectangle must still come back in order: left
    // changes from 12 to 3 and bottom from 4 to 9.
    drawer.FillRoundRectangle(reversed, 2, Grey(1, 1), DrawingMode(0));
    EXPECT_EQ(reversed.left, 3);
    EXPECT_EQ(reversed.bottom, 9);
}

TEST(RBitmapRoundShapesTest, FillRoundRectangleIsSymmetricVisitsOnceAndClips)
{
    const int32_t w = 64, h = 48;
    RBitmap bitmap(w, h), added(w, h);
    const RRect all{0, 0, w - 1, h - 1};
    // The first rectangle allows a radius of (44 - 3) / 2 = 20, the largest used. The second is a
    // square of side 2 * radius + 1, where the corners meet and nothing straight is left between
    // them. The third is one row higher than its two corner radii need, so its middle is an even
    // number of rows.
    for (int32_t radius = 1; radius <= 20; ++radius)
        for (const RRect rect : {RRect{4, 3, 58, 44}, RRect{10, 5, 10 + 2 * radius, 5 + 2 * radius},
                                 RRect{1, 1, 50, 1 + 2 * radius + 1}}) {
            const std::vector<int32_t> map = RoundFillMap(bitmap, rect, radius, all);
            for (int32_t y = rect.top; y <= std::min(rect.bottom, h - 1); ++y)
                for (int32_t x = rect.left; x <= std::min(rect.right, w - 1); ++x) {
                    // Adding the two edges and subtracting gives the mirrored position: between 4
                    // and 58, x = 4 maps to 58 and x = 10 to 52.
                    const int32_t mx = rect.left + rect.right - x, my = rect.top + rect.bottom - y;
                    if (mx < w && my < h) {
                        ASSERT_EQ(map[y * w + mx], map[y * w + x]) << radius << " at " << x << "," << y;
                        ASSERT_EQ(map[my * w + x], map[y * w + x]) << radius << " at " << x << "," << y;
                    }
                }
            added.Fill(Grey(0, 255));
            RRect copy = rect;
            // White in Add turns each visit into its plain coverage, so the red byte must equal
            // the Copy map, with unvisited pixels at 0.
            RDrawerToRBitmap(&added).FillRoundRectangle(copy, radius, Grey(255, 255), DrawingMode::Add);
            for (size_t k = 0; k < map.size(); ++k)
                ASSERT_EQ(added.GetPixels()[k].red, std::max(map[k], 0)) << radius << " pixel " << k;
        }
    const std::vector<int32_t> whole = RoundFillMap(bitmap, {4, 3, 58, 44}, 12, all);
    // The clips cut through the left corners, through the right side, down to the single top row
    // at y = 3, and through the lower corners. Each piece must show the same coverages as the
    // whole shape.
    for (const RRect clip : {RRect{0, 0, 9, 47}, RRect{50, 5, 63, 40}, RRect{0, 0, 63, 3}, RRect{0, 40, 63, 47}}) {
        const std::vector<int32_t> cut = RoundFillMap(bitmap, {4, 3, 58, 44}, 12, clip);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
                ASSERT_EQ(cut[y * w + x], in ? whole[y * w + x] : -1) << x << "," << y;
            }
    }
}

// ---- Rounded-rectangle outline

TEST(RBitmapRoundShapesTest, RoundRectangleCornerCoveragesAndRadiusLimit)
{
    const int32_t w = 24, h = 16;
    RBitmap bitmap(w, h);
    const RRect all{0, 0, w - 1, h - 1};
    struct Case {
        RRect rect;
        int32_t radius;
        // -1 means that the pixel must not be written, and 0 that it is visited with no coverage.
        // -2 marks an entry whose value is not checked.
        std::vector<std::array<int32_t, 3>> corner;  // (x, y, coverage) of the top-left corner
        RPoint runs;                                 // where the top run and the left run start
    };
    // Going down a column of the flatter part, the two pixels of the line share 255. For radius 6,
    // x = 3 has 50 + 205, x = 4 has 167 + 88 and x = 5 has 233 + 22; the steeper part repeats this
    // with x and y swapped.
    const Case cases[] = {
        {{0, 0, 20, 14},
         6,
         {{3, 0, 50},
          {4, 0, 167},
          {5, 0, 233},
          {2, 1, 120},
          {3, 1, 205},
          {4, 1, 88},
          {5, 1, 22},
          {1, 2, 120},
          {2, 2, 135},
          {0, 3, 50},
          {1, 3, 205},
          {0, 4, 167},
          {1, 4, 88},
          {0, 5, 233},
          {1, 5, 22},
          {0, 0, -1},
          {1, 1, -1}},
         {6, 6}},
        {{0, 0, 14, 12},
         5,
         {{2, 0, 0},
          {3, 0, 148},
          {4, 0, 229},
          {1, 1, 0},
          {2, 1, 255},
          {3, 1, 107},
          {4, 1, 26},
          {0, 2, 0},
          {1, 2, 255},
          {0, 3, 148},
          {1, 3, 107},
          {0, 4, 229},
          {1, 4, 26}},
         {5, 5}},
        {{0, 0, 14, 12},
         3,
         {{1, 0, 60}, {2, 0, 211}, {0, 1, 60}, {1, 1, 195}, {2, 1, 44}, {0, 2, 211}, {1, 2, 44}, {0, 0, -1}},
         {3, 3}},
        {{0, 0, 14, 12}, 2, {{1, 0, 186}, {0, 1, 186}, {1, 1, 69}, {0, 0, -1}}, {2, 2}},
        // Radius 1: the corner pixel is handed on with coverage 0 (Copy writes alpha 0).
        {{0, 0, 14, 12}, 1, {{0, 0, 0}}, {1, 1}},
        // Cut to (19 - 0) / 2 = 4 and (9 - 0) / 2 = 4.
        {{0, 0, 19, 9}, 100, {{0, 3, -2}}, {4, 4}},
        // Reversed corners are put in order.
        {{14, 12, 0, 0}, 3, {{1, 0, 60}, {1, 1, 195}}, {3, 3}},
    };
    // The reference for the case with radius 100: the rectangle's height allows only (9 - 0) / 2 =
    // 4, so the two maps must be equal pixel for pixel.
    const std::vector<int32_t> four = OutlineMap(bitmap, {0, 0, 19, 9}, 4, all);
    for (const Case& c : cases) {
        const std::vector<int32_t> map = OutlineMap(bitmap, c.rect, c.radius, all);
        for (const auto& [x, y, coverage] : c.corner)
            if (coverage != -2) {
                EXPECT_EQ(map[y * w + x], coverage) << "radius " << c.radius << " at " << x << "," << y;
            }
        // Indexing row 0 and column 0 directly works because every case has its top-left corner at
        // (0, 0) once the corners are in order. The straight runs must start exactly here, and the
        // pixel before each belongs to the corner and is not full.
        EXPECT_EQ(map[c.runs.x], 255) << "radius " << c.radius;
        EXPECT_NE(map[c.runs.x - 1], 255) << "radius " << c.radius;
        EXPECT_EQ(map[c.runs.y * w], 255) << "radius " << c.radius;
        EXPECT_NE(map[(c.runs.y - 1) * w], 255) << "radius " << c.radius;
        if (c.radius == 100) {
            EXPECT_EQ(map, four);
        }
    }
    // Radius 1 in AlphaBlend leaves the corner pixels as they were.
    bitmap.Fill(Grey(50, 255));
    RDrawerToRBitmap drawer(&bitmap);
    RRect rect{0, 0, 14, 12};
    drawer.RoundRectangle(rect, 1, Grey(200, 255), DrawingMode::AlphaBlend);
    EXPECT_EQ(Bytes(bitmap.GetPixels()[0]), "50,50,50,255");
    EXPECT_EQ(Bytes(bitmap.GetPixels()[1]), "200,200,200,255");
    // Not a mode: nothing drawn, the rectangle still put in order.
    RRect reversed{14, 12, 0, 0};
    // The valid modes are 1 to 26, so 27 is the first value past them.
    drawer.RoundRectangle(reversed, 3, Grey(1, 255), DrawingMode(27));
    EXPECT_EQ(reversed, (RRect{0, 0, 14, 12}));
}

TEST(RBitmapRoundShapesTest, SquareWithHalfSideRadiusIsTheCircleAndOutlinesVisitEachPixelOnce)
{
    // The largest shape covers 2 * 40 + 1 = 81 pixels, so none is cut by the bitmap.
    const int32_t side = 83;
    RBitmap ring(side, side), outline(side, side);
    const RRect all{0, 0, side - 1, side - 1};
    for (int32_t a = 1; a <= 40; ++a) {
        // Add with opaque white sums every visit's coverage; Copy keeps the last one.
        for (DrawingMode mode : {DrawingMode::Add, DrawingMode::Copy}) {
            for (RBitmap* b : {&ring, &outline}) {
                b->Fill(Grey(0, 255));
                b->SetClipRect(all);
            }
            ring.Circle<DrawingMode::Add>({a, a}, a, Grey(255, 255));
            outline.RoundRectangle<DrawingMode::Add>({0, 0, 2 * a, 2 * a}, a, Grey(255, 255));
            // Copy is drawn over the result of Add, and its alpha of 9 tells the pixels it
            // rewrites from those it leaves alone. This also compares the visits with coverage 0,
            // which change nothing in Add but are written by Copy.
            if (mode == DrawingMode::Copy) {
                ring.Circle<DrawingMode::Copy>({a, a}, a, Grey(255, 9));
                outline.RoundRectangle<DrawingMode::Copy>({0, 0, 2 * a, 2 * a}, a, Grey(255, 9));
            }
            ASSERT_EQ(std::memcmp(ring.GetPixels(), outline.GetPixels(), size_t(side) * side * 4), 0)
                << "a = " << a;
        }
    }
    // Non-square rectangles: each pixel once (Add equals Copy's coverage) and symmetric about
    // both centre lines.
    const int32_t w = 64, h = 48;
    RBitmap bitmap(w, h), added(w, h);
    // The first rectangle limits the radius to (44 - 3) / 2 = 20 and the narrow one to (9 - 2) / 2
    // = 3, so larger values run through the limit. The third grows with the radius and leaves a
    // straight side of almost no length.
    for (int32_t radius = 1; radius <= 22; ++radius)
        for (const RRect rect : {RRect{4, 3, 58, 44}, RRect{2, 2, 9, 40}, RRect{1, 1, 60, 2 + 2 * radius}}) {
            const std::vector<int32_t> map = OutlineMap(bitmap, rect, radius, {0, 0, w - 1, h - 1});
            for (int32_t y = rect.top; y <= rect.bottom; ++y)
                for (int32_t x = rect.left; x <= rect.right; ++x) {
                    const int32_t mx = rect.left + rect.right - x, my = rect.top + rect.bottom - y;
                    ASSERT_EQ(map[y * w + mx], map[y * w + x]) << radius << " at " << x << "," << y;
                    ASSERT_EQ(map[my * w + x], map[y * w + x]) << radius << " at " << x << "," << y;
                }
            added.Fill(Grey(0, 255));
            added.SetClipRect({0, 0, w - 1, h - 1});
            added.RoundRectangle<DrawingMode::Add>(rect, radius, Grey(255, 255));
            for (size_t k = 0; k < map.size(); ++k)
                ASSERT_EQ(added.GetPixels()[k].red, std::max(map[k], 0)) << radius << " pixel " << k;
        }
}

TEST(RBitmapRoundShapesTest, RoundRectangleWithoutRoundingInvertsEveryBorderPixelOnce)
{
    const int32_t w = 20, h = 16;
    RBitmap bitmap(w, h);
    struct Case {
        RRect rect;
        int32_t radius;
    };
    // Besides radii of 0 and below, these are rectangles one or two pixels thick and a single
    // pixel. Opposite sides then fall on the same pixels or lie directly side by side, which is
    // where a border could easily be visited twice.
    const Case cases[] = {{{2, 3, 12, 9}, 0}, {{2, 3, 12, 9}, -7}, {{2, 3, 3, 12}, 5}, {{4, 2, 4, 13}, 3},
                          {{2, 3, 15, 3}, 5}, {{2, 3, 15, 4}, 9},  {{6, 6, 6, 6}, 2},  {{6, 6, 7, 7}, 0}};
    for (const Case& c : cases) {
        bitmap.Fill(Grey(0, 255));
        RDrawerToRBitmap drawer(&bitmap);
        RRect rect = c.rect;
        drawer.RoundRectangle(rect, c.radius, Grey(0, 255), DrawingMode::Invert);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const RRect& r = c.rect;
                const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                const bool border = inside && (x == r.left || x == r.right || y == r.top || y == r.bottom);
                // Invert turns 0 into 255 and a second visit would turn it back to 0, so 255 on
                // the whole border shows that sides and corners do not overlap.
                ASSERT_EQ(bitmap.GetPixels()[y * w + x].red, border ? 255 : 0)
                    << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ") radius "
                    << c.radius << " at " << x << "," << y;
            }
    }
}

// ---- Every mode of every round family against the models

struct RoundShape {
    // The mode test casts i % 4 to this type, so it relies on exactly four values counting from 0.
    enum Kind { kRing, kOutline, kFillCircle, kFillRound } kind;
    RRect rect;  // a circle's centre is (left, top)
    // May be negative, zero or larger than the rectangle allows; the models get it as it is,
    // without the limit applied.
    int32_t radius;
    RRect clip;
};

// One visit to one pixel, with coverage 0 to 255. Repeated pixels and zero coverages have to stay
// in a list, because each entry is one blend: Copy writes alpha 0 at coverage 0, and a ring of
// radius 0 blends its centre four times.
struct Touch {
    int32_t x, y, coverage;
};

// The mode is a template argument of the RBitmap members, so each mode needs its own instance of
// this function; MakeRoundModes puts them in a table.
template <DrawingMode Mode>
void DrawRound(RBitmap& bitmap, const RoundShape& s, const RColor& colour)
{
    const RPoint centre{s.rect.left, s.rect.top};
    switch (s.kind) {
        case RoundShape::kRing:
            bitmap.Circle<Mode>(centre, s.radius, colour);
            break;
        case RoundShape::kOutline:
            bitmap.RoundRectangle<Mode>(s.rect, s.radius, colour);
            break;
        case RoundShape::kFillCircle:
            bitmap.FillCircle<Mode>(centre, s.radius, colour);
            break;
        case RoundShape::kFillRound:
            bitmap.FillRoundRectangle<Mode>(s.rect, s.radius, colour);
            break;
    }
}

// Blends the touches one by one in list order, so a pixel listed twice is blended twice. The lists
// were made under the shape's clip and hold just the pixels inside it.
template <DrawingMode Mode>
void ApplyTouches(RBitmap& bitmap, const std::vector<Touch>& touches, const RColor& colour)
{
    for (const Touch& t : touches)
        BlendPixel<Mode>(colour, bitmap, t.x, t.y, uint32_t(t.coverage));
}

// The two ways of drawing one shape in one mode: through the RBitmap member, and through the
// kernel with a known list of touches.
struct RoundModeFunctions {
    void (*draw)(RBitmap&, const RoundShape&, const RColor&);
    void (*apply)(RBitmap&, const std::vector<Touch>&, const RColor&);
};

template <size_t... I>
std::array<RoundModeFunctions, 26> MakeRoundModes(std::index_sequence<I...>)
{
    return {RoundModeFunctions{&DrawRound<DrawingMode(I + 1)>, &ApplyTouches<DrawingMode(I + 1)>}...};
}

// The touch lists of a model script, one record of `fields` numbers per shape.
std::vector<std::vector<Touch>> RunModel(const char* script, const std::vector<double>& input)
{
    const std::vector<double> out =
        RTest::RunNumpy("exec(open(args[0]).read())", input, {RTest::SourcePath(script)});
    std::vector<std::vector<Touch>> result;
    size_t i = 0;
    // Each shape gives a count and then its triples: 2, 5, 5, 255, 6, 5, 128 becomes one list with
    // two touches. A count of 0 adds an empty list, which keeps the lists in step with the shapes.
    while (i < out.size()) {
        const size_t n = size_t(out[i++]);
        std::vector<Touch>& touches = result.emplace_back();
        for (size_t k = 0; k < n; ++k, i += 3)
            touches.push_back(Touch{int32_t(out[i]), int32_t(out[i + 1]), int32_t(out[i + 2])});
    }
    return result;
}

TEST(RBitmapRoundShapesTest, EveryModeOfEveryRoundFamilyMatchesTheModelThroughTheKernels)
{
    if (!RTest::HasPythonModules({"numpy"}))
        GTEST_SKIP() << "needs numpy";
    const uint32_t seed = 8903;
    std::mt19937 rng(seed);
    const int32_t w = 48, h = 40;
    std::uniform_int_distribution<int32_t> coord(-12, 60), radius(-3, 26), cx(0, w - 1), cy(0, h - 1);
    const auto clip = [&] {
        // About a third of the shapes are drawn under the full bitmap, the rest under a random
        // clip.
        if (rng() % 3 == 0)
            return RRect{0, 0, w - 1, h - 1};
        const int32_t l = cx(rng), r = cx(rng), t = cy(rng), b = cy(rng);
        return RRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    };
    std::vector<RoundShape> shapes;
    for (int i = 0; i < 240; ++i) {
        const auto kind = RoundShape::Kind(i % 4);
        RRect rect{coord(rng), coord(rng), coord(rng), coord(rng)};
        // The rectangles go to the models and to the members with their corners in order. For the
        // circles the swap only changes which random point becomes the centre.
        if (rect.left > rect.right)
            std::swap(rect.left, rect.right);
        if (rect.top > rect.bottom)
            std::swap(rect.top, rect.bottom);
        // Braced initialisers are evaluated from left to right, so the radius is drawn before the
        // clip and a seed gives the same shapes on every run.
        shapes.push_back({kind, rect, radius(rng), clip()});
    }

    // Rings and outlines from the outline model, filled circles from the filled-circle model;
    // the filled rounded rectangle visits each pixel once (checked above), so Copy's coverage
    // map in row order is its list.
    std::vector<double> outlineInput, fillInput;
    for (const RoundShape& s : shapes) {
        const RRect& r = s.rect;
        const RRect& c = s.clip;
        // An outline record has ten numbers, the first being 1 for a rounded rectangle and 0 for a
        // ring. A ring sends its unused right and bottom too, so that all records have the same
        // length.
        if (s.kind == RoundShape::kRing || s.kind == RoundShape::kOutline)
            outlineInput.insert(outlineInput.end(),
                                {double(s.kind == RoundShape::kOutline), double(r.left), double(r.top),
                                 double(r.right), double(r.bottom), double(s.radius), double(c.left),
                                 double(c.top), double(c.right), double(c.bottom)});
        else if (s.kind == RoundShape::kFillCircle)
            fillInput.insert(fillInput.end(),
                             {double(r.left), double(r.top), double(s.radius), double(c.left), double(c.top),
                              double(c.right), double(c.bottom)});
    }
    const auto outlines = RunModel("tests/gui/draw/outline_model.py", outlineInput);
    const auto fills = RunModel("tests/gui/draw/circle_model.py", fillInput);
    RBitmap map(w, h);
    std::vector<std::vector<Touch>> touches;
    // The two models answer in the order of their own inputs. Walking the shapes again with one
    // counter per model puts the lists back together, so that touches[i] belongs to shapes[i].
    size_t nextOutline = 0, nextFill = 0;
    for (const RoundShape& s : shapes) {
        if (s.kind == RoundShape::kRing || s.kind == RoundShape::kOutline) {
            ASSERT_LT(nextOutline, outlines.size());
            touches.push_back(outlines[nextOutline++]);
        } else if (s.kind == RoundShape::kFillCircle) {
            ASSERT_LT(nextFill, fills.size());
            touches.push_back(fills[nextFill++]);
        } else {
            const std::vector<int32_t> coverage = RoundFillMap(map, s.rect, s.radius, s.clip);
            std::vector<Touch>& list = touches.emplace_back();
            // The index splits into column and row: with w = 48, k = 100 is x = 4, y = 2. Coverage
            // 0 is kept and only unvisited pixels are left out.
            for (int32_t k = 0; k < w * h; ++k)
                if (coverage[k] >= 0)
                    list.push_back(Touch{k % w, k / w, coverage[k]});
        }
    }

    const auto modes = MakeRoundModes(std::make_index_sequence<26>{});
    RBitmap background(w, h), byMember(w, h), byKernel(w, h);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Every shape gets a new background and colour, which its 26 modes share.
        RTest::FillRandom(background, rng);
        const RColor colour = RTest::RandomColour(rng);
        for (int m = 0; m < 26; ++m) {
            for (RBitmap* b : {&byMember, &byKernel}) {
                // Each mode must start from the same background in both bitmaps, or what the
                // previous mode drew would be blended in.
                std::memcpy(b->GetPixels(), background.GetPixels(), size_t(w) * h * 4);
                b->SetClipRect(shapes[i].clip);
            }
            modes[m].draw(byMember, shapes[i], colour);
            modes[m].apply(byKernel, touches[i], colour);
            const RRect& r = shapes[i].rect;
            // Equal bitmaps show that the member visited the listed pixels with the listed
            // coverages and blended them like the kernel. The seed and shape number in the message
            // are enough to find the case again.
            ASSERT_TRUE(RTest::SamePixels(byMember, byKernel))
                << "mode " << m + 1 << " seed " << seed << " shape " << i << " kind " << shapes[i].kind
                << " (" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ") radius "
                << shapes[i].radius;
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
    // 10 means one addition; had the call with mode 27 drawn as well, this would be 20.
    EXPECT_EQ(bitmap.GetPixels()[4 * 9 + 4].green, 10);
    EXPECT_EQ(bitmap.GetPixels()[3 * 9 + 3].green, (11 * 149) >> 8);
    EXPECT_EQ(bitmap.GetPixels()[2 * 9 + 4].green, 0);

    bitmap.Fill(Grey(0, 255));
    drawer.Circle(RPoint{4, 4}, 2, Grey(10, 255), DrawingMode::Add);
    drawer.Circle(RPoint{4, 4}, 2, Grey(10, 255), DrawingMode(0));
    // Pixel (4, 2) is the top of the ring, with full coverage, and was added to once because mode
    // 0 draws nothing. The centre below stays black, unlike in the filled circle.
    EXPECT_EQ(bitmap.GetPixels()[2 * 9 + 4].green, 10);
    EXPECT_EQ(bitmap.GetPixels()[4 * 9 + 4].green, 0);
}

}  // namespace
