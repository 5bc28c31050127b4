// The dynamics modules' real meter graph: a limiter in a module list with the graph attached
// hands its gain history to the time graph's gain-reduction bundle, whose history and bars show
// the reduction after a second of loud audio; the graph keeps its settings under the module's
// "RDynamicsMeters2" while no view has set it up.

#include "modules/dynamics/RDynamicsTimeGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RDynamicsModuleTestTools.h"
#include "io/RXmlElement.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "support/RAllocationCounter.h"

using namespace RDynamicsModuleTest;

namespace {

struct LimiterWithGraph {
    LimiterWithGraph()
    {
        limiter = dynamic_cast<RLimiterPlugin*>(chain.Module());
        if (!limiter)
            return;
        limiter->MetersEnabled = true;
        limiter->MeterGraph = &graph;
        chain.list.Setup();
        Edit(*limiter, limiter->Threshold, 0.1);
    }
    ~LimiterWithGraph()
    {
        if (limiter)
            limiter->MeterGraph = nullptr;
    }
    // Seconds of a 220 Hz sine of the amplitude through the list, in blocks; returns the heap
    // allocations of the processing.
    int64_t Run(double seconds, float amplitude)
    {
        const int32_t n = int32_t(seconds * kRate);
        const size_t length = static_cast<size_t>(n);
        std::vector<float> left(length), right(length), outLeft(length), outRight(length);
        for (int32_t i = 0; i < n; ++i)
            left[size_t(i)] = right[size_t(i)] =
                amplitude * float(std::sin(2.0 * M_PI * 220.0 * (phase + i) / kRate));
        phase += n;
        RTest::RAllocationCounter counter;
        for (int32_t start = 0; start + kBlock <= n; start += kBlock) {
            float* in[4] = {left.data() + start, right.data() + start, nullptr, nullptr};
            float* out[2] = {outLeft.data() + start, outRight.data() + start};
            chain.list.ProcessBasicPlugin(in, out, kBlock);
        }
        return counter.Allocations();
    }
    RDynamicsTimeGraph graph;
    RModuleInList chain{"Limiter"};
    RLimiterPlugin* limiter = nullptr;
    int64_t phase = 0;
};

TEST(RDynamicsTimeGraphTest, ALimiterInAChainShowsItsGainReductionHistoryAfterASecond)
{
    LimiterWithGraph t;
    ASSERT_NE(t.limiter, nullptr);
    RTimeGraph& graph = t.graph.Graph;
    EXPECT_EQ(graph.Lock, &t.limiter->GetHostListLock());
    EXPECT_EQ(graph.ChannelCount, 2);
    EXPECT_EQ(graph.SamplesPerPixel, 240);
    // Not set up (no view yet): nothing is fed.
    t.Run(0.2, 0.5f);
    EXPECT_FALSE(t.graph.IsFeedActive());
    EXPECT_EQ(t.graph.Meter.GetCurve()->GetHistoryLength(), 0);

    // A view sets the graph up and sizes the history; the editor's update makes it active.
    graph.SetUp = true;
    graph.SetHistoryLength(300);
    t.limiter->SetEditorShown(true);
    t.limiter->ProcessUpdate();
    ASSERT_TRUE(t.graph.IsFeedActive());
    t.Run(1.0, 0.5f);
    EXPECT_EQ(t.Run(0.1, 0.5f), 0);  // warmed up, the feed allocates nothing

    RGainReductionCurve& curve = *t.graph.Meter.GetCurve();
    std::vector<float> history;
    const int32_t position = curve.CopyHistory(history);
    ASSERT_EQ(history.size(), 300u);
    // 1.1 s are 220 points at 240 samples per point: the newest 210 all show a reduction of
    // more than 20 dB (a sine of 0.5 against a threshold of 0.01), the oldest 78 none.
    const double range = graph.GetDecibelRange();
    int32_t reduced = 0, clear = 0;
    for (int32_t i = 0; i < 300; ++i) {
        const double v = history[size_t((position + i) % 300)];
        if (v > (range + 20.0) / range)
            ++reduced;
        if (std::fabs(v - 1.0) < 1e-6)
            ++clear;
    }
    EXPECT_GE(reduced, 210);
    EXPECT_GE(clear, 78);
    // A new set-up (another rate) keeps the history's length for the display.
    t.chain.list.Setup();
    EXPECT_EQ(curve.GetHistoryLength(), 300);
    // The bar meter's bars follow at the editor's update.
    t.Run(0.1, 0.5f);
    t.limiter->ProcessUpdate();
    const RCurveBar& bar = t.graph.Meter.GetView()->bars[0].at(0).current;
    EXPECT_LT(bar.start, 0.1);
}

TEST(RDynamicsTimeGraphTest, TheModuleKeepsTheGraphSettingsWithoutAView)
{
    LimiterWithGraph t;
    ASSERT_NE(t.limiter, nullptr);
    RXmlElement state("State");
    RXmlElement* meters = state.GetOrAddSubItem(RTextRef("RDynamicsMeters2"));
    RVariant v;
    v.SetDouble(0.02);
    meters->SetAttribute("SecondsPerPixel", v);
    v.SetBool(false);
    meters->SetAttribute("Enabled", v);
    t.limiter->Store(RStorer{0, &state});
    EXPECT_TRUE(t.graph.Graph.HasPendingSettings());
    RXmlElement saved("State");
    t.limiter->Store(RStorer{1, &saved});
    const RXmlElement* back = saved.FindSubItem(RTextRef("RDynamicsMeters2"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Compare(*meters), 0);
}

}  // namespace
