#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <utility>
#include <vector>

#include "RTestPlugin.h"
#include "plugin/parameters/RPathParameter.h"
#include "support/RAllocationCounter.h"

using namespace RPluginTest;

namespace {

// Records each sub-block's length with the applied normalized value of Gain1 and Mode.
class RRecordingPlugin : public RTestPlugin
{
public:
    RRecordingPlugin() { seen.reserve(256); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        if (seen.size() < seen.capacity())
            seen.push_back({samples, gain1.GetAppliedNormalizedValue()});
        RTestPlugin::ProcessBasicPlugin(inputs, outputs, samples);
    }
    std::vector<std::pair<int32_t, double>> seen;
};

struct RAutomatedPlugin : RHostedPlugin<RRecordingPlugin>
{
    RAutomatedPlugin() : RHostedPlugin(true)
    {
        gain = plugin->FindHostParameterIndex(&plugin->gain1);
        mode = plugin->FindHostParameterIndex(&plugin->mode);
        Run(64);  // wakes the plug-in and ends the direct-apply period of set-up
        plugin->seen.clear();
    }
    void Run(int32_t samples)
    {
        left.assign(samples, 0.5f);
        right.assign(samples, 0.5f);
        float* buffers[2] = {left.data(), right.data()};
        plugin->ProcessBlock(buffers, buffers, samples, nullptr);
    }
    double Applied() const { return plugin->gain1.GetAppliedNormalizedValue(); }

    int32_t gain = -1;
    int32_t mode = -1;
    std::vector<float> left, right;
};

// Sub-block lengths exactly, values within the round trip through the parameter's plain value.
void ExpectSeen(const std::vector<std::pair<int32_t, double>>& seen,
                const std::vector<std::pair<int32_t, double>>& expected)
{
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].first, expected[i].first) << i;
        if (expected[i].second >= 0.0) {
            EXPECT_NEAR(seen[i].second, expected[i].second, 1e-12) << i;
        }
    }
}

}  // namespace

TEST(RAudioPluginAutomationTest, HostWritesRampToTheirOffsets)
{
    RAutomatedPlugin a;
    ASSERT_GE(a.gain, 0);
    const double start = a.Applied();

    // Offsets inside the block end sub-blocks there. The first point of a resting parameter
    // holds its value up to the point and steps there, in a sub-block of the modulation step;
    // the next point is reached by a ramp from it.
    a.plugin->SetParameterFromHost(100, a.gain, 0.8);
    a.plugin->SetParameterFromHost(300, a.gain, 0.6);
    EXPECT_DOUBLE_EQ(a.Applied(), start);  // nothing moves before the block
    a.Run(512);
    const int32_t step = a.plugin->smoothingStepLimit;
    ASSERT_LT(step, 200);
    ExpectSeen(a.plugin->seen,
               {{100, start}, {step, 0.8 - 0.2 * step / 200}, {200 - step, 0.6}, {212, 0.6}});
    EXPECT_TRUE(a.plugin->GetAutomationSchedule().IsEmpty());

    // A point in the block right after one of the host's goes on from there: a ramp drawn point
    // by point, one per block, ramps across each block.
    a.plugin->seen.clear();
    a.plugin->SetParameterFromHost(512, a.gain, 0.4);
    a.Run(512);
    ExpectSeen(a.plugin->seen, {{512, 0.4}});
    a.plugin->seen.clear();
    a.Run(512);
    a.plugin->SetParameterFromHost(256, a.gain, 0.2);
    a.Run(512);
    ExpectSeen(a.plugin->seen, {{512, 0.4}, {256, 0.4}, {step, 0.2}, {256 - step, 0.2}});

    // Without an offset (INT_MAX) the value is reached at the end of the next block.
    a.plugin->seen.clear();
    a.plugin->SetParameterFromHost(INT_MAX, a.gain, 0.3);
    a.Run(512);
    ExpectSeen(a.plugin->seen, {{512, 0.3}});

    // Offset 0 applies at once; a discrete parameter applies at once at any offset.
    a.plugin->SetParameterFromHost(0, a.gain, 0.1);
    EXPECT_NEAR(a.Applied(), 0.1, 1e-12);
    a.plugin->SetParameterFromHost(200, a.mode, 1.0);
    EXPECT_DOUBLE_EQ(a.plugin->mode.GetAppliedNormalizedValue(), 1.0);
    EXPECT_TRUE(a.plugin->GetAutomationSchedule().IsEmpty());

    // With sample-accurate events off, or while asleep, every write applies at once.
    a.plugin->settings.sampleAccurateEvents = false;
    a.plugin->SetParameterFromHost(200, a.gain, 0.7);
    EXPECT_NEAR(a.Applied(), 0.7, 1e-12);
    a.plugin->settings.sampleAccurateEvents = true;
    a.plugin->asleep = 1;
    a.plugin->SetParameterFromHost(200, a.gain, 0.2);
    EXPECT_NEAR(a.Applied(), 0.2, 1e-12);
}

TEST(RAudioPluginAutomationTest, ImmediateParametersFollowTheHostAtOnce)
{
    RAutomatedPlugin a;
    RTestPlugin& p = *a.plugin;
    // Every set-up but the real ones makes its parameter immediate.
    RPathParameter text;
    text.Setup(nullptr, RString("Name"), RString("Name"), RString(), RString(), RPathParameter::kFreeText, nullptr);
    const std::pair<const RParameter*, bool> kinds[] = {
        {&p.gain1, false}, {&p.gain2, false}, {&p.attack, false}, {&p.solo1, true}, {&p.band2, true},
        {&p.count, true},  {&p.mode, true},   {&p.panel, true},   {&text, true}};
    for (const auto& [parameter, immediate] : kinds)
        EXPECT_EQ(parameter->IsImmediate(), immediate) << parameter->GetName().ToUTF8String();

    // A real parameter made immediate takes a host write at once, whatever its offset.
    p.gain1.SetImmediate(true);
    a.plugin->SetParameterFromHost(200, a.gain, 0.8);
    EXPECT_NEAR(a.Applied(), 0.8, 1e-12);
    EXPECT_TRUE(p.GetAutomationSchedule().IsEmpty());

    p.gain1.SetImmediate(false);
    a.plugin->SetParameterFromHost(200, a.gain, 0.4);
    EXPECT_NEAR(a.Applied(), 0.8, 1e-12);
    EXPECT_NE(p.GetAutomationSchedule().Find(a.gain), nullptr);
}

TEST(RAudioPluginAutomationTest, HostWriteMeetingABusyLockIsAppliedByTheNextBlock)
{
    RAutomatedPlugin a;
    std::thread holder;
    {
        RLockGuard busy(a.plugin->GetProcessingLock());
        holder = std::thread([&] { a.plugin->SetParameterFromHost(INT_MAX, a.gain, 0.9); });
        holder.join();
    }
    EXPECT_NE(a.Applied(), 0.9);
    a.Run(256);
    ExpectSeen(a.plugin->seen, {{256, 0.9}});
    EXPECT_DOUBLE_EQ(a.plugin->gain1.GetNormalizedValue(), 0.9);
}

TEST(RAudioPluginAutomationTest, EditorWritesAreScheduledWhileAudioRuns)
{
    RFakeClock clock;
    clock.Set(10000);
    RAutomatedPlugin a;
    ASSERT_EQ(a.plugin->GetEditorDelay(), 960);  // 20 ms at 48 kHz

    clock.Set(10000 + 1024);  // audio ran 1024 ms ago: 20 ms ahead
    a.plugin->SetParameterFromGUI(a.gain, 0.75);
    ASSERT_NE(a.plugin->GetAutomationSchedule().Find(a.gain), nullptr);
    EXPECT_EQ(a.plugin->GetAutomationSchedule().Find(a.gain)->breakpoints[1].offset, 960);

    clock.Set(10000 + 1025);  // no audio for 1025 ms: at once, and the pending ramp is cancelled
    a.plugin->SetParameterFromGUI(a.gain, 0.25);
    EXPECT_TRUE(a.plugin->GetAutomationSchedule().IsEmpty());
    EXPECT_NEAR(a.Applied(), 0.25, 1e-12);

    clock.Set(20000);
    a.Run(512);
    a.plugin->seen.clear();
    a.plugin->SetParameterFromGUI(a.gain, 0.5);
    a.Run(512);
    a.Run(512);
    // The ramp ends 960 samples on: 0.25 + 512 x 0.25 / 960 after the first block.
    ExpectSeen(a.plugin->seen, {{512, 0.25 + 512 * 0.25 / 960}, {448, 0.5}, {64, 0.5}});
}

TEST(RAudioPluginAutomationTest, ScheduledBlocksAllocateNothing)
{
    RAutomatedPlugin a;
    a.Run(512);
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 4; ++block)
    {
        a.plugin->SetParameterFromHost(100 + block, a.gain, 0.1 * block);
        a.plugin->SetParameterFromHost(INT_MAX, a.gain, 0.9);
        a.Run(512);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}
