// Spectral decay: a steady input holds its bin magnitudes, the output dies away 60 dB over the
// decay time once the input stops, and shelves stretch the release of the bins they boost.

#include "dsp/spectral/RSpectralDecayProcessor.h"
#include "support/RAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct Fixture {
    explicit Fixture(const RSpectralDecayDesign& design, int32_t frameSize = 1024)
    {
        processor.frameSize = frameSize;
        processor.overlap = 0.75;
        processor.Initialize();
        BuildSpectralDecayCoefficients(coefficients, design, frameSize, frameSize / 4);
        processor.coefficients = &coefficients;
        processor.ResetBins();
    }

    RAlignedArray<RSpectralDecayCoefficient> coefficients;
    RSpectralDecayProcessor processor;
};

TEST(RSpectralDecayProcessorTest, SteadyInputKeepsItsMagnitudeSteady)
{
    RSpectralDecayDesign design;
    Fixture f(design);
    const int32_t count = 48000;
    std::vector<float> in(count), out(count);
    for (int32_t i = 0; i < count; ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1500 * i / 48000.0));  // bin 32
    f.processor.Process(in.data(), out.data(), count / 2);                         // 0.5 s: five rise times
    const double settled = f.processor.bins[32].smoothed;
    for (int32_t i = count / 2; i < count; i += 256) {
        f.processor.Process(in.data() + i, out.data() + i, 256);
        ASSERT_NEAR(f.processor.bins[32].smoothed, settled, 1e-3 * settled) << i;
    }
    EXPECT_GT(settled, 100.0);
}

// White noise for 1 s, then silence: the output level, in 1024-sample blocks, takes the decay
// time to fall from -10 to -70 dB (extended from the -10 to -40 dB stretch), within one frame.
TEST(RSpectralDecayProcessorTest, EveryBinFallsSixtyDecibelsOverTheDecayTime)
{
    for (const double decay : {0.5, 1.5}) {
        SCOPED_TRACE(decay);
        RSpectralDecayDesign design;
        design.decayTime = decay;
        Fixture f(design);
        const int32_t rate = 48000;
        const int32_t count = rate + static_cast<int32_t>(1.5 * decay * rate);
        std::vector<float> in(count, 0.0f), out(count);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int32_t i = 0; i < rate; ++i)
            in[i] = uniform(random);
        for (int32_t i = 0; i < count; i += 512)
            f.processor.Process(in.data() + i, out.data() + i, std::min(512, count - i));
        // Levels of 1024-sample blocks from the end of the input (plus the frame delay) on.
        std::vector<double> level;
        for (int32_t b = rate + 1024; b + 1024 <= count; b += 1024) {
            double e = 0;
            for (int32_t i = b; i < b + 1024; ++i)
                e += out[i] * out[i];
            level.push_back(10 * std::log10(e / 1024 + 1e-30));
        }
        size_t at10 = 0, at40 = 0;
        while (at10 < level.size() && level[at10] > level[0] - 10)
            ++at10;
        at40 = at10;
        while (at40 < level.size() && level[at40] > level[0] - 40)
            ++at40;
        ASSERT_LT(at40, level.size());
        const double seconds = 2.0 * (at40 - at10) * 1024 / rate;  // 30 dB twice
        EXPECT_NEAR(seconds, decay, 2 * 1024.0 / rate + 256.0 / rate);
    }
}

TEST(RSpectralDecayProcessorTest, CoefficientsFollowTimesAndShelves)
{
    RSpectralDecayDesign design;
    design.decayTime = 2.0;
    design.riseTime = 0;
    design.holdTime = 10;
    design.lowShelfOn = true;
    design.lowShelfFrequency = 200;
    design.lowShelfGain = 4;  // three times: 12 dB at DC
    RAlignedArray<RSpectralDecayCoefficient> c;
    BuildSpectralDecayCoefficients(c, design, 8192, 2048);
    ASSERT_EQ(c.GetCount(), 4096);
    const double framesPerSecond = 48000.0 / 2048;
    EXPECT_EQ(c[10].rise, 0.0);
    EXPECT_NEAR(c[10].hold, std::pow(0.001, 1 / (10 * framesPerSecond)), 1e-12);
    EXPECT_NEAR(c[0].release, std::pow(0.001, 1 / (2.0 * std::pow(10.0, 12 / 20.0) * framesPerSecond)), 1e-6);
    EXPECT_NEAR(c[4000].release, std::pow(0.001, 1 / (2.0 * framesPerSecond)), 1e-5);
    design.decayTime = 0;  // no release: the magnitude follows the held power at once
    BuildSpectralDecayCoefficients(c, design, 8192, 2048);
    EXPECT_EQ(c[100].release, 0.0);
}

TEST(RSpectralDecayProcessorTest, SilenceStaysSilentAndFramesAllocateNothing)
{
    RSpectralDecayDesign design;
    Fixture f(design, 2048);
    std::vector<float> in(8192, 0.0f), out(8192, 1.0f);
    f.processor.Process(in.data(), out.data(), 8192);
    for (const float v : out)
        ASSERT_EQ(v, 0.0f);
    RTest::RAllocationCounter counter;
    f.processor.Process(in.data(), out.data(), 8192);
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
