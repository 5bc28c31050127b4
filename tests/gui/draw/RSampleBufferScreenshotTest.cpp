// Under Xvfb: a stereo WAV made by sox (a rising sweep on the left, a slow sine on the right)
// drawn as a waveform and as a sonogram into bitmaps and shown by a window of the X11 window
// service; the window's pixels, read back with xwd, are the bitmaps' pixels exactly. The
// screenshot is kept under test-artefacts/gui/draw/SampleBufferViews.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/draw/RSampleBufferDrawing.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RPaintedWindow.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

namespace {

constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 120;
constexpr RColor kGround = RColor::FromRGB(16, 20, 28, 255);

TEST(RSampleBufferScreenshotTest, ASoxFileShowsAsWaveformAndSonogram)
{
    R_REQUIRE_XVFB();
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_TOOL("xwd");
    RTest::RTestSandbox sandbox;
    const std::string path = (sandbox.Root() / "views.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-b", "24", "-c", "2", path, "synth", "2", "sine",
                              "200-12000", "sine", "3", "gain", "-1"})
                  .exitCode,
              0);
    RSampleBuffer buffer;
    buffer.LoadFile(RString(path.c_str()));
    ASSERT_EQ(buffer.GetChannelCount(), 2);
    ASSERT_EQ(buffer.GetLength(), 96000);

    RBitmap waveform(kWidth, kHeight), sonogram(kWidth, kHeight);
    waveform.Fill(kGround);
    const RColor left = RColor::FromRGB(90, 200, 255, 255), right = RColor::FromRGB(255, 170, 60, 200);
    DrawWaveform(buffer, waveform, false, 0, buffer.GetLength() - 1, -1.0, 1.0, &left, &right, 0);
    RSonogramSettings settings;
    settings.last = buffer.GetLength() - 1;
    settings.dbMin = -90.0;
    settings.dbMax = 0.0;
    DrawSonogram(settings, buffer, sonogram);

    // The sweep fills its envelope at -1 dB (0.89: 6 rows short of each edge) in every column.
    for (int32_t x = 40; x < kWidth - 5; x += 37) {  // from where a column holds a whole period
        EXPECT_EQ(waveform.PixelAt(x, 4).ToARGB(), kGround.ToARGB()) << x;
        EXPECT_NE(waveform.PixelAt(x, 8).ToARGB(), kGround.ToARGB()) << x;
        EXPECT_NE(waveform.PixelAt(x, kHeight - 9).ToARGB(), kGround.ToARGB()) << x;
    }
    // The sonogram's loudest row climbs with the sweep.
    int32_t previousRow = kHeight;
    for (int32_t x = 30; x < kWidth - 30; x += 90) {
        int32_t row = 0, best = -1;
        for (int32_t y = 0; y < kHeight; ++y) {
            const RColor p = sonogram.PixelAt(x, y);
            if (p.red + p.green + p.blue > best) {
                best = p.red + p.green + p.blue;
                row = y;
            }
        }
        EXPECT_LT(row, previousRow) << x;
        previousRow = row;
    }

    RTest::RPaintedWindow window;
    ASSERT_TRUE(window.Show("SampleBufferViews", {kWidth, 2 * kHeight}, [&](RDrawer& drawer, RPoint) {
        RRect top{0, 0, kWidth - 1, kHeight - 1}, bottom{0, kHeight, kWidth - 1, 2 * kHeight - 1};
        drawer.BitBlt(top, waveform, RPoint{0, 0}, 255, DrawingMode::Copy);
        drawer.BitBlt(bottom, sonogram, RPoint{0, 0}, 255, DrawingMode::Copy);
    }));
    RTest::RWindowImage shot;
    std::string error;
    ASSERT_TRUE(window.Capture(shot, error)) << error;
    RTest::KeepWindowImage(shot, "gui/draw", "SampleBufferViews");
    ASSERT_GE(shot.width, kWidth);
    ASSERT_GE(shot.height, 2 * kHeight);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 2 * kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const RColor expected = y < kHeight ? waveform.PixelAt(x, y) : sonogram.PixelAt(x, y - kHeight);
            if (shot.At(x, y) != RTest::ToRgb(expected) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shot.At(x, y)
                              << " instead of " << RTest::ToRgb(expected);
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
