// The plug-in core's side of the editor: the window's tear-down order around the meter lock, and
// the product displays' feed and refresh.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "plugin/RProductDisplays.h"

using namespace RPluginTest;

namespace {

// Whether another thread finds the lock taken.
bool HeldElsewhere(RCriticalSection& lock)
{
    bool taken = false;
    std::thread probe([&] {
        taken = lock.Lock(false);
        if (taken)
            lock.Unlock();
    });
    probe.join();
    return !taken;
}

class REditorPlugin : public RTestPlugin
{
public:
    void DestroyEditorContents() override
    {
        steps.push_back(std::string("contents") + (undoButton || redoButton ? " +buttons" : "") +
                        (HeldElsewhere(meterLock) ? " locked" : ""));
    }
    std::vector<std::string> steps;
};

// Records its deletion: whether the plug-in still pointed at it, held the meter lock, and still
// had the parameter lock that the destructor releases after the window.
class RRecordingWindow : public RPluginEditorWindow
{
public:
    RRecordingWindow(REditorPlugin& plugin, std::vector<std::string>& steps) : plugin(plugin), steps(steps) {}
    ~RRecordingWindow() override
    {
        steps.push_back(std::string("window") + (plugin.editorWindow ? " +pointer" : "") +
                        (HeldElsewhere(plugin.meterLock) ? " locked" : "") +
                        (plugin.paramLock ? " +paramlock" : ""));
    }
    RControl& GetWindowControl() override { return control; }
    REditorPlugin& plugin;
    std::vector<std::string>& steps;
    RControl control;
};

class RRecordingAnalyzer : public RProductAnalyzerDisplay
{
public:
    void FeedAudio(const float* const* input, const float* const* output, const float* const* sideChain,
                   int32_t samples, int32_t channels) override
    {
        EXPECT_EQ(input, output);
        EXPECT_EQ(input, sideChain);
        fed.push_back({samples, channels, input[0][0], channels > 1 ? input[1][0] : 0.0f});
    }
    void Refresh() override { ++refreshes; }
    struct Feed
    {
        int32_t samples, channels;
        float first0, first1;
    };
    std::vector<Feed> fed;
    int refreshes = 0;
};

class RRecordingTuner : public RProductTunerDisplay
{
public:
    void FeedAudio(const float* samples, int32_t count) override { fed.push_back({count, samples[0]}); }
    void Refresh() override { ++refreshes; }
    std::vector<std::pair<int32_t, float>> fed;
    int refreshes = 0;
};

}  // namespace

TEST(RAudioPluginEditorTest, TheWindowGoesUnderTheMeterLockAfterItsContents)
{
    RHostedPlugin<REditorPlugin> hosted;
    REditorPlugin& plugin = *hosted.plugin;
    RControl button;
    plugin.undoButton = &button;
    plugin.redoButton = &button;
    plugin.editorWindow = std::make_unique<RRecordingWindow>(plugin, plugin.steps);

    plugin.DestroyPluginWindow();
    // Buttons forgotten first, contents then window under the lock, the pointer cleared before
    // the window is deleted; the lock is free again afterwards.
    EXPECT_EQ(plugin.steps, (std::vector<std::string>{"contents locked", "window locked"}));
    EXPECT_EQ(plugin.undoButton, nullptr);
    EXPECT_EQ(plugin.redoButton, nullptr);
    EXPECT_EQ(plugin.editorWindow, nullptr);
    EXPECT_FALSE(HeldElsewhere(plugin.meterLock));

    // Uninitialising destroys a window opened again.
    plugin.steps.clear();
    plugin.editorWindow = std::make_unique<RRecordingWindow>(plugin, plugin.steps);
    plugin.UninitializePlugin();
    EXPECT_EQ(plugin.steps, (std::vector<std::string>{"contents locked", "window locked"}));
}

TEST(RAudioPluginEditorTest, TheDestructorDeletesAWindowBeforeTheLocksAndMappings)
{
    std::vector<std::string> steps;
    auto* plugin = new REditorPlugin();
    plugin->wantsParameterLock = true;
    plugin->InitializePlugin();
    ASSERT_NE(plugin->paramLock, nullptr);
    plugin->editorWindow = std::make_unique<RRecordingWindow>(*plugin, steps);
    delete plugin;
    EXPECT_EQ(steps, (std::vector<std::string>{"window +paramlock"}));
}

TEST(RAudioPluginEditorTest, DisplaysTakeEachTapOncePerSubBlock)
{
    RHostedPlugin<RTestPlugin> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    RProductDisplays displays;
    auto* ownedAnalyzer = new RRecordingAnalyzer;
    auto* ownedTuner = new RRecordingTuner;
    auto* emptyTuner = new RRecordingTuner;
    RRecordingAnalyzer& analyzer = *ownedAnalyzer;
    RRecordingTuner& tuner = *ownedTuner;
    displays.analyzers[2].reset(ownedAnalyzer);
    displays.tuners[2].reset(ownedTuner);
    displays.tuners[5].reset(emptyTuner);
    RDisplayTap taps[RPluginSharedState::kDisplayTapCount];
    for (RDisplayTap& tap : taps)
        tap.buffers.assign(2, std::vector<float>(64, 0.0f));
    taps[2].buffers[0][0] = 0.25f;
    taps[2].buffers[1][0] = -0.5f;
    auto fill = [&] {
        taps[2].sampleCount = 48;
        taps[2].channelCount = 2;
        taps[5].sampleCount = 0;
        taps[7].sampleCount = 32;  // no display registered: left alone
    };
    plugin.productDisplays = &displays;
    plugin.sharedState->displayTaps = taps;

    // Disabled displays are not fed.
    fill();
    plugin.FeedProductDisplays();
    EXPECT_TRUE(analyzer.fed.empty());

    displays.enabled = true;
    plugin.FeedProductDisplays();
    ASSERT_EQ(analyzer.fed.size(), 1u);
    EXPECT_EQ(analyzer.fed[0].samples, 48);
    EXPECT_EQ(analyzer.fed[0].channels, 2);
    EXPECT_EQ(analyzer.fed[0].first0, 0.25f);
    EXPECT_EQ(analyzer.fed[0].first1, -0.5f);
    // The tuner of slot 2 gets channel 0; slot 5's empty tap feeds nothing.
    ASSERT_EQ(tuner.fed.size(), 1u);
    EXPECT_EQ(tuner.fed[0], (std::pair<int32_t, float>{48, 0.25f}));
    EXPECT_EQ(taps[2].sampleCount, 0);
    EXPECT_EQ(taps[2].channelCount, 0);
    EXPECT_EQ(taps[7].sampleCount, 32);

    // Nothing is fed twice; an editor holding the analysis lock makes the audio thread skip.
    plugin.FeedProductDisplays();
    EXPECT_EQ(analyzer.fed.size(), 1u);
    fill();
    {
        RLockGuard editor(displays.analysisLock);
        std::thread audio([&] { plugin.FeedProductDisplays(); });
        audio.join();
    }
    EXPECT_EQ(analyzer.fed.size(), 1u);
    EXPECT_EQ(taps[2].sampleCount, 48);

    // The block path feeds after every sub-block, the editor's update refreshes every display.
    std::vector<float> left(64, 0.5f), right(64, 0.5f);  // sound: the plug-in stays awake
    float* buffers[2] = {left.data(), right.data()};
    plugin.ProcessBlock(buffers, buffers, 64, nullptr);
    EXPECT_EQ(analyzer.fed.size(), 2u);
    plugin.SetEditorShown(true);
    plugin.ProcessUpdate();
    EXPECT_EQ(analyzer.refreshes, 1);
    EXPECT_EQ(tuner.refreshes, 1);
    EXPECT_EQ(emptyTuner->refreshes, 1);
    plugin.sharedState->displayTaps = nullptr;

    // Tearing the editor down empties every slot under the lock and switches the feed off.
    plugin.DestroyEditorContents();
    EXPECT_FALSE(displays.enabled);
    EXPECT_EQ(displays.analyzers[2], nullptr);
    EXPECT_EQ(displays.tuners[5], nullptr);
    plugin.productDisplays = nullptr;
}
