// The product editor's tuner slot: fed by the plug-in's display taps on the audio thread, read by
// the editor's timer; its feed allocates nothing and never waits for the tracker's lock. The
// settings window's handlers reach the analysers at once.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/controls/RCheckBox.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/editors/RTunerSettingsPanel.h"
#include "gui/window/RStatic.h"
#include "plugin/RPluginSharedState.h"
#include "plugin/RProductDisplays.h"
#include "plugin/RTestPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"

namespace {

using RPluginTest::RHostedPlugin;
using RPluginTest::RTestPlugin;

// A mono sine made by sox, as 32-bit floats.
std::vector<float> SoxTone(double frequency, double seconds)
{
    const RTest::RToolResult made =
        RTest::RunTool({"sox", "-n", "-t", "f32", "-r", "48000", "-c", "1", "-", "synth",
                        std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    std::vector<float> samples(made.output.size() / sizeof(float));
    std::memcpy(samples.data(), made.output.data(), samples.size() * sizeof(float));
    return samples;
}

struct Root : RControl {
    Root() { Set(IsRoot, true); }
};

TEST(ProductTunerTest, AFileThroughThePluginsDisplayTapReadsA4)
{
    R_REQUIRE_TOOL("sox");
    RHostedPlugin<RTestPlugin> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    Root window;
    RProductDisplays displays;
    auto owned = std::make_unique<RProductTuner>();
    RProductTuner& tuner = *owned;
    RTunerDisplay& display = tuner.CreateDisplay(window);
    tuner.SetSampleRate(48000);
    displays.tuners[3] = std::move(owned);
    displays.enabled = true;
    RDisplayTap taps[RPluginSharedState::kDisplayTapCount];
    plugin.productDisplays = &displays;
    plugin.sharedState->displayTaps = taps;

    const std::vector<float> tone = SoxTone(440, 1.5);
    ASSERT_GT(tone.size(), 48000u);
    for (size_t i = 0; i + 512 <= tone.size(); i += 512) {
        taps[3].Prepare(512, 2);
        std::copy(tone.begin() + static_cast<std::ptrdiff_t>(i),
                  tone.begin() + static_cast<std::ptrdiff_t>(i + 512), taps[3].buffers[0].begin());
        taps[3].sampleCount = 512;
        taps[3].channelCount = 2;
        plugin.FeedProductDisplays();
    }
    plugin.UpdateProductDisplays();
    double frequency = 0, deviation = 0;
    RString name;
    ASSERT_TRUE(display.Tuner->GetNote(frequency, deviation, name));
    EXPECT_EQ(name.ToUTF8String(), "A4");
    EXPECT_NEAR(deviation, 0.0, 0.01);
    plugin.sharedState->displayTaps = nullptr;
    plugin.productDisplays = nullptr;
    displays.tuners[3].reset();
    // The display outlives the slot: it no longer reaches the analysers.
    EXPECT_EQ(display.Tuner, nullptr);
    delete &display;  // a root does not delete its children
}

TEST(ProductTunerTest, TheFeedSkipsABlockWhileTheTrackersLockIsHeldAndAllocatesNothing)
{
    R_REQUIRE_TOOL("sox");
    RProductTuner tuner;
    tuner.SetSampleRate(48000);
    const std::vector<float> tone = SoxTone(440, 1.0);
    auto feed = [&] {
        for (size_t i = 0; i + 512 <= tone.size(); i += 512)
            tuner.FeedAudio(tone.data() + i, 512);
    };
    double frequency = 0, deviation = 0;
    RString name;
    {
        // The settings window re-frames the tracker under its lock: the audio thread goes on.
        RTest::RLockHolder busy(tuner.Tuner.lock);
        feed();
    }
    EXPECT_FALSE(tuner.Tuner.GetNote(frequency, deviation, name));

    for (bool accurate : {true, false}) {
        SCOPED_TRACE(accurate);
        tuner.Settings.HighAccuracy = accurate;
        tuner.SetSampleRate(48000);
        feed();  // warm-up
        RTest::RAllocationCounter counter;
        feed();
        EXPECT_EQ(counter.Allocations(), 0);
        ASSERT_TRUE(tuner.Tuner.GetNote(frequency, deviation, name));
        EXPECT_EQ(name.ToUTF8String(), "A4");
    }
}

TEST(TunerSettingsWindowTest, OpeningClampsTheSettingsAndHandlersReachTheAnalysers)
{
    Root root;
    RProductTuner tuner;
    RTunerDisplay& display = tuner.CreateDisplay(root);
    tuner.Settings.BaseFrequency = 500;
    tuner.Settings.Notes[2] = 300;
    tuner.Settings.Notes[4] = -9;
    tuner.Settings.PitchDetectionMode = 7;
    tuner.SetSampleRate(48000);
    EXPECT_EQ(tuner.Tuner.frameSize, 4096);
    display.OpenSettingsWindow();
    RTunerSettingsPanel* window = display.GetSettingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tuner.Settings.BaseFrequency, 480.0);
    EXPECT_EQ(tuner.Settings.Notes[2], 127);
    EXPECT_EQ(tuner.Settings.Notes[4], -1);
    EXPECT_EQ(tuner.Settings.PitchDetectionMode, 2);
    EXPECT_TRUE(window->TunerPanel->IsEnabledFlag());
    EXPECT_TRUE(window->PolyTunerPanel->IsEnabledFlag());

    // "HighAccuracy" off re-frames the tracker at once.
    window->HighAccuracyBox->Toggle();
    EXPECT_FALSE(tuner.Settings.HighAccuracy);
    EXPECT_EQ(tuner.Tuner.frameSize, 16384);
    // A note off leaves the polytuner's slot empty.
    tuner.Settings.Notes[1] = -1;
    window->OnNoteChanged({});
    EXPECT_EQ(tuner.PolyTuner.GetStringFrequency(1), -1.0);
    // A preset's range reaches the tracker.
    RXmlElement preset("TunerSettings");
    RVariant v;
    v.SetDouble(60);
    preset.SetAttribute("MinFrequency", v);
    tuner.Settings.LoadPreset(preset);
    window->OnSettingsLoaded({});
    EXPECT_EQ(tuner.Tuner.analysis.minFrequency, 60.0);
    EXPECT_EQ(tuner.Tuner.frameSize, 16384);  // the preset holds no "HighAccuracy"
    delete &display;  // a root does not delete its children; the display deletes its window
}

TEST(TunerSettingsWindowTest, ThePanelOfAMissingAnalyserIsDisabled)
{
    Root root;
    RPolyTuner poly;
    RTuner tracker;
    for (bool withTuner : {false, true}) {
        RTunerDisplay display(&root, RString("Tuner"), withTuner ? nullptr : &poly,
                              withTuner ? &tracker : nullptr);
        display.OpenSettingsWindow();
        EXPECT_EQ(display.GetSettingsWindow()->TunerPanel->IsEnabledFlag(), withTuner);
        EXPECT_EQ(display.GetSettingsWindow()->PolyTunerPanel->IsEnabledFlag(), !withTuner);
    }
}

}  // namespace
