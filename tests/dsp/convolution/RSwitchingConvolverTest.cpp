#include "dsp/convolution/RSwitchingConvolver.h"

#include "core/RException.h"
#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"
#include "support/RPoolLockHolder.h"
#include "support/RWorkerWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Each rebuild gives every channel the one-tap response {gain} (or the long response when set),
// so the output shows exactly which engine, at which weight, produced it.
class RGainConvolver : public RSwitchingConvolver
{
public:
    RGainConvolver() : RSwitchingConvolver(3) {}
    ~RGainConvolver() override { StopRebuild(); }

    void PrepareKernels(RConvolutionEngine& engine) override
    {
        builds.fetch_add(1);
        if (fail)
            throw RException("Response not available.");
        const float g = gain.load();
        for (auto& kernel : engine.kernels)
        {
            if (response.empty())
                kernel->Initialize(&g, 1);
            else
                kernel->Initialize(response.data(), static_cast<int32_t>(response.size()));
        }
    }

    std::atomic<float> gain{1.0f};
    std::atomic<int> builds{0};
    std::atomic<bool> fail{false};
    std::vector<float> response;
};

struct Channels
{
    Channels(int channels, int count) : data(channels, std::vector<float>(count, 1.0f))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    void Fill(float v)
    {
        for (auto& channel : data)
            std::fill(channel.begin(), channel.end(), v);
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Processes one block in place.
void ProcessInPlace(RSwitchingConvolver& convolver, Channels& block, int count)
{
    convolver.Process(block.pointers.data(), block.pointers.data(), count);
}

// Queues the pending rebuild (a block of 0 samples does that; a worker that holds the pool's lock
// just then leaves it to the next one) and waits until it is built.
void RebuildNow(RSwitchingConvolver& convolver, Channels& block)
{
    const auto queue = [&] { convolver.Process(block.pointers.data(), block.pointers.data(), 0); };
    queue();
    EXPECT_TRUE(RTest::WaitUntil([&] { return !convolver.IsRebuildPending(); }, queue))
        << "the rebuild was never queued";
    convolver.GetRebuildJob().Wait();
}

TEST(RSwitchingConvolverTest, CrossfadesOverFiftyMilliseconds)
{
    RGainConvolver convolver;
    convolver.SetFormat(2, 48000.0, true);
    convolver.gain = -1.0f;
    convolver.RequestRebuild();
    Channels block(2, 1000);
    RebuildNow(convolver, block);
    EXPECT_FALSE(convolver.IsCrossfading());

    std::vector<float> output[2];
    for (int b = 0; b < 4; ++b)
    {
        block.Fill(1.0f);
        ProcessInPlace(convolver, block, 1000);
        for (int c = 0; c < 2; ++c)
            output[c].insert(output[c].end(), block.data[c].begin(), block.data[c].end());
        if (b == 0)
        {
            EXPECT_TRUE(convolver.IsCrossfading());
        }
    }
    EXPECT_FALSE(convolver.IsCrossfading());
    // 2400 samples: old weight 1 - t/2400, new weight t/2400, then the new engine alone.
    for (int c = 0; c < 2; ++c)
    {
        for (int t = 0; t < 4000; ++t)
        {
            const double expected = t < 2400 ? 1.0 - 2.0 * t / 2400.0 : -1.0;
            ASSERT_NEAR(output[c][t], expected, 2e-5) << "channel " << c << ", sample " << t;
            if (t >= 2400)
            {
                ASSERT_EQ(output[c][t], -1.0f) << "channel " << c << ", sample " << t;
            }
        }
    }
}

TEST(RSwitchingConvolverTest, RequestDuringCrossfadeRunsAfterIt)
{
    RGainConvolver convolver;
    convolver.SetFormat(1, 1000.0, true);  // a 50-sample crossfade
    EXPECT_EQ(convolver.builds.load(), 1);
    convolver.gain = 2.0f;
    convolver.RequestRebuild();
    Channels block(1, 30);
    RebuildNow(convolver, block);
    EXPECT_EQ(convolver.builds.load(), 2);

    ProcessInPlace(convolver, block, 30);  // the fade starts
    ASSERT_TRUE(convolver.IsCrossfading());
    convolver.gain = 3.0f;
    convolver.RequestRebuild();
    ProcessInPlace(convolver, block, 0);  // still fading: not queued
    EXPECT_EQ(convolver.GetRebuildJob().GetState(), RJob::kIdle);
    EXPECT_EQ(convolver.builds.load(), 2);

    block.Fill(1.0f);
    ProcessInPlace(convolver, block, 30);  // 20 more samples of fade end it
    EXPECT_FALSE(convolver.IsCrossfading());
    EXPECT_EQ(block.data[0][29], 2.0f);

    RebuildNow(convolver, block);  // now it is queued and built
    EXPECT_EQ(convolver.builds.load(), 3);
    block.Fill(1.0f);
    ProcessInPlace(convolver, block, 0);  // a block of 0 samples starts the fade
    EXPECT_TRUE(convolver.IsCrossfading());
    EXPECT_EQ(block.data[0][0], 1.0f);  // and changes no sample
    ProcessInPlace(convolver, block, 30);
    EXPECT_FLOAT_EQ(block.data[0][0], 2.0f);
    EXPECT_FLOAT_EQ(block.data[0][10], 2.0f + 10.0f / 50.0f);
}

// The audio thread never waits for the pool's lock: while another thread holds it, a request
// stays pending and the blocks run on the current engine; the first block after the lock is free
// queues the rebuild.
TEST(RSwitchingConvolverTest, ABusyPoolDelaysTheRebuildButNeverTheAudioThread)
{
    RGainConvolver convolver;
    convolver.SetFormat(1, 1000.0, true);
    convolver.gain = 2.0f;
    convolver.RequestRebuild();
    Channels block(1, 30);
    int64_t allocations = -1;
    ASSERT_TRUE(RTest::RunWhilePoolIsBusy(GetThreadPool(), [&] {
        RTest::RAllocationCounter counter;
        for (int b = 0; b < 8; ++b)
            ProcessInPlace(convolver, block, 30);
        allocations = counter.Allocations();
    }));
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(convolver.IsRebuildPending());
    EXPECT_EQ(convolver.builds.load(), 1);
    EXPECT_FALSE(convolver.IsCrossfading());
    EXPECT_EQ(block.data[0][29], 1.0f);

    RebuildNow(convolver, block);
    EXPECT_EQ(convolver.builds.load(), 2);
    ProcessInPlace(convolver, block, 30);
    EXPECT_TRUE(convolver.IsCrossfading());
}

TEST(RSwitchingConvolverTest, ImmediateFormatChangeEndsACrossfade)
{
    RGainConvolver convolver;
    convolver.SetFormat(1, 48000.0, true);
    convolver.gain = 0.5f;
    convolver.RequestRebuild();
    Channels mono(1, 100);
    RebuildNow(convolver, mono);
    ProcessInPlace(convolver, mono, 100);
    ASSERT_TRUE(convolver.IsCrossfading());

    convolver.gain = 4.0f;
    convolver.SetFormat(3, 96000.0, true);
    EXPECT_FALSE(convolver.IsCrossfading());
    EXPECT_EQ(convolver.GetChannelCount(), 3);
    Channels block(3, 64);
    ProcessInPlace(convolver, block, 64);
    for (int c = 0; c < 3; ++c)
        for (float v : block.data[c])
            ASSERT_EQ(v, 4.0f);
}

TEST(RSwitchingConvolverTest, FailedRebuildIsNotFadedInAndCanBeRetried)
{
    RGainConvolver convolver;
    convolver.SetFormat(1, 1000.0, true);
    convolver.fail = true;
    convolver.RequestRebuild();
    Channels block(1, 10);
    RebuildNow(convolver, block);
    EXPECT_EQ(convolver.GetRebuildJob().GetErrorText().ToUTF8String(), "Response not available.");
    ProcessInPlace(convolver, block, 10);
    EXPECT_FALSE(convolver.IsCrossfading());
    EXPECT_EQ(block.data[0][0], 1.0f);

    convolver.fail = false;
    convolver.gain = 2.0f;
    convolver.RequestRebuild();
    RebuildNow(convolver, block);
    ProcessInPlace(convolver, block, 10);
    EXPECT_TRUE(convolver.IsCrossfading());
}

TEST(RSwitchingConvolverTest, EnginesConvolveWithTheOwnersResponse)
{
    RGainConvolver convolver;
    convolver.response.resize(5000);
    for (size_t i = 0; i < convolver.response.size(); ++i)
        convolver.response[i] = std::sin(0.01f * i) * std::exp(-0.0005f * i);
    convolver.SetFormat(2, 44100.0, true);
    Channels block(2, 6000);
    block.Fill(0.0f);
    block.data[0][0] = 1.0f;
    block.data[1][0] = 2.0f;
    for (int start = 0; start < 6000; start += 500)
    {
        float* pointers[2] = {block.data[0].data() + start, block.data[1].data() + start};
        convolver.Process(pointers, pointers, 500);
    }
    for (int t = 0; t < 6000; ++t)
    {
        const float h = t < 5000 ? convolver.response[t] : 0.0f;
        ASSERT_NEAR(block.data[0][t], h, 1e-5) << t;
        ASSERT_NEAR(block.data[1][t], 2 * h, 2e-5) << t;
    }
}

// A fade's long blocks run the incoming engine into the convolver's own scratch block, which
// other convolvers on other threads cannot hold: with every shared block held elsewhere, no fade
// allocates once the convolver knows its longest block, from the owner at set-up or from the
// blocks it has been given before the rebuild.
TEST(RSwitchingConvolverTest, AudioThreadAllocatesNothingWhileFading)
{
    struct Case
    {
        int32_t maxBlock;     // the owner's, 0: not given
        int firstQuietRound;  // the first fade that must not allocate
    };
    for (const Case c : {Case{2048, 0}, Case{0, 1}})
    {
        SCOPED_TRACE(testing::Message() << "longest block given: " << c.maxBlock);
        RGainConvolver convolver;
        convolver.SetMaxBlockSize(c.maxBlock);
        convolver.SetFormat(2, 48000.0, true);
        Channels block(2, 2048);
        RTest::RScratchPoolDrain drain;
        for (int round = 0; round < 3; ++round)
        {
            convolver.gain = 0.5f + round;
            convolver.RequestRebuild();
            RebuildNow(convolver, block);
            RTest::RAllocationCounter counter;
            for (int b = 0; b < 4; ++b)
                ProcessInPlace(convolver, block, b % 2 ? 512 : 2048);
            if (round >= c.firstQuietRound)
            {
                EXPECT_EQ(counter.Allocations(), 0) << "round " << round;
            }
            EXPECT_FALSE(convolver.IsCrossfading());
        }
    }
}

}  // namespace
