// Under Xvfb: the limiter's gain-reduction history reaches a gain-reduction meter through its
// audio path (the module's meter graph feeds the bundle), and a window shows the meter's curve
// history and its view's bars. A second of silence shows no reduction; a second of a loud sine
// shows the limiter's reduction, as deep as the gains the limiter handed over. The screenshot is
// kept under test-artefacts/modules/dynamics/LimiterGainReduction.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RDynamicsModuleTestTools.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "plugin/RFakeTimeGraph.h"
#include "plugin/RGainReductionMeter.h"
#include "support/RPaintedWindow.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

using namespace RDynamicsModuleTest;

namespace {

constexpr int32_t kPoints = 300;  // 2 s at 320 samples per point
constexpr int32_t kBarWidth = 40;
constexpr int32_t kHeight = 160;
constexpr double kRange = 48.0;  // dB from top to bottom
constexpr RColor kGround = RColor::FromRGB(12, 16, 24, 255);
constexpr RColor kCurve = RColor::FromRGB(240, 90, 60, 255);
constexpr RColor kBar = RColor::FromRGB(250, 200, 60, 255);

// The editor's time graph as far as the limiter and the bundle need it: the limiter's meter graph
// in front, the bundle's graph behind; the gains of each block go to the bundle's Feed.
class RMeterGraphOnBundle : public RDynamicsMeterGraph, public RTest::RFakeTimeGraph {
public:
    RMeterGraphOnBundle()
    {
        samplesPerPoint = 320;
        decibelRange = kRange;
        meter.Create(RString("Reduction"), RString("GR"));
        meter.Register(*this);
    }
    ~RMeterGraphOnBundle() override { meter.Forget(); }

    void SetChannels(RLock*, int32_t channels, double sampleRate) override
    {
        meter.GetCurve()->Configure(channels, sampleRate);
        meter.GetCurve()->ResizeHistory(kPoints);
    }
    void Reset() override
    {
        meter.GetCurve()->Reset();
        meter.GetCurve()->ClearHistory();
    }
    void RefreshView() override {}
    void UpdateActivity() override {}
    bool IsFeedActive() const override { return true; }
    int32_t GetChannelCount() const override { return 2; }
    void AppendHistory(const float* const* gains, int32_t samples, int32_t channels) override
    {
        meter.Feed(gains, samples, channels);
        lastGain = *std::min_element(gains[0], gains[0] + samples);
    }
    void Store(const RStorer&) override {}

    RGainReductionMeter meter;
    float lastGain = 1.0f;
};

// Rows from the top that a graph value (1 at no reduction, 2 at the full range) fills.
int32_t Depth(double onGraph)
{
    return static_cast<int32_t>(std::lround(std::clamp(onGraph - 1.0, 0.0, 1.0) * kHeight));
}

TEST(RLimiterGainReductionScreenshotTest, TheLimitersReductionShowsInItsMeter)
{
    R_REQUIRE_XVFB();
    R_REQUIRE_TOOL("xwd");
    RMeterGraphOnBundle graph;
    RLimiterPlugin limiter;
    limiter.basicModule = true;
    limiter.HostExtras = true;
    limiter.MeterGraph = &graph;
    limiter.InitializePlugin();
    limiter.hostSampleRate = kRate;
    limiter.channelCount = 2;
    limiter.maxBlockSize = kBlock;
    limiter.Setup();
    ApplyReset(limiter);
    Edit(limiter, limiter.Threshold, 0.1);
    ASSERT_TRUE(limiter.MetersEnabled);

    std::vector<float> signal(96000, 0.0f);
    for (size_t i = 48000; i < signal.size(); ++i)
        signal[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(i) / kRate));
    RunBlocks(limiter, signal);
    ASSERT_LT(graph.lastGain, 0.1f);  // a sine of 0.5 against a threshold of 0.01

    RGainReductionCurve& curve = *graph.meter.GetCurve();
    RGainReductionCurveView& view = *graph.meter.GetView();
    std::vector<float> history;
    const int32_t position = curve.CopyHistory(history);
    ASSERT_EQ(static_cast<int32_t>(history.size()), kPoints);
    std::vector<float> ordered(history.begin() + position, history.end());
    ordered.insert(ordered.end(), history.begin(), history.begin() + position);
    view.shownChannels = 2;
    view.UpdateBars();

    RTest::RPaintedWindow window;
    const int32_t width = kPoints + 2 * kBarWidth;
    ASSERT_TRUE(window.Show("LimiterGainReduction", {width, kHeight}, [&](RDrawer& drawer, RPoint) {
        RRect all{0, 0, width - 1, kHeight - 1};
        drawer.FillRectangle(all, kGround, DrawingMode::Copy);
        for (int32_t x = 0; x < kPoints; ++x) {
            RRect column{x, 0, x, Depth(ordered[size_t(x)]) - 1};
            if (column.bottom >= 0)
                drawer.FillRectangle(column, kCurve, DrawingMode::Copy);
        }
        // Each channel's current bar runs from its gain up to the empty end (1.01) at the top.
        for (int32_t c = 0; c < 2; ++c) {
            const RCurveBar& bar = view.bars[0][size_t(c)].current;
            RRect rect{kPoints + c * kBarWidth + 4, 0, kPoints + (c + 1) * kBarWidth - 5,
                       Depth(curve.LevelToGraph(std::min(bar.start, 1.0))) - 1};
            if (rect.bottom >= 0)
                drawer.FillRectangle(rect, kBar, DrawingMode::Copy);
        }
    }));
    RTest::RWindowImage shot;
    std::string error;
    ASSERT_TRUE(window.Capture(shot, error)) << error;
    RTest::KeepWindowImage(shot, "modules/dynamics", "LimiterGainReduction");
    ASSERT_GE(shot.width, width);

    // Silence: the first second's columns stay empty.
    for (int32_t x = 0; x < kPoints / 2 - 2; x += 7)
        EXPECT_EQ(shot.At(x, 0), RTest::ToRgb(kGround)) << x;
    // The loud second: as deep as the limiter's last gain says, within a row.
    const double reductionDb = -20.0 * std::log10(graph.lastGain);
    const int32_t expected = static_cast<int32_t>(std::lround(reductionDb / kRange * kHeight));
    EXPECT_GT(expected, kHeight / 3);
    for (int32_t x = kPoints - 40; x < kPoints; x += 5) {
        SCOPED_TRACE(x);
        int32_t depth = 0;
        while (depth < kHeight && shot.At(x, depth) == RTest::ToRgb(kCurve))
            ++depth;
        EXPECT_NEAR(depth, expected, 2);
        EXPECT_EQ(shot.At(x, std::min(depth + 2, kHeight - 1)), RTest::ToRgb(kGround));
    }
    // The bars show the reduction of the current block from the top.
    int32_t barDepth = 0;
    while (barDepth < kHeight && shot.At(kPoints + kBarWidth / 2, barDepth) == RTest::ToRgb(kBar))
        ++barDepth;
    EXPECT_NEAR(barDepth, expected, 3);
}

}  // namespace
