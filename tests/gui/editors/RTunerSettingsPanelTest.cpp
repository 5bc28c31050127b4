/*
 * Checks that a tuner settings panel writes its range, smoothing and threshold into a pitch
 * detector while it holds the analysis lock, and that each callback repaints just the displays it
 * concerns. The fixture wires one panel to a real detector, a lock that records what it sees and
 * two displays that count repaint requests. The tests set the panel's fields, call its callbacks
 * directly without a window, then read the detector's analysis values and the recorded counts.
 */
#include "gui/editors/RTunerSettingsPanel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/RLock.h"
#include "dsp/spectral/RPitchDetector.h"
#include "gui/editors/RTunerDisplay.h"

namespace {

// Invalidate does not call the base version, so a repaint request is counted and goes no further.
struct CountingTuner : RTunerDisplay {
    using RTunerDisplay::RTunerDisplay;
    void Invalidate() override { ++repaints; }
    int32_t repaints = 0;
};

struct CountingDisplay : RControl {
    using RControl::RControl;
    void Invalidate() override { ++repaints; }
    int32_t repaints = 0;
};

// Records the analyser's range at each take and release, so a test sees whether the write
// happened while the lock was held.
struct RecordingLock : RLock {
    explicit RecordingLock(const RPitchDetector& analyser) : analyser(analyser) {}
    bool Lock(bool wait, bool, bool) override
    {
        waited = wait;
        atLock = analyser.analysis.minFrequency;
        ++takes;
        return true;
    }
    void Unlock(bool) override { atUnlock = analyser.analysis.minFrequency; }
    const RPitchDetector& analyser;
    double atLock = 0, atUnlock = 0;
    bool waited = false;
    int32_t takes = 0;
};

struct TunerPanelTest : testing::Test {
    TunerPanelTest()
    {
        root.Set(RControl::IsRoot, true);
        analyser.SetSize(4096, 48000.0);
        panel.Analyser = &analyser;
        panel.AnalysisLock = &lock;
        panel.AnalyserDisplay = &display;
        panel.TunerDisplay = &tuner;
        tuner.DisplayFlags = 1;  // mode 0 shows changing data
    }
    RControl root;
    RPitchDetector analyser;
    // Keeps a reference to the detector, so it must stay declared after it: members are built in
    // declaration order.
    RecordingLock lock{analyser};
    RTunerSettingsPanel panel{&root, RString("TunerSettings")};
    CountingDisplay display{&root, RString("Analyser")};
    CountingTuner tuner{&root, RString("Tuner")};
};

TEST_F(TunerPanelTest, RangeSmoothingAndThresholdReachTheAnalyserUnderTheLock)
{
    panel.MinFrequency = 60.0;
    panel.MaxFrequency = 2000.0;
    panel.Smoothing = 0.5;
    panel.Threshold = 0.01;
    panel.OnSettingsChanged(RControlPayload());

    // Bins of a 4096-point frame at 48 kHz: floor(60 * 4096 / 48000) and ceil(2000 * 4096 / 48000).
    EXPECT_EQ(analyser.analysis.firstBin, 5);
    // 5.12 is rounded down to 5 and 170.67 up to 171, so both limits lie inside the bin range.
    EXPECT_EQ(analyser.analysis.lastBin, 171);
    EXPECT_EQ(analyser.analysis.smoothing, 0.5);
    EXPECT_TRUE(analyser.analysis.smoothingEnabled);
    EXPECT_EQ(analyser.analysis.threshold, 0.01);
    EXPECT_EQ(lock.takes, 1);
    EXPECT_TRUE(lock.waited);
    // 20 Hz is the detector's minimum before the call; finding 60 at the release shows that the
    // write came between take and release.
    EXPECT_EQ(lock.atLock, 20.0);
    EXPECT_EQ(lock.atUnlock, 60.0);
    EXPECT_EQ(display.repaints + tuner.repaints, 0);

    // A smoothing change below 1e-10 leaves the derived rate limit alone; a larger one redoes it.
    analyser.analysis.maxLogStep = -1.0;
    // A step of 5e-11 is half the tolerance, so the marker -1 survives it; the step to 0.25
    // replaces it with a positive limit.
    panel.Smoothing = 0.5 + 5e-11;
    panel.OnSettingsChanged(RControlPayload());
    EXPECT_EQ(analyser.analysis.maxLogStep, -1.0);
    panel.Smoothing = 0.25;
    panel.OnSettingsChanged(RControlPayload());
    EXPECT_GT(analyser.analysis.maxLogStep, 0.0);
}

TEST_F(TunerPanelTest, EachCallbackRepaintsWhatItNames)
{
    struct Case {
        void (RTunerSettingsPanel::*callback)(const RControlPayload&);
        int32_t takes, display, tuner;
    } cases[] = {{&RTunerSettingsPanel::OnFrequencyRangeChanged, 1, 1, 1},
                 {&RTunerSettingsPanel::OnSettingsChanged, 1, 0, 0},
                 {&RTunerSettingsPanel::OnAnalyserDisplayChanged, 0, 1, 0},
                 {&RTunerSettingsPanel::OnTunerDisplayChanged, 0, 0, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The cases share the fixture's counters, which therefore restart from zero before each
        // callback.
        lock.takes = display.repaints = tuner.repaints = 0;
        (panel.*cases[i].callback)(RControlPayload());
        EXPECT_EQ(lock.takes, cases[i].takes);
        EXPECT_EQ(display.repaints, cases[i].display);
        EXPECT_EQ(tuner.repaints, cases[i].tuner);
    }

    // Without an analyser or displays the callbacks do nothing.
    RTunerSettingsPanel bare(&root, RString("Bare"));
    // No analyser, lock or display is assigned to this panel, so getting through both calls is the
    // check.
    bare.OnFrequencyRangeChanged(RControlPayload());
    bare.OnSettingsChanged(RControlPayload());
}

}  // namespace
