/*
 * Checks the calls that frame painting makes, by running it on a drawer that records each call as
 * a line of text and comparing the whole log with the expected lines. A frame goes from the helper
 * through PaintFrame into the log, so order, rectangles, colours and modes all count. The gradient
 * helpers are also called directly, first against the recorder and then on real bitmaps, where
 * strip painting and the software gradient must give equal pixels. Each case gets a new drawer,
 * since the log only grows and an old entry would break the comparison.
 */
#include "gui/draw/RFrameStyle.h"

#include <gtest/gtest.h>

#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RRecordingDrawer.h"

namespace {

using RTest::RRecordingDrawer;
using Log = std::vector<std::string>;

// Builds the frame that the shape tests vary. Rectangle edges are inclusive, so it covers 20 by 10
// pixels. Border and fill differ in both colour and mode, which lets a log line show which part
// issued it.
RFrameStyle Frame(int32_t shape, int32_t width, int32_t radius)
{
    RFrameStyle frame;
    frame.rect = RRect{0, 0, 19, 9};
    frame.borderMode = DrawingMode::Copy;
    frame.fillMode = DrawingMode::AlphaBlend;
    frame.borderWidth = width;
    frame.cornerRadius = radius;
    frame.borderColor = RColor::FromRGB(255, 0, 0);
    frame.fillColor = RColor::FromRGB(0, 255, 0);
    // Equal fill colours give a plain fill; the gradient test changes this field to get the other
    // path.
    frame.fillColor2 = frame.fillColor;
    frame.shape = shape;
    return frame;
}

// One row of the shape table: the three values given to the helper, and the full log they must
// produce.
struct FrameCase
{
    int32_t shape;
    int32_t width;
    int32_t radius;
    Log calls;
};

// Text endings of the recorded calls: colour as RRGGBBAA, then the drawing mode as a number.
// AlphaBlend logs as m1 and Copy as m12, so these must follow the modes set in the helper.
#define FILL "#00FF00FFm1"
#define BORDER "#FF0000FFm12"
// The area left inside a border of width 3: 0+3=3 on the left and top, 19-3=16 on the right, 9-3=6
// at the bottom.
const char* const kInner = "FillRectangle (3,3,16,6) " FILL;

// The fill comes first and the border over it. With width 3 the left edge is columns 0 to 2 and
// the right edge 17 to 19. Shape 2 clips to each 3 by 3 corner before drawing a circle there, then
// must widen the clip again or the straight edges would be cut off. In shape 9 with radius 4 the
// side edges run from 4+1=5 to 9-5=4; that rectangle is empty, yet the call is still expected.
// Bevel row y of shape 10 starts 2-y pixels in: 2, 1, then 0.
const FrameCase kFrameCases[] = {
    {0, 3, 4,
     {kInner, "FillRectangle (0,0,2,9) " BORDER, "FillRectangle (17,0,19,9) " BORDER,
      "FillRectangle (3,0,16,2) " BORDER, "FillRectangle (3,7,16,9) " BORDER}},
    {0, 1, 0, {"FillRectangle (1,1,18,8) " FILL, "Rectangle (0,0,19,9) " BORDER}},
    {1, 3, 4, {"FillRoundRectangle (0,0,19,9) r4 " FILL, "RoundRectangle (0,0,19,9) r4 " BORDER}},
    // No radius: the square frame.
    {1, 1, 0, {"FillRectangle (1,1,18,8) " FILL, "Rectangle (0,0,19,9) " BORDER}},
    {2, 3, 4,
     {kInner, "SetClipRect (0,0,2,2)", "FillCircle (3,3) r3 " BORDER, "SetClipRect (0,7,2,9)",
      "FillCircle (3,6) r3 " BORDER, "SetClipRect (17,7,19,9)", "FillCircle (16,6) r3 " BORDER,
      "SetClipRect (17,0,19,2)", "FillCircle (16,3) r3 " BORDER, "SetClipRect (0,0,199,99)",
      "FillRectangle (0,3,2,6) " BORDER, "FillRectangle (17,3,19,6) " BORDER, "FillRectangle (3,0,16,2) " BORDER,
      "FillRectangle (3,7,16,9) " BORDER}},
    // Width 1 leaves the round corners no size: the square frame.
    {2, 1, 4, {"FillRectangle (1,1,18,8) " FILL, "Rectangle (0,0,19,9) " BORDER}},
    {3, 3, 4, {kInner, "FillRectangle (0,3,2,6) " BORDER}},
    {4, 3, 4, {kInner, "FillRectangle (17,3,19,6) " BORDER}},
    {5, 3, 4, {kInner, "FillRectangle (0,3,2,6) " BORDER, "FillRectangle (17,3,19,6) " BORDER}},
    {6, 3, 4, {kInner, "FillRectangle (3,0,16,2) " BORDER}},
    {7, 3, 4, {kInner, "FillRectangle (3,7,16,9) " BORDER}},
    {8, 3, 4, {kInner, "FillRectangle (3,0,16,2) " BORDER, "FillRectangle (3,7,16,9) " BORDER}},
    {9, 3, 4,
     {"FillPolygon n8 " FILL "(0,0)", "FillPolygon n4 " BORDER "(0,0)", "FillPolygon n4 " BORDER "(0,0)",
      "FillPolygon n4 " BORDER "(0,0)", "FillPolygon n4 " BORDER "(0,0)", "FillRectangle (0,5,2,4) " BORDER,
      "FillRectangle (17,5,19,4) " BORDER, "FillRectangle (5,0,14,2) " BORDER, "FillRectangle (5,7,14,9) " BORDER}},
    {9, 1, 4, {"FillPolygon n8 " FILL "(0,0)", "PolyLine n9 pen#FF0000FFw1m12(0,0)"}},
    // A chamfer no wider than the border: only the fill.
    {9, 4, 4, {"FillRectangle (4,4,15,5) " FILL}},
    // Each bevel row is as far in on the right as on the left.
    {10, 3, 4,
     {kInner, "FillRectangle (2,0,17,0) " BORDER, "FillRectangle (2,9,17,9) " BORDER,
      "FillRectangle (1,1,18,1) " BORDER, "FillRectangle (1,8,18,8) " BORDER, "FillRectangle (0,2,19,2) " BORDER,
      "FillRectangle (0,7,19,7) " BORDER, "FillRectangle (0,3,2,6) " BORDER, "FillRectangle (17,3,19,6) " BORDER}},
    {11, 3, 4, {kInner}},
};

TEST(RFrameStyleTest, EveryShapeIssuesItsDrawerCalls)
{
    for (const FrameCase& c : kFrameCases) {
        // Names the failing row, as the comparison below shows only the two logs.
        SCOPED_TRACE("shape " + std::to_string(c.shape) + " width " + std::to_string(c.width));
        RRecordingDrawer drawer;
        PaintFrame(drawer, Frame(c.shape, c.width, c.radius));
        EXPECT_EQ(drawer.log, c.calls);
    }
}

// An alpha of 0 drops a part's calls entirely instead of issuing them with a clear colour.
TEST(RFrameStyleTest, TransparentPartsAreLeftOut)
{
    RFrameStyle frame = Frame(0, 3, 0);
    frame.borderColor.alpha = 0;
    RRecordingDrawer noBorder;
    PaintFrame(noBorder, frame);
    EXPECT_EQ(noBorder.log, Log{"FillRectangle (0,0,19,9) " FILL});  // not shrunk without a border
    // The second fill colour keeps its full alpha, so the two fill colours now differ, and still
    // nothing may be drawn.
    frame.fillColor.alpha = 0;
    RRecordingDrawer nothing;
    PaintFrame(nothing, frame);
    EXPECT_TRUE(nothing.log.empty());
}

// Types 0 to 3 run from top to bottom (direction 2) and types 4 to 7 from left to right (direction
// 1). Within each four the order is A to B, B to A, A to B and back, B to A and back.
TEST(RFrameStyleTest, GradientTypes)
{
    const RColor a = RColor::FromRGB(1, 1, 1);
    const RColor b = RColor::FromRGB(2, 2, 2);
    const std::string ab = "#010101FF #020202FF", ba = "#020202FF #010101FF";
    // The two-way types split the rectangle into halves that share no pixel: 0 to 9 becomes 0 to 4
    // and 5 to 9. The last entry is empty because type 8 is past the known types and must draw
    // nothing.
    const Log expected[9] = {
        {"FillRectangleGradient (0,0,9,9) " + ab + " d2m1"},
        {"FillRectangleGradient (0,0,9,9) " + ba + " d2m1"},
        {"FillRectangleGradient (0,0,9,4) " + ab + " d2m1", "FillRectangleGradient (0,5,9,9) " + ba + " d2m1"},
        {"FillRectangleGradient (0,0,9,4) " + ba + " d2m1", "FillRectangleGradient (0,5,9,9) " + ab + " d2m1"},
        {"FillRectangleGradient (0,0,9,9) " + ab + " d1m1"},
        {"FillRectangleGradient (0,0,9,9) " + ba + " d1m1"},
        {"FillRectangleGradient (0,0,4,9) " + ab + " d1m1", "FillRectangleGradient (5,0,9,9) " + ba + " d1m1"},
        {"FillRectangleGradient (0,0,4,9) " + ba + " d1m1", "FillRectangleGradient (5,0,9,9) " + ab + " d1m1"},
        {},
    };
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(type);
        RRecordingDrawer drawer;
        FillRectangleGradientTyped(drawer, RRect{0, 0, 9, 9}, a, b, type, DrawingMode::AlphaBlend);
        EXPECT_EQ(drawer.log, expected[type]);
    }
    // A frame with two fill colours fills with its gradient type.
    RFrameStyle frame = Frame(0, 1, 0);
    frame.fillColor2 = RColor::FromRGB(0, 0, 255);
    frame.gradientType = 4;
    RRecordingDrawer drawer;
    PaintFrame(drawer, frame);
    // Only the first call is compared, because the fill precedes the border. The border of width 1
    // shrinks the gradient's rectangle by one pixel on each side.
    EXPECT_EQ(drawer.log[0], "FillRectangleGradient (1,1,18,8) #00FF00FF #0000FFFF d1m1");
}

// Strips are single columns for direction 1 and single rows for direction 2, each drawn as its own
// filled rectangle.
TEST(RFrameStyleTest, GradientStripsDivideBy256KeepOpaqueColoursOpaqueAndStayInsideTheClip)
{
    RRecordingDrawer drawer(300, 10);
    FillGradientStrips(drawer, RRect{0, 0, 255, 3}, RColor::FromRGB(0, 0, 0), RColor::FromRGB(255, 255, 255, 255), 1,
                       DrawingMode::Copy);
    // One call per column from 0 to 255. This is an assertion because the lines below index into
    // the log.
    ASSERT_EQ(drawer.log.size(), 256u);
    EXPECT_EQ(drawer.log[0], "FillRectangle (0,0,0,3) #000000FFm12");
    // Halfway the channel is 255 * 128 / 256 = 127.5, cut down to 127, which is 7F. The last
    // column must still reach colour B exactly.
    EXPECT_EQ(drawer.log[128], "FillRectangle (128,0,128,3) #7F7F7FFFm12");
    EXPECT_EQ(drawer.log[255], "FillRectangle (255,0,255,3) #FFFFFFFFm12");

    RRecordingDrawer clipped(300, 10);
    clipped.SetClipRect(RRect{0, 2, 299, 3});
    FillGradientStrips(clipped, RRect{5, 0, 5, 9}, RColor::FromRGB(9, 9, 9), RColor::FromRGB(1, 1, 1), 2,
                       DrawingMode::Copy);
    // Only rows 2 and 3 lie in the clip, but their colours still count from the rectangle's own
    // top. Row 2 of 9 steps gives 9 - 8*2/9 = 7.2, so 07; row 3 gives 6.3, so 06.
    EXPECT_EQ(clipped.log, (Log{"SetClipRect (0,2,299,3)", "FillRectangle (5,2,5,2) #070707FFm12",
                                "FillRectangle (5,3,5,3) #060606FFm12"}));

    // One pixel wide: divisor 1, colour A.
    RRecordingDrawer narrow;
    FillGradientStrips(narrow, RRect{7, 0, 7, 0}, RColor::FromRGB(9, 9, 9), RColor::FromRGB(1, 1, 1), 1,
                       DrawingMode::Copy);
    EXPECT_EQ(narrow.log, Log{"FillRectangle (7,0,7,0) #090909FFm12"});
}

// The frames' gradient strips and the software drawer's gradient paint the same pixels, in
// both directions and in Copy and AlphaBlend; between two opaque colours every pixel of the strip
// is opaque in both.
TEST(RFrameStyleTest, GradientStripsAndTheSoftwareGradientAgreeAndKeepOpaqueColoursOpaque)
{
    struct Case {
        RColor a, b;
        DrawingMode mode;
    };
    // The third pair has equal ends, so rounding in the mixing must not shift the flat colour. The
    // last pair is partly transparent and is compared between the drawers only.
    const Case cases[] = {
        {RColor::FromRGB(0, 0, 0, 255), RColor::FromRGB(255, 255, 255, 255), DrawingMode::Copy},
        {RColor::FromRGB(200, 10, 90, 255), RColor::FromRGB(3, 250, 40, 255), DrawingMode::AlphaBlend},
        {RColor::FromRGB(9, 9, 9, 255), RColor::FromRGB(9, 9, 9, 255), DrawingMode::Copy},
        {RColor::FromRGB(50, 60, 70, 40), RColor::FromRGB(250, 20, 10, 220), DrawingMode::AlphaBlend},
    };
    for (const Case& c : cases) {
        for (int32_t direction : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << static_cast<int>(c.mode) << ", direction " << direction);
            RBitmap strips(40, 30), software(40, 30);
            // Both bitmaps start from the same partly transparent colour, so a blend meets equal
            // pixels and an opaque result can't come from the background.
            strips.Fill(RColor::FromRGB(30, 40, 50, 60));
            software.Fill(RColor::FromRGB(30, 40, 50, 60));
            RDrawerToRBitmap stripDrawer(&strips), softwareDrawer(&software);
            RRect rect{2, 3, 37, 26};
            FillGradientStrips(stripDrawer, rect, c.a, c.b, direction, c.mode);
            softwareDrawer.FillRectangleGradient(rect, c.a, c.b, direction, c.mode);
            const bool opaque = c.a.alpha == 255 && c.b.alpha == 255;
            // Right and bottom are inclusive, hence the <= in both loops.
            for (int32_t y = rect.top; y <= rect.bottom; ++y)
                for (int32_t x = rect.left; x <= rect.right; ++x) {
                    ASSERT_EQ(strips.PixelAt(x, y), software.PixelAt(x, y)) << x << "," << y;
                    if (opaque) {
                        ASSERT_EQ(strips.PixelAt(x, y).alpha, 255) << x << "," << y;
                    }
                }
        }
    }
}

}  // namespace
