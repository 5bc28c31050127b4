// Level and gain-reduction curves: levels, holds and maxima, the history ring's rotation and
// resizing, history points cut at their boundaries, a feed that allocates nothing after
// Configure, and feeds that keep running while the editor reconfigures and resizes the curve.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "plugin/RFakeTimeGraph.h"
#include "support/RAllocationCounter.h"

namespace {

std::vector<float> Block(int32_t count, float value)
{
    return std::vector<float>(static_cast<size_t>(count), value);
}

// History as oldest .. newest.
std::vector<float> InOrder(const RTimeGraphCurve& curve)
{
    std::vector<float> ring;
    const int32_t position = curve.CopyHistory(ring);
    std::vector<float> out(ring.begin() + position, ring.end());
    out.insert(out.end(), ring.begin(), ring.begin() + position);
    return out;
}

TEST(RTimeGraphCurveTest, GainReductionLevels)
{
    RTest::RFakeTimeGraph graph;
    RGainReductionCurve curve;
    curve.restValue = 1.0f;
    curve.SetGraph(&graph);
    curve.Configure(2, 48000.0);
    const struct {
        float gain;
        double level, position, onGraph, channelLevel;
    } cases[] = {
        {1.0f, 1.0, 1.0, 1.0, 1.0},
        // Within 1e-5 of 1 a channel shows no reduction; the overall level keeps it.
        {0.999995f, 0.999995, 1.0 + std::log10(0.999995), 1.0 - std::log10(0.999995), 1.0},
        {0.1f, 0.1, 0.0, 2.0, 0.1},     // 20 dB on a 20 dB graph
        {0.0f, 1e-5, -4.0, 6.0, 0.01},  // 1e-5; a channel's level stops at 40 dB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        curve.Configure(2, 48000.0);  // a fresh decay for each case
        const std::vector<float> block = Block(64, c.gain);
        const float* channels[2] = {block.data(), block.data()};
        curve.Feed(channels, 64, 2);
        // Gains arrive as floats: 0.1f is 0.1 within 1.5e-9.
        EXPECT_NEAR(curve.GetLevel(), c.level, 1e-7);
        EXPECT_NEAR(curve.LevelToPosition(curve.GetLevel()), c.position, 1e-7);
        EXPECT_NEAR(curve.LevelToGraph(curve.GetLevel()), c.onGraph, 1e-7);
        EXPECT_NEAR(curve.GetChannelLevel(1), c.channelLevel, 1e-7);
        EXPECT_NEAR(curve.GetMaximum(), c.level, 1e-7);
    }
}

TEST(RTimeGraphCurveTest, AHeldReductionGivesWayToALowerOneAfterTwoSeconds)
{
    RGainReductionCurve curve;
    curve.Configure(1, 48000.0);
    EXPECT_EQ(curve.GetChannelState(0).holdLength, 96000);
    EXPECT_NEAR(curve.GetChannelState(0).decay, std::exp(-10.0 / 48000.0), 1e-15);
    const std::vector<float> deep = Block(480, 0.1f), light = Block(480, 0.5f);
    const float* channel[1] = {deep.data()};
    curve.Feed(channel, 480, 1);
    channel[0] = light.data();
    for (int32_t fed = 0; fed + 480 < 96000; fed += 480) {
        curve.Feed(channel, 480, 1);
        ASSERT_NEAR(curve.GetChannelHeldLevel(0), 0.1, 1e-7) << fed;
    }
    curve.Feed(channel, 480, 1);  // 96000 samples since the peak
    EXPECT_NEAR(curve.GetChannelHeldLevel(0), 0.5, 1e-7);
    EXPECT_NEAR(curve.GetHeldLevel(), 0.5, 1e-7);
    EXPECT_NEAR(curve.GetChannelMaximum(0), 0.1, 1e-7);  // the maximum stays until a reset
    curve.Reset();
    EXPECT_NEAR(curve.GetChannelMaximum(0), 1.0, 1e-9);  // rest value 0 read back as gain 1
}

TEST(RTimeGraphCurveTest, LevelCurveMeasuresPeakMagnitudes)
{
    RLevelCurve curve;
    curve.Configure(2, 44100.0);
    const std::vector<float> a = Block(100, -0.5f), b = Block(100, 0.25f);
    const float* channels[2] = {a.data(), b.data()};
    curve.Feed(channels, 100, 2);
    EXPECT_FLOAT_EQ(float(curve.GetLevel()), 0.5f);
    EXPECT_FLOAT_EQ(float(curve.GetChannelLevel(0)), 0.5f);
    EXPECT_FLOAT_EQ(float(curve.GetChannelLevel(1)), 0.25f);
    EXPECT_FLOAT_EQ(float(curve.GetHeldLevel()), 0.5f);
    EXPECT_FLOAT_EQ(float(curve.GetMaximum()), 0.5f);
    // Missing channels stand for the rest value; pushes gather channels before feeding.
    curve.restValue = 0.125f;
    curve.PushChannel(0, nullptr, 10);
    curve.PushChannel(1, nullptr, 10);
    EXPECT_FLOAT_EQ(float(curve.GetLevel()), 0.125f);
    curve.PushChannel(0, b.data(), 10);
    EXPECT_FLOAT_EQ(float(curve.GetLevel()), 0.125f);  // not fed before the last channel
    curve.PushChannel(1, a.data(), 10);
    EXPECT_FLOAT_EQ(float(curve.GetLevel()), 0.5f);
}

TEST(RTimeGraphCurveTest, HistoryPointsAreCutAtTheirBoundaries)
{
    RTest::RFakeTimeGraph graph;
    graph.samplesPerPoint = 100;
    RLevelCurve curve;
    curve.SetGraph(&graph);
    curve.Configure(1, 48000.0);
    curve.ResizeHistory(8);
    const std::vector<float> loud = Block(150, 0.8f), quiet = Block(50, 0.2f);
    const float* channel[1] = {loud.data()};
    curve.Feed(channel, 150, 1);  // a point and a half
    std::vector<float> ring;
    EXPECT_EQ(curve.CopyHistory(ring), 1);
    EXPECT_FLOAT_EQ(ring[0], 0.8f);
    EXPECT_EQ(curve.GetAccumulatedSamples(), 50);
    channel[0] = quiet.data();
    curve.Feed(channel, 50, 1);  // completes the second point from half loud, half quiet samples
    EXPECT_EQ(curve.CopyHistory(ring), 2);
    EXPECT_FLOAT_EQ(ring[1], 0.8f);
    EXPECT_EQ(curve.GetAccumulatedSamples(), 0);
    channel[0] = loud.data();
    for (int32_t i = 0; i < 7; ++i)
        curve.Feed(channel, 100, 1);
    EXPECT_EQ(curve.CopyHistory(ring), 1);  // wrapped round the ring of 8
    // Static mode reports the write position to the graph.
    graph.staticMode = true;
    EXPECT_EQ(curve.CopyHistory(ring), 0);
    EXPECT_EQ(graph.reported, 1);
}

TEST(RTimeGraphCurveTest, HistoryResizingAndRotation)
{
    RTest::RFakeTimeGraph graph;
    graph.samplesPerPoint = 1;
    RLevelCurve curve;
    curve.restValue = -1.0f;
    curve.SetGraph(&graph);
    curve.Configure(1, 48000.0);
    curve.ResizeHistory(4);
    EXPECT_EQ(InOrder(curve), (std::vector<float>{-1, -1, -1, -1}));
    for (const float v : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) {  // five points in a ring of four
        const float* channel[1] = {&v};
        curve.Feed(channel, 1, 1);
    }
    EXPECT_EQ(InOrder(curve), (std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f}));
    curve.ResizeHistory(6);
    std::vector<float> ring;
    EXPECT_EQ(curve.CopyHistory(ring), 0);
    EXPECT_EQ(ring, (std::vector<float>{-1, -1, 0.2f, 0.3f, 0.4f, 0.5f}));
    curve.ResizeHistory(2);
    EXPECT_EQ(InOrder(curve), (std::vector<float>{0.4f, 0.5f}));

    // The newest point lands just before the position asked for.
    curve.ResizeHistory(4);  // -1 -1 0.4 0.5, writing at 0
    curve.SetHistoryPosition(1);
    EXPECT_EQ(curve.CopyHistory(ring), 1);
    EXPECT_EQ(ring, (std::vector<float>{0.5f, -1, -1, 0.4f}));
    curve.SetHistoryPosition(4);  // at the length: the ring goes
    EXPECT_EQ(curve.GetHistoryLength(), 0);

    // Static mode: new points at the end, a write position beyond the new length back to 0.
    graph.staticMode = true;
    curve.ResizeHistory(3);
    curve.ClearHistory();
    const float v = 0.7f;
    const float* channel[1] = {&v};
    curve.Feed(channel, 1, 1);
    curve.Feed(channel, 1, 1);
    curve.Feed(channel, 1, 1);  // writing wraps to 0
    curve.ResizeHistory(5);
    EXPECT_EQ(curve.CopyHistory(ring), 0);
    EXPECT_EQ(ring, (std::vector<float>{0.7f, 0.7f, 0.7f, -1, -1}));
    curve.Configure(1, 48000.0);  // frees the history
    EXPECT_EQ(curve.GetHistoryLength(), 0);
}

TEST(RTimeGraphCurveTest, FeedsAllocateNothingAfterConfigure)
{
    RTest::RFakeTimeGraph graph;
    graph.samplesPerPoint = 300;
    RGainReductionCurve reduction;
    RLevelCurve level;
    const std::vector<float> a = Block(512, 0.5f), b = Block(512, 0.25f);
    const std::vector<float> longest = Block(RTimeGraphCurve::kReservedBlock, 0.3f);
    const float* channels[2] = {a.data(), b.data()};
    for (RTimeGraphCurve* curve :
         {static_cast<RTimeGraphCurve*>(&reduction), static_cast<RTimeGraphCurve*>(&level)}) {
        curve->SetGraph(&graph);
        curve->Configure(2, 48000.0);
        curve->ResizeHistory(200);
    }
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 20; ++block) {
        reduction.Feed(channels, 512, 2);
        level.PushChannel(0, a.data(), 512);
        level.PushChannel(1, b.data(), 512);
        level.PushChannel(0, longest.data(), RTimeGraphCurve::kReservedBlock);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_GT(InOrder(reduction).back(), 1.0f);  // points were written
}

// The editor side reconfigures, resizes, repositions and copies the history while the audio side
// feeds; the feed skips blocks while the editor holds the curve. Run under the sanitizers this
// finds any buffer freed or moved under a feed.
TEST(RTimeGraphCurveTest, FeedsSurviveReconfigurationFromAnotherThread)
{
    RTest::RFakeTimeGraph graph;
    graph.samplesPerPoint = 64;
    RGainReductionCurve curve;
    curve.SetGraph(&graph);
    curve.Configure(2, 48000.0);
    curve.ResizeHistory(16);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> fed{0};
    std::thread audio([&] {
        const std::vector<float> block = Block(256, 0.5f);
        const float* channels[2] = {block.data(), block.data()};
        while (!stop.load(std::memory_order_acquire)) {
            curve.Feed(channels, 256, 2);
            curve.PushChannel(0, block.data(), 200);
            curve.PushChannel(1, block.data(), 200);
            fed.fetch_add(1, std::memory_order_release);
        }
    });
    std::vector<float> ring;
    for (int32_t round = 0; round < 400 || fed.load(std::memory_order_acquire) < 50; ++round) {
        curve.Configure(1 + round % 2, round % 3 ? 48000.0 : 96000.0);
        curve.ResizeHistory(8 + round % 40);
        curve.SetHistoryPosition(round % 10);
        curve.CopyHistory(ring);
        curve.Reset();
        curve.ClearHistory();
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(fed.load(), 0);
}

}  // namespace
