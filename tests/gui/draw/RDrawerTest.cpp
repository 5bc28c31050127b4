#include "gui/draw/RDrawer.h"

#include <gtest/gtest.h>

#include "gui/draw/RRecordingDrawer.h"

namespace {

using RTest::RRecordingDrawer;
using RTest::Text;

TEST(RDrawerTest, BitBltAndAlphaMaskCutTheCallersRectangleAndTheValueFormsDoNot)
{
    RRecordingDrawer drawer;
    RBitmap source(10, 8);
    RAlphaMask mask;
    mask.SetBytes(6, 5);

    RRect dest{20, 30, 59, 59};
    drawer.BitBlt(dest, source, RPoint{2, 3}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(20,30,27,34)");  // 10 - 2 wide, 8 - 3 high

    dest = RRect{20, 30, 59, 59};
    drawer.AlphaMask(dest, mask, RPoint{1, 1}, RColor::FromRGB(1, 2, 3), DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(20,30,24,33)");

    // A rectangle already inside the source stays as it is.
    dest = RRect{0, 0, 3, 3};
    drawer.BitBlt(dest, source, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(0,0,3,3)");

    const RRect constDest{20, 30, 59, 59};
    drawer.BitBlt(constDest, source, RPoint{2, 3}, 255, DrawingMode::AlphaBlend);
    drawer.AlphaMask(constDest, mask, RPoint{1, 1}, RColor::FromRGB(1, 2, 3), DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(constDest), "(20,30,59,59)");
    // The value forms still reach the back end with the cut rectangle.
    EXPECT_EQ(drawer.log[3], "BitBlt (20,30,27,34) [10x8](2,3) a255 m1");
    EXPECT_EQ(drawer.log[4], "AlphaMask (20,30,24,33) [6x5](1,1)#010203FFm1");
}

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
    EXPECT_EQ(drawer.strips[1][0].x, 104);
}

TEST(RDrawerTest, StretchBltOfARealRectangleRoundsHalvesToEven)
{
    RRecordingDrawer drawer;
    RBitmap source(4, 4);
    RRect part{0, 0, 3, 3};
    RRectF dest{0.5f, 1.5f, 2.5f, -0.5f};
    drawer.StretchBlt(dest, source, part, 200, DrawingMode::Copy);
    RRectF other{3.49f, 3.51f, -1.5f, 10.0f};
    drawer.StretchBlt(other, source, part, 200, DrawingMode::Copy);
    RRectF halves{0.5f, 1.5f, 2.5f, 3.5f};
    drawer.StretchBlt(halves, source, part, 200, DrawingMode::Copy);
    ASSERT_EQ(drawer.log.size(), 3u);
    EXPECT_EQ(drawer.log[0], "StretchBlt (0,2,2,0) [4x4](0,0,3,3) a200 m12");
    EXPECT_EQ(drawer.log[1], "StretchBlt (3,4,-2,10) [4x4](0,0,3,3) a200 m12");
    EXPECT_EQ(drawer.log[2], "StretchBlt (0,2,2,4) [4x4](0,0,3,3) a200 m12");
}

TEST(RDrawerTest, OffsetDrawerMovesCoordinatesAndTheClipBothWays)
{
    RRecordingDrawer drawer(200, 100);
    ROffsetDrawer offset(drawer, RPoint{10, 20});
    EXPECT_EQ(offset.GetWidth(), 190);
    EXPECT_EQ(offset.GetHeight(), 80);
    offset.SetSize(50, 40);
    EXPECT_EQ(offset.GetWidth(), 50);

    offset.SetClipRect(RRect{0, 0, 9, 9});
    RRect clip;
    EXPECT_EQ(Text(offset.GetClipRect(clip)), "(0,0,9,9)");
    EXPECT_EQ(drawer.log.back(), "SetClipRect (10,20,19,29)");

    // A cut made by the back end comes back in the offset drawer's coordinates.
    RBitmap source(5, 5);
    RRect dest{0, 0, 30, 30};
    offset.BitBlt(dest, source, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(Text(dest), "(0,0,4,4)");
    EXPECT_EQ(drawer.log.back(), "BitBlt (10,20,14,24) [5x5](0,0) a255 m1");

    RPointArray points;
    offset.PolyLine(points, RPen{}, RPoint{1, 1});
    EXPECT_EQ(drawer.log.back(), "PolyLine n0 pen#00000000w1m1(11,21)");
}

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
    colors.ScaleAlpha(2.0f);
    RColor out;
    EXPECT_EQ(colors.GetColorAt(out, 0.3f).alpha, 255);
    colors.ScaleAlpha(0.5f);
    EXPECT_EQ(colors.GetFlatColor(out, 0.0).alpha, 127);
}

}  // namespace
