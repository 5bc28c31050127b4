// The OpenGL drawer's lines, rectangles, polygons, graphs, rounded rectangles and circles, in
// both GPU modes: pixels against direct models, with a small tolerance where GL smooths edges.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <numbers>

#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/ROpenGLTestWindow.h"
#include "gui/draw/ROpenGLTexture.h"

using RTest::ChannelDistance;
using RTest::FillAll;
using RTest::MakeSolid;
using RTest::ROpenGLTestWindow;

namespace {

// Paints shapes through the OpenGL drawer into a test window, then judges the result by pixels
// read back with Shot, by counters and masks read from the window's drawer, or by comparison with
// a software drawing of the same scene. Colours are chosen so that one channel tells which draw or
// which path produced a pixel. Checks on the last vertex count or on a mask look at what the
// preceding Paint left in the drawer, so their order matters. The arc tests use a bare drawer with
// no window, because they check computed tables rather than pixels.
const RColor kBlack = RColor::FromRGB(0, 0, 0);
const RColor kWhite = RColor::FromRGB(255, 255, 255);
const RColor kRed = RColor::FromRGB(255, 0, 0);
const RColor kBlue = RColor::FromRGB(0, 0, 255);


// Counts the pixels whose red is strictly above the threshold, each comparison adding 0 or 1. With
// 0 even a faintly smoothed edge counts; with 127 an edge pixel counts from about half coverage,
// which makes the result usable as an area. Green and blue are not looked at, so shapes to be
// counted must contain red.
int32_t Lit(const RBitmap& shot, int32_t threshold = 0)
{
    int32_t count = 0;
    for (int32_t y = 0; y < shot.GetHeight(); ++y)
        for (int32_t x = 0; x < shot.GetWidth(); ++x)
            count += shot.PixelAt(x, y).red > threshold;
    return count;
}

// The parameter is passed on as the window's third argument, so each TEST_P body runs once per GPU
// mode with the same expectations.
class RDrawerOpenGLShapesTest : public testing::TestWithParam<int32_t>
{
};

}  // namespace

TEST_P(RDrawerOpenGLShapesTest, TooFewPointsDrawNothing)
{
    ROpenGLTestWindow w(40, 40, GetParam());
    R_REQUIRE_GL(w);
    // The square's sides run from 5 to 30 inclusive, 26 pixel centres each. That is where the 26 *
    // 26 = 676 for the filled polygon comes from.
    RPoint points[4] = {{5, 5}, {30, 5}, {30, 30}, {5, 30}};
    RPointFArray floats;
    for (const RPoint& p : points)
        floats.Add(RPointF{double(p.x), double(p.y)});
    const RPen pen{kWhite, 1, DrawingMode::AlphaBlend};
    // Draws the first count points through both the integer and the floating-point call, one over
    // the other, and returns the lit pixels. A result of 0 therefore shows that neither call drew.
    // Opaque white blended twice is still white, so the overlap does not change the count.
    const auto drawn = [&](int32_t count, bool polygon) {
        RPointArray array{points, 4, count};
        RPointFArray part;
        for (int32_t i = 0; i < count; ++i)
            part.Add(floats[i]);
        w.Paint([&](RDrawer& d) {
            FillAll(d, 40, 40, kBlack);
            if (polygon) {
                d.FillPolygon(array, kWhite, DrawingMode::AlphaBlend, RPoint{});
                d.FillPolygonF(part, kWhite, DrawingMode::AlphaBlend, RPoint{});
            } else {
                d.PolyLine(array, pen, RPoint{});
                d.PolyLineF(part, pen, RPoint{});
            }
        });
        return Lit(w.Shot());
    };
    EXPECT_EQ(drawn(2, false), 0);
    // A polyline needs at least three points. With three it has two legs of about 25 pixels each,
    // along the top and down the right side, so roughly 50 pixels light up and 40 leaves room for
    // how the ends fall.
    EXPECT_GT(drawn(3, false), 40);
    // A polygon needs one point more than a polyline: three points, though they span a triangle,
    // must leave the window black.
    EXPECT_EQ(drawn(3, true), 0);
    EXPECT_EQ(drawn(4, true), 26 * 26) << "as the software drawer: every pixel centre inside the outline or on it";
}

TEST_P(RDrawerOpenGLShapesTest, LineToColourChangesPerVertexWidthAndModeWait)
{
    ROpenGLTestWindow w(60, 20, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([&](RDrawer& d) {
        FillAll(d, 60, 20, kBlack);
        // The first pen of a run fixes width and mode until EndLineTo. The later pens ask for
        // width 5 and Add, but only their colour takes effect.
        d.LineTo(RPoint{5, 10}, RPen{kRed, 1, DrawingMode::AlphaBlend});
        d.LineTo(RPoint{30, 10}, RPen{kBlue, 5, DrawingMode::Add});
        d.LineTo(RPoint{55, 10}, RPen{kBlue, 5, DrawingMode::Add});
        d.EndLineTo();
    });
    const RBitmap shot = w.Shot();
    const RColor start = shot.PixelAt(6, 10), middle = shot.PixelAt(42, 10);
    EXPECT_GT(start.red, 200);
    // Pixel 20 lies (20 - 5) / (30 - 5) = 0.6 of the way from the red vertex to the blue one, so
    // blue is near 153 and red near 102.
    EXPECT_GT(shot.PixelAt(20, 10).blue, shot.PixelAt(20, 10).red) << "blue from the second vertex on";
    EXPECT_GT(middle.blue, 200);
    // Both ends of the second segment are blue, so no red may remain at 42. In Add mode over black
    // this would look the same, which is why width is tested separately below.
    EXPECT_EQ(middle.red, 0);
    // A line of width 5 centred on row 10 would reach rows 8 to 12, so a black row 8 shows the
    // wider pen was not applied.
    EXPECT_EQ(shot.PixelAt(42, 8).blue, 0) << "still one pixel wide";
}

TEST_P(RDrawerOpenGLShapesTest, ReversedRectanglesAreSwappedAndTheGradientSkipsThem)
{
    ROpenGLTestWindow w(40, 40, GetParam());
    R_REQUIRE_GL(w);
    // The members are left, top, right and bottom, so all three rectangles start with their
    // corners reversed. They are named variables because the calls may write the swapped sides
    // back into them.
    RRect outline{30, 30, 5, 5}, filled{20, 20, 10, 10}, gradient{20, 20, 10, 10};
    w.Paint([&](RDrawer& d) {
        FillAll(d, 40, 40, kBlack);
        d.Rectangle(outline, kRed, DrawingMode::AlphaBlend);
        d.FillRectangle(filled, kRed, DrawingMode::Copy);
        d.FillRectangleGradient(gradient, kBlue, kBlue, 0, DrawingMode::Copy);
    });
    EXPECT_EQ(outline.left, 5);
    EXPECT_EQ(outline.bottom, 30);
    EXPECT_EQ(filled.left, 10);
    EXPECT_EQ(filled.top, 10);
    EXPECT_EQ(gradient.left, 20) << "the gradient leaves its rectangle as given";
    const RBitmap shot = w.Shot();
    // The gradient covers the same area as the red fill, comes later and uses Copy. Had it been
    // drawn, this pixel would be blue, so exact red proves it was skipped.
    EXPECT_EQ(ChannelDistance(shot.PixelAt(15, 15), kRed), 0);
    EXPECT_GT(shot.PixelAt(5, 17).red, 100) << "the outline's left edge";
}

TEST_P(RDrawerOpenGLShapesTest, GradientMatchesTheSoftwareDrawerWithinRounding)
{
    ROpenGLTestWindow w(40, 30, GetParam());
    R_REQUIRE_GL(w);
    // The scene takes the base drawer type, so the same calls run on the software drawer and on
    // the GL one and any difference comes from the drawers.
    const auto scene = [](RDrawer& d) {
        FillAll(d, 40, 30, kBlack);
        RRect a{2, 2, 37, 12}, b{2, 15, 37, 27};
        // The two gradients differ in the direction argument, 1 and 0, so both directions are
        // compared.
        d.FillRectangleGradient(a, kRed, kBlue, 1, DrawingMode::Copy);
        d.FillRectangleGradient(b, kWhite, kBlack, 0, DrawingMode::Copy);
    };
    RBitmap reference;
    reference.Create(40, 30);
    RDrawerToRBitmap software(&reference);
    scene(software);
    w.Paint(scene);
    const RBitmap shot = w.Shot();
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_LE(ChannelDistance(shot.PixelAt(x, y), reference.PixelAt(x, y)), 12) << x << "," << y;
}

TEST_P(RDrawerOpenGLShapesTest, ThickPolyLineHasABodyAndFeatheredEdges)
{
    ROpenGLTestWindow w(60, 40, GetParam());
    R_REQUIRE_GL(w);
    // Width 3: an opaque body from -1 to +1 around the line, fading to nothing at +-2. On a
    // pixel centre the rows +-1 are opaque and +-2 clear; half a pixel off, the rows that the
    // feathers cross halfway are half covered.
    const auto column = [&](double lineY) {
        // Paints a horizontal line at the given height and returns the red of rows 16 to 24, so
        // row y is found at index y - 16. Column 30 is the middle vertex, so the sample also
        // crosses the joint between the two segments.
        RPointFArray line;
        for (double x : {5.0, 30.0, 55.0})
            line.Add(RPointF{x, lineY});
        w.Paint([&](RDrawer& d) {
            FillAll(d, 60, 40, kBlack);
            d.PolyLineF(line, RPen{kWhite, 3, DrawingMode::AlphaBlend}, RPoint{});
        });
        const RBitmap shot = w.Shot();
        std::vector<int> reds;
        for (int32_t y = 16; y <= 24; ++y)
            reds.push_back(shot.PixelAt(30, y).red);
        return reds;
    };
    // With the line on row 20, rows 19 to 21 are at most 1 away and inside the body, while rows 18
    // and 22 are exactly 2 away, where the feather has reached zero.
    const std::vector<int> centred = column(20.0);
    for (int32_t y : {19, 20, 21})
        EXPECT_GE(centred[y - 16], 250) << "body row " << y;
    for (int32_t y : {17, 18, 22, 23})
        EXPECT_LE(centred[y - 16], 3) << "row " << y;
    // At 20.5 rows 20 and 21 are 0.5 away and opaque. Rows 19 and 22 are 1.5 away, halfway through
    // the feather from 1 to 2, so they get about 128. Rows 18 and 23 are 2.5 away and stay clear.
    const std::vector<int> between = column(20.5);
    for (int32_t y : {20, 21})
        EXPECT_GE(between[y - 16], 250) << "body row " << y;
    for (int32_t y : {19, 22})
        EXPECT_NEAR(between[y - 16], 128, 12) << "feather row " << y;
    for (int32_t y : {18, 23})
        EXPECT_LE(between[y - 16], 3) << "row " << y;
}

TEST_P(RDrawerOpenGLShapesTest, SteepJumpInAPerPixelGraphIsCoveredAtBothNeighbours)
{
    ROpenGLTestWindow w(40, 50, GetParam());
    R_REQUIRE_GL(w);
    RPointFArray curve;
    // One point per pixel column: columns 5 to 19 lie at height 10 and columns 20 to 34 at height
    // 30, so the whole drop of 20 rows falls between columns 19 and 20.
    for (int32_t x = 0; x < 30; ++x)
        curve.Add(RPointF{5.0 + x, x < 15 ? 10.0 : 30.0});
    w.Paint([&](RDrawer& d) {
        FillAll(d, 40, 50, kBlack);
        d.PaintHorizontalPolyLine(curve, RPen{kWhite, 3, DrawingMode::AlphaBlend}, RPoint{});
    });
    const RBitmap shot = w.Shot();
    // Rows 11 to 29 lie strictly between the two levels. Without the extra cover at the jump they
    // would show a gap or a thin, faint line.
    for (int32_t y = 11; y <= 29; ++y) {
        EXPECT_GE(shot.PixelAt(19, y).red, 200) << "left neighbour, row " << y;
        EXPECT_GE(shot.PixelAt(20, y).red, 200) << "right neighbour, row " << y;
    }
    // Ten rows below the flat part of the curve the window must stay black: this call draws a line
    // and does not fill down from it.
    EXPECT_EQ(shot.PixelAt(10, 20).red, 0);
}

TEST_P(RDrawerOpenGLShapesTest, GraphWithVaryingColoursUsesTheFlatColourAtTheBaseLine)
{
    // Answers red for a colour at any height and blue for the flat colour, so a pixel's hue tells
    // which of the two was asked for. IsUniform returns false to send the graph down the path with
    // a colour per vertex.
    class RTwoColours : public RGraphColors
    {
    public:
        bool IsUniform() override { return false; }
        RColor& GetColorAt(RColor& out, float) override { return out = kRed; }
        RColor& GetFlatColor(RColor& out, double) override { return out = kBlue; }
        void ScaleAlpha(float) override {}
    } colours;
    ROpenGLTestWindow w(40, 40, GetParam());
    R_REQUIRE_GL(w);
    RPointFArray curve;
    for (int32_t x = 0; x <= 30; x += 5)
        curve.Add(RPointF{5.0 + x, 5.0});
    // An earlier thick line leaves green vertex colours behind in the work array.
    RPointFArray other;
    // Seven points, as many as the curve has, so the leftover colours lie where the graph's own
    // vertices go. Row 39 keeps the green line away from the pixel that is sampled.
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
        other.Add(RPointF{x, 39.0});
    w.Paint([&](RDrawer& d) {
        FillAll(d, 40, 40, kBlack);
        d.PolyLineF(other, RPen{RColor::FromRGB(0, 255, 0), 5, DrawingMode::AlphaBlend}, RPoint{});
        d.PaintHorizontalGraph(curve, 35, colours, DrawingMode::AlphaBlend, RPoint{});
    });
    // Row 34 is one above the base line at 35 and 29 of the 30 rows below the curve, so a linear
    // blend from red to blue gives blue near 247. Green appears in neither colour and could only
    // come from the earlier line.
    const RColor nearBase = w.Shot().PixelAt(20, 34);
    EXPECT_GT(nearBase.blue, 200);
    EXPECT_LT(nearBase.green, 10);
}

TEST_P(RDrawerOpenGLShapesTest, SetPixelBlends)
{
    ROpenGLTestWindow w(10, 10, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([&](RDrawer& d) {
        FillAll(d, 10, 10, kBlue);
        // Red at alpha 128 over opaque blue gives 255 * 128 / 255 = 128 red and leaves 255 * 127 /
        // 255 = 127 blue. Plain replacement would leave no blue at all.
        d.SetPixel(RPoint{4, 4}, RColor::FromRGB(255, 0, 0, 128));
    });
    const RColor mixed = w.Shot().PixelAt(4, 4);
    EXPECT_NEAR(mixed.red, 128, 3);
    EXPECT_NEAR(mixed.blue, 127, 3);
}

TEST_P(RDrawerOpenGLShapesTest, RoundRectangleRadiusIsLimitedAndCornerMasksAreKept)
{
    ROpenGLTestWindow w(80, 80, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([&](RDrawer& d) {
        // The rectangle is 10 wide and 30 high, so the shorter side limits the radius. The mask is
        // then stored under the limited radius 4, with a side of 2 * 4 + 1 = 9, and none is made
        // for the 10 that was asked for.
        RRect narrow{0, 0, 9, 29};
        d.FillRoundRectangle(narrow, 10, kWhite, DrawingMode::AlphaBlend);
    });
    EXPECT_EQ(w.drawer.GetCornerMask(4).GetWidth(), 9) << "radius (10 - 1) / 2 = 4";
    EXPECT_EQ(w.drawer.GetCornerMask(10).GetWidth(), 0);

    w.Paint([&](RDrawer& d) {
        // At 60 by 60 the limit is (60 - 1) / 2 = 29, so radius 20 stands and the mask's side is 2
        // * 20 + 1 = 41.
        RRect big{10, 10, 69, 69};
        d.FillRoundRectangle(big, 20, kWhite, DrawingMode::AlphaBlend);
    });
    const RAlphaMask& mask = w.drawer.GetCornerMask(20);
    EXPECT_EQ(mask.GetWidth(), 41);
    EXPECT_EQ(mask.GetHeight(), 41);
    const uint8_t* bytes = mask.GetBytes();
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    w.Paint([&](RDrawer& d) {
        // A different size, 51 by 46, but its limit of 22 still allows radius 20. The mask depends
        // on the radius alone, so it has to be found again, with no new bytes and no new texture
        // upload.
        RRect other{0, 0, 50, 45};
        d.FillRoundRectangle(other, 20, kWhite, DrawingMode::AlphaBlend);
    });
    EXPECT_EQ(w.drawer.GetCornerMask(20).GetBytes(), bytes) << "reused, not redrawn";
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads);
}

TEST_P(RDrawerOpenGLShapesTest, FilledRoundShapesMatchTheSoftwareDrawer)
{
    ROpenGLTestWindow w(120, 60, GetParam());
    R_REQUIRE_GL(w);
    const auto scene = [](RDrawer& d) {
        FillAll(d, 120, 60, kBlack);
        RRect box{4, 4, 53, 43};
        d.FillRoundRectangle(box, 12, kWhite, DrawingMode::AlphaBlend);
        d.FillCircle(RPoint{85, 28}, 20, kWhite, DrawingMode::AlphaBlend);
    };
    RBitmap reference;
    reference.Create(120, 60);
    RDrawerToRBitmap software(&reference);
    scene(software);
    w.Paint(scene);
    const RBitmap shot = w.Shot();
    // The corner masks hold a symmetric corner of radius r - 1 whose quarters each keep their
    // centre column, so the rounded rectangle's corner squares differ from the software's
    // radius-r corners; everything else, the disc included, matches.
    const auto inCorner = [](int32_t x, int32_t y) {
        // The box is 50 by 40 with radius 12, so the corner squares are 12 pixels wide: columns 4
        // to 15 and 42 to 53, rows 4 to 15 and 32 to 43.
        const bool left = x >= 4 && x < 16, right = x > 41 && x <= 53;
        const bool top = y >= 4 && y < 16, bottom = y > 31 && y <= 43;
        return (left || right) && (top || bottom);
    };
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 120; ++x)
            if (!inCorner(x, y)) {
                ASSERT_LE(ChannelDistance(shot.PixelAt(x, y), reference.PixelAt(x, y)), 8) << x << "," << y;
            }
}

TEST_P(RDrawerOpenGLShapesTest, CircleMaskUpToRadius64AndRingBeyond)
{
    ROpenGLTestWindow w(300, 300, GetParam());
    R_REQUIRE_GL(w);
    // Radius 64 is the largest drawn from a mask, whose side is 2 * 64 + 1 = 129. Only the mask is
    // checked here, so the window is not cleared first.
    w.Paint([&](RDrawer& d) { d.FillCircle(RPoint{100, 100}, 64, kWhite, DrawingMode::AlphaBlend); });
    EXPECT_EQ(w.drawer.GetCircleMask(64).GetWidth(), 129);
    w.Paint([&](RDrawer& d) {
        FillAll(d, 300, 300, kBlack);
        d.FillCircle(RPoint{150, 150}, 65, kWhite, DrawingMode::AlphaBlend);
    });
    // The count belongs to the last draw, so the circle has to stay the final call in the paint.
    EXPECT_EQ(w.drawer.GetLastVertexCount(), 8 * 65 + 10);
    const RBitmap shot = w.Shot();
    EXPECT_EQ(shot.PixelAt(150, 150).red, 255);
    // Row 86 is 64 above the centre and just inside the radius of 65; row 83 is 67 above and
    // beyond the smoothed edge.
    EXPECT_GE(shot.PixelAt(150, 86).red, 200);
    EXPECT_EQ(shot.PixelAt(150, 83).red, 0);
    const int32_t area = Lit(shot, 127);
    // The ideal area is about 13273 pixels. The tolerance of about 408 is the circumference, in
    // effect an error of one pixel all round.
    EXPECT_NEAR(area, std::numbers::pi * 65.0 * 65.0, 2 * std::numbers::pi * 65.0);
}

TEST_P(RDrawerOpenGLShapesTest, RadiusZeroAndOutlinePointCounts)
{
    ROpenGLTestWindow w(40, 40, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([&](RDrawer& d) {
        FillAll(d, 40, 40, kBlack);
        // Radius 0 still marks the centre pixel, but nothing beside it. A rounded rectangle with
        // radius 0 falls back to the plain outline, whose corner is lit and whose inside stays
        // black.
        d.Circle(RPoint{5, 5}, 0, kWhite, DrawingMode::AlphaBlend);
        RRect box{10, 10, 30, 30};
        d.RoundRectangle(box, 0, kWhite, DrawingMode::AlphaBlend);
    });
    const RBitmap shot = w.Shot();
    EXPECT_GT(shot.PixelAt(5, 5).red, 100);
    EXPECT_EQ(shot.PixelAt(6, 5).red, 0);
    EXPECT_GT(shot.PixelAt(10, 10).red, 100) << "the plain outline's corner";
    EXPECT_EQ(shot.PixelAt(20, 20).red, 0);

    w.Paint([&](RDrawer& d) { d.Circle(RPoint{20, 20}, 3, kWhite, DrawingMode::AlphaBlend); });
    // Each outline gets its own paint, as the vertex count keeps only the last draw. At the same
    // radius 3 the rounded rectangle needs 20 vertices to the circle's 16, four more for its four
    // separate corners.
    EXPECT_EQ(w.drawer.GetLastVertexCount(), 16);
    w.Paint([&](RDrawer& d) {
        RRect box{5, 5, 30, 30};
        d.RoundRectangle(box, 3, kWhite, DrawingMode::AlphaBlend);
    });
    EXPECT_EQ(w.drawer.GetLastVertexCount(), 20);
}

TEST(RDrawerOpenGLArcTest, QuarterArcTables)
{
    RDrawerOpenGL drawer;
    // Three points split the quarter into four equal angles and leave out both ends: 22.5, 45 and
    // 67.5 degrees. For radius 10 that gives x of about 3.83, 7.07 and 9.24, and y the same in
    // reverse.
    drawer.ComputeQuarterArc(10.0, 3, false);
    for (int32_t i = 0; i < 3; ++i) {
        const double angle = (i + 1) * (std::numbers::pi / 2) / 4;
        EXPECT_DOUBLE_EQ(drawer.GetArcX().data[i], 10.0 * std::sin(angle));
        EXPECT_DOUBLE_EQ(drawer.GetArcY().data[i], 10.0 * std::cos(angle));
    }
    // With true the values are distances in from the radius instead, with sine and cosine
    // exchanged: the first x and the last y are both 10 - 9.24, about 0.76. The call overwrites
    // the earlier tables, so each set must be read before the next is computed.
    drawer.ComputeQuarterArc(10.0, 3, true);
    EXPECT_DOUBLE_EQ(drawer.GetArcX().data[0], 10.0 - 10.0 * std::cos(std::numbers::pi / 8));
    EXPECT_DOUBLE_EQ(drawer.GetArcY().data[2], 10.0 - 10.0 * std::sin(3 * std::numbers::pi / 8));
}

TEST(RDrawerOpenGLArcTest, PolylineNormals)
{
    RDrawerOpenGL drawer;
    RPointFArray points;
    // Right, then down, then back up (a reversal keeps the incoming normal).
    for (RPointF p : {RPointF{0, 0}, RPointF{10, 0}, RPointF{10, 10}, RPointF{10, 0}})
        points.Add(p);
    // A segment's normal is its direction (dx, dy) turned to (-dy, dx) and scaled to the given 2,
    // so the first segment, pointing right, gives (0, 2).
    drawer.ComputePolylineNormals(points, 2.0);
    const auto& n = drawer.GetNormals();
    // At the corner the normals (0, 2) and (-2, 0) are averaged and scaled back to length 2,
    // giving about (-1.41, 1.41). The result is not lengthened to a mitre.
    const double h = std::sqrt(0.5) * 2.0;
    EXPECT_DOUBLE_EQ(n.data[0].x, 0.0);
    EXPECT_DOUBLE_EQ(n.data[0].y, 2.0);
    EXPECT_NEAR(n.data[1].x, -h, 1e-12);
    EXPECT_NEAR(n.data[1].y, h, 1e-12);
    // The normals before and after the reversal are (-2, 0) and (2, 0). They cancel to zero, which
    // cannot be scaled to a length, so the incoming one is kept. The last point has only its own
    // segment and gets (2, 0).
    EXPECT_NEAR(n.data[2].x, -2.0, 1e-12) << "the reversal keeps the normal of the segment into it";
    EXPECT_NEAR(n.data[2].y, 0.0, 1e-12);
    EXPECT_NEAR(n.data[3].x, 2.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(GpuModes, RDrawerOpenGLShapesTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 1 ? std::string("Framebuffer") : std::string("NoFramebuffer");
                         });

// Mesa allocates while it validates changed GL state (llvmpipe looks up its shader variants), so
// a heap counter would count the driver; what the drawer controls is that its work arrays, masks
// and textures stay as the first draws left them.
TEST(RDrawerOpenGLAllocationTest, WarmDrawsReuseWorkArraysMasksAndTextures)
{
    ROpenGLTestWindow w(200, 100, 1);
    R_REQUIRE_GL(w);
    RPointFArray curve;
    for (int32_t x = 0; x < 150; ++x)
        curve.Add(RPointF{5.0 + x, 50.0 + 20.0 * std::sin(x * 0.1)});
    RSolidColorSource colours(kRed, kBlue);
    RBitmap bitmap;
    bitmap.Create(16, 16);
    // Takes each kind of shape through its variants. Radius 90 is limited to (51 - 1) / 2 = 25 and
    // so adds a second corner mask; circle radius 30 uses a mask, while 70 is past 64 and is drawn
    // as geometry.
    const auto draw = [&](RDrawer& d) {
        RRect box{10, 10, 80, 60};
        d.FillRoundRectangle(box, 12, kWhite, DrawingMode::AlphaBlend);
        d.FillRoundRectangle(box, 90, kWhite, DrawingMode::AlphaBlend);
        d.FillCircle(RPoint{100, 50}, 30, kWhite, DrawingMode::AlphaBlend);
        d.FillCircle(RPoint{100, 50}, 70, kWhite, DrawingMode::AlphaBlend);
        d.RoundRectangle(box, 8, kWhite, DrawingMode::AlphaBlend);
        d.Circle(RPoint{50, 50}, 20, kWhite, DrawingMode::AlphaBlend);
        d.PolyLineF(curve, RPen{kWhite, 4, DrawingMode::AlphaBlend}, RPoint{});
        d.PaintHorizontalPolyLine(curve, RPen{kWhite, 3, DrawingMode::AlphaBlend}, RPoint{});
        d.PaintHorizontalGraph(curve, 90, colours, DrawingMode::AlphaBlend, RPoint{});
        d.BitBlt(RRect{0, 0, 15, 15}, bitmap, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
    };
    // The first paint is allowed to grow arrays, build masks and upload textures. The figures are
    // taken after it, and two equal paints must then leave them unchanged.
    w.Paint(draw);
    const int64_t bytes = w.drawer.GetWorkArrayBytes();
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    const uint8_t* corner = w.drawer.GetCornerMask(12).GetBytes();
    w.Paint(draw);
    w.Paint(draw);
    EXPECT_EQ(w.drawer.GetWorkArrayBytes(), bytes);
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads);
    // An equal address shows that the mask's buffer was neither freed nor replaced.
    EXPECT_EQ(w.drawer.GetCornerMask(12).GetBytes(), corner);
}
