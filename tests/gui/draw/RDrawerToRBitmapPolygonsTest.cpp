// Filled triangles and polygons, poly-lines, graph areas and single pixels of the software
// drawer: the fill against an exact rational winding test and a row-by-row walk (python), each
// pixel once, the listed shapes pixel for pixel, every mode against the colour kernels, hostile
// coordinates, and the graph operations' borrowing of the caller's array.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/RExceptionGuard.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RModeDispatch.h"
#include "support/RTestTools.h"

namespace {

using PixelSet = std::set<std::pair<int32_t, int32_t>>;

// The background has alpha 0 and the paint adds 1 per channel at full alpha, so after an Add fill
// a channel value is the number of times that the pixel was painted.
constexpr RColor kBlack = RColor::FromRGB(0, 0, 0, 0);
constexpr RColor kOne = RColor::FromRGB(1, 1, 1, 255);

RPointFArray PointsF(std::initializer_list<RPointF> points)
{
    RPointFArray array;
    for (const RPointF& p : points)
        array.Add(p);
    return array;
}

// The pixels that differ from the background.
PixelSet Changed(const RBitmap& bitmap, const RColor& background)
{
    // The whole bitmap is scanned and not just the clip, so a write outside the clip turns up as
    // an extra pixel in the set.
    PixelSet set;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            if (!(bitmap.PixelAt(x, y) == background))
                set.insert({x, y});
    return set;
}

// Fills the integer outline in Add with (1, 1, 1) onto black: a pixel painted twice shows 2.
PixelSet FillOnce(RBitmap& bitmap, const RRect& clip, const std::vector<RPoint>& points,
                  const RPoint& offset = {})
{
    bitmap.Fill(kBlack);
    // The clip belongs to the bitmap and stays there after the return. Callers that reuse a bitmap
    // get a new clip with each FillOnce.
    bitmap.SetClipRect(clip);
    RDrawerToRBitmap drawer(&bitmap);
    // The point array borrows a modifiable pointer, while points is const. The copy has to outlive
    // the fill, since the array refers directly to its storage.
    std::vector<RPoint> copy = points;
    RPointArray array{copy.data(), int32_t(copy.size()), int32_t(copy.size())};
    drawer.FillPolygon(array, kOne, DrawingMode::Add, offset);
    const PixelSet painted = Changed(bitmap, kBlack);
    for (const auto& [x, y] : painted)
        EXPECT_EQ(bitmap.PixelAt(x, y).blue, 1) << "pixel " << x << "," << y << " painted more than once";
    return painted;
}

// Span i belongs to row top + i, and both of its ends are included. A span whose first value
// exceeds its second adds no pixels.
PixelSet Rows(int32_t top, const std::vector<std::pair<int32_t, int32_t>>& spans)
{
    PixelSet set;
    for (size_t i = 0; i < spans.size(); ++i)
        for (int32_t x = spans[i].first; x <= spans[i].second; ++x)
            set.insert({x, top + int32_t(i)});
    return set;
}

// ---- The fill rule against the models

struct Outline {
    RRect clip;
    std::vector<RPoint> points;
};

// Two models judge each fill. The painted set must equal the row walk exactly. Against the winding
// test it must contain every inside pixel, and any pixel beyond those must be one that the model
// marks as lone.
TEST(RDrawerToRBitmapPolygonsTest, FillPaintsTheExactWindingInsideOnceAndMatchesTheRowWalk)
{
    R_REQUIRE_PYTHON("numpy");
    // The fixed seed makes a failure repeatable with the same standard library. The outline number
    // in the trace then identifies the same shape again.
    std::mt19937 rng(9201);
    std::vector<Outline> outlines;
    // Outlines have 3 to 9 points, with y from -10 to 50, so many reach past the 41 rows. xRange
    // widens only x: 70000 gives -70010 to 70050.
    const auto random = [&](int32_t count, int32_t xRange, RRect clip) {
        std::uniform_int_distribution<int32_t> n(3, 9), x(-10 - xRange, 50 + xRange), y(-10, 50);
        for (int32_t i = 0; i < count; ++i) {
            Outline o{clip, {}};
            for (int32_t k = n(rng); k > 0; --k)
                o.points.push_back({x(rng), y(rng)});
            outlines.push_back(o);
        }
    };
    // Over the whole 41 x 41 bitmap; cut by a clip whose top lies inside most outlines (the walk
    // starts there); and wider than 16-bit positions could hold.
    random(400, 0, {0, 0, 40, 40});
    // Rows above 13 are cut away here, so edges that begin higher up must enter the first visible
    // row at the right position.
    random(200, 0, {6, 13, 30, 27});
    random(100, 70000, {0, 0, 40, 40});
    // The pentagram, in both orders, and the outline run twice.
    outlines.push_back({{0, 0, 40, 40}, {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}}});
    outlines.push_back({{0, 0, 40, 40}, {{9, 36}, {38, 14}, {2, 14}, {31, 36}, {20, 2}}});
    // This rectangle is traversed twice and has winding number 2. A nonzero rule fills it, while
    // an even-odd rule would leave it empty. The centre of the pentagram has the same property.
    outlines.push_back({{0, 0, 40, 40}, {{3, 3}, {15, 3}, {15, 12}, {3, 12}, {3, 3}, {15, 3}, {15, 12}, {3, 12}}});

    // All outlines go to the model in one flat list: four clip edges, the point count, then x and
    // y for each point. A double holds any 32-bit integer exactly, so no coordinate is altered.
    std::vector<double> input;
    for (const Outline& o : outlines) {
        input.insert(input.end(), {double(o.clip.left), double(o.clip.top), double(o.clip.right),
                                   double(o.clip.bottom), double(o.points.size())});
        for (const RPoint& p : o.points)
            input.insert(input.end(), {double(p.x), double(p.y)});
    }
    const std::vector<double> model = RTest::RunNumpy("exec(open(args[0]).read())", input,
                                                      {RTest::SourcePath("tests/gui/draw/polygon_model.py")});
    ASSERT_FALSE(model.empty());
    RBitmap bitmap(41, 41);
    // The reply is read with one moving pointer, so the model must answer in the order in which
    // the outlines were sent.
    const double* m = model.data();
    for (size_t i = 0; i < outlines.size(); ++i) {
        SCOPED_TRACE("outline " + std::to_string(i) + " of seed 9201");
        PixelSet inside, walked, lone;
        // Each outline's reply starts with a pixel count, followed by that many triples of x, y
        // and code. The code is a set of bits, and a pixel may belong to several sets at once.
        for (size_t k = size_t(*m++); k > 0; --k, m += 3) {
            const std::pair<int32_t, int32_t> p{int32_t(m[0]), int32_t(m[1])};
            const int code = int(m[2]);
            if (code & 1)
                inside.insert(p);
            if (code & 2)
                walked.insert(p);
            if (code & 4)
                lone.insert(p);
        }
        // Any pixel painted more than once is already reported inside FillOnce, so the comparisons
        // below only deal with positions.
        const PixelSet painted = FillOnce(bitmap, outlines[i].clip, outlines[i].points);
        EXPECT_EQ(painted, walked);
        for (const auto& p : inside)
            EXPECT_TRUE(painted.count(p)) << "inside pixel " << p.first << "," << p.second << " not painted";
        for (const auto& p : painted)
            EXPECT_TRUE(inside.count(p) || lone.count(p)) << "pixel " << p.first << "," << p.second;
    }
    // The pentagram's centre is filled.
    EXPECT_TRUE(FillOnce(bitmap, {0, 0, 40, 40}, outlines[outlines.size() - 3].points).count({20, 22}));
}

TEST(RDrawerToRBitmapPolygonsTest, TheListedShapesPaintExactlyTheirPixels)
{
    RBitmap bitmap(41, 41);
    const RRect all{0, 0, 40, 40};
    // The triangle, row by row from row 1.
    EXPECT_EQ(FillOnce(bitmap, all, {{2, 1}, {9, 4}, {3, 8}}),
              Rows(1, {{2, 2}, {3, 4}, {3, 6}, {3, 9}, {3, 7}, {3, 6}, {3, 4}, {3, 3}}));
    // Two points: one pixel per row.
    PixelSet line;
    // The line moves 7 columns in 11 rows, and its position is rounded up. Row 2 lies at 2.64 and
    // gives 3, and row 3 lies at 3.27 and gives 4. Rounding to nearest would put row 3 at 3.
    const int32_t lineX[] = {2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 9};
    for (int32_t row = 1; row <= 12; ++row)
        line.insert({lineX[row - 1], row});
    EXPECT_EQ(FillOnce(bitmap, all, {{2, 1}, {9, 12}}), line);
    // Covering a clip and reaching past it on every side.
    PixelSet clipArea;
    for (int32_t y = 2; y <= 11; ++y)
        for (int32_t x = 3; x <= 15; ++x)
            clipArea.insert({x, y});
    EXPECT_EQ(FillOnce(bitmap, {3, 2, 15, 11}, {{-5, -3}, {30, 2}, {10, 25}}), clipArea);
    // The square from every start point, in either order, closed or not.
    const PixelSet square = Rows(1, {{2, 8}, {2, 8}, {2, 8}, {2, 8}, {2, 8}});
    // Vertices may arrive in any rotation. From a given start, step 1 visits the corners in list
    // order and step 3 visits them backwards: from 0 that is 0, 3, 2, 1.
    const std::vector<RPoint> corners = {{2, 1}, {8, 1}, {8, 5}, {2, 5}};
    for (int32_t start = 0; start < 4; ++start)
        for (int32_t step : {1, 3}) {
            std::vector<RPoint> points;
            for (int32_t k = 0; k < 4; ++k)
                points.push_back(corners[size_t((start + k * step) % 4)]);
            EXPECT_EQ(FillOnce(bitmap, all, points), square) << "start " << start << " step " << step;
            // Repeating the first point makes the implied closing edge zero-length, and that must
            // not change the result.
            points.push_back(points.front());
            EXPECT_EQ(FillOnce(bitmap, all, points), square) << "closed, start " << start;
        }
    // The offset moves the points before anything else.
    EXPECT_EQ(FillOnce(bitmap, all, {{0, 0}, {7, 3}, {1, 7}}, {2, 1}), FillOnce(bitmap, all, {{2, 1}, {9, 4}, {3, 8}}));
}

// ---- Calls and points

// A recognisable background for the mode checks.
void Paint(RBitmap& bitmap)
{
    // Channels change at different rates along x and y, so a blend that reads the wrong pixel is
    // likely to show. The casts wrap: at x = 19, y = 17 red is 264, stored as 8. Alpha stays
    // partial, which exercises modes that depend on it.
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(uint8_t(x * 13 + y), uint8_t(200 - x * 3), uint8_t(y * 17),
                                                   uint8_t(90 + x + y));
}

// Coverage is taken once from an Add fill, and then the kernel is applied to those pixels by hand.
// The test thus separates which pixels are painted from how they are blended, and holds the
// triangle and polygon entry points to the same result.
TEST(RDrawerToRBitmapPolygonsTest, EveryModeBlendsTheCoveredPixelsLikeItsKernelAndTriangleEqualsPolygon)
{
    const RColor colour = RColor::FromRGB(180, 60, 220, 150);
    const std::vector<RPoint> triangle = {{-3, 2}, {19, 7}, {6, 17}};
    // The triangle starts at x = -3 and extends below the clip, so the comparison also covers cut
    // edges.
    RBitmap probe(20, 18);
    probe.SetClipRect({1, 1, 18, 15});
    const PixelSet covered = FillOnce(probe, {1, 1, 18, 15}, triangle);
    ASSERT_FALSE(covered.empty());
    // Valid modes run from 1 to 26. A mode added to the enumeration needs this bound raised, along
    // with the invalid value 27 used further down.
    for (int32_t m = 1; m <= 26; ++m) {
        const DrawingMode mode = DrawingMode(m);
        SCOPED_TRACE("mode " + std::to_string(m));
        RBitmap expected(20, 18), byTriangle(20, 18), byPolygon(20, 18);
        for (RBitmap* b : {&expected, &byTriangle, &byPolygon}) {
            Paint(*b);
            b->SetClipRect({1, 1, 18, 15});
        }
        // WithMode turns the run-time mode into a type, whose value becomes the template argument
        // of BlendPixel. Coverage 255 stands for a fully covered pixel, since the fill has no soft
        // edges.
        for (const auto& [x, y] : covered)
            WithMode(mode, [&](auto t) { BlendPixel<decltype(t)::value>(colour, expected, x, y, 255); });
        RDrawerToRBitmap(&byTriangle).FillTriangle(triangle[0], triangle[1], triangle[2], colour, mode);
        std::vector<RPoint> copy = triangle;
        RDrawerToRBitmap(&byPolygon).FillPolygon(RPointArray{copy.data(), 3, 3}, colour, mode, RPoint{});
        // Comparing the sets first gives a readable list of positions when the shapes differ. The
        // full comparison of pixels after it is the stricter check.
        EXPECT_EQ(Changed(byTriangle, RColor{}), Changed(expected, RColor{}));
        EXPECT_TRUE(std::equal(expected.GetPixels(), expected.GetPixels() + 20 * 18, byTriangle.GetPixels()));
        EXPECT_TRUE(std::equal(expected.GetPixels(), expected.GetPixels() + 20 * 18, byPolygon.GetPixels()));
    }
}

// The first case truncates (2.9,1.7), (9.99,4.5) and (3.2,8.99) to the integer triangle (2,1),
// (9,4), (3,8). Both fills must then paint the same pixels under the same clip.
TEST(RDrawerToRBitmapPolygonsTest, DoublePointsTruncateAfterTheOffsetAndHostileOnesStayInsideTheClip)
{
    RBitmap a(41, 41), b(41, 41);
    const RColor colour = RColor::FromRGB(9, 9, 9, 255);
    // The array is passed by value, so a fill cannot affect the points of another case.
    const auto fillF = [&](RBitmap& bitmap, RPointFArray points, RPoint offset = {}) {
        bitmap.Fill(kBlack);
        bitmap.SetClipRect({2, 3, 37, 38});
        RDrawerToRBitmap(&bitmap).FillPolygonF(points, colour, DrawingMode::Copy, offset);
        return Changed(bitmap, kBlack);
    };
    EXPECT_EQ(fillF(a, PointsF({{2.9, 1.7}, {9.99, 4.5}, {3.2, 8.99}})),
              FillOnce(b, {2, 3, 37, 38}, {{2, 1}, {9, 4}, {3, 8}}));
    // -0.7 + 3 is 2.3, which truncates to 2; -0.5 lands on row 0.
    EXPECT_EQ(fillF(a, PointsF({{-0.7, 5}, {10, 5}, {10, 20}}), {3, 0}),
              FillOnce(b, {2, 3, 37, 38}, {{2, 5}, {13, 5}, {13, 20}}));
    // Truncation goes towards zero, so -0.5 becomes 0. Rounding down would give -1 and shift the
    // edges.
    EXPECT_EQ(fillF(a, PointsF({{-0.5, -0.5}, {30, -0.5}, {30, 30}})),
              FillOnce(b, {2, 3, 37, 38}, {{0, 0}, {30, 0}, {30, 30}}));

    // NaN draws nothing; infinities and huge sums saturate, so this covers the whole clip.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(fillF(a, PointsF({{1, 1}, {nan, 30}, {30, 30}})).empty());
    // One NaN in either coordinate of a single point drops the whole polygon, not just the edges
    // that touch it.
    EXPECT_TRUE(fillF(a, PointsF({{1, 1}, {20, nan}, {30, 30}})).empty());
    PixelSet clip;
    for (int32_t y = 3; y <= 38; ++y)
        for (int32_t x = 2; x <= 37; ++x)
            clip.insert({x, y});
    EXPECT_EQ(fillF(a, PointsF({{-1e300, -1e300}, {inf, -1e300}, {1e300, inf}, {-inf, 1e300}})), clip);
    // The offset is added before the coordinates are saturated, so even INT32_MAX cannot wrap. The
    // left side stays at the lower limit, the tip lands at the upper limit on row 7, and the clip
    // is still fully covered.
    EXPECT_EQ(fillF(a, PointsF({{-1e300, -1e300}, {1e300, 0}, {-1e300, 1e300}}), {INT32_MAX, 7}), clip);
    // Integer points at the ends of the 32-bit range, and a sliver between them, never step
    // 2^31 rows or wrap a position.
    EXPECT_EQ(FillOnce(b, {2, 3, 37, 38}, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX},
                                         {INT32_MIN, INT32_MAX}}),
              clip);
    // All three points lie on x = y, so the outline encloses no area. Like the two-point line it
    // must still paint something, and whatever it paints has to stay within the clip.
    const PixelSet sliver = FillOnce(b, {2, 3, 37, 38}, {{INT32_MIN, INT32_MIN}, {20, 20}, {INT32_MAX, INT32_MAX}});
    EXPECT_FALSE(sliver.empty());
    for (const auto& [x, y] : sliver)
        EXPECT_TRUE(x >= 2 && x <= 37 && y >= 3 && y <= 38);
}

TEST(RDrawerToRBitmapPolygonsTest, InvalidModesAndDegenerateListsDrawNothingCopyWritesAlphaZeroInputsStay)
{
    RBitmap bitmap(16, 16);
    Paint(bitmap);
    // The copy taken here is compared once, after all the calls that should draw nothing, so a
    // failure there does not tell which call painted.
    const std::vector<RColor> before(bitmap.GetPixels(), bitmap.GetPixels() + 256);
    RDrawerToRBitmap drawer(&bitmap);
    std::vector<RPoint> tri = {{1, 1}, {14, 3}, {4, 13}};
    const RPointArray triangle{tri.data(), 3, 3};
    const RColor colour = RColor::FromRGB(1, 2, 3, 200);
    // 0 and 27 lie just outside the valid range and -1 is negative, so both bounds of the mode
    // check are tested through all three fill functions.
    for (int32_t m : {0, 27, -1}) {
        drawer.FillTriangle(tri[0], tri[1], tri[2], colour, DrawingMode(m));
        drawer.FillPolygon(triangle, colour, DrawingMode(m), {});
        drawer.FillPolygonF(PointsF({{1, 1}, {14, 3}, {4, 13}}), colour, DrawingMode(m), {});
    }
    // These points share row 5, so the outline has no height. That draws nothing, unlike the
    // two-point line above, which spans several rows.
    std::vector<RPoint> row = {{1, 5}, {9, 5}, {3, 5}};
    drawer.FillPolygon(RPointArray{nullptr, 0, 0}, colour, DrawingMode::Copy, {});
    // The array's last value is the number of points in use. With 1 in use, the fill must ignore
    // the other two entries even though the storage holds three.
    drawer.FillPolygon(RPointArray{tri.data(), 3, 1}, colour, DrawingMode::Copy, {});
    drawer.FillPolygon(RPointArray{row.data(), 3, 3}, colour, DrawingMode::Copy, {});
    drawer.FillTriangle({1, 5}, {9, 5}, {3, 5}, colour, DrawingMode::Copy);
    drawer.FillPolygonF(RPointFArray{}, colour, DrawingMode::Copy, {});
    EXPECT_TRUE(std::equal(bitmap.GetPixels(), bitmap.GetPixels() + 256, before.begin()));

    // Copy writes the colour as it is, alpha 0 included, so an early exit for fully transparent
    // colours would be wrong in this mode.
    const RColor clear = RColor::FromRGB(5, 6, 7, 0);
    drawer.FillPolygon(triangle, clear, DrawingMode::Copy, {});
    EXPECT_TRUE(bitmap.PixelAt(5, 5) == clear);
    EXPECT_EQ(tri, (std::vector<RPoint>{{1, 1}, {14, 3}, {4, 13}}));
    // The fractional values must survive the fill: truncation has to work on converted values and
    // not write back into the caller's array.
    RPointFArray f = PointsF({{1.5, 1}, {14, 3}, {4, 13.25}});
    drawer.FillPolygonF(f, clear, DrawingMode::AlphaBlend, {});
    EXPECT_EQ(f.GetCount(), 3);
    EXPECT_EQ(f[0].x, 1.5);
    EXPECT_EQ(f[2].y, 13.25);
}

// ---- Poly-lines

TEST(RDrawerToRBitmapPolygonsTest, PolyLinesDrawEachSegmentWithTheLineFamilyAndLeaveThePosition)
{
    const RColor colour = RColor::FromRGB(40, 40, 40, 255);
    // One bitmap is drawn through the poly-line functions and the other segment by segment with
    // the bitmap's own line functions. Equal pixels show that both use the same line code.
    RBitmap bitmap(24, 24), reference(24, 24);
    bitmap.Fill(kBlack);
    reference.Fill(kBlack);
    RDrawerToRBitmap drawer(&bitmap), direct(&reference);

    std::vector<RPoint> points = {{0, 0}, {10, 0}, {10, 10}};
    // The offset turns the points into (5,5), (15,5) and (15,15). The pen width of 7 must have no
    // effect, since the reference lines take no width.
    drawer.PolyLine(RPointArray{points.data(), 3, 3}, RPen{colour, 7, DrawingMode::Add}, {5, 5});
    // The last moved vertex becomes the bitmap's line position, from which a later LineTo would
    // continue.
    EXPECT_EQ(bitmap.LinePoint(), (RPoint{15, 15}));
    reference.Line<DrawingMode::Add>({5, 5}, {15, 5}, colour);
    reference.Line<DrawingMode::Add>({15, 5}, {15, 15}, colour);
    EXPECT_TRUE(std::equal(bitmap.GetPixels(), bitmap.GetPixels() + 576, reference.GetPixels()));
    EXPECT_EQ(bitmap.PixelAt(15, 5).blue, 80) << "the vertex is blended by both segments";

    // P, P, Q, Q, S draws P to Q and Q to S; the width is not read.
    for (int32_t width : {1, 7}) {
        bitmap.Fill(kBlack);
        RPointFArray f = PointsF({{1.5, 2}, {1.5, 2}, {20, 9.5}, {20, 9.5}, {4, 21}});
        drawer.PolyLineF(f, RPen{colour, width, DrawingMode::Overlay}, {0, 0});
        reference.Fill(kBlack);
        // The shared vertex is held in two variables, so the second reference segment starts at
        // (20, 9.5) whatever the first call does to its arguments.
        RPointF p{1.5, 2}, q{20, 9.5}, q2{20, 9.5}, s{4, 21};
        reference.LineF<DrawingMode::Overlay>(p, q, colour);
        reference.LineF<DrawingMode::Overlay>(q2, s, colour);
        EXPECT_TRUE(std::equal(bitmap.GetPixels(), bitmap.GetPixels() + 576, reference.GetPixels())) << width;
        EXPECT_EQ(bitmap.LinePointF().x, 4);
        EXPECT_EQ(bitmap.LinePointF().y, 21);
    }

    // Points within 1e-10 are skipped; a non-finite end draws nothing but still moves.
    bitmap.Fill(kBlack);
    // The second point is only 1e-11 from the first and is skipped. One segment remains, from
    // (2,2) to (3 + 2, 4 + 2) = (5,6).
    drawer.PolyLineF(PointsF({{0, 0}, {1e-11, 0}, {3, 4}}), RPen{colour, 1, DrawingMode::Add}, {2, 2});
    reference.Fill(kBlack);
    RPointF from{2, 2}, to{5, 6};
    reference.LineF<DrawingMode::Add>(from, to, colour);
    EXPECT_TRUE(std::equal(bitmap.GetPixels(), bitmap.GetPixels() + 576, reference.GetPixels()));
    bitmap.Fill(kBlack);
    const double inf = std::numeric_limits<double>::infinity();
    // Both segments touch the infinite point, so neither is drawn. The position still advances to
    // the last point, which is why x is 3 afterwards.
    drawer.PolyLineF(PointsF({{0, 0}, {inf, 4}, {3, 4}}), RPen{colour, 1, DrawingMode::Add}, {});
    EXPECT_TRUE(Changed(bitmap, kBlack).empty());
    EXPECT_EQ(bitmap.LinePointF().x, 3);

    // Short lists and invalid modes leave pixels and positions alone.
    bitmap.LinePoint() = {7, 7};
    // Here just one of the three stored points is in use, so there is no segment to draw. The
    // marker (7,7) set above shows that such a call also leaves the position alone.
    drawer.PolyLine(RPointArray{points.data(), 3, 1}, RPen{colour, 1, DrawingMode::Add}, {});
    drawer.PolyLine(RPointArray{points.data(), 3, 3}, RPen{colour, 1, DrawingMode(27)}, {});
    drawer.PolyLine(RPointArray{points.data(), 3, 3}, RPen{colour, 1, DrawingMode::None}, {});
    EXPECT_EQ(bitmap.LinePoint(), (RPoint{7, 7}));
    EXPECT_TRUE(Changed(bitmap, kBlack).empty());
}

// ---- Graphs and single pixels

// Records the calls that the graph operations route through the drawer's own table.
class RObservedDrawer : public RDrawerToRBitmap {
public:
    using RDrawerToRBitmap::RDrawerToRBitmap;
    // The points are copied at the time of the call. The graph functions restore the caller's
    // array before returning, so a kept reference would no longer show the closed outline.
    std::vector<std::vector<RPointF>> filled;
    int32_t polyLines = 0;
    void FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                      const RPoint& offset) override
    {
        // Recording comes first and the base class then does the real fill, so a test can check
        // both the points and the pixels.
        filled.emplace_back(points.begin(), points.end());
        RDrawerToRBitmap::FillPolygonF(points, color, mode, offset);
    }
    // Calls are only counted here and nothing is drawn, so this class cannot be used to compare
    // the pixels of poly-lines.
    void PolyLineF(const RPointFArray&, const RPen&, const RPoint&) override { ++polyLines; }
};

// It claims to be uniform and then throws when asked for the flat colour, the query that a graph
// area makes for its fill. This drives the error path of PaintHorizontalGraph.
class RThrowingColors : public RGraphColors {
public:
    bool IsUniform() override { return true; }
    RColor& GetColorAt(RColor& out, float) override { return out; }
    RColor& GetFlatColor(RColor&, double) override { throw std::runtime_error("broken source"); }
    void ScaleAlpha(float) override {}
};

// The report hook is a plain function pointer with no room for context, so the captured texts live
// at namespace scope. A test must clear them before use.
std::vector<std::string> reports;
void CaptureReport(const char* text)
{
    reports.emplace_back(text);
}

// Coordinates are compared exactly, and lists of different length are unequal because both end
// iterators are given.
bool SamePoints(const std::vector<RPointF>& a, const std::vector<RPointF>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RPointF& p, const RPointF& q) { return p.x == q.x && p.y == q.y; });
}

TEST(RDrawerToRBitmapPolygonsTest, GraphAreasCloseTheCurveThroughFillPolygonFAndGiveTheArrayBack)
{
    const RColor fill = RColor::FromRGB(30, 60, 90, 128);
    // The two colours differ on purpose. The reference below is filled with the second one, so
    // using the first would show up in the pixels.
    RSolidColorSource colours(RColor::FromRGB(1, 1, 1), fill);
    RBitmap bitmap(40, 40), reference(40, 40);
    RObservedDrawer drawer(&bitmap);

    RPointFArray curve = PointsF({{0, 10}, {10, 0}, {20, 10}});
    bitmap.Fill(kBlack);
    drawer.PaintHorizontalGraph(curve, 20, colours, DrawingMode::AlphaBlend, {1, 2});
    ASSERT_EQ(drawer.filled.size(), 1u);
    EXPECT_TRUE(SamePoints(drawer.filled[0], {{0, 10}, {10, 0}, {20, 10}, {20, 20}, {0, 20}}));
    reference.Fill(kBlack);
    RDrawerToRBitmap(&reference)
        .FillPolygonF(PointsF({{0, 10}, {10, 0}, {20, 10}, {20, 20}, {0, 20}}), fill, DrawingMode::AlphaBlend, {1, 2});
    EXPECT_TRUE(std::equal(bitmap.GetPixels(), bitmap.GetPixels() + 1600, reference.GetPixels()));
    // Both closing points were added to the caller's own array, so its count and its capacity must
    // return to 3.
    EXPECT_EQ(curve.GetCount(), 3);
    EXPECT_EQ(curve.GetCapacity(), 3);

    // Across the array's inside room of 32 points and back.
    for (int32_t n : {31, 32, 33}) {
        RPointFArray longer;
        for (int32_t i = 0; i < n; ++i)
            longer.Add({double(i), double(i % 5)});
        // With 31 or 32 points the two extra ones exceed the 32 that fit inside the object, so the
        // data must move out and then come back. With 33 it is already outside, and capacity 64
        // has room for 35. The saved address proves the return.
        const RPointF* inside = longer.Data();
        drawer.PaintHorizontalGraph(longer, 30, colours, DrawingMode::Copy, {});
        EXPECT_EQ(longer.GetCount(), n);
        EXPECT_EQ(longer.GetCapacity(), n <= 32 ? n : 64);
        EXPECT_EQ(drawer.filled.back().size(), size_t(n) + 2);
        EXPECT_EQ(longer[n - 1].x, n - 1);
        if (n <= 32) {
            EXPECT_EQ(longer.Data(), inside);
        }
    }

    // The band between two curves, of equal and unequal length, and one array as both.
    drawer.filled.clear();
    // The outline is the upper curve from left to right, then the lower one from right to left.
    // The lengths need not match: 3 and 4 points give 7, and the longer curve simply reaches out
    // to x = 30.
    RPointFArray upper = PointsF({{0, 5}, {10, 3}, {20, 6}});
    RPointFArray lower = PointsF({{0, 15}, {10, 18}, {20, 14}, {30, 12}});
    drawer.PaintHorizontalIntervalGraph(upper, lower, fill, DrawingMode::AlphaBlend, {});
    EXPECT_TRUE(SamePoints(drawer.filled.back(), {{0, 5}, {10, 3}, {20, 6}, {30, 12}, {20, 14}, {10, 18}, {0, 15}}));
    EXPECT_EQ(upper.GetCount(), 3);
    // With an empty lower curve the upper one is filled by itself, closed directly from its last
    // point to its first.
    drawer.PaintHorizontalIntervalGraph(upper, RPointFArray{}, fill, DrawingMode::AlphaBlend, {});
    EXPECT_TRUE(SamePoints(drawer.filled.back(), {{0, 5}, {10, 3}, {20, 6}}));
    // When one array plays both parts, appending to it changes the list being read. The reversed
    // half must still use the original 30 points: entry 30 has x = 29 and entry 59 has x = 0. The
    // total of 60 also forces a move out of the inside room.
    RPointFArray self;
    for (int32_t i = 0; i < 30; ++i)
        self.Add({double(i), double(i)});
    drawer.PaintHorizontalIntervalGraph(self, self, fill, DrawingMode::AlphaBlend, {});
    ASSERT_EQ(drawer.filled.back().size(), 60u);
    EXPECT_EQ(drawer.filled.back()[30].x, 29);
    EXPECT_EQ(drawer.filled.back()[59].x, 0);
    EXPECT_EQ(self.GetCount(), 30);

    // Short curves draw nothing and stay as they were; PaintHorizontalPolyLine is PolyLineF.
    drawer.filled.clear();
    // One point forms no area, so neither graph function gets as far as FillPolygonF, even when
    // the other curve has enough points.
    RPointFArray one = PointsF({{3, 3}});
    drawer.PaintHorizontalGraph(one, 20, colours, DrawingMode::Copy, {});
    drawer.PaintHorizontalIntervalGraph(one, lower, fill, DrawingMode::Copy, {});
    EXPECT_TRUE(drawer.filled.empty());
    EXPECT_EQ(one.GetCount(), 1);
    drawer.PaintHorizontalPolyLine(upper, RPen{}, {});
    EXPECT_EQ(drawer.polyLines, 1);
}

TEST(RDrawerToRBitmapPolygonsTest, AThrowingColourSourceIsReportedAndTheCurveIsRestored)
{
    // The hook is global, so the previous one is kept and put back before the expectations run.
    // Later tests then report as usual even if this one fails.
    const RDiagnosticReport previous = SetDiagnosticReport(&CaptureReport);
    reports.clear();
    RBitmap bitmap(8, 8);
    RDrawerToRBitmap drawer(&bitmap);
    RThrowingColors broken;
    // Exactly 32 points fill the inside room. If the two closing points are in place when the
    // source throws, the array has outgrown that room, so the clean-up must undo the move as well
    // as the count.
    RPointFArray curve;
    for (int32_t i = 0; i < 32; ++i)
        curve.Add({double(i), 1});
    // The exception must not leave this call. It is turned into a single report that names the
    // function, and the curve is restored on that path too.
    drawer.PaintHorizontalGraph(curve, 5, broken, DrawingMode::Copy, {});
    SetDiagnosticReport(previous);
    EXPECT_EQ(reports, std::vector<std::string>{"SYSTEM EXCEPTION! RDrawerToRBitmap::PaintHorizontalGraph"});
    EXPECT_EQ(curve.GetCount(), 32);
    EXPECT_EQ(curve.GetCapacity(), 32);
}

TEST(RDrawerToRBitmapPolygonsTest, SetPixelWritesInsideTheClipOnly)
{
    RBitmap bitmap(10, 10);
    bitmap.Fill(kBlack);
    // Clip edges are inclusive, so (6,7) is still writable while (7,7) and (6,8) are not.
    bitmap.SetClipRect({2, 3, 6, 7});
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(9, 8, 7, 0);
    // Only the first point is inside. The others lie just beyond the right, bottom, left and top
    // edges, and the last is outside the bitmap altogether.
    for (RPoint p : {RPoint{6, 7}, RPoint{7, 7}, RPoint{6, 8}, RPoint{1, 3}, RPoint{2, 2}, RPoint{-1, -1}})
        drawer.SetPixel(p, RColor::FromRGB(200, 200, 200, 255));
    // The colour has alpha 0 and must arrive unchanged, which shows that a single pixel is stored
    // and not blended.
    drawer.SetPixel({2, 3}, colour);
    EXPECT_EQ(Changed(bitmap, kBlack), (PixelSet{{6, 7}, {2, 3}}));
    EXPECT_TRUE(bitmap.PixelAt(2, 3) == colour);
}

}  // namespace
