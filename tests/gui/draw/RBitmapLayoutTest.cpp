#include "gui/draw/RBitmapLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "gui/draw/RBitmapModelImages.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RDrawingMode.h"
#include "gui/draw/RRecordingDrawer.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"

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

// The fitting of DrawBitmapFitted in numpy, in whole pixels with integer divisions (a source
// larger than the box shrinks to the box's width or height, the other side in proportion, at
// least one pixel; flags 0x04/0x20 stretch an axis, 0x01/0x02 and 0x08/0x10 push it to a side,
// else it is centred), then the float32 blit model of blit_loops_model.py for the pixels: a
// source that keeps its size is copied one to one, any other is stretched bilinearly.
const char* const kFittedBitmap = R"(
import struct, subprocess, sys
data = sys.stdin.buffer.read()
w, h = struct.unpack('<ii', data[:8])
end = 8 + w * h * 4
sw, sh = struct.unpack('<ii', data[end:end + 8])
images = data[:end + 8 + sw * sh * 4]
L, T, R, B, l, t, r, b, flags, mode, opacity, sampling = map(int, data[end + 8 + sw * sh * 4:].split())
pw, ph, dw, dh = r - l + 1, b - t + 1, R - L + 1, B - T + 1
fw, fh = pw, ph
if pw > dw or ph > dh:
    if dh * pw < dw * ph:
        fw, fh = max(1, dh * pw // ph), dh
    else:
        fw, fh = dw, max(1, dw * ph // pw)
if flags & 0x04: fw = dw
if flags & 0x20: fh = dh
x = L if flags & 0x01 else R - fw + 1 if flags & 0x02 else L + (dw - fw) // 2
y = T if flags & 0x08 else B - fh + 1 if flags & 0x10 else T + (dh - fh) // 2
placed = (x, y, x + fw - 1, y + fh - 1)
job = 'stretch %d %d %d %d %d %d 0 0 %d %d %d %d %d %d %d\n' % (
    (mode, opacity) + placed + (w - 1, h - 1, l, t, r, b, sampling))
model = subprocess.run([sys.executable, sys.argv[1] + '/blit_loops_model.py', sys.argv[1]],
                       input=images + job.encode(), capture_output=True)
sys.stderr.buffer.write(model.stderr)
sys.stdout.buffer.write(struct.pack('<iiii', *placed) + model.stdout)
sys.exit(model.returncode)
)";

// Random bitmaps (sizes 1 to 90, random alpha) from random source parts into random boxes of a
// 96 x 64 target, some reaching past its edges, with random flags, opacities and modes: the
// rectangle drawn and every pixel against the model, within 1 per channel (the bilinear
// weights' rounding).
TEST(BitmapLayoutTest, FittedBitmapsMatchTheModelOnRandomBitmaps)
{
    R_REQUIRE_PYTHON("numpy");
    std::mt19937 random(20261228);
    const auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    // First whole images whose shrunk side a floating-point scale put one pixel short of the box.
    const RPoint kShort[][2] = {{{77, 50}, {39, 39}}, {{29, 52}, {60, 15}}, {{46, 39}, {26, 31}}};
    for (int32_t n = 0; n < 24; ++n) {
        const bool fixed = n < 3;
        RBitmap image(fixed ? kShort[n][0].x : in(1, 90), fixed ? kShort[n][0].y : in(1, 60));
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
                image.PixelAt(x, y) = RColor::FromRGB(uint8_t(random()), uint8_t(random()), uint8_t(random()),
                                                      uint8_t(n % 3 ? random() : 255));
        RBitmap target(96, 64);
        for (int32_t y = 0; y < target.GetHeight(); ++y)
            for (int32_t x = 0; x < target.GetWidth(); ++x)
                target.PixelAt(x, y) = RColor::FromRGB(uint8_t(random()), uint8_t(random()), uint8_t(random()), 255);
        const RBitmap background(target);
        const int32_t l = fixed ? 0 : in(0, image.GetWidth() - 1), t = fixed ? 0 : in(0, image.GetHeight() - 1);
        const RRect source = fixed ? RRect{0, 0, image.GetWidth() - 1, image.GetHeight() - 1}
                                   : RRect{l, t, in(l, image.GetWidth() - 1), in(t, image.GetHeight() - 1)};
        const int32_t L = fixed ? 2 : in(-8, 80), T = fixed ? 2 : in(-8, 50);
        const RRect dest = fixed ? RRect{L, T, L + kShort[n][1].x - 1, T + kShort[n][1].y - 1}
                                 : RRect{L, T, L + in(0, 60), T + in(0, 40)};
        // Copy at full opacity only: below it the unscaled blit keeps the source's alpha where the
        // stretch scales it by the opacity.
        const DrawingMode mode = n % 2 ? DrawingMode::AlphaBlend : DrawingMode::Copy;
        const uint8_t flags = uint8_t(fixed ? 0 : in(0, 63)), opacity = uint8_t(n % 4 == 1 ? 255 : n % 2 ? in(1, 255) : 255);
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << image.GetWidth() << "x" << image.GetHeight()
                                        << " part " << RTest::Text(source) << " into " << RTest::Text(dest)
                                        << " flags " << int(flags));

        RDrawerToRBitmap drawer(&target);
        drawer.SetClipRect(RRect{0, 0, target.GetWidth() - 1, target.GetHeight() - 1});
        RPoint size;
        DrawBitmapFitted(drawer, dest, image, source, flags, opacity, mode, &size);

        std::string input = SerializeForModel(background) + SerializeForModel(image);
        input += std::to_string(dest.left) + " " + std::to_string(dest.top) + " " + std::to_string(dest.right) +
                 " " + std::to_string(dest.bottom) + " " + std::to_string(source.left) + " " +
                 std::to_string(source.top) + " " + std::to_string(source.right) + " " +
                 std::to_string(source.bottom) + " " + std::to_string(flags) + " " +
                 std::to_string(int(mode)) + " " + std::to_string(opacity) + " " +
                 std::to_string(RBitmap::kBilinear);
        const RTest::RToolResult run =
            RTest::RunPython(kFittedBitmap, {RTest::SourcePath("tests/gui/draw")}, input);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const size_t pixels = size_t(target.GetWidth()) * target.GetHeight();
        ASSERT_EQ(run.output.size(), 16 + 8 + pixels * 4 + 16);
        int32_t placed[4];
        std::memcpy(placed, run.output.data(), 16);
        EXPECT_EQ(size, (RPoint{placed[2] - placed[0] + 1, placed[3] - placed[1] + 1}));
        int32_t worst = 0, off = 0;
        for (size_t i = 0; i < pixels; ++i) {
            RColor want;
            std::memcpy(&want, run.output.data() + 16 + 8 + 4 * i, 4);
            const RColor got = target.GetPixels()[i];
            int32_t d = 0;
            for (int32_t e :
                 {want.red - got.red, want.green - got.green, want.blue - got.blue, want.alpha - got.alpha})
                d = std::max(d, std::abs(e));
            worst = std::max(worst, d);
            off += d > 1;
        }
        EXPECT_LE(worst, 1) << off << " pixels off";
    }
}

}  // namespace
