#include "dsp/convolution/RConvolution.h"

#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<float> RandomSignal(size_t n, unsigned seed, double decay = 0.0)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = uniform(random) * static_cast<float>(std::exp(-decay * static_cast<double>(i) / n));
    return values;
}

// The first `count` samples of the full linear convolution of the input with the response, in
// double precision: numpy's direct convolution for short responses, an exact-size FFT product
// (rounding far below float resolution) for long ones where the direct sum takes minutes.
std::vector<double> ReferenceConvolution(const std::vector<float>& response, const std::vector<float>& input)
{
    std::vector<double> data(response.begin(), response.end());
    data.insert(data.end(), input.begin(), input.end());
    const char* script =
        "L = int(args[0]); n = int(args[1])\n"
        "h = data[:L]; x = data[L:]\n"
        "if L <= 4096:\n"
        "    y = np.convolve(x, h)[:n]\n"
        "else:\n"
        "    size = 1 << int(np.ceil(np.log2(L + n)))\n"
        "    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[:n]\n"
        "emit(y)\n";
    return RTest::RunNumpy(script, data, {std::to_string(response.size()), std::to_string(input.size())});
}

// block 0 runs calls of changing sizes, so that a level's block is completed by the next hand-over
// in some calls and by the spread work in others.
std::vector<float> RunConvolution(const RConvolution& kernel, const std::vector<float>& input, int block, bool inPlace)
{
    static const int kChangingBlocks[] = {64, 1024, 7, 2048, 300, 4096, 128, 513};
    RConvolution::State state;
    kernel.InitializeState(state);
    std::vector<float> output(input.size());
    if (inPlace)
        output = input;
    int call = 0;
    for (size_t start = 0; start < input.size(); ++call)
    {
        const int size = block > 0 ? block : kChangingBlocks[call % std::size(kChangingBlocks)];
        const int count = static_cast<int>(std::min<size_t>(size, input.size() - start));
        const float* in = inPlace ? output.data() + start : input.data() + start;
        kernel.Process(state, in, output.data() + start, count);
        start += count;
    }
    return output;
}

struct ConvolutionCase
{
    int length;
    int maxLevels;
    int hostBlock = 0;  // 0: the head layout
};

class RConvolutionOracleTest : public testing::TestWithParam<ConvolutionCase> {};

TEST_P(RConvolutionOracleTest, MatchesDirectConvolutionFromTheFirstSample)
{
    R_REQUIRE_PYTHON("numpy");
    const ConvolutionCase c = GetParam();
    const unsigned seed = 1000 + c.length;
    const std::vector<float> response = RandomSignal(c.length, seed, 3.0);
    const std::vector<float> input = RandomSignal(c.length + 4500, seed + 1);
    const std::vector<double> expected = ReferenceConvolution(response, input);
    ASSERT_EQ(expected.size(), input.size());

    double energy = 0;
    for (float h : response)
        energy += static_cast<double>(h) * h;
    const double tolerance = 2e-5 * std::sqrt(energy) + 1e-6;

    RConvolution kernel(c.maxLevels);
    kernel.SetHostBlockSize(c.hostBlock);
    kernel.Initialize(response.data(), c.length);
    ASSERT_EQ(kernel.GetHostBlock(), c.hostBlock);
    // The host-block layout is made for calls of its block; other sizes must stay exact too
    // (calls of 1 sample would cost an FFT pair each on long blocks, so they run on the short one).
    std::vector<int> blocks = {1, 127, 128, 129, 4096, 0};
    if (c.hostBlock > 0)
        blocks = {c.hostBlock, c.hostBlock + 1, c.hostBlock / 2 + 3, 4096, 0};
    if (c.hostBlock == 256)
        blocks.push_back(1);
    for (int block : blocks)
    {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", levels " << c.maxLevels << ", host block "
                                        << c.hostBlock << ", block " << block << ", seed " << seed);
        const std::vector<float> output = RunConvolution(kernel, input, block, block == 129);
        size_t worst = 0;
        double worstError = 0;
        for (size_t t = 0; t < output.size(); ++t)
        {
            const double error = std::fabs(output[t] - expected[t]);
            if (error > worstError)
            {
                worstError = error;
                worst = t;
            }
        }
        EXPECT_LE(worstError, tolerance) << "at sample " << worst << ": " << output[worst] << " against "
                                         << expected[worst];
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RConvolutionOracleTest,
                         testing::Values(ConvolutionCase{1, 3}, ConvolutionCase{256, 3}, ConvolutionCase{257, 3},
                                         ConvolutionCase{1535, 3}, ConvolutionCase{1536, 3}, ConvolutionCase{6144, 3},
                                         ConvolutionCase{10000, 3}, ConvolutionCase{200000, 3},
                                         ConvolutionCase{1936, 3}, ConvolutionCase{8080, 3},
                                         ConvolutionCase{48000, 6}, ConvolutionCase{200000, 6},
                                         ConvolutionCase{1, 3, 256}, ConvolutionCase{300, 3, 256}, ConvolutionCase{48000, 6, 128},
                                         ConvolutionCase{3072, 3, 256}, ConvolutionCase{10000, 3, 256},
                                         ConvolutionCase{48000, 6, 1024}, ConvolutionCase{200000, 6, 1024}, ConvolutionCase{200000, 6, 256},
                                         ConvolutionCase{100000, 3, 4096}),
                         [](const testing::TestParamInfo<ConvolutionCase>& info) {
                             return "L" + std::to_string(info.param.length) + "_K" +
                                    std::to_string(info.param.maxLevels) +
                                    (info.param.hostBlock ? "_B" + std::to_string(info.param.hostBlock) : "");
                         });

struct LayoutCase
{
    int length;
    int maxLevels;
    std::vector<int> counts;
    std::vector<int> delays;  // from level 1 on
};

TEST(RConvolutionTest, PartitionLayouts)
{
    const LayoutCase cases[] = {
        {100, 3, {}, {}},
        {256, 3, {}, {}},
        {257, 3, {1}, {}},
        {300, 3, {1}, {}},
        {1535, 3, {10}, {}},
        {1536, 3, {6, 1}, {0}},
        {6144, 3, {6, 6, 1}, {0, 0}},
        {10000, 3, {9, 9, 2}, {3, 3}},
        {1936, 3, {6, 2}, {0}},   // a fourth delay block of 128 becomes one more 512 block
        {8080, 3, {6, 6, 2}, {0, 0}},
        {48000, 3, {9, 7, 21}, {3, 1}},
        // No block above 2048 samples but the worker's 8192: six levels make four.
        {48000, 6, {9, 7, 9, 3}, {3, 1, 3}},
        {200000, 6, {9, 8, 7, 22}, {3, 2, 1}},
        {24576, 6, {6, 6, 6, 1}, {0, 0, 0}},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", levels " << c.maxLevels);
        const std::vector<float> response(c.length, 0.5f);
        RConvolution kernel(c.maxLevels);
        kernel.Initialize(response.data(), c.length);
        ASSERT_EQ(kernel.levelCount, static_cast<int>(c.counts.size()));
        for (size_t k = 0; k < c.counts.size(); ++k)
            EXPECT_EQ(static_cast<int>(kernel.partitions[k].size()), c.counts[k]) << "level " << k;
        for (size_t k = 0; k < c.delays.size(); ++k)
            EXPECT_EQ(kernel.levelDelay[k + 1], c.delays[k]) << "level " << k + 1;
        EXPECT_EQ(kernel.headLength, std::min(c.length, 256) / 16 * 16 + (std::min(c.length, 256) % 16 ? 16 : 0));
    }

    // The host-block layout starts its first level at tap 0, with no head, and its second level
    // at twice the host block: 5 x 1024 from tap 0, 9 x 2048 from tap 5120 (one block of 1024
    // late), 3 x 8192 from tap 23552 (three blocks of 2048 late). The blocks stop at eight host
    // blocks, at most 16384, and the last level grows by less than 4 to reach that; below 1024 they
    // stop at 2048, and reach it in steps of 4 where they can. One level of up to 8192 may follow
    // for the worker. A host block that is no power of two takes the power of two below it; below
    // 128 samples the head layout stays.
    {
        RConvolution kernel(6);
        const std::vector<float> response(48000, 0.5f);
        kernel.SetHostBlockSize(1500);
        kernel.Initialize(response.data(), 48000);
        EXPECT_EQ(kernel.GetHostBlock(), 1024);
        ASSERT_EQ(kernel.levelCount, 3);
        EXPECT_EQ(kernel.blockSize[1], 2048);
        EXPECT_EQ(kernel.blockSize[2], 8192);
        EXPECT_EQ(kernel.partitions[0].size(), 5u);
        EXPECT_EQ(kernel.partitions[1].size(), 9u);
        EXPECT_EQ(kernel.partitions[2].size(), 3u);
        EXPECT_EQ(kernel.levelDelay[1], 1);
        EXPECT_EQ(kernel.levelDelay[2], 3);
        EXPECT_EQ(kernel.headLength, 0);
        const struct
        {
            int hostBlock;
            std::vector<int> blocks;
        } kGrowth[] = {{128, {128, 512, 2048, 8192}},
                       {256, {256, 512, 2048, 8192}},
                       {512, {512, 2048, 8192}},
                       {1024, {1024, 2048, 8192}},
                       {4096, {4096, 8192, 16384}}};
        const std::vector<float> longResponse(200000, 0.5f);
        for (const auto& g : kGrowth)
        {
            SCOPED_TRACE(testing::Message() << "host block " << g.hostBlock);
            kernel.SetHostBlockSize(g.hostBlock);
            kernel.Initialize(longResponse.data(), 200000);
            ASSERT_EQ(kernel.levelCount, static_cast<int>(g.blocks.size()));
            for (size_t k = 0; k < g.blocks.size(); ++k)
                EXPECT_EQ(kernel.blockSize[k], g.blocks[k]) << "level " << k;
        }
        kernel.SetHostBlockSize(127);
        kernel.Initialize(response.data(), 48000);
        EXPECT_EQ(kernel.GetHostBlock(), 0);
        EXPECT_EQ(kernel.blockSize[0], 128);
        EXPECT_EQ(kernel.headLength, 256);
    }

    // The worker takes the levels above the first from 2048 samples on, or else the top one.
    {
        const struct
        {
            int maxLevels;
            int hostBlock;
            std::vector<bool> onWorker;
        } kWorkers[] = {{6, 0, {false, false, true, true}},
                        {3, 0, {false, false, true}},
                        {6, 1024, {false, true, true}},
                        {6, 256, {false, false, true, true}},
                        {6, 512, {false, true, true}},
                        {6, 4096, {false, true, true}}};
        const std::vector<float> longResponse(200000, 0.5f);
        for (const auto& w : kWorkers)
        {
            SCOPED_TRACE(testing::Message() << "levels " << w.maxLevels << ", host block " << w.hostBlock);
            RConvolution kernel(w.maxLevels);
            kernel.SetHostBlockSize(w.hostBlock);
            kernel.Initialize(longResponse.data(), 200000);
            RConvolution::State state;
            kernel.InitializeState(state);
            ASSERT_EQ(state.stages.size(), w.onWorker.size());
            for (size_t k = 0; k < w.onWorker.size(); ++k)
                EXPECT_EQ(state.stages[k]->onWorker, w.onWorker[k]) << "level " << k;
        }
    }

    // With three levels everything past tap 5504 of a long response is in 2048-sample blocks.
    RConvolution three(3);
    const std::vector<float> longResponse(200000, 0.25f);
    three.Initialize(longResponse.data(), 200000);
    ASSERT_EQ(three.levelCount, 3);
    const int start = 256 + static_cast<int>(three.partitions[0].size()) * 128 +
                      static_cast<int>(three.partitions[1].size()) * 512;
    EXPECT_EQ(start, 5504);
    EXPECT_EQ(three.partitions[2].back().used, 200000 - start - 2048 * (static_cast<int>(three.partitions[2].size()) - 1));
}

TEST(RConvolutionTest, MultichannelConvolutionRunsEachChannelsCoreWithItsState)
{
    // Three channels, each with a response of its own: the multichannel call gives every channel
    // what its own core gives it alone.
    const size_t n = 4096;
    RConvolution cores[3];
    RConvolution::State states[3];
    std::vector<float> inputs[3], outputs[3], expected[3];
    for (int c = 0; c < 3; ++c)
    {
        const std::vector<float> response = RandomSignal(500 + 700 * c, 20 + c, 3.0);
        cores[c].Initialize(response.data(), static_cast<int32_t>(response.size()));
        cores[c].InitializeState(states[c]);
        inputs[c] = RandomSignal(n, 30 + c);
        outputs[c].assign(n, 0.0f);
        expected[c] = RunConvolution(cores[c], inputs[c], 256, false);
    }
    const RConvolution* corePointers[3] = {&cores[0], &cores[1], &cores[2]};
    RConvolution::State* statePointers[3] = {&states[0], &states[1], &states[2]};
    for (size_t start = 0; start < n; start += 256)
    {
        const float* in[3];
        float* out[3];
        for (int c = 0; c < 3; ++c)
        {
            in[c] = inputs[c].data() + start;
            out[c] = outputs[c].data() + start;
        }
        RConvolution::ProcessChannels(corePointers, statePointers, in, out, 256, 3);
    }
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(outputs[c], expected[c]) << "channel " << c;
        RConvolution::ClearState(states[c]);
    }
}

TEST(RConvolutionTest, EmptyKernelPassesThroughAndZeroCountsChangeNothing)
{
    RConvolution kernel;
    RConvolution::State state;
    kernel.InitializeState(state);
    const std::vector<float> input = RandomSignal(300, 5);
    std::vector<float> output(300, 0.0f);
    kernel.Process(state, input.data(), output.data(), 300);
    EXPECT_EQ(output, input);

    const std::vector<float> response = RandomSignal(3000, 6);
    kernel.Initialize(response.data(), 3000);
    kernel.InitializeState(state);
    std::vector<float> once(1000);
    kernel.Process(state, input.data(), once.data(), 0);  // nothing happens
    std::vector<float> impulse(1000, 0.0f);
    impulse[0] = 1.0f;
    kernel.Process(state, impulse.data(), once.data(), 1000);
    for (int t = 0; t < 1000; ++t)
        ASSERT_NEAR(once[t], response[t], 1e-5) << t;

    RConvolution::ClearState(state);  // no state may read the response while it is rebuilt
    EXPECT_TRUE(state.stages.empty());
    kernel.Initialize(nullptr, 0);
    EXPECT_EQ(kernel.levelCount, 0);
    EXPECT_EQ(kernel.headLength, 0);
    EXPECT_TRUE(kernel.partitions[0].empty());
}

TEST(RConvolutionTest, ProcessingAllocatesNothingOnAnyThread)
{
    const std::vector<float> response = RandomSignal(48000, 11, 3.0);
    for (int hostBlock : {0, 512})
    {
        SCOPED_TRACE(testing::Message() << "host block " << hostBlock);
        RConvolution kernel(6);
        kernel.SetHostBlockSize(hostBlock);
        kernel.Initialize(response.data(), 48000);
        RConvolution::State state;
        kernel.InitializeState(state);
        std::vector<float> buffer = RandomSignal(70000, 12);
        RTest::RAllocationCounter counter(RTest::RAllocationCounter::Scope::AllThreads);
        // Calls of 500 samples end inside the host-block layout's blocks too.
        for (size_t start = 0; start + 500 <= buffer.size(); start += 500)
            kernel.Process(state, buffer.data() + start, buffer.data() + start, 500);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

// Calls paced like a host's (64 samples every 1.33 ms) let the worker stay in its job for the next
// block instead of being woken: the output is that of unpaced calls, sample for sample, and
// clearing the state ends a staying worker's wait at once.
TEST(RConvolutionTest, AWorkerStayingForItsNextBlockChangesNothingAndLeavesWhenCleared)
{
    const std::vector<float> response = RandomSignal(48000, 31, 3.0);
    const std::vector<float> input = RandomSignal(16384, 32);
    GetThreadPool().SetThreadCount(-1);
    RConvolution kernel(6);
    kernel.Initialize(response.data(), 48000);
    ASSERT_EQ(kernel.levelCount, 4);
    const std::vector<float> expected = RunConvolution(kernel, input, 64, false);

    RConvolution::State state;
    kernel.InitializeState(state);
    ASSERT_TRUE(state.stages[2]->onWorker);
    std::vector<float> output(input.size());
    bool sawStaying = false;
    auto due = std::chrono::steady_clock::now();
    for (size_t start = 0; start < input.size(); start += 64)
    {
        std::this_thread::sleep_until(due);
        due += std::chrono::microseconds(1333);
        kernel.Process(state, input.data() + start, output.data() + start, 64);
        sawStaying = sawStaying || state.stages[2]->staying.load();
    }
    for (size_t t = 0; t < output.size(); ++t)
        ASSERT_EQ(output[t], expected[t]) << "sample " << t;
    EXPECT_TRUE(sawStaying);

    const auto clearing = std::chrono::steady_clock::now();
    RConvolution::ClearState(state);
    EXPECT_LT(std::chrono::steady_clock::now() - clearing, std::chrono::milliseconds(500));
    EXPECT_TRUE(state.stages.empty());
}

// The levels' work stays on the calling thread: while another thread holds the worker pool's lock
// the calls neither wait nor allocate, and the output is that of a free pool, sample for sample.
TEST(RConvolutionTest, ABusyPoolNeitherHoldsUpTheCallingThreadNorChangesTheOutput)
{
    static const int kChangingBlocks[] = {64, 1024, 7, 2048, 300, 4096, 128, 513};
    const std::vector<float> response = RandomSignal(48000, 21, 3.0);
    const std::vector<float> input = RandomSignal(150000, 22);
    const struct
    {
        int hostBlock;
        int block;  // 0: calls of changing sizes
    } kCases[] = {{0, 64}, {0, 0}, {1024, 1024}, {512, 500}};
    GetThreadPool().SetThreadCount(-1);  // the lock holder needs a worker
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "host block " << c.hostBlock << ", block " << c.block);
        RConvolution kernel(6);
        kernel.SetHostBlockSize(c.hostBlock);
        kernel.Initialize(response.data(), 48000);
        const std::vector<float> expected = RunConvolution(kernel, input, c.block, false);

        RConvolution::State state;
        kernel.InitializeState(state);
        std::vector<float> output(input.size());
        size_t start = 0;
        int call = 0;
        // The calls of RunConvolution, the first ones up to `end` (calls that end inside a block
        // compute its filled part, which rounds differently).
        const auto run = [&](size_t end) {
            while (start < end)
            {
                const int size = c.block > 0 ? c.block : kChangingBlocks[call++ % std::size(kChangingBlocks)];
                const int count = static_cast<int>(std::min<size_t>(size, input.size() - start));
                kernel.Process(state, input.data() + start, output.data() + start, count);
                start += count;
            }
        };
        int64_t allocations = -1;
        ASSERT_TRUE(RTest::RunWhilePoolIsBusy(
            GetThreadPool(),
            [&] {
                RTest::RAllocationCounter counter;
                run(input.size() / 2);
                allocations = counter.Allocations();
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(allocations, 0);
        run(input.size());
        for (size_t t = 0; t < output.size(); ++t)
            ASSERT_EQ(output[t], expected[t]) << "sample " << t;
    }
}

}  // namespace
