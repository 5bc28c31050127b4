#include <gtest/gtest.h>

#include <cmath>

#include "RTestPlugin.h"
#include "dsp/filters/ROversampler.h"
#include "plugin/RAudioPlugin.h"

using namespace RPluginTest;

namespace {

class RSetupPlugin : public RAudioPlugin
{
public:
    // Its own, plus the child's when it follows one (as a host of modules does).
    int32_t GetLatency() override { return latency + (childLatency ? childLatency->GetLatencyAtHostRate() : 0); }
    int32_t GetTailSize() override { return tail; }
    int32_t latency = 0;
    int32_t tail = -1;
    RAudioPlugin* childLatency = nullptr;
};

void SetUpAt(RAudioPlugin& plugin, double rate, int32_t channels)
{
    plugin.hostSampleRate = rate;
    plugin.channelCount = channels;
    plugin.Setup();
}

}  // namespace

TEST(RAudioPluginSetupTest, OversamplingChoicesAndFactors)
{
    RSetupPlugin plugin;
    // SetOversamplingFactor stores the choice of the smallest listed factor at or above it.
    const std::pair<int32_t, int32_t> stored[] = {{0, 0},  {1, 0},   {2, 1},   {8, 7},    {9, 8},     {12, 8},
                                                  {16, 8}, {17, 9},  {64, 10}, {513, 14}, {1024, 14}, {2000, 0}};
    for (auto [factor, index] : stored)
    {
        plugin.SetOversamplingFactor(factor);
        EXPECT_EQ(plugin.oversamplingChoice, index) << "factor " << factor;
    }
    // The internal rate and the default smoothing length follow the factor.
    plugin.oversamplingChoice = 3;
    SetUpAt(plugin, 44100.0, 2);
    EXPECT_EQ(plugin.oversamplingFactor, 4);
    EXPECT_DOUBLE_EQ(plugin.internalSampleRate, 176400.0);
    EXPECT_EQ(plugin.defaultSmoothingLength, 3528);
    EXPECT_EQ(plugin.eventPositionScale, 4);
    EXPECT_EQ(plugin.oversamplingStages.size(), 2u);

    // Without a host rate set-up does nothing.
    RSetupPlugin idle;
    idle.oversamplingChoice = 3;
    idle.Setup();
    EXPECT_FALSE(idle.setupDone);
    EXPECT_EQ(idle.oversamplingFactor, 1);
}

TEST(RAudioPluginSetupTest, LatencyAndTailAtTheHostRate)
{
    RSetupPlugin plugin;
    plugin.latency = 100;
    plugin.oversamplingChoice = 3;  // 4x
    SetUpAt(plugin, 48000.0, 2);
    ROversampler reference;
    reference.Setup(48000.0, 4, true);
    EXPECT_EQ(plugin.GetLatencyAtHostRate(), 25 + reference.GetLatency());
    EXPECT_EQ(plugin.GetReportedLatency(), 25 + reference.GetLatency());
    EXPECT_EQ(plugin.eventPositionOffset, reference.GetLatency() * 4 / 2);
    // The switch, like the latency, takes effect with the next set-up, which publishes both.
    plugin.settings.enableLatencyReporting = false;
    plugin.Setup();
    EXPECT_EQ(plugin.GetReportedLatency(), 0);
    EXPECT_EQ(plugin.reportedLatency, 25 + reference.GetLatency());

    struct TailCase
    {
        int32_t tail, choice, expected;  // expected -2: the oversampler's tail is added
    };
    ROversampler standard;
    standard.Setup(48000.0, 2, false);
    plugin.hqOversamplingOn = false;
    for (const TailCase& c : {TailCase{-1, 1, -1}, {-1, 0, -1}, {0, 0, 0}, {480, 0, 480}})
    {
        plugin.tail = c.tail;
        plugin.oversamplingChoice = c.choice;
        plugin.Setup();
        EXPECT_EQ(plugin.GetTailSizeAtHostRate(), c.expected) << c.tail << " at choice " << c.choice;
    }
    plugin.oversamplingChoice = 1;
    plugin.Setup();
    for (auto [tail, own] : {std::pair{0, 0}, {480, 240}})
    {
        plugin.tail = tail;
        EXPECT_EQ(plugin.GetTailSizeAtHostRate(), own + standard.GetTailLength());
    }
}

TEST(RAudioPluginSetupTest, ChannelLayoutOfEachMode)
{
    struct LayoutCase
    {
        const char* what;
        int32_t mode, host, capacity;
        bool hosted;
        int32_t order, custom;
        int32_t modeInEffect, processed, effective, stride;
    };
    const LayoutCase cases[] = {
        {"stereo", 0, 2, 64, false, 0, 0, 0, 2, 2, 2},
        {"Left on a 6-channel host", 1, 6, 64, false, 0, 0, 1, 2, 1, 6},
        {"Mono + Stereo", 5, 2, 64, false, 0, 0, 5, 2, 2, 2},
        {"Surround on a stereo class", 11, 2, 2, false, 0, 0, 0, 2, 2, 2},
        {"Surround on 12 channels", 11, 12, 64, false, 0, 0, 11, 8, 8, 12},
        {"first-order Ambisonics", 12, 6, 64, false, 0, 0, 12, 4, 4, 6},
        {"custom Ambisonics", 12, 32, 64, false, 7, 20, 12, 20, 20, 32},
        {"hosted custom Ambisonics", 12, 32, 64, true, 7, 20, 12, 32, 32, 32},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        RSetupPlugin plugin;
        plugin.channelMode = c.mode;
        plugin.channelCapacity = c.capacity;
        plugin.ambisonicOrderIndex = c.order;
        plugin.customAmbisonicCount = c.custom;
        plugin.hosted = c.hosted;
        if (c.hosted)
            plugin.channelStride = c.host;
        SetUpAt(plugin, 48000.0, c.host);
        EXPECT_EQ(plugin.channelModeInEffect, c.modeInEffect);
        EXPECT_EQ(plugin.processedChannelCount, c.processed);
        EXPECT_EQ(plugin.effectiveChannelCount, c.effective);
        EXPECT_EQ(plugin.channelStride, c.stride);
    }

    // Disabled surround channels limit what the DSP sees; none enabled leaves the first.
    RSetupPlugin surround;
    surround.channelMode = 11;
    surround.surroundEnabled[2] = surround.surroundEnabled[3] = 0;
    SetUpAt(surround, 48000.0, 6);
    EXPECT_EQ(surround.enabledChannelCount, 4);
    EXPECT_EQ(surround.effectiveChannelCount, 4);
    surround.surroundEnabled.fill(0);
    surround.Setup();
    EXPECT_EQ(surround.enabledChannelCount, 1);
    EXPECT_EQ(surround.surroundMask[0], 1);
    // Mid/side modes mark the shared state.
    surround.channelMode = 3;
    surround.Setup();
    EXPECT_TRUE(surround.sharedState->midSide);
}

TEST(RAudioPluginSetupTest, LatencyCompensationLinesAndLimiter)
{
    RSetupPlugin plugin;
    plugin.latency = 64;
    plugin.channelMode = 1;  // "Left"
    plugin.settings.auditionDifference = true;
    plugin.settings.limiter = true;
    SetUpAt(plugin, 48000.0, 6);
    // Four unprocessed channels, one channel-mode line, two audition and two dry lines.
    ASSERT_EQ(plugin.unprocessedLines.size(), 4u);
    EXPECT_EQ(plugin.unprocessedLines[0]->GetLength(), 64);
    EXPECT_EQ(plugin.channelModeLines.size(), 1u);
    EXPECT_EQ(plugin.auditionLines.size(), 2u);
    EXPECT_EQ(plugin.dryLines.size(), 2u);
    EXPECT_DOUBLE_EQ(plugin.limiterRelease, std::exp(-100.0 / 48000.0));
    EXPECT_EQ(plugin.limiterState.size(), 4u);
    // A set-up plug-in with a silent state may sleep at once.
    EXPECT_EQ(plugin.silenceCountdown, -100000000);
    EXPECT_TRUE(plugin.tailPhase);

    // Without latency every list is empty: copies replace delays.
    plugin.latency = 0;
    plugin.Setup();
    EXPECT_TRUE(plugin.unprocessedLines.empty());
    EXPECT_TRUE(plugin.channelModeLines.empty());
    EXPECT_TRUE(plugin.auditionLines.empty());
    EXPECT_TRUE(plugin.dryLines.empty());
}

TEST(RAudioPluginSetupTest, ChildrenTakeTheHostsRateAndForwardLatencyChanges)
{
    RRecordingInterface host;
    auto* parent = new RSetupPlugin();
    host.AttachPlugin(parent, "VST");
    parent->oversamplingChoice = 1;
    SetUpAt(*parent, 44100.0, 2);

    RSetupPlugin child;
    parent->AttachChild(&child, true);
    EXPECT_TRUE(child.hosted);
    EXPECT_EQ(child.GetHostingPlugin(), parent);
    EXPECT_EQ(child.sharedState, parent->sharedState);
    EXPECT_EQ(child.channelMode, 11);
    EXPECT_TRUE(child.initialized);
    parent->CopySetupToChild(&child, true);
    EXPECT_DOUBLE_EQ(child.hostSampleRate, 88200.0);
    EXPECT_DOUBLE_EQ(child.internalSampleRate, 88200.0);
    EXPECT_EQ(child.processedChannelCount, 2);
    EXPECT_EQ(child.channelStride, parent->channelStride);

    // The host's re-check, due at the next block, reads the child again and tells the host
    // interface of its own latency, which follows the child's.
    parent->latencyRecheck = -1;
    parent->childLatency = &child;
    TakeCalls(host);
    child.latency = 10;
    child.UpdateLatencyUnlocked();
    EXPECT_TRUE(parent->hostedLatencyChanged.load());
    EXPECT_EQ(parent->latencyRecheck, 0);
    host.latencyCheckRequest = 0;
    parent->RunLatencyRecheck();
    EXPECT_FALSE(parent->hostedLatencyChanged.load());
    EXPECT_EQ(parent->compensatedLatency, parent->GetLatencyAtHostRate());
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency " + std::to_string(parent->GetLatencyAtHostRate())}));
    EXPECT_EQ(host.latencyCheckRequest, 1);
    // Checked again with nothing changed: no report.
    parent->RunLatencyRecheck();
    EXPECT_TRUE(TakeCalls(host).empty());

    // Without forwarding the host hears nothing.
    RSetupPlugin quiet;
    parent->AttachChild(&quiet, false);
    parent->CopySetupToChild(&quiet, true);
    parent->hostedLatencyChanged = false;
    parent->latencyRecheck = -1;
    host.latencyCheckRequest = 0;
    quiet.latency = 20;
    quiet.UpdateLatencyUnlocked();
    EXPECT_FALSE(parent->hostedLatencyChanged.load());
    EXPECT_EQ(parent->latencyRecheck, -1);
    EXPECT_EQ(host.latencyCheckRequest, 0);
}

TEST(RAudioPluginSetupTest, ChildrenInheritTheHostsProcessingOptions)
{
    using P = RAudioPlugin;
    const struct
    {
        uint8_t host, child, expected;
    } kCases[] = {
        // Phase option, bits 5 and 7 follow the host either way.
        {P::kPhaseOption | P::kProcessingOption5 | P::kProcessingOption7, 0,
         P::kPhaseOption | P::kProcessingOption5 | P::kProcessingOption7},
        {0, P::kPhaseOption | P::kProcessingOption5 | P::kProcessingOption7, 0},
        // Bit 4 stays only where both have it; other bits of the child are its own.
        {P::kProcessingOption4, 0, 0},
        {0, P::kProcessingOption4 | 0x01, 0x01},
        {P::kProcessingOption4, P::kProcessingOption4, P::kProcessingOption4},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "host " << int{c.host} << " child " << int{c.child});
        RTestPlugin host;
        host.processingOptions = c.host;
        host.settingsOptions |= P::kInheritedClassOption;
        RTestPlugin child;
        child.processingOptions = c.child;
        host.AttachChild(&child, false);
        EXPECT_EQ(child.processingOptions, c.expected);
        EXPECT_TRUE(child.settingsOptions & P::kInheritedClassOption);
    }
}
