#include "modules/reverb/RReverbMeterGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/RExceptionGuard.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "support/RAllocationCounter.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SetReal;

namespace {

// Counts the blocks and samples it is handed.
struct RCountingFeed : RReverbMeterFeed
{
    void SetChannels(int32_t c, double) override { channels = c; }
    void Reset() override { ++resets; }
    void Feed(const float* const* buffers, int32_t count, int32_t c) override
    {
        ++blocks;
        samples += count;
        fedChannels = c;
        first = buffers[0] ? buffers[0][0] : -1.0f;
    }
    int32_t channels = 0, resets = 0, blocks = 0, samples = 0, fedChannels = 0;
    float first = 0.0f;
};

// Records what reaches the plug-in's two meter slots.
class RMeteredReverb : public RBriskReverbPlugin
{
public:
    void FeedLevelDetector(RAudioPlugin*, float** levels, int32_t, int32_t) override
    {
        ++levelFeeds;
        levelsGiven = levels != nullptr;
    }
    void FeedMeters(RAudioPlugin*, float* const* curves, int32_t, int32_t) override
    {
        ++meterFeeds;
        curvesGiven = curves != nullptr;
    }
    void ForwardToEditor(int64_t, int64_t, int64_t) override
    {
        if (throwOnUpdate)
            throw std::runtime_error("editor");
    }
    int32_t levelFeeds = 0, meterFeeds = 0;
    bool levelsGiven = false, curvesGiven = false, throwOnUpdate = false;
};

std::string Attribute(const RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetString().ToUTF8String() : "absent";
}

// One 256-sample block of a steady 0.5 with a silent side chain; the buffers are made once.
struct RBlock
{
    void Run(RBriskReverbPlugin& module)
    {
        float* in[4] = {left.data(), right.data(), silence.data(), silence.data()};
        float* out[2] = {o0.data(), o1.data()};
        module.ProcessBasicPlugin(in, out, 256);
    }
    std::vector<float> left = std::vector<float>(256, 0.5f), right = left, silence = std::vector<float>(256, 0.0f);
    std::vector<float> o0 = silence, o1 = silence;
};

TEST(RReverbMeterGraphTest, ChannelsAndPixelsFollowTheRate)
{
    RReverbMeterGraph graph;
    graph.FirstChannel = 6;
    graph.SetChannels(12, 48000.0);
    EXPECT_EQ(graph.ChannelCount, 8);
    EXPECT_EQ(graph.FirstChannel, 4);
    graph.SetChannels(1, 44100.0);
    EXPECT_EQ(graph.ChannelCount, 1);
    EXPECT_EQ(graph.FirstChannel, 0);
    EXPECT_EQ(graph.SamplesPerPixel, 221);
    graph.SetChannels(1, 100.0);
    EXPECT_EQ(graph.SamplesPerPixel, 1);
}

TEST(RReverbMeterGraphTest, TheSettingsAreKeptWithoutAViewAndStoredByTheirRulesWithOne)
{
    // Not set up (no editor): a loaded element comes back on save exactly as it was.
    RXmlElement loaded("DynamicMeters2");
    RVariant v;
    v.SetDouble(0.02);
    loaded.SetAttribute(RAttributeKey("SecondsPerPixel"), v);
    v.SetInt8(0);
    loaded.SetAttribute(RAttributeKey("Enabled"), v);
    new RXmlElement(RTextRef("LevelMinT"), &loaded);
    RReverbMeterGraph graph;
    graph.Store(RStorer{0, &loaded});
    EXPECT_TRUE(graph.HasPendingSettings());
    EXPECT_DOUBLE_EQ(graph.SecondsPerPixel, 0.005);  // only kept, not interpreted
    RXmlElement saved("DynamicMeters2");
    graph.Store(RStorer{1, &saved});
    EXPECT_EQ(saved.Compare(loaded), 0);

    // Set up: a save writes what differs from the defaults, a load gives absent keys their
    // defaults; a guide may come as a sub-element's "value".
    RReverbMeterGraph shown;
    shown.SetUp = true;
    shown.SecondsPerPixel = 0.01;
    shown.TempoSyncValue = 3;  // not stored without its option bit
    RXmlElement element("DynamicMeters2");
    shown.Store(RStorer{1, &element});
    EXPECT_EQ(Attribute(element, "SecondsPerPixel"), "0.01");
    for (const char* key : {"Enabled", "TimeGraphStatic", "ProcessHiddenGraphs", "TempoSyncValue", "Guide0"})
        EXPECT_EQ(Attribute(element, key), "absent") << key;
    shown.Enabled = false;
    shown.StoreOptions = 0x02;
    shown.Store(RStorer{1, &element});
    EXPECT_EQ(Attribute(element, "Enabled"), "0");
    EXPECT_EQ(Attribute(element, "TempoSyncValue"), "3");

    RXmlElement older("DynamicMeters2");
    RXmlElement* guide = new RXmlElement(RTextRef("Guide2"), &older);
    v.SetDouble(0.5);
    guide->SetAttribute(RAttributeKey("value"), v);
    shown.Store(RStorer{0, &older});
    EXPECT_DOUBLE_EQ(shown.SecondsPerPixel, 0.005);
    EXPECT_TRUE(shown.Enabled);
    EXPECT_EQ(shown.TempoSyncValue, 0);
    EXPECT_DOUBLE_EQ(shown.Guides[2], 0.5);
}

TEST(RReverbMeterGraphTest, TheModuleStoresTheGraphAndKeepsItWithoutAnEditor)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    // The module's nine children follow the core's, in this order.
    std::vector<std::string> names;
    for (const RXmlElement* child = root.GetFirstChild(); child; child = child->GetNextSibling())
        names.push_back(child->GetName().ToUTF8String());
    const std::vector<std::string> own = {"ERTaps0", "ERTaps1", "ERTaps2",    "ERTaps3",       "Eq",
                                          "Analyzer", "EqMS",   "AnalyzerMS", "DynamicMeters2"};
    ASSERT_GE(names.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(own.size()), names.end()), own);
    RXmlElement* meters = root.FindSubItem(RTextRef("DynamicMeters2"));
    ASSERT_NE(meters, nullptr);
    RVariant v;
    v.SetDouble(0.03);
    meters->SetAttribute(RAttributeKey("SecondsPerPixel"), v);
    auto other = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    other->StoreLock(RStorer{0, &root});
    RXmlElement again("State");
    other->StoreLock(RStorer{1, &again});
    const RXmlElement* kept = again.FindSubItem(RTextRef("DynamicMeters2"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Attribute(*kept, "SecondsPerPixel"), "0.03");
}

TEST(RReverbMeterGraphTest, TheDynamicsStageFeedsActiveCurvesAndTheMeterSlots)
{
    auto module = MakeBasicModule<RMeteredReverb>(2, 48000.0);
    RReverbDynamicsStage& d = module->DynamicsStage;
    RBlock block;
    EXPECT_TRUE(module->FeedParentMeters && module->FeedOwnMeters);
    EXPECT_EQ(d.TimeGraph.ChannelCount, 2);

    // Stage off: both slots hear of no gain reduction.
    block.Run(*module);
    EXPECT_EQ(module->levelFeeds, 1);
    EXPECT_EQ(module->meterFeeds, 1);
    EXPECT_FALSE(module->levelsGiven || module->curvesGiven);

    // Stage on, graph not set up (no editor): the slots get the detector's buffers, no curve
    // is fed.
    RCountingFeed feeds[RReverbMeterGraph::kCurveCount];
    for (int32_t c = 0; c < RReverbMeterGraph::kCurveCount; ++c)
        d.TimeGraph.Feeds[c] = &feeds[c];
    d.Dynamics.SetState(true);
    module->ProcessReset();
    module->ProcessUpdate();
    block.Run(*module);
    EXPECT_EQ(module->levelFeeds, 2);
    EXPECT_TRUE(module->levelsGiven && module->curvesGiven);
    EXPECT_EQ(feeds[RReverbMeterGraph::kInput].blocks, 0);

    // Set up and shown: every curve is fed once per block, with the graph's channels.
    d.TimeGraph.SetUp = true;
    module->ProcessUpdate();
    block.Run(*module);
    for (int32_t c = 0; c < RReverbMeterGraph::kCurveCount; ++c)
    {
        EXPECT_EQ(feeds[c].blocks, 1) << c;
        EXPECT_EQ(feeds[c].fedChannels, 2) << c;
    }
    EXPECT_FLOAT_EQ(feeds[RReverbMeterGraph::kSideChain].first, 0.0f);
    EXPECT_FLOAT_EQ(feeds[RReverbMeterGraph::kInput].first, 0.5f);
    EXPECT_NE(feeds[RReverbMeterGraph::kGain].first, -1.0f);  // the detector kept its gains

    // A hidden curve is skipped, unless hidden graphs are processed.
    d.TimeGraph.CurveShown[RReverbMeterGraph::kOutput] = false;
    block.Run(*module);
    EXPECT_EQ(feeds[RReverbMeterGraph::kOutput].blocks, 1);
    d.TimeGraph.ProcessHiddenGraphs = true;
    block.Run(*module);
    EXPECT_EQ(feeds[RReverbMeterGraph::kOutput].blocks, 2);

    // The processing lock held elsewhere: the block runs and skips the feed, waiting for nothing.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        module->GetProcessingLock().Lock(true);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        module->GetProcessingLock().Unlock();
    });
    while (stage != 1)
        std::this_thread::yield();
    {
        RTest::RAllocationCounter counter;
        block.Run(*module);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    stage = 2;
    holder.join();
    EXPECT_EQ(feeds[RReverbMeterGraph::kInput].blocks, 3);
    EXPECT_EQ(feeds[RReverbMeterGraph::kDetector].blocks, 3);

    // A set-up resets the attached feeds and hands them the channels.
    const int32_t resets = feeds[RReverbMeterGraph::kGain].resets;
    module->Setup();
    EXPECT_EQ(feeds[RReverbMeterGraph::kGain].resets, resets + 1);
    EXPECT_EQ(feeds[RReverbMeterGraph::kGain].channels, 2);
    for (auto*& feed : d.TimeGraph.Feeds)
        feed = nullptr;
}

std::string reported;
void CaptureReport(const char* text)
{
    reported = text;
}

TEST(RReverbMeterGraphTest, TheEditorUpdateClearsItsFlagsAndLetsNothingOut)
{
    auto module = MakeBasicModule<RMeteredReverb>(2, 48000.0);
    EXPECT_TRUE(module->EqualizerStages[0].GraphChanged);  // set by the set-up
    module->StatusChanged = true;
    module->EqualizerStages[1].BandDisplayChanged[1] = true;
    module->ProcessUpdate();
    EXPECT_FALSE(module->EqualizerStages[0].GraphChanged);
    EXPECT_FALSE(module->EqualizerStages[1].BandDisplayChanged[1]);
    // No status line shows the designer's report yet: it waits for one.
    EXPECT_TRUE(module->StatusChanged);

    // A foreign exception inside the update is reported under the module's name and swallowed.
    const RDiagnosticReport previous = SetDiagnosticReport(&CaptureReport);
    module->throwOnUpdate = true;
    module->RequestEditorUpdate();
    EXPECT_NO_THROW(module->ProcessUpdate());
    SetDiagnosticReport(previous);
    EXPECT_EQ(reported, "SYSTEM EXCEPTION! RBriskReverbPlugin::ProcessUpdate");

    // A Length edit fits the tap graph's time axis to it in the next update.
    module->throwOnUpdate = false;
    SetReal(module->EarlyGenerators[2].LengthE, 0.5);
    EXPECT_TRUE(module->TapViewPending.load());
    module->ProcessUpdate();
    EXPECT_FALSE(module->TapViewPending.load());
    EXPECT_DOUBLE_EQ(module->EarlyGenerators[2].TapViewLength, 0.5);
}

// The graph's own curves as feeds: the audio side hands blocks over without allocating while the
// editor side resets and reads the histories (ThreadSanitizer checks the hand-off).
TEST(RReverbMeterGraphTest, ItsOwnCurvesTakeTheFeedsWhileTheEditorReadsThem)
{
    RReverbMeterGraph graph;
    RCriticalSection lock;
    graph.Lock = &lock;
    graph.SetChannels(2, 48000.0);
    graph.AttachCurveFeeds();
    graph.AttachCurveFeeds();
    ASSERT_EQ(graph.GetFeedCount(), RReverbMeterGraph::kCurveCount);
    for (int32_t c = 0; c < RReverbMeterGraph::kCurveCount; ++c)
        ASSERT_NE(graph.Feeds[c], nullptr);
    EXPECT_NE(dynamic_cast<RGainReductionCurve*>(graph.GetFeed(RReverbMeterGraph::kGain)), nullptr);
    graph.SetHistoryLength(64);

    std::vector<float> left(256, 0.5f), right(256, -0.25f);
    const float* block[2] = {left.data(), right.data()};
    RReverbMeterFeed& input = *graph.Feeds[RReverbMeterGraph::kInput];
    input.Feed(block, 256, 2);
    {
        RTest::RAllocationCounter counter;
        input.Feed(block, 256, 2);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_NEAR(graph.GetFeed(RReverbMeterGraph::kInput)->GetChannelLevel(1), 0.25, 0.05);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            for (int32_t c = 0; c < RReverbMeterGraph::kCurveCount; ++c)
                graph.Feeds[c]->Feed(block, 256, 2);
    });
    std::vector<float> history;
    for (int32_t i = 0; i < 200; ++i) {
        graph.Reset();
        graph.GetFeed(RReverbMeterGraph::kOutput)->CopyHistory(history);
        graph.SetHistoryLength(32 + i % 8);
    }
    stop.store(true);
    audio.join();
    EXPECT_FALSE(history.empty());
}

}  // namespace
