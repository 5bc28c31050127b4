// The product editor's tuner slot: fed by the plug-in's display taps on the audio thread, read by
// the editor's timer; its feed allocates nothing and never waits for the tracker's lock, and the
// editor reads the polytuner's results while the audio thread writes them (run it under
// ThreadSanitizer). The settings window's handlers reach the analysers at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <latch>
#include <numbers>
#include <string>
#include <thread>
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

// The six default strings (E2 A2 D3 G3 B3 E4), four harmonics each, at 48 kHz.
std::vector<float> Chord(double seconds)
{
    std::vector<float> y(static_cast<size_t>(48000 * seconds), 0.0f);
    for (int32_t note : {40, 45, 50, 55, 59, 64}) {
        const double f = 440.0 * std::exp2((note - 69) / 12.0);
        for (int32_t h = 1; h <= 4; ++h)
            for (size_t i = 0; i < y.size(); ++i)
                y[i] += static_cast<float>(0.04 * std::pow(0.7, h - 1) *
                                           std::sin(2.0 * std::numbers::pi * f * h * double(i) / 48000.0));
    }
    return y;
}

// The audio thread feeds chords and silence while the editor's thread reads every slot's results,
// asks the tracker for its note, re-reads the string frequencies and changes the detection
// settings, as the display, its timer and the settings window do. Every shared value is a relaxed
// atomic or behind the tracker's try-lock, so ThreadSanitizer stays quiet; what the editor reads
// is always one whole value: slots 0 and 7 (no note) never heard, deviations within half a
// semitone.
TEST(ProductTunerTest, TheEditorReadsThePolytunerWhileTheAudioThreadFeedsIt)
{
    Root window;
    RProductTuner tuner;
    RTunerDisplay& display = tuner.CreateDisplay(window);
    tuner.SetSampleRate(48000);
    const std::vector<float> chord = Chord(0.6), silence(48000 / 4, 0.0f);
    auto feed = [&](const std::vector<float>& signal) {
        for (size_t i = 0; i + 512 <= signal.size(); i += 512)
            tuner.FeedAudio(signal.data() + i, 512);
    };

    std::latch start(2);
    std::atomic<bool> fed{false};
    std::thread audio([&] {
        start.arrive_and_wait();
        for (int32_t round = 0; round < 3; ++round) {
            feed(chord);
            feed(silence);
        }
        feed(chord);
        fed.store(true);
    });
    start.arrive_and_wait();
    bool outerHeard = false, deviationOutside = false;
    int32_t heard = 0, reads = 0;
    double frequency = 0, deviation = 0;
    RString name;
    while (!fed.load()) {
        for (int32_t s = 0; s < RPolyTuner::kStringCount; ++s) {
            const bool detected = tuner.PolyTuner.IsDetected(s);
            const double d = tuner.PolyTuner.GetDeviation(s);
            outerHeard |= detected && (s == 0 || s == 7);
            deviationOutside |= !(std::fabs(d) <= 0.5);
            heard += detected;
            tuner.PolyTuner.GetStringFrequency(s);
        }
        display.ShowsPolyView();
        tuner.Tuner.GetNote(frequency, deviation, name);
        // The settings window's writes: the same values again, so the chord stays detected.
        tuner.Settings.HarmonicCount.store(4);
        tuner.Settings.LevelThreshold.store(tuner.Settings.LevelThreshold.load());
        tuner.PolyTuner.UpdateStringFrequencies();
        ++reads;
    }
    audio.join();
    EXPECT_FALSE(outerHeard);
    EXPECT_FALSE(deviationOutside);
    EXPECT_GT(reads, 0);
    RecordProperty("slotsSeenHeard", heard);
    // The last frames were the chord: slots 1 to 6 heard, near their notes.
    for (int32_t s = 1; s <= 6; ++s) {
        EXPECT_TRUE(tuner.PolyTuner.IsDetected(s)) << s;
        EXPECT_NEAR(tuner.PolyTuner.GetDeviation(s), 0.0, 0.05) << s;
    }
    EXPECT_TRUE(display.ShowsPolyView());
    delete &display;  // a root does not delete its children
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
