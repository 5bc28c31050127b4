#include "gui/draw/RBitmapLayout.h"

#include <gtest/gtest.h>

#include "gui/draw/RRecordingDrawer.h"
#include "support/RStreamTestHelpers.h"

namespace {

using RTest::RRecordingDrawer;

using Log = std::vector<std::string>;

TEST(RBitmapLayoutTest, CornersAreCopiedAtUnitScaleAndStretchedWhenScaled)
{
    RBitmap bitmap(30, 20);
    const RRect source{0, 0, 29, 19};
    RRecordingDrawer unit;
    EXPECT_EQ(PaintBitmapLayout(unit, RRect{0, 0, 99, 39}, bitmap, source, 8, 8, 0, 0, 0, 255, DrawingMode::AlphaBlend, 1.0),
              1.0);
    EXPECT_EQ(unit.log, (Log{
                            "StretchBlt (8,0,91,7) [30x20](8,0,21,7) a255 m1",
                            "StretchBlt (8,32,91,39) [30x20](8,12,21,19) a255 m1",
                            "BitBlt (0,0,7,7) [30x20](0,0) a255 m1",
                            "BitBlt (0,32,7,39) [30x20](0,12) a255 m1",
                            "BitBlt (92,0,99,7) [30x20](22,0) a255 m1",
                            "BitBlt (92,32,99,39) [30x20](22,12) a255 m1",
                            "StretchBlt (0,8,7,31) [30x20](0,8,7,11) a255 m1",
                            "StretchBlt (92,8,99,31) [30x20](22,8,29,11) a255 m1",
                            "StretchBlt (8,8,91,31) [30x20](8,8,21,11) a255 m1",
                        }));

    RRecordingDrawer doubled;
    EXPECT_EQ(PaintBitmapLayout(doubled, RRect{0, 0, 99, 39}, bitmap, source, 8, 8, 0, 0, 0, 255, DrawingMode::AlphaBlend,
                                2.0),
              2.0);
    ASSERT_EQ(doubled.log.size(), 9u);
    EXPECT_EQ(doubled.log[2], "StretchBlt (0,0,15,15) [30x20](0,0,7,7) a255 m1");
    EXPECT_EQ(doubled.log[5], "StretchBlt (84,24,99,39) [30x20](22,12,29,19) a255 m1");

    // Too little room: the corners shrink so that they never overlap.
    RRecordingDrawer small;
    EXPECT_EQ(PaintBitmapLayout(small, RRect{0, 0, 19, 11}, bitmap, source, 8, 8, 0, 0, 0, 255, DrawingMode::AlphaBlend, 1.0),
              0.6875);
    EXPECT_EQ(small.log[2], "StretchBlt (0,0,4,4) [30x20](0,0,7,7) a255 m1");
}

TEST(RBitmapLayoutTest, CornerLimitsPlainCopyAndLayoutCodes)
{
    RBitmap bitmap(30, 20);
    const RRect source{0, 0, 29, 19};
    // Corners larger than half the bitmap are limited to 14 x 9.
    RRecordingDrawer limited;
    PaintBitmapLayout(limited, RRect{0, 0, 99, 39}, bitmap, source, 20, 20, 0, 0, 0, 255, DrawingMode::AlphaBlend, 1.0);
    EXPECT_EQ(limited.log[2], "BitBlt (0,0,13,8) [30x20](0,0) a255 m1");

    RRecordingDrawer same;
    PaintBitmapLayout(same, RRect{5, 5, 34, 24}, bitmap, source, 8, 8, 0, 0, 0, 200, DrawingMode::Copy, 1.0);
    EXPECT_EQ(same.log, Log{"BitBlt (5,5,34,24) [30x20](0,0) a200 m12"});

    // Codes 1, 2, 3 pick their operation; bit 2 skips the part; 8 raises after the parts drawn.
    RRecordingDrawer codes;
    PaintBitmapLayout(codes, RRect{0, 0, 99, 39}, bitmap, source, 8, 8, 4, 1, 2, 255, DrawingMode::AlphaBlend, 1.0);
    ASSERT_EQ(codes.log.size(), 8u);
    EXPECT_EQ(codes.log[0].substr(0, 12), "StretchBltV ");
    EXPECT_EQ(codes.log[6].substr(0, 12), "StretchBltH ");
    RRecordingDrawer tiled;
    PaintBitmapPart(tiled, RRect{0, 0, 9, 9}, bitmap, source, 3, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(tiled.log, Log{"PatBlt (0,0,9,9) [30x20](0,0,29,19) a255 m1"});
    RRecordingDrawer invalid;
    EXPECT_EQ(RTest::ExpectRaises([&] {
                  PaintBitmapLayout(invalid, RRect{0, 0, 99, 39}, bitmap, source, 8, 8, 8, 0, 0, 255, DrawingMode::AlphaBlend,
                                    1.0);
              }),
              "Invalid bitmap layout flags specified for processing.");
    EXPECT_EQ(invalid.log.size(), 8u);

    // A bitmap without pixels draws nothing.
    RBitmap empty;
    RRecordingDrawer none;
    EXPECT_EQ(PaintBitmapLayout(none, RRect{0, 0, 99, 39}, empty, source, 8, 8, 0, 0, 0, 255, DrawingMode::AlphaBlend, 2.0),
              1.0);
    EXPECT_TRUE(none.log.empty());
}

TEST(RBitmapLayoutTest, CentredAndFitWidthPlacements)
{
    RBitmap bitmap(100, 50);
    RRecordingDrawer centred;
    StretchBltCentered(centred, RPoint{10, 10}, bitmap, 5, 5, 255, DrawingMode::AlphaBlend);
    EXPECT_EQ(centred.log, Log{"StretchBlt (8,8,12,12) [100x50](0,0,99,49) a255 m1"});

    RRecordingDrawer filled;
    PaintBitmapFitWidth(filled, RRect{0, 0, 199, 149}, bitmap, 0, RColor::FromRGB(1, 2, 3, 255), 128,
                        DrawingMode::AlphaBlend);
    EXPECT_EQ(filled.log, (Log{"StretchBlt (0,0,199,99) [100x50](0,0,99,49) a128 m1",
                               "FillRectangle (0,100,199,149) #01020380m1"}));

    RRecordingDrawer cropped;
    PaintBitmapFitWidth(cropped, RRect{0, 0, 199, 149}, bitmap, 10, RColor::FromRGB(1, 2, 3, 255), 255,
                        DrawingMode::AlphaBlend);
    EXPECT_EQ(cropped.log, (Log{"StretchBlt (0,0,199,79) [100x50](0,0,99,39) a255 m1",
                                "StretchBlt (0,80,199,149) [100x50](0,40,99,49) a255 m1"}));
}

// A 100 x 50 image into a 50 x 50 box: shrunk to 50 x 25 and centred vertically; with 0x04 the
// full width; a source that fits keeps its size and is blitted, not stretched.
TEST(BitmapLayoutTest, FittedBitmapsShrinkKeepingTheAspectAndBlitWhatFits)
{
    RBitmap image(100, 50);
    RTest::RRecordingDrawer drawer(200, 200);
    RPoint size;
    DrawBitmapFitted(drawer, RRect{10, 20, 59, 69}, image, RRect{0, 0, 99, 49}, 0, 255, DrawingMode::AlphaBlend,
                     &size);
    EXPECT_EQ(size, (RPoint{50, 25}));
    EXPECT_EQ(drawer.log.back(), "StretchBlt (10,32,59,56) [100x50](0,0,99,49) a255 m1");
    DrawBitmapFitted(drawer, RRect{10, 20, 59, 69}, image, RRect{0, 0, 99, 49}, 0x04 | 0x08, 255,
                     DrawingMode::AlphaBlend, &size);
    EXPECT_EQ(size.x, 50);
    EXPECT_EQ(drawer.log.back(), "StretchBlt (10,20,59,44) [100x50](0,0,99,49) a255 m1");
    DrawBitmapFitted(drawer, RRect{10, 20, 59, 69}, image, RRect{30, 10, 79, 34}, 0, 200, DrawingMode::Copy, &size);
    EXPECT_EQ(size, (RPoint{50, 25}));
    EXPECT_EQ(drawer.log.back().substr(0, 33), "BitBlt (10,32,59,56) [100x50](30,");
    // Nothing for an empty box or source.
    const size_t before = drawer.log.size();
    DrawBitmapFitted(drawer, RRect{10, 20, 9, 69}, image, RRect{0, 0, 99, 49}, 0, 255, DrawingMode::Copy, &size);
    DrawBitmapFitted(drawer, RRect{10, 20, 59, 69}, image, RRect{0, 0, -1, 49}, 0, 255, DrawingMode::Copy, &size);
    EXPECT_EQ(drawer.log.size(), before);
}

}  // namespace
