// The waveform and sonogram renderers: pixel for pixel against a numpy model of the drawing
// rules (tests/gui/draw/waveform_model.py) and against the properties a user sees (the first
// stroke at half height, runs that touch, crossing channels that average their colours); the
// sonogram's FFT sizes and job counts, and a sine made by sox landing on its frequency's row.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RSampleBufferDrawing.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// Draws sample buffers into in-memory bitmaps and reads the pixels back to judge the result. Small
// helpers fill a buffer, build sines and test pixels; the tests share no other state, so they can
// run in any order. The waveform tests clear the bitmap to a transparent colour before drawing,
// because a pixel's alpha is how they tell ink from ground. The sonogram tests pass their range
// and jobs in a settings object and inspect that object as well as the picture.
constexpr RColor kRed = RColor::FromRGB(255, 0, 0, 255);
constexpr RColor kBlue = RColor::FromRGB(0, 0, 255, 255);

// Sizes the buffer before copying, since the copy needs room for the samples, and gives every
// channel the same ones.
void Fill(RSampleBuffer& buffer, int32_t channels, const std::vector<float>& samples)
{
    buffer.SetSize(channels, static_cast<int32_t>(samples.size()));
    for (int32_t c = 0; c < channels; ++c)
        std::copy(samples.begin(), samples.end(), buffer.GetChannel(c));
}

// Spreads the given number of cycles over the whole array. The angle divides by count, not count -
// 1, so the last sample stops one step short of a full turn.
std::vector<float> Sine(int32_t count, double cycles, float amplitude = 1.0f)
{
    std::vector<float> s(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * cycles * i / count));
    return s;
}

RColor At(const RBitmap& b, int32_t x, int32_t y)
{
    return b.PixelAt(x, y);
}

// Tells ink from ground only on a bitmap that was first filled with a colour of alpha 0.
bool Painted(const RBitmap& b, int32_t x, int32_t y)
{
    return At(b, x, y).alpha != 0;
}

struct WaveformCase {
    const char* name;
    int32_t width, height;
    bool vertical;
    // Scale 0 keeps the sign and is paired with a range of -1 to 1. Scales 1 to 4 yield values
    // from zero up, so their cases use 0 to 1.
    int32_t scale;
    double valueMin, valueMax;
    // Both first and last are included: ten samples run from 0 to 9, and equal values select a
    // single sample.
    int32_t channels, length, first, last;
    RColor even, odd;
};

// Lines (fewer samples than pixels), envelopes, one sample, both orientations, every scale.
const WaveformCase kCases[] = {
    {"lines", 1000, 50, false, 0, -1, 1, 1, 10, 0, 9, kRed, kBlue},
    {"lines, two channels", 200, 60, false, 0, -1, 1, 2, 40, 0, 39, kRed, RColor::FromRGB(0, 200, 90, 128)},
    {"vertical lines", 60, 120, true, 0, -1, 1, 2, 30, 3, 25, kRed, kBlue},
    {"envelope", 100, 50, false, 0, -1, 1, 1, 1000, 0, 999, kRed, kBlue},
    {"envelope, magnitude", 90, 40, false, 1, 0, 1, 2, 1200, 100, 1100, kRed,
     RColor::FromRGB(9, 99, 199, 77)},
    {"envelope, power", 64, 32, false, 2, 0, 1, 1, 640, 0, 639, kBlue, kRed},
    {"envelope, 80 dB", 80, 64, false, 3, 0, 1, 2, 4000, 0, 3999, kRed, kBlue},
    {"vertical envelope, 120 dB", 48, 100, true, 4, 0, 1, 1, 2000, 0, 1999, kRed, kBlue},
    {"one sample", 40, 30, false, 0, -1, 1, 1, 5, 2, 2, kRed, kBlue},
    {"one sample, vertical", 40, 30, true, 0, -1, 1, 1, 5, 2, 2, kRed, kBlue},
};

class WaveformModelTest : public testing::TestWithParam<WaveformCase> {};

TEST_P(WaveformModelTest, MatchesTheModelPixelForPixel)
{
    R_REQUIRE_PYTHON("numpy");
    const WaveformCase& c = GetParam();
    // The fixed seed repeats the same noise on each run, so a pixel that fails can be reproduced.
    std::mt19937 rng(128);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    RSampleBuffer buffer;
    buffer.SetSize(c.channels, c.length);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        // Channel 0 gets 3 cycles at 0.9 and channel 1 gets 4 cycles at 0.6. The noise adds at
        // most 0.02 and 0.04, so the peaks stay inside -1 to 1.
        const std::vector<float> s = Sine(c.length, 3.0 + ch, 0.9f - 0.3f * ch);
        for (int32_t i = 0; i < c.length; ++i)
            buffer.GetChannel(ch)[i] = s[i] + noise(rng) * (ch + 1) * 0.1f;
    }
    // The script gets one flat list, so the order here is a contract with it: ten parameters,
    // eight colour values, then the samples channel by channel. Whole channels are sent, not just
    // first to last, so both sides use the same indexes. One channel of 10 samples makes 28
    // numbers.
    std::vector<double> input{double(c.vertical), double(c.scale),  c.valueMin,         c.valueMax,
                              double(c.width),    double(c.height), double(c.channels), double(c.first),
                              double(c.last),     double(c.length)};
    for (const RColor& colour : {c.even, c.odd})
        input.insert(input.end(),
                     {double(colour.blue), double(colour.green), double(colour.red), double(colour.alpha)});
    for (int32_t ch = 0; ch < c.channels; ++ch)
        input.insert(input.end(), buffer.GetChannel(ch), buffer.GetChannel(ch) + c.length);
    const std::vector<double> model = RTest::RunNumpy(
        "exec(open(args[0]).read())", input, {RTest::SourcePath("tests/gui/draw/waveform_model.py")});
    // Must be fatal, because the loop below indexes the model without a bounds check. The cast
    // comes first so that the whole product is computed as size_t.
    ASSERT_EQ(model.size(), size_t(c.width) * c.height * 4);

    RBitmap bitmap(c.width, c.height);
    bitmap.Fill(RColor());
    DrawWaveform(buffer, bitmap, c.vertical, c.first, c.last, c.valueMin, c.valueMax, &c.even, &c.odd,
                 c.scale);
    int32_t painted = 0, wrong = 0;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            const RColor p = At(bitmap, x, y);
            // The model is stored row by row with four values a pixel: at width 1000, pixel (2, 1)
            // starts at (1000 + 2) * 4 = 4008.
            const double* m = &model[(size_t(y) * c.width + x) * 4];
            painted += p.alpha != 0;
            if (p.blue != m[0] || p.green != m[1] || p.red != m[2] || p.alpha != m[3]) {
                // Reports only the first five mismatches but goes on counting, so the total below
                // is complete.
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": drawn " << int(p.blue) << " "
                                  << int(p.green) << " " << int(p.red) << " " << int(p.alpha) << ", model "
                                  << m[0] << " " << m[1] << " " << m[2] << " " << m[3];
            }
        }
    EXPECT_EQ(wrong, 0);
    // Without this, a blank drawing would pass against a blank model. The 40 x 30 single-sample
    // cases must paint at least 29 pixels.
    EXPECT_GE(painted, std::min(c.width, c.height) - 1);  // a stroke leaves its end unpainted
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveformModelTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WaveformCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "envelope, 80 dB" becomes "envelope__80_dB". Case names must still
                             // differ after the replacement. The cast is needed because isalnum is
                             // undefined for negative values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(RSampleBufferDrawingTest, AFullScaleSineEnvelopeHasOneTouchingRunPerColumn)
{
    RSampleBuffer buffer;
    // Each column covers 10 samples and a period is 250 samples long. The first crest, near sample
    // 62, falls in column 6 and the first trough, near 187, in column 18; the edge checks at the
    // end use these columns.
    Fill(buffer, 1, Sine(1000, 4.0));
    RBitmap bitmap(100, 50);
    bitmap.Fill(RColor());
    DrawWaveform(buffer, bitmap, false, 0, 999, -1.0, 1.0, &kRed, &kBlue, 0);
    int32_t previousTop = -1, previousBottom = -1;
    for (int32_t x = 0; x < 100; ++x) {
        SCOPED_TRACE(x);
        int32_t top = -1, bottom = -1, runs = 0;
        for (int32_t y = 0; y < 50; ++y) {
            if (!Painted(bitmap, x, y))
                continue;
            // Has to come before top and bottom are updated. A run begins at the first painted row
            // or after a gap: rows 3, 4 and 7 count as two runs.
            if (top < 0 || y != bottom + 1)
                ++runs;
            if (top < 0)
                top = y;
            bottom = y;
            EXPECT_GE(At(bitmap, x, y).alpha, 240);
        }
        EXPECT_EQ(runs, 1);
        // Neighbouring runs must overlap or at least be adjacent. After a run over rows 10 to 20,
        // one starting at 21 passes and one starting at 22 fails. Column 0 has no left neighbour.
        if (x > 0) {
            EXPECT_LE(top, previousBottom + 1);
            EXPECT_GE(bottom, previousTop - 1);
        }
        previousTop = top;
        previousBottom = bottom;
    }
    // Full scale reaches both edges.
    EXPECT_TRUE(Painted(bitmap, 6, 0));
    EXPECT_TRUE(Painted(bitmap, 18, 49));
}

TEST(RSampleBufferDrawingTest, TheFirstStrokeStartsAtTheLeftEdgeAtHalfHeight)
{
    RSampleBuffer buffer;
    Fill(buffer, 1, {0.9f, -0.5f, 0.3f, 0.3f, 0.8f, -0.9f, 0.0f, 0.1f, 0.6f, -0.2f});
    RBitmap bitmap(1000, 50);
    bitmap.Fill(RColor());
    DrawWaveform(buffer, bitmap, false, 0, 9, -1.0, 1.0, &kRed, &kRed, 0);
    // The first sample, 0.9, belongs near the top of the 50 rows, so ink at row 25 comes from the
    // pen's starting point and not from the sample.
    EXPECT_TRUE(Painted(bitmap, 0, 25));  // the pen starts at (0, height / 2)
    EXPECT_GE(At(bitmap, 0, 25).alpha, 200);
    // Joined strokes: every column up to the last point holds a painted pixel.
    for (int32_t x = 0; x < 999; ++x) {
        bool any = false;
        for (int32_t y = 0; y < 50 && !any; ++y)
            any = Painted(bitmap, x, y);
        ASSERT_TRUE(any) << x;
    }
}

TEST(RSampleBufferDrawingTest, CrossingChannelsAverageTheirColours)
{
    // Envelopes of two equal channels cover the same pixels: each ends half red, half blue.
    RSampleBuffer buffer;
    Fill(buffer, 2, Sine(2000, 2.0, 0.5f));
    RBitmap bitmap(100, 40);
    bitmap.Fill(RColor());
    DrawWaveform(buffer, bitmap, false, 0, 1999, -1.0, 1.0, &kRed, &kBlue, 0);
    int32_t mixed = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x)
            if (Painted(bitmap, x, y)) {
                const RColor p = At(bitmap, x, y);
                // Half of 255 is 127.5, which is cut to 127.
                EXPECT_EQ(p.red, 127);
                EXPECT_EQ(p.blue, 127);
                ++mixed;
            }
    // The colour checks run only on painted pixels, so an empty picture would otherwise pass.
    EXPECT_GT(mixed, 100);
}

TEST(RSampleBufferDrawingTest, TheLogarithmicScalesMapTheirRangeOntoZeroToOne)
{
    // The logarithmic scales use the magnitude in decibels: 0.01 is -40 dB, halfway up the 80 dB
    // range, and 0.001 is -60 dB, halfway up the 120 dB one. Values below the range, and zero,
    // whose logarithm is not finite, give 0.
    const struct {
        float (*scale)(float);
        float x;
        float expected;
    } cases[] = {
        {WaveformScaleLog80, 0.0001f, 0.0f},     {WaveformScaleLog80, 1.0f, 1.0f},
        {WaveformScaleLog80, -0.01f, 0.5f},      {WaveformScaleLog80, 0.00009f, 0.0f},
        {WaveformScaleLog80, 0.0f, 0.0f},        {WaveformScaleLog120, 0.001f, 0.5f},
        {WaveformScaleLog120, 0.000001f, 0.0f},  {WaveformScaleLog120, 1e-7f, 0.0f},
        {WaveformScaleMagnitude, -0.25f, 0.25f}, {WaveformScalePower, -0.5f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.scale(c.x), c.expected, 1e-6);
    }
}

TEST(RSampleBufferDrawingTest, EmptyBuffersAndBitmaps)
{
    RSampleBuffer empty;
    RBitmap bitmap(20, 10);
    bitmap.Fill(RColor::FromRGB(1, 2, 3, 4));
    DrawWaveform(empty, bitmap, false, 0, 0, -1.0, 1.0, &kRed, &kBlue, 0);
    EXPECT_EQ(At(bitmap, 5, 5).ToARGB(), RColor::FromRGB(1, 2, 3, 4).ToARGB());  // untouched

    RSonogramSettings settings;
    DrawSonogram(settings, empty, bitmap);
    // Unlike the waveform, a sonogram of an empty buffer clears the bitmap instead of leaving it
    // alone.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(At(bitmap, x, y).ToARGB(), 0u);
    EXPECT_TRUE(settings.jobs.empty());

    // Holds one sample so that the bitmap is the only thing missing from the calls below.
    RSampleBuffer one;
    Fill(one, 1, {0.5f});
    RBitmap none;
    try {
        DrawWaveform(one, none, false, 0, 0, -1.0, 1.0, &kRed, &kBlue, 0);
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessage(), RString("Bitmap is not initialized."));
        EXPECT_EQ(e.GetCode(), 0);
    }
    EXPECT_THROW(DrawSonogram(settings, one, none), RException);
}

TEST(RSampleBufferDrawingTest, SonogramFFTSizesAndJobCounts)
{
    const struct {
        double rate;
        int32_t size;
    } sizes[] = {{48000, 4096}, {44100, 4096}, {22050, 2048}, {96000, 8192}, {8000, 512}, {20, 2}};
    // The expected sizes are the largest powers of two not above a tenth of the rate: 44100 gives
    // 4410, so 4096, and 8000 gives 800, so 512.
    for (const auto& s : sizes)
        EXPECT_EQ(RSonogramSettings::GetFFTSize(s.rate), s.size) << s.rate;
    // One job fewer than the number passed in, but at least one.
    EXPECT_EQ(RSonogramSettings::GetJobCount(1), 1);
    EXPECT_EQ(RSonogramSettings::GetJobCount(2), 1);
    EXPECT_EQ(RSonogramSettings::GetJobCount(3), 2);
    EXPECT_EQ(RSonogramSettings::GetJobCount(8), 7);

    RSampleBuffer buffer;
    Fill(buffer, 1, Sine(22050, 440.0));
    buffer.sampleRate = 22050;
    // With 200 columns all seven jobs get work; with 3 columns four of them must stay empty.
    for (const int32_t width : {200, 3}) {
        SCOPED_TRACE(width);
        RSonogramSettings settings;
        settings.last = buffer.GetLength() - 1;
        settings.CreateJobs(8);
        ASSERT_EQ(settings.jobs.size(), 7u);
        RBitmap bitmap(width, 30);
        DrawSonogram(settings, buffer, bitmap);
        int32_t used = 0, covered = 0;
        for (const auto& job : settings.jobs) {
            // The settings that own the jobs and the bitmap go out of scope after this pass, so no
            // job may still be busy.
            EXPECT_EQ(job->GetState(), RJob::kIdle);
            EXPECT_EQ(job->GetFFTSize(), 2048);
            // End is exclusive, so an empty range marks a job without columns, and its start is
            // not checked.
            if (job->GetEnd() > job->GetStart()) {
                EXPECT_EQ(job->GetStart(), covered);  // in order, without gaps
                covered = job->GetEnd();
                ++used;
            }
        }
        EXPECT_EQ(used, std::min(width, 7));
        EXPECT_EQ(covered, width);
    }
}

// A 1 kHz sine made by sox lands on the row of 1 kHz on the 20 Hz .. 20 kHz axis, in every column
// and both orientations; silence stays at the quietest colour.
TEST(RSampleBufferDrawingTest, ASoxSineShowsOnItsFrequencyRow)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string path = (std::filesystem::path(sandbox.Root()) / "sine.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-b", "16", "-c", "1", path, "synth", "1", "sine",
                              "1000", "gain", "-6"})
                  .exitCode,
              0);
    RSampleBuffer buffer;
    buffer.LoadFile(RString(path.c_str()));
    ASSERT_EQ(buffer.GetLength(), 48000);
    // Length of the frequency axis in pixels. The 1 kHz position is 256 * 1.699 / 3 = 144.98,
    // rounded to 145.
    const int32_t depth = 256;
    // log10(1000 / 20) / log10(1000) of the axis.
    const int32_t expected = static_cast<int32_t>(std::lround(depth * std::log10(50.0) / 3.0));
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        RSonogramSettings settings;
        settings.vertical = vertical;
        settings.first = 0;
        settings.last = buffer.GetLength() - 1;
        settings.dbMin = -100.0;
        settings.dbMax = 0.0;
        // The vertical form runs frequency along x and time along y, so the sides swap.
        RBitmap bitmap(vertical ? depth : 40, vertical ? 40 : depth);
        DrawSonogram(settings, buffer, bitmap);
        // A column stands for 1200 samples and the FFT at this rate takes 4096. Columns 4 to 35
        // keep 4800 samples clear at either end.
        for (int32_t i = 4; i < 36; ++i) {  // columns whose windows lie inside the tone
            int32_t brightest = -1, level = -1;
            for (int32_t j = 0; j < depth; ++j) {
                // Here i counts time and j frequency from low to high. Low frequencies lie at the
                // bottom, or at the left when vertical, where time runs upwards.
                const RColor p = vertical ? At(bitmap, j, 39 - i) : At(bitmap, i, depth - 1 - j);
                const int32_t sum = p.red + p.green + p.blue;
                if (sum > level) {
                    level = sum;
                    brightest = j;
                }
            }
            EXPECT_NEAR(brightest, expected, 2) << "column " << i;
            // Rejects a dim picture whose brightest row happens to fit: the three colours must
            // average above 200.
            EXPECT_GT(level, 3 * 200);
        }
    }
}

}  // namespace
