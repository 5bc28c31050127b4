// RDrawer::DrawAlphaMaskFitted: where a mask lands for every flag combination and which drawer
// operation paints it, on a recording drawer; and a shrunk mask drawn into a bitmap against the
// float32 stretch model of blit_loops_model.py fed with the mask coloured by numpy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmapModelImages.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RRecordingDrawer.h"
#include "support/RTestTools.h"

using RTest::RRecordingDrawer;
using RTest::Text;

namespace {

constexpr uint32_t kSeed = 20261219;
constexpr RColor kInk = RColor::FromRGB(200, 60, 20, 180);

void Fill(RAlphaMask& mask, int32_t width, int32_t height, std::mt19937& random)
{
    mask.SetBytes(width, height);
    for (int32_t i = 0; i < width * height; ++i)
        mask.GetBytes()[i] = uint8_t(random());
}

// A 10 x 10 mask (9 x 9 in the measure right - left) into a 40 x 20 destination (39 x 19): each
// horizontal and vertical flag choice with the span it gives, and whether it stretches.
struct Axis {
    uint8_t flags;
    int32_t first, last;
    bool stretched;
};
const Axis kHorizontal[] = {{0x00, 15, 24, false}, {0x01, 0, 9, false}, {0x02, 30, 39, false},
                            {0x03, 0, 9, false},   {0x04, 0, 39, true}, {0x05, 0, 39, true},
                            {0x06, 0, 39, true},   {0x07, 0, 39, true}};
const Axis kVertical[] = {{0x00, 5, 14, false}, {0x08, 0, 9, false}, {0x10, 10, 19, false},
                          {0x18, 0, 9, false},  {0x20, 0, 19, true}, {0x28, 0, 19, true},
                          {0x30, 0, 19, true},  {0x38, 0, 19, true}};

TEST(DrawerFittedMaskTest, EveryFlagCombinationPlacesTheMaskAndPicksTheOperation)
{
    std::mt19937 random(kSeed);
    RAlphaMask mask;
    Fill(mask, 10, 10, random);
    const RRect dest{100, 50, 139, 69};
    for (const Axis& h : kHorizontal)
        for (const Axis& v : kVertical) {
            const uint8_t flags = uint8_t(h.flags | v.flags);
            SCOPED_TRACE(int(flags));
            RRecordingDrawer drawer(400, 300);
            const RRect placed = drawer.DrawAlphaMaskFitted(dest, mask, RRect{0, 0, 9, 9}, flags, kInk,
                                                            DrawingMode::AlphaBlend);
            const RRect expected{dest.left + h.first, dest.top + v.first, dest.left + h.last,
                                 dest.top + v.last};
            EXPECT_EQ(placed, expected);
            ASSERT_EQ(drawer.log.size(), 1u);
            if (h.stretched || v.stretched)
                EXPECT_EQ(drawer.log[0], "StretchBlt " + Text(expected) + " [10x10]" +
                                             Text(RRect{0, 0, 9, 9}) + " a255 " +
                                             Text(DrawingMode::AlphaBlend));
            else
                EXPECT_EQ(drawer.log[0], "AlphaMask " + Text(expected) + " [10x10]" + Text(RPoint{0, 0}) +
                                             Text(kInk) + Text(DrawingMode::AlphaBlend));
        }
}

TEST(DrawerFittedMaskTest, LargeMasksShrinkKeepingTheirProportionsAndEmptyOnesDrawNothing)
{
    std::mt19937 random(kSeed);
    RAlphaMask wide;
    Fill(wide, 100, 20, random);
    RRecordingDrawer drawer(400, 300);
    // 99 x 19 into 49 x 29: limited by the width, 49 x (49 x 19 / 99 = 9), centred vertically.
    RRect placed = drawer.DrawAlphaMaskFitted(RRect{0, 0, 49, 29}, wide, RRect{0, 0, 99, 19}, 0, kInk,
                                              DrawingMode::AlphaBlend);
    EXPECT_EQ(placed, (RRect{0, 10, 49, 19}));
    // 99 x 19 into 200 x 9: limited by the height, (9 x 99 / 19 = 46) x 9, at the right.
    placed = drawer.DrawAlphaMaskFitted(RRect{0, 0, 200, 9}, wide, RRect{0, 0, 99, 19}, 0x02, kInk,
                                        DrawingMode::AlphaBlend);
    EXPECT_EQ(placed, (RRect{154, 0, 200, 9}));
    // A size given stands for the source's: 30 x 8 pixels, drawn unscaled from the source corner.
    placed = drawer.DrawAlphaMaskFitted(RRect{0, 0, 99, 99}, wide, RRect{5, 6, 7, 8}, 0x01 | 0x08, kInk,
                                        DrawingMode::Copy, RPoint{30, 8});
    EXPECT_EQ(placed, (RRect{0, 0, 29, 7}));
    ASSERT_EQ(drawer.log.size(), 3u);
    EXPECT_EQ(drawer.log[0].rfind("StretchBlt (0,10,49,19) [100x20](0,0,99,19) a255 ", 0), 0u)
        << drawer.log[0];
    EXPECT_EQ(drawer.log[2].rfind("AlphaMask (0,0,29,7) [100x20](5,6)", 0), 0u) << drawer.log[2];

    // The coloured bitmap is made once per colour and kept in the mask.
    RBitmap* colored = wide.GetColoredBitmap(kInk);
    drawer.DrawAlphaMaskFitted(RRect{0, 0, 49, 29}, wide, RRect{0, 0, 99, 19}, 0, kInk,
                               DrawingMode::AlphaBlend);
    EXPECT_EQ(wide.GetColoredBitmap(kInk), colored);

    drawer.log.clear();
    const RRect none{0, 0, -1, -1};
    EXPECT_EQ(drawer.DrawAlphaMaskFitted(RRect{0, 0, 49, 29}, wide, RRect{0, 0, 0, 19}, 0, kInk,
                                         DrawingMode::AlphaBlend),
              none);
    EXPECT_EQ(drawer.DrawAlphaMaskFitted(RRect{0, 0, 49, 0}, wide, RRect{0, 0, 99, 19}, 0, kInk,
                                         DrawingMode::AlphaBlend),
              none);
    EXPECT_EQ(drawer.DrawAlphaMaskFitted(RRect{0, 0, 49, 29}, wide, RRect{0, 0, 99, 19}, 0, kInk,
                                         DrawingMode::AlphaBlend, RPoint{1, 5}),
              none);
    EXPECT_TRUE(drawer.log.empty());
}

// The mask coloured by numpy ((alpha + 1) x coverage / 256, the colour's red, green and blue),
// then stretched and blended by the blit loops' model, as one job on the same background.
const char* const kColouredStretch = R"(
import struct, subprocess, sys
import numpy as np
data = sys.stdin.buffer.read()
w, h = struct.unpack('<ii', data[:8])
background = data[:8 + w * h * 4]
offset = 8 + w * h * 4
mw, mh = struct.unpack('<ii', data[offset:offset + 8])
mask = np.frombuffer(data[offset + 8:offset + 8 + mw * mh], np.uint8).reshape(mh, mw).astype(np.int32)
offset += 8 + mw * mh
b, g, r, a = data[offset:offset + 4]
source = np.zeros((mh, mw, 4), np.uint8)
source[..., 0], source[..., 1], source[..., 2] = b, g, r
source[..., 3] = ((a + 1) * mask) >> 8
job = data[offset + 4:]
model = subprocess.run([sys.executable, sys.argv[1] + '/blit_loops_model.py', sys.argv[1]],
                       input=background + struct.pack('<ii', mw, mh) + source.tobytes() + job,
                       capture_output=True)
sys.stderr.buffer.write(model.stderr)
sys.stdout.buffer.write(model.stdout)
sys.exit(model.returncode)
)";

TEST(DrawerFittedMaskTest, AShrunkMaskMatchesTheModelOfItsStretch)
{
    R_REQUIRE_PYTHON("numpy");
    std::mt19937 random(kSeed);
    RAlphaMask mask;
    Fill(mask, 64, 16, random);
    RBitmap target(48, 30);
    for (int32_t y = 0; y < target.GetHeight(); ++y)
        for (int32_t x = 0; x < target.GetWidth(); ++x)
            target.PixelAt(x, y) =
                RColor::FromRGB(uint8_t(random()), uint8_t(random()), uint8_t(random()), 255);
    RBitmap background(target);
    RDrawerToRBitmap drawer(&target);
    drawer.SetClipRect(RRect{0, 0, target.GetWidth() - 1, target.GetHeight() - 1});
    const RRect placed = drawer.DrawAlphaMaskFitted(RRect{2, 3, 41, 26}, mask, RRect{0, 0, 63, 15}, 0, kInk,
                                                    DrawingMode::AlphaBlend);
    // 63 x 15 into 39 x 23: 39 x (39 x 15 / 63 = 9), centred: top 3 + (23 - 9 + 1) / 2 = 10.
    ASSERT_EQ(placed, (RRect{2, 10, 41, 19}));

    const size_t pixels = size_t(target.GetWidth()) * target.GetHeight();
    EXPECT_NE(std::memcmp(target.GetPixels(), background.GetPixels(), pixels * 4), 0);  // it drew

    std::string input = SerializeForModel(background);
    const int32_t size[2] = {mask.GetWidth(), mask.GetHeight()};
    input.append(reinterpret_cast<const char*>(size), 8);
    input.append(reinterpret_cast<const char*>(mask.GetBytes()), size_t(mask.GetWidth()) * mask.GetHeight());
    const uint8_t ink[4] = {kInk.blue, kInk.green, kInk.red, kInk.alpha};
    input.append(reinterpret_cast<const char*>(ink), 4);
    input += "stretch " + std::to_string(int(DrawingMode::AlphaBlend)) +
             " 255 2 10 41 19 0 0 47 29 0 0 63 15 " + std::to_string(RBitmap::kBilinear) + "\n";
    const RTest::RToolResult run =
        RTest::RunPython(kColouredStretch, {RTest::SourcePath("tests/gui/draw")}, input);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.output.size(), 8 + pixels * 4 + 16);
    int32_t worst = 0;
    for (size_t i = 0; i < pixels; ++i) {
        RColor want;
        std::memcpy(&want, run.output.data() + 8 + 4 * i, 4);
        const RColor got = target.GetPixels()[i];
        for (int32_t d :
             {want.red - got.red, want.green - got.green, want.blue - got.blue, want.alpha - got.alpha})
            worst = std::max(worst, std::abs(d));
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
