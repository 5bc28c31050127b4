// Spectral decay: a steady input holds its bin magnitudes, the output dies away 60 dB over the
// decay time once the input stops, and shelves stretch the release of the bins they boost.

#include "dsp/spectral/RSpectralDecayProcessor.h"

#include "core/RRandom48.h"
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
        f.processor.Process(in.data() + i, out.data() + i, std::min(256, count - i));
        ASSERT_NEAR(f.processor.bins[32].smoothed, settled, 1e-3 * settled) << i;
    }
    EXPECT_GT(settled, 100.0);
}

// White noise for 1 s, then silence: the output level of 512-sample blocks, fitted by a line
// between -5 and -50 dB, falls 60 dB over the decay time, within two frames. The phases come
// from the shared generator, seeded here so that a failure repeats.
TEST(RSpectralDecayProcessorTest, EveryBinFallsSixtyDecibelsOverTheDecayTime)
{
    const uint64_t seed = 20261217;
    RRandom48::SetSeed(seed);
    for (const double decay : {0.5, 1.5}) {
        SCOPED_TRACE(testing::Message() << "decay " << decay << ", seed " << seed);
        RSpectralDecayDesign design;
        design.decayTime = decay;
        Fixture f(design);
        const int32_t rate = 48000;
        const int32_t block = 512;
        const int32_t count = rate + static_cast<int32_t>(1.5 * decay * rate);
        std::vector<float> in(count, 0.0f), out(count);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int32_t i = 0; i < rate; ++i)
            in[i] = uniform(random);
        for (int32_t i = 0; i < count; i += block)
            f.processor.Process(in.data() + i, out.data() + i, std::min(block, count - i));
        // From the end of the input plus the frame delay on.
        std::vector<double> level;
        for (int32_t b = rate + 1024; b + block <= count; b += block) {
            double e = 0;
            for (int32_t i = b; i < b + block; ++i)
                e += out[i] * out[i];
            level.push_back(10 * std::log10(e / block + 1e-30));
        }
        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        for (size_t k = 0; k < level.size(); ++k) {
            if (level[k] > level[0] - 5 || level[k] < level[0] - 50)
                continue;
            const double t = static_cast<double>(k) * block / rate;
            n += 1, st += t, sl += level[k], stt += t * t, stl += t * level[k];
        }
        ASSERT_GT(n, 10);
        const double slope = (n * stl - st * sl) / (n * stt - st * st);  // dB per second
        EXPECT_NEAR(-60 / slope, decay, 2 * 256.0 / rate);  // two hops: the random phases add noise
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
