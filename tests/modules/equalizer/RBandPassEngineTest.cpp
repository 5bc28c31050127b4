/*
 * Checks a band-pass engine, a high-pass cascade followed by a low-pass cascade, against SciPy,
 * known section Q values and its own output under other block splits. The engine is driven in a
 * fixed order: Setup with channel count and sample rate, Reset with the starting settings, then
 * Process block by block with the settings to be reached by the end of that block. Section designs
 * can be read straight after Reset or Process, so some tests look at frequency and Q without
 * judging audio. Frequencies in the settings are base 10 logarithms of Hz, so 3.0 means 1 kHz.
 * Index 0 selects the high-pass and index 1 the low-pass.
 */
#include "modules/equalizer/RBandPassEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;
constexpr uint32_t kSeed = 5741;

// The generator is seeded anew on each call, so equal arguments give equal samples and separate
// runs can be compared sample by sample.
std::vector<float> Noise(size_t count, uint32_t seed = kSeed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = uniform(random);
    return samples;
}

RBandPassSettings BothOn()
{
    RBandPassSettings settings;
    settings.HighPass.Enabled = true;
    settings.LowPass.Enabled = true;
    return settings;
}

// Runs channels of audio through a fresh engine in blocks of `block` samples, after one block
// of silence in which the settings move from their defaults to where they stay.
std::vector<std::vector<float>> RunBlocks(const RBandPassSettings& settings, double sampleRate,
                                          const std::vector<std::vector<float>>& input, int32_t block)
{
    RBandPassEngine engine;
    engine.Setup(static_cast<int32_t>(input.size()), sampleRate);
    engine.Reset(settings);
    std::vector<std::vector<float>> silence(input.size(), std::vector<float>(static_cast<size_t>(block)));
    std::vector<float*> quiet;
    for (std::vector<float>& channel : silence)
        quiet.push_back(channel.data());
    // Input and output are the same buffers here, so this block also runs the engine in place. Its
    // output is dropped; what matters is the state it leaves behind for the real signal.
    engine.Process(quiet.data(), quiet.data(), block, settings);
    std::vector<std::vector<float>> output(input.size(), std::vector<float>(input[0].size()));
    for (size_t start = 0; start < input[0].size(); start += static_cast<size_t>(block)) {
        // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256 and
        // 232.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, input[0].size() - start));
        std::vector<const float*> in;
        std::vector<float*> out;
        for (size_t c = 0; c < input.size(); ++c) {
            in.push_back(input[c].data() + start);
            out.push_back(output[c].data() + start);
        }
        engine.Process(in.data(), out.data(), n, settings);
    }
    return output;
}

TEST(BandPassEngine, SteadyOutputMatchesScipyButterworthAtEveryRate)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    struct Case {
        int32_t highSlope;
        double highHz;
        int32_t lowSlope;
        double lowHz;
    };
    // Defaults (20 Hz and 20 kHz, 12 dB/oct), then steeper and moved ones.
    const Case cases[] = {
        {2, 20.0, 2, 20000.0}, {5, 150.0, 5, 6000.0}, {11, 1000.0, 3, 3000.0}, {4, 40.0, 0, 20000.0}};
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    const std::vector<float> noise = Noise(4096);
    std::vector<double> packed;
    std::vector<float> ours;
    for (const Case& c : cases)
        for (double fs : rates) {
            RBandPassSettings settings = BothOn();
            settings.HighPass.Slope = c.highSlope;
            settings.HighPass.Frequency = std::log10(c.highHz);
            settings.LowPass.Slope = c.lowSlope;
            settings.LowPass.Frequency = std::log10(c.lowHz);
            const std::vector<float> out = RunBlocks(settings, fs, {noise}, 512)[0];
            ours.insert(ours.end(), out.begin(), out.end());
            // A slope code s becomes the Butterworth order 2(s - 1): 2 gives order 2, 5 gives 8
            // and 11 gives 20. Code 0 gives -2, which the script skips because it filters only for
            // orders above zero. Code 1 would give 0 and be skipped too, so the 6 dB slope can't
            // be added to this table without changing the script.
            packed.insert(packed.end(),
                          {fs, 2.0 * (c.highSlope - 1), c.highHz, 2.0 * (c.lowSlope - 1), c.lowHz});
        }
    // The noise goes in once, behind all the settings rows, because the script cuts the data at 5
    // * cases: 16 rows make 80 numbers, then come the 4096 samples.
    packed.insert(packed.end(), noise.begin(), noise.end());
    const size_t caseCount = std::size(cases) * std::size(rates);
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import butter, sosfilt
cases = int(args[0])
settings = data[:5 * cases].reshape(cases, 5)
x = data[5 * cases:].astype(np.float32).astype(np.float64)
out = []
for fs, hn, hf, ln, lf in settings:
    y = x
    if hn > 0:
        y = sosfilt(butter(int(hn), min(hf, 0.499 * fs), 'highpass', fs=fs, output='sos'), y)
    if ln > 0:
        y = sosfilt(butter(int(ln), min(lf, 0.499 * fs), 'lowpass', fs=fs, output='sos'), y)
    out += list(y)
emit(np.array(out))
)",
                                                       packed, {std::to_string(caseCount)});
    ASSERT_EQ(theirs.size(), ours.size());
    // The failure message leads back to the settings: case 5 is row 5 / 4 = 1 of the table at rate
    // 5 % 4 = 1, so the 150 Hz row at 48 kHz.
    for (size_t k = 0; k < ours.size(); ++k)
        ASSERT_NEAR(ours[k], theirs[k], 2e-5)
            << "case " << k / noise.size() << " sample " << k % noise.size();
}

TEST(BandPassEngine, SlopeCodes)
{
    RBandPassEngine engine;
    engine.Setup(2, 48000.0);
    RBandPassSettings settings = BothOn();
    // "HP 24" at Q 1/sqrt 2 is the plain Butterworth; the Q scales the first section only.
    settings.HighPass.Slope = 3;
    engine.Reset(settings);
    ASSERT_EQ(engine.GetSectionCount(0), 2);
    // A fourth-order Butterworth has section Qs 1 / (2 cos 67.5°) = 1.306563 and 1 / (2 cos 22.5°)
    // = 0.541196. The sharper section comes first, and that is the one the user's Q scales.
    EXPECT_NEAR(engine.GetSection(0, 0).q, 1.306563, 1e-6);
    EXPECT_NEAR(engine.GetSection(0, 1).q, 0.541196, 1e-6);
    settings.HighPass.Q = 1.4142135623730951;
    engine.Reset(settings);
    // The factor is Q relative to 1/sqrt 2: sqrt 2 divided by that is 2, and 2 * 1.306563 =
    // 2.613126.
    EXPECT_NEAR(engine.GetSection(0, 0).q, 2.613126, 1e-6);
    EXPECT_NEAR(engine.GetSection(0, 1).q, 0.541196, 1e-6);
    // "HP 12" takes Q as it is; "LP 120" is ten sections.
    settings.HighPass.Slope = 2;
    settings.LowPass.Slope = 11;
    engine.Reset(settings);
    EXPECT_EQ(engine.GetSection(0, 0).q, 1.4142135623730951);
    EXPECT_EQ(engine.GetSectionCount(1), 10);

    // "HP 6" ignores Q.
    const std::vector<float> noise = Noise(1000);
    settings = BothOn();
    settings.LowPass.Enabled = false;
    settings.HighPass.Slope = 1;
    settings.HighPass.Frequency = 3.0;
    const std::vector<float> a = RunBlocks(settings, 48000.0, {noise}, 256)[0];
    settings.HighPass.Q = 9.0;
    EXPECT_EQ(RunBlocks(settings, 48000.0, {noise}, 256)[0], a);
    // Without this line an engine that merely copied its input would also pass the comparison
    // above.
    EXPECT_NE(a, noise);

    // Slope "Off" on a switched-on filter, and both filters off, pass the signal unchanged.
    settings.HighPass.Slope = 0;
    EXPECT_EQ(RunBlocks(settings, 48000.0, {noise}, 256)[0], noise);
    settings.HighPass.Enabled = false;
    // Code 5 would filter audibly if the switch were ignored, so this separates "disabled" from
    // "slope off".
    settings.HighPass.Slope = 5;
    EXPECT_EQ(RunBlocks(settings, 48000.0, {noise}, 256)[0], noise);
}

// Feeds blocks whose settings move along one straight path per block boundary list; the
// boundaries of `cuts` subdivide those blocks, with the settings at each cut interpolated on the
// same path, so every split describes the same movement.
std::vector<float> RunMoving(const std::vector<float>& input, const std::vector<int32_t>& cuts, double fs)
{
    // The cuts must ascend and end at the input's length; samples after the last cut would stay
    // zero in the output.
    RBandPassEngine engine;
    engine.Setup(1, fs);
    RBandPassSettings settings = BothOn();
    settings.HighPass.Slope = 5;
    settings.LowPass.Slope = 3;
    engine.Reset(settings);
    std::vector<float> output(input.size());
    const auto at = [&](double t) {
        // Path over the whole signal: high-pass 20 Hz -> 2 kHz, its Q 0.7 -> 3; low-pass 20 kHz ->
        // 500 Hz during the first half and steady afterwards.
        RBandPassSettings s = settings;
        s.HighPass.Frequency = kLog20 + 2.0 * t;
        s.HighPass.Q = 0.7071067811865476 + 2.3 * t;
        // The low-pass path bends at t = 0.5, sample 1024 of 2048. Each cut list must therefore
        // contain 1024, or one block would span the bend and describe another movement. There the
        // value is 4.30103 - 1.6 = 2.70103, about 502 Hz.
        s.LowPass.Frequency = kLog20000 - 1.6 * std::min(2.0 * t, 1.0);
        return s;
    };
    int32_t start = 0;
    for (int32_t cut : cuts) {
        const float* in = input.data() + start;
        float* out = output.data() + start;
        // The settings passed are those at the block's end: a cut at 512 of 2048 gives t = 0.25, a
        // high-pass at 10^1.80103, about 63 Hz.
        engine.Process(&in, &out, cut - start, at(static_cast<double>(cut) / input.size()));
        start = cut;
    }
    return output;
}

TEST(BandPassEngine, SplitBlocksEqualWholeBlocksAlsoWhileMoving)
{
    const std::vector<float> noise = Noise(2048);
    for (double fs : {44100.0, 192000.0}) {
        // Blocks of 512; the split versions cut the same blocks at odd places.
        const std::vector<float> whole = RunMoving(noise, {512, 1024, 1536, 2048}, fs);
        // Each list keeps the boundaries 512, 1024, 1536 and 2048 of the whole run and adds cuts,
        // some leaving blocks of a single sample.
        for (const std::vector<int32_t>& cuts :
             std::vector<std::vector<int32_t>>{{1, 512, 1024, 1536, 2048},
                                               {100, 512, 513, 1024, 1500, 1536, 2000, 2048},
                                               {511, 512, 1023, 1024, 1536, 1537, 2048}}) {
            const std::vector<float> split = RunMoving(noise, cuts, fs);
            for (size_t k = 0; k < noise.size(); ++k)
                ASSERT_NEAR(split[k], whole[k], 1e-5) << "fs " << fs << " sample " << k;
        }
        for (float v : whole)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(BandPassEngine, AfterMovingTheCascadeStandsAtTheValue)
{
    // 32 kHz also shows the limit: a 20 kHz low-pass is designed at 0.499 fs on every path.
    RBandPassEngine engine;
    engine.Setup(1, 32000.0);
    RBandPassSettings settings = BothOn();
    settings.HighPass.Slope = 4;
    engine.Reset(settings);
    // 0.499 * 32000 = 15968, below the 20 kHz asked for.
    EXPECT_DOUBLE_EQ(engine.GetSection(1, 0).frequency, 15968.0);
    std::vector<float> block(256, 0.25f);
    const float* in = block.data();
    float* out = block.data();
    settings.HighPass.Frequency = 3.0;
    settings.HighPass.Q = 2.0;
    settings.LowPass.Frequency = 4.0;  // 10 kHz
    engine.Process(&in, &out, 256, settings);
    for (int32_t i = 0; i < engine.GetSectionCount(0); ++i)
        EXPECT_DOUBLE_EQ(engine.GetSection(0, i).frequency, 1000.0);
    // Slope code 4 has three sections, the sharpest with Q 1 / (2 cos 75°) = 1.931852. The user's
    // Q of 2 scales it by 2 * sqrt 2, giving about 5.464.
    EXPECT_NEAR(engine.GetSection(0, 0).q, 2.0 * std::sqrt(2.0) * 1.931851653, 1e-8);
    EXPECT_DOUBLE_EQ(engine.GetSection(1, 0).frequency, std::pow(10.0, 4.0));
    settings.LowPass.Frequency = kLog20000;
    // Moving back up from 10 kHz shows that the limit also holds when the target is reached
    // through Process, not just after Reset.
    engine.Process(&in, &out, 256, settings);
    EXPECT_DOUBLE_EQ(engine.GetSection(1, 0).frequency, 15968.0);
}

TEST(BandPassEngine, SilenceStaysSilentAndNothingIsAllocated)
{
    for (double fs : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        SCOPED_TRACE(fs);
        RBandPassEngine engine;
        engine.Setup(3, fs);
        // Three channels get room for four, while two channels, checked at the end, get exactly
        // two.
        EXPECT_EQ(engine.GetStateCapacity(), 4);
        RBandPassSettings settings = BothOn();
        settings.HighPass.Slope = 11;
        settings.LowPass.Slope = 1;
        engine.Reset(settings);
        std::vector<float> buffers[3] = {std::vector<float>(512), std::vector<float>(512),
                                         std::vector<float>(512)};
        float* channels[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        engine.Process(channels, channels, 512, settings);
        // Counting starts after Setup, Reset and a first block, so allocations made while
        // preparing don't count.
        RTest::RAllocationCounter counter;
        for (int32_t block = 0; block < 8; ++block) {
            // The offsets run 0, 0.3, 0.6 and back to 0, which is about 20, 40 and 80 Hz.
            settings.HighPass.Frequency = kLog20 + 0.3 * (block % 3);  // moving, then steady
            // The buffers are processed in place, so each block's output is the next block's input
            // and a stray non-zero sample would be fed on.
            engine.Process(channels, channels, 512, settings);
        }
        EXPECT_EQ(counter.Allocations(), 0);
        for (const std::vector<float>& b : buffers)
            for (float v : b)
                ASSERT_EQ(v, 0.0f);
    }
    RBandPassEngine stereo;
    stereo.Setup(2, 48000.0);
    EXPECT_EQ(stereo.GetStateCapacity(), 2);
}

}  // namespace
