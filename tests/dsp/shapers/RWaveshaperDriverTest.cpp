/*
 * Runs ProcessChannelsRamped in its two modes, per sample and per block, over one or two channels
 * of seeded noise. A call takes the start value and the step per sample of the mix, the gain and
 * the even weight, and writes the running mix and even weight into the shared RWaveshaper. The
 * anti-aliasing history lives apart from it, in one WaveshaperState per channel, so two runs can
 * only be compared when each starts from zeroed states.
 */
#include "dsp/shapers/RWaveshaperDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/RAllocationCounter.h"

namespace {

// The seed alone decides the sequence, so a second call with the same arguments rebuilds the same
// vector; the in-place test uses that to prove its input was not written. The range of 1.5 goes
// past full scale, so both the curve and the part beyond 1 are exercised.
std::vector<float> Noise(int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.5f, 1.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = uniform(random);
    return v;
}

// Constant drive and second parameter with a gain ramp: the per-sample curve and the block
// kernels must give the same samples, for every shape, with and without anti-aliasing.
TEST(RWaveshaperDriverTest, PerSampleAndBlockModesAgree)
{
    SetSaturationAntialiasing(true);
    constexpr int32_t kCount = 300;
    const std::vector<float> left = Noise(kCount, 1), right = Noise(kCount, 2);
    const float* inputs[2] = {left.data(), right.data()};
    // A gain that rises from 0.5 to 0.5 + 299 * 0.01 = 3.49 over the block, a constant gain that
    // still has to be applied, and a constant unity gain.
    const struct { double gainStart, gainStep; } gains[] = {{0.5, 0.01}, {2.0, 0.0}, {1.0, 0.0}};
    for (int32_t shape = 0; shape <= 8; ++shape)
        for (bool antialias : {false, true})
            for (double second : {0.0, 0.3})
                for (const auto& g : gains)
                {
                    SCOPED_TRACE(testing::Message() << "shape " << shape << " antialias " << antialias << " second "
                                                    << second << " gain " << g.gainStart << " + " << g.gainStep);
                    RWaveshaper shaper;
                    shaper.Setup(shape, 0.0, true, antialias);
                    std::vector<float> a0(kCount), a1(kCount), b0(kCount), b1(kCount);
                    float* sampleOut[2] = {a0.data(), a1.data()};
                    float* blockOut[2] = {b0.data(), b1.data()};
                    WaveshaperState sampleStates[2] = {}, blockStates[2] = {};
                    // Both runs use the same shaper, because mix and even weight are constant here
                    // and each call sets them from its own arguments. The states must be separate,
                    // or the second run would start from the first run's anti-aliasing history.
                    ProcessChannelsRamped(shaper, sampleStates, inputs, sampleOut, kCount, 2, true, 0.8, 0.0,
                                          g.gainStart, g.gainStep, second, 0.0);
                    ProcessChannelsRamped(shaper, blockStates, inputs, blockOut, kCount, 2, false, 0.8, 0.0,
                                          g.gainStart, g.gainStep, second, 0.0);
                    for (int32_t i = 0; i < kCount; ++i)
                    {
                        // The tolerance is absolute for small samples and grows with the output
                        // for large ones, which the gain of up to 3.49 produces.
                        ASSERT_NEAR(a0[i], b0[i], 1e-5f * (1 + std::fabs(b0[i]))) << i;
                        ASSERT_NEAR(a1[i], b1[i], 1e-5f * (1 + std::fabs(b1[i]))) << i;
                    }
                }
}

TEST(RWaveshaperDriverTest, PerSampleRampsRestartForEveryChannel)
{
    RWaveshaper shaper;
    shaper.Setup(4, 0.0, true, false);
    // Both channels read the same samples, so equal outputs mean that the second channel began
    // again at mix 0, gain 0.25 and even weight 0.5, not where the first one ended.
    const std::vector<float> input = Noise(64, 3);
    const float* inputs[2] = {input.data(), input.data()};
    std::vector<float> a(64), b(64);
    float* outputs[2] = {a.data(), b.data()};
    WaveshaperState states[2] = {};
    ProcessChannelsRamped(shaper, states, inputs, outputs, 64, 2, true, 0.0, 1.0 / 64, 0.25, 0.02, 0.5, -0.005);
    EXPECT_EQ(a, b);
    // The shaper is left at the last sample's values.
    EXPECT_EQ(shaper.mix, static_cast<float>(63.0 / 64));
    EXPECT_FLOAT_EQ(shaper.evenWeight, static_cast<float>(0.5 - 63 * 0.005));
    // Drive 0 passes the gained input: the first sample saw mix 0 and gain 0.25.
    EXPECT_FLOAT_EQ(a[0], 0.25f * input[0]);
}

TEST(RWaveshaperDriverTest, NothingToDoChangesNothing)
{
    RWaveshaper shaper;
    shaper.Setup(0, 0.0, true, false);
    shaper.mix = 0.125f;
    shaper.evenWeight = 0.25f;
    float in[4] = {0.5f, -0.5f, 0.25f, 1.0f};
    float out[4] = {7, 7, 7, 7};
    const float* inputs[1] = {in};
    float* outputs[1] = {out};
    WaveshaperState state = {};
    // First no samples, then no channels. Had either call stored its start values, the 0.9 would
    // replace the 0.125 and 0.25 set above.
    ProcessChannelsRamped(shaper, &state, inputs, outputs, 0, 1, true, 0.9, 0, 1, 0, 0.9, 0);
    ProcessChannelsRamped(shaper, &state, inputs, outputs, 4, 0, true, 0.9, 0, 1, 0, 0.9, 0);
    EXPECT_EQ(shaper.mix, 0.125f);
    EXPECT_EQ(shaper.evenWeight, 0.25f);
    EXPECT_EQ(out[0], 7.0f);
    // Block mode always takes the start values, even for an empty block.
    ProcessChannelsRamped(shaper, &state, inputs, outputs, 0, 1, false, 0.75, 0.1, 1, 0, 0.5, 0.1);
    EXPECT_EQ(shaper.mix, 0.75f);
    EXPECT_EQ(shaper.evenWeight, 0.5f);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(RWaveshaperDriverTest, UnityGainCopiesOrShapesInPlace)
{
    RWaveshaper shaper;
    shaper.Setup(4, 0.0, true, false);
    const std::vector<float> input = Noise(128, 4);
    std::vector<float> separate(128, 0.0f);
    const float* inputs[1] = {input.data()};
    float* outputs[1] = {separate.data()};
    WaveshaperState state = {};
    ProcessChannelsRamped(shaper, &state, inputs, outputs, 128, 1, false, 1.0, 0, 1.0, 0, 0.0, 0);
    // Separate buffers: the input stays, the output is the shaped copy.
    EXPECT_EQ(input, Noise(128, 4));
    std::vector<float> inPlace = input;
    const float* same[1] = {inPlace.data()};
    float* sameOut[1] = {inPlace.data()};
    WaveshaperState state2 = {};
    ProcessChannelsRamped(shaper, &state2, same, sameOut, 128, 1, false, 1.0, 0, 1.0, 0, 0.0, 0);
    EXPECT_EQ(inPlace, separate);
    bool shaped = false;
    for (int32_t i = 0; i < 128; ++i)
        shaped = shaped || std::fabs(separate[i] - input[i]) > 1e-3f;
    EXPECT_TRUE(shaped) << "the shape should change loud samples";
}

TEST(RWaveshaperDriverTest, AllocatesNothing)
{
    RWaveshaper shaper;
    shaper.Setup(2, 0.0, true, true);
    std::vector<float> left = Noise(512, 5), right = Noise(512, 6);
    float* buffers[2] = {left.data(), right.data()};
    WaveshaperState states[2] = {};
    // This first call stays outside the count, so that work done once on first use is not charged
    // to the calls measured below.
    ProcessChannelsRamped(shaper, states, buffers, buffers, 512, 2, false, 1.0, 0, 0.5, 0.001, 0.1, 0);
    RTest::RAllocationCounter counter;
    ProcessChannelsRamped(shaper, states, buffers, buffers, 512, 2, false, 1.0, 0, 0.5, 0.001, 0.1, 0);
    ProcessChannelsRamped(shaper, states, buffers, buffers, 512, 2, true, 1.0, -0.001, 0.5, 0.001, 0.1, 0.0001);
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
