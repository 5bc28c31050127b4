/*
 * Exercises the drawer interface through a recording back end that logs calls as text, so
 * rectangles, offsets and modes can be compared as strings. The early tests pin rules of the
 * shared front end: cutting a destination to its source, rounding real rectangles, and grouping
 * points into strips. The later ones put offset proxies, single and nested, between the caller and
 * the recorder and check that positions are shifted on the way in and shifted back on the way out.
 * Log entries are read by index or from the back, so the order of calls inside a test matters.
 */
#include "gui/draw/RDrawer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/draw/RFont.h"

#include "gui/draw/RRecordingDrawer.h"

namespace {

using RTest::RRecordingDrawer;
using RTest::Text;

// The overload decides whether the caller sees the cut. A modifiable rectangle is rewritten in
// place, while a const one keeps its value and the smaller rectangle goes to the back end alone.
TEST(RDrawerTest, BitBltAndAlphaMaskCutTheCallersRectangleAndTheValueFormsDoNot)
{
    RRecordingDrawer drawer;
    RBitmap source(10, 8);
    RAlphaMask mask;
    // The mask is 6 by 5. Starting at (1,1) leaves 5 by 4, so with inclusive edges the cut
    // rectangle ends at 20 + 5 - 1 = 24 and 30 + 4 - 1 = 33.
    mask.SetBytes(6, 5);

    RRect dest{20, 30, 59, 59};
    drawer.BitBlt(dest, source, RPoint{2, 3}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(20,30,27,34)");  // 10 - 2 wide, 8 - 3 high

    // The first call has shrunk dest, so it must be set again. Otherwise the mask would be cut
    // from an 8 by 5 rectangle and the source's limits would mix into the result.
    dest = RRect{20, 30, 59, 59};
    drawer.AlphaMask(dest, mask, RPoint{1, 1}, RColor::FromRGB(1, 2, 3), DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(20,30,24,33)");

    // A rectangle already inside the source stays as it is.
    dest = RRect{0, 0, 3, 3};
    drawer.BitBlt(dest, source, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(0,0,3,3)");

    // Being const, this rectangle selects the value forms. These two calls are the fourth and
    // fifth of the test, which is why the expectations below read log[3] and log[4].
    const RRect constDest{20, 30, 59, 59};
    drawer.BitBlt(constDest, source, RPoint{2, 3}, 255, DrawingMode::AlphaBlend);
    drawer.AlphaMask(constDest, mask, RPoint{1, 1}, RColor::FromRGB(1, 2, 3), DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(constDest), "(20,30,59,59)");
    // The value forms still reach the back end with the cut rectangle.
    EXPECT_EQ(drawer.log[3], "BitBlt (20,30,27,34) [10x8](2,3) a255 m1");
    EXPECT_EQ(drawer.log[4], "AlphaMask (20,30,24,33) [6x5](1,1)#010203FFm1");
}

// A strip collects consecutive LineTo points until EndLineTo closes it. The proxy has to pass that
// end on as well as the points, or all five points would land in one strip.
TEST(RDrawerTest, LineToStripsEndAtEndLineTo)
{
    RRecordingDrawer drawer;
    ROffsetDrawer offset(drawer, RPoint{100, 0});
    RPen pen;
    for (int x : {1, 2, 3})
        offset.LineTo(RPoint{x, 0}, pen);
    offset.EndLineTo();
    for (int x : {4, 5})
        offset.LineTo(RPoint{x, 1}, pen);
    offset.EndLineTo();
    ASSERT_EQ(drawer.strips.size(), 2u);
    EXPECT_EQ(drawer.strips[0].size(), 3u);
    EXPECT_EQ(drawer.strips[1].size(), 2u);
    // The second strip starts with x = 4, and the proxy adds 100.
    EXPECT_EQ(drawer.strips[1][0].x, 104);
}

// Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Rounding halves
// upwards would give 1, 2 and 3 instead, so changing the rounding call moves edges by a pixel.
TEST(RDrawerTest, StretchBltOfARealRectangleRoundsHalvesToEven)
{
    RRecordingDrawer drawer;
    RBitmap source(4, 4);
    RRect part{0, 0, 3, 3};
    // The bottom edge lies above the top one here. The rectangle reaches the back end as
    // (0,2,2,0), with its edges neither swapped nor dropped.
    RRectF dest{0.5f, 1.5f, 2.5f, -0.5f};
    drawer.StretchBlt(dest, source, part, 200, DrawingMode::Copy);
    // 3.49 and 3.51 fall to either side of the half and give 3 and 4. The negative half -1.5 goes
    // to the even -2.
    RRectF other{3.49f, 3.51f, -1.5f, 10.0f};
    drawer.StretchBlt(other, source, part, 200, DrawingMode::Copy);
    RRectF halves{0.5f, 1.5f, 2.5f, 3.5f};
    drawer.StretchBlt(halves, source, part, 200, DrawingMode::Copy);
    ASSERT_EQ(drawer.log.size(), 3u);
    EXPECT_EQ(drawer.log[0], "StretchBlt (0,2,2,0) [4x4](0,0,3,3) a200 m12");
    EXPECT_EQ(drawer.log[1], "StretchBlt (3,4,-2,10) [4x4](0,0,3,3) a200 m12");
    EXPECT_EQ(drawer.log[2], "StretchBlt (0,2,2,4) [4x4](0,0,3,3) a200 m12");
}

// Until SetSize is called, the proxy's size is the inner size less the offset: 200 - 10 = 190 and
// 100 - 20 = 80. SetSize then replaces the derived value.
TEST(RDrawerTest, OffsetDrawerMovesCoordinatesAndTheClipBothWays)
{
    RRecordingDrawer drawer(200, 100);
    ROffsetDrawer offset(drawer, RPoint{10, 20});
    EXPECT_EQ(offset.GetWidth(), 190);
    EXPECT_EQ(offset.GetHeight(), 80);
    offset.SetSize(50, 40);
    EXPECT_EQ(offset.GetWidth(), 50);

    // On the way in the clip gains (10,20) and becomes (10,20,19,29). GetClipRect takes the same
    // offset off again, so the caller reads back what it set.
    offset.SetClipRect(RRect{0, 0, 9, 9});
    RRect clip;
    EXPECT_EQ(Text(offset.GetClipRect(clip)), "(0,0,9,9)");
    EXPECT_EQ(drawer.log.back(), "SetClipRect (10,20,19,29)");

    // A cut made by the back end comes back in the offset drawer's coordinates.
    RBitmap source(5, 5);
    // The destination is larger than the 5 by 5 source. The back end sees the cut (10,20,14,24),
    // and subtracting the offset from it leaves (0,0,4,4) for the caller.
    RRect dest{0, 0, 30, 30};
    offset.BitBlt(dest, source, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(0,0,4,4)");
    EXPECT_EQ(drawer.log.back(), "BitBlt (10,20,14,24) [5x5](0,0) a255 m1");

    // An empty list is still forwarded, shown as n0. The proxy moves the offset argument, (1,1) to
    // (11,21), and not the points.
    RPointArray points;
    offset.PolyLine(points, RPen{}, RPoint{1, 1});
    EXPECT_EQ(drawer.log.back(), "PolyLine n0 pen#00000000w1m1(11,21)");
}

// Two proxies are stacked so that a query has to pass through both levels before it reaches the
// recorder's tables.
TEST(RDrawerTest, StyleQueriesForwardToTheInnerDrawer)
{
    RRecordingDrawer drawer;
    drawer.styleColors[3] = RColor::FromRGB(9, 8, 7);
    drawer.styleMetrics[5] = 42;
    ROffsetDrawer offset(drawer, RPoint{1, 1});
    ROffsetDrawer nested(offset, RPoint{1, 1});
    RColor color;
    EXPECT_EQ(nested.GetStyleColor(color, 3), RColor::FromRGB(9, 8, 7));
    EXPECT_EQ(nested.GetStyleMetric(5, 0, 0), 42);

    RSolidColorSource colors(RColor::FromRGB(1, 1, 1, 200), RColor::FromRGB(1, 1, 1, 200));
    EXPECT_TRUE(colors.IsUniform());
    // 200 doubled would be 400, so alpha stops at 255. Halving afterwards works from that clamped
    // value: 127.5 is cut to 127, whereas an unclamped 400 would have given 200.
    colors.ScaleAlpha(2.0f);
    RColor out;
    EXPECT_EQ(colors.GetColorAt(out, 0.3f).alpha, 255);
    colors.ScaleAlpha(0.5f);
    EXPECT_EQ(colors.GetFlatColor(out, 0.0).alpha, 127);
}

// Every slot of the proxy against the same call made straight on the inner drawer: the geometric
// slots arrive shifted exactly once by the offset (nested proxies add theirs), the style slots and
// the text slot (whose front end already added the origin) arrive unchanged.
TEST(RDrawerTest, OffsetDrawerShiftsEveryGeometricSlotOnceAndPassesTheOthersOn)
{
    RBitmap bitmap(20, 20);
    RAlphaMask mask;
    mask.SetBytes(20, 20);
    RFont font;
    RPointArray points;
    RPointFArray pointsF;
    RSolidColorSource colours(RColor::FromRGB(1, 2, 3), RColor::FromRGB(1, 2, 3));
    const RColor c = RColor::FromRGB(10, 20, 30, 40);
    const RPen pen{c, 2, DrawingMode::Add};
    const DrawingMode m = DrawingMode::Overlay;
    using Call = std::function<void(RDrawer&, int32_t, int32_t)>;
    // These helpers build arguments that are already moved by (dx, dy). One table entry can
    // therefore serve both as the plain call through a proxy and as the hand-shifted call on the
    // inner drawer.
    const auto R = [](int32_t dx, int32_t dy) { return RRect{1 + dx, 2 + dy, 11 + dx, 12 + dy}; };
    const auto P = [](int32_t x, int32_t y, int32_t dx, int32_t dy) { return RPoint{x + dx, y + dy}; };
    const auto F = [](double x, double y, int32_t dx, int32_t dy) { return RPointF{x + dx, y + dy}; };
    // An entry that takes a modifiable rectangle makes its own local copy, because the drawer may
    // cut it and the same entry runs twice.
    const std::vector<std::pair<const char*, Call>> shifted = {
        {"SetClipRect", [&](RDrawer& d, int dx, int dy) { d.SetClipRect(R(dx, dy)); }},
        {"PatBlt",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.PatBlt(r, bitmap, part, 9, m);
         }},
        {"BitBlt",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.BitBlt(r, bitmap, RPoint{1, 1}, 9, m);
         }},
        {"AlphaMask",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.AlphaMask(r, mask, RPoint{1, 1}, c, m);
         }},
        {"StretchBlt",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.StretchBlt(r, bitmap, part, 9, m);
         }},
        {"StretchBltF",
         [&](RDrawer& d, int dx, int dy) {
             // Whole coordinates keep rounding out of the comparison, so a difference in the log
             // can only come from the shift.
             RRectF r{1.0f + dx, 2.0f + dy, 11.0f + dx, 12.0f + dy};
             RRect part{0, 0, 3, 3};
             d.StretchBlt(r, bitmap, part, 9, m);
         }},
        {"AlphaMaskValue",
         [&](RDrawer& d, int dx, int dy) {
             // R returns a temporary, which cannot bind to a modifiable reference, so this entry
             // and the next reach the value forms.
             d.AlphaMask(R(dx, dy), mask, RPoint{1, 1}, c, m);
         }},
        {"BitBltValue",
         [&](RDrawer& d, int dx, int dy) {
             d.BitBlt(R(dx, dy), bitmap, RPoint{1, 1}, 9, m);
         }},
        {"StretchBltH",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.StretchBltH(r, bitmap, part, 9, m);
         }},
        {"StretchBltV",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.StretchBltV(r, bitmap, part, 9, m);
         }},
        {"RotatedBlt",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.RotatedBlt(r, bitmap, part, 0.5f, 9, m);
         }},
        {"StretchBltArc",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy), part{0, 0, 3, 3};
             d.StretchBltArc(r, bitmap, part, 0.1, 0.2, 9, m);
         }},
        {"LineTo",
         [&](RDrawer& d, int dx, int dy) {
             d.LineTo(P(3, 4, dx, dy), pen);
             d.EndLineTo();
         }},
        {"Line", [&](RDrawer& d, int dx, int dy) { d.Line(P(3, 4, dx, dy), P(5, 6, dx, dy), pen); }},
        {"LineToF", [&](RDrawer& d, int dx, int dy) { d.LineToF(F(3.5, 4.25, dx, dy), pen); }},
        {"LineF",
         [&](RDrawer& d, int dx, int dy) { d.LineF(F(3.5, 4.25, dx, dy), F(7.75, 1.5, dx, dy), pen); }},
        {"Rectangle",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.Rectangle(r, c, m);
         }},
        {"FillRectangle",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.FillRectangle(r, c, m);
         }},
        {"FillRectangleGradient",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.FillRectangleGradient(r, c, pen.color, 1, m);
         }},
        {"RoundRectangle",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.RoundRectangle(r, 3, c, m);
         }},
        {"FillRoundRectangle",
         [&](RDrawer& d, int dx, int dy) {
             RRect r = R(dx, dy);
             d.FillRoundRectangle(r, 3, c, m);
         }},
        {"Circle", [&](RDrawer& d, int dx, int dy) { d.Circle(P(8, 9, dx, dy), 4, c, m); }},
        {"FillCircle", [&](RDrawer& d, int dx, int dy) { d.FillCircle(P(8, 9, dx, dy), 4, c, m); }},
        {"FillTriangle",
         [&](RDrawer& d, int dx, int dy) {
             d.FillTriangle(P(1, 1, dx, dy), P(9, 2, dx, dy), P(4, 8, dx, dy), c, m);
         }},
        {"PolyLine", [&](RDrawer& d, int dx, int dy) { d.PolyLine(points, pen, P(2, 3, dx, dy)); }},
        {"PolyLineF", [&](RDrawer& d, int dx, int dy) { d.PolyLineF(pointsF, pen, P(2, 3, dx, dy)); }},
        {"FillPolygon", [&](RDrawer& d, int dx, int dy) { d.FillPolygon(points, c, m, P(2, 3, dx, dy)); }},
        {"FillPolygonF", [&](RDrawer& d, int dx, int dy) { d.FillPolygonF(pointsF, c, m, P(2, 3, dx, dy)); }},
        {"PaintHorizontalPolyLine",
         [&](RDrawer& d, int dx, int dy) { d.PaintHorizontalPolyLine(pointsF, pen, P(2, 3, dx, dy)); }},
        {"PaintHorizontalGraph",
         [&](RDrawer& d, int dx, int dy) {
             // The base value 7 is the same in both runs, because the vertical shift travels in
             // the offset argument. The proxy must not add it to the base as well.
             d.PaintHorizontalGraph(pointsF, 7, colours, m, P(2, 3, dx, dy));
         }},
        {"PaintHorizontalIntervalGraph",
         [&](RDrawer& d, int dx, int dy) {
             d.PaintHorizontalIntervalGraph(pointsF, pointsF, c, m, P(2, 3, dx, dy));
         }},
        {"SetPixel", [&](RDrawer& d, int dx, int dy) { d.SetPixel(P(3, 4, dx, dy), c); }},
        // Slot 26: the front end has moved the rectangle already.
        {"AlignedTextOut",
         [&](RDrawer& d, int, int) { d.AlignedTextOut(font, R(0, 0), RString("t"), 24, c, m); }},
    };
    // The nested offsets add up to (5 - 2, 7 + 3) = (3,10), the amount given to the straight call.
    // A shift that is missing or applied twice makes the logs differ. The text entry ignores both
    // amounts, so its logs agree only if no proxy moves it.
    for (const auto& [name, call] : shifted) {
        SCOPED_TRACE(name);
        RRecordingDrawer straight(200, 100), inner(200, 100);
        ROffsetDrawer outer(inner, RPoint{5, 7});
        ROffsetDrawer nested(outer, RPoint{-2, 3});
        call(straight, 3, 10);
        call(nested, 0, 0);
        EXPECT_EQ(inner.log, straight.log);
        // Two empty logs would also compare equal, so this makes sure that the call was recorded
        // at all.
        EXPECT_FALSE(inner.log.empty());
    }

    // The sizes and the clip come back in the proxy's own coordinates.
    RRecordingDrawer inner(200, 100);
    // A negative offset enlarges the derived size: 200 + 10 = 210 and 100 + 20 = 120.
    ROffsetDrawer proxy(inner, RPoint{-10, -20});
    EXPECT_EQ(proxy.GetWidth(), 210);
    EXPECT_EQ(proxy.GetHeight(), 120);
    proxy.SetSize(50, 40);
    EXPECT_EQ(proxy.GetWidth(), 50);
    EXPECT_EQ(proxy.GetHeight(), 40);
    ROffsetDrawer moved(inner, RPoint{5, 7});
    RRect fill{0, 0, 9, 9};
    moved.FillRectangle(fill, c, m);
    EXPECT_EQ(inner.log.back(), "FillRectangle (5,7,14,16) " + Text(c) + Text(m));
    RRect clip;
    // No clip was set on the inner drawer, so its clip is the whole area (0,0,199,99). Taking off
    // (5,7) gives (-5,-7,194,92), which means a proxy's clip can start at negative coordinates.
    EXPECT_EQ(Text(moved.GetClipRect(clip)), "(-5,-7,194,92)");

    // The style slots reach the inner drawer unchanged.
    inner.styleColors[6] = c;
    inner.styleMetrics[4] = 17;
    RColor out;
    EXPECT_EQ(moved.GetStyleColor(out, 6), c);
    EXPECT_EQ(moved.GetStyleMetric(4, 0, 0), 17);
    RBitmap element(2, 2);
    // The two tables answer different queries: styleBitmaps is read through GetStyleElement and
    // styleIcons through GetStyleBitmap. Comparing addresses shows that the proxy hands on the
    // same object.
    inner.styleBitmaps[3] = &element;
    inner.styleIcons[8] = &mask;
    EXPECT_EQ(moved.GetStyleElement(3), &element);
    EXPECT_EQ(moved.GetStyleBitmap(8), &mask);
    EXPECT_EQ(moved.ScaleX(10, 0, 0), inner.ScaleX(10, 0, 0));
    EXPECT_EQ(moved.ScaleY(10, 0, 0), inner.ScaleY(10, 0, 0));
}

}  // namespace
