#include "dsp/RAutomaticGainControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/RDelayLine.h"
#include "support/RAllocationCounter.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

// Runs `seconds` of stereo noise through measure, processor, apply; returns the gain after
// every block. The processor is `scale` times the input, delayed by `latency` samples.
std::vector<double> RunBlocks(RAutomaticGainControl& agc, double seconds, float scale, int latency = 0, int block = kBlock,
                        std::vector<float>* lastOutput = nullptr)
{
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    RDelayLine delays[2];
    for (RDelayLine& d : delays)
        d.SetDelay(latency);
    std::vector<float> in[2], out[2];
    std::vector<double> gains;
    const int blocks = static_cast<int>(seconds * kRate / block);
    for (int b = 0; b < blocks; ++b)
    {
        // Bursts: the level changes every 400 ms, so a misaligned measurement would see it.
        const float level = (b * block / 19200) % 2 ? 1.0f : 0.2f;
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(block);
            out[c].resize(block);
            for (float& v : in[c])
                v = noise(rng) * level;
        }
        const float* ins[2] = {in[0].data(), in[1].data()};
        agc.MeasureInput(ins, block, 2);
        for (int c = 0; c < 2; ++c)
        {
            delays[c].Process(in[c].data(), out[c].data(), block);
            for (float& v : out[c])
                v *= scale;
        }
        float* outs[2] = {out[0].data(), out[1].data()};
        agc.ApplyGain(outs, block, 2);
        gains.push_back(agc.gain);
    }
    if (lastOutput)
        *lastOutput = out[0];
    return gains;
}
} // namespace

TEST(RAutomaticGainControlTest, SettlesAtTheInverseOfTheProcessorGain)
{
    RAutomaticGainControl agc;
    agc.Setup(2, kRate);
    EXPECT_EQ(agc.inputPower.GetLength(), 19200);
    EXPECT_EQ(agc.warmupRemaining, 96000);
    const std::vector<double> gains = RunBlocks(agc, 3.0, 0.5f);
    // Quieter output is not raised during the first two seconds.
    for (size_t b = 0; b < 190; ++b)
        ASSERT_LE(gains[b], 1.0) << b;
    EXPECT_NEAR(gains.back(), 2.0, 0.02);
}

TEST(RAutomaticGainControlTest, LouderOutputIsAttenuatedAtOnceAndRampsFromSilence)
{
    RAutomaticGainControl agc;
    agc.Setup(2, kRate);
    std::vector<float> first;
    const std::vector<double> gains = RunBlocks(agc, 0.01, 2.0f, 0, kBlock, &first);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_NEAR(gains[0], 0.5, 0.01);
    EXPECT_EQ(first[0], 0.0f) << "the first block ramps up from gain 0";
}

TEST(RAutomaticGainControlTest, GainIsLimitedToFortyDecibels)
{
    for (float scale : {0.001f, 1000.0f})
    {
        RAutomaticGainControl agc;
        agc.Setup(2, kRate);
        const std::vector<double> gains = RunBlocks(agc, 2.5, scale);
        EXPECT_DOUBLE_EQ(gains.back(), scale < 1 ? 100.0 : 0.01) << scale;
    }
}

TEST(RAutomaticGainControlTest, SilentOutputKeepsUnityGain)
{
    RAutomaticGainControl agc;
    agc.Setup(2, kRate);
    const std::vector<double> gains = RunBlocks(agc, 0.1, 0.0f);
    EXPECT_EQ(gains.back(), 1.0);
}

// Two controls hear the same bursts, then 1.5 s of silence, which one is given block by block
// and the other skips; both then hear the bursts again. The skip leaves the averages, the
// warm-up and the gain as the silence did, so the two scale the bursts after it alike. The
// silence comes first (inside the warm-up) and again after it.
TEST(RAutomaticGainControlTest, ASkippedSilenceLeavesWhatAProcessedOneLeaves)
{
    for (double before : {0.5, 2.5}) {
        SCOPED_TRACE(testing::Message() << before << " s of bursts first");
        RAutomaticGainControl heard, skipped;
        heard.Setup(2, kRate);
        skipped.Setup(2, kRate);
        RunBlocks(heard, before, 0.5f);
        RunBlocks(skipped, before, 0.5f);
        std::vector<float> silence[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        for (int b = 0; b < 150; ++b) {
            const float* ins[2] = {silence[0].data(), silence[1].data()};
            float* outs[2] = {silence[0].data(), silence[1].data()};
            heard.MeasureInput(ins, kBlock, 2);
            heard.ApplyGain(outs, kBlock, 2);
            skipped.Skip(kBlock);
        }
        EXPECT_EQ(skipped.gain, heard.gain);
        EXPECT_EQ(skipped.warmupRemaining, heard.warmupRemaining);
        EXPECT_EQ(RunBlocks(skipped, 1.0, 0.5f), RunBlocks(heard, 1.0, 0.5f));
    }
}

TEST(RAutomaticGainControlTest, MeasurementDelayAlignsALatentProcessor)
{
    for (bool aligned : {true, false})
    {
        RAutomaticGainControl agc;
        agc.measurementDelay = aligned ? 2400 : 0;
        agc.Setup(2, kRate);
        const std::vector<double> gains = RunBlocks(agc, 3.0, 1.0f, 2400);
        double worst = 0;
        for (size_t b = 220; b < gains.size(); ++b)
            worst = std::max(worst, std::fabs(gains[b] - 1.0));
        if (aligned)
            EXPECT_LT(worst, 1e-3);
        else
            EXPECT_GT(worst, 0.05) << "without the delay the bursts are measured out of step";
    }
}

TEST(RAutomaticGainControlTest, BlocksAllocateNothing)
{
    RAutomaticGainControl agc;
    agc.measurementDelay = 100;
    agc.Setup(2, kRate);
    std::vector<float> a(3000, 0.1f), b(3000, 0.05f);
    const float* ins[2] = {a.data(), a.data()};
    float* outs[2] = {b.data(), b.data() + 1500};
    RTest::RAllocationCounter counter;
    agc.MeasureInput(ins, 3000, 2);
    agc.ApplyGain(outs, 1500, 2);
    agc.MeasureInput(ins, 7, 5); // more channels than set up: only those are measured
    EXPECT_EQ(counter.Allocations(), 0);
}
