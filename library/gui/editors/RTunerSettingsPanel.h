#pragma once

// RTunerSettingsPanel: the panel that edits a tuner's analysis settings (frequency range,
// smoothing, threshold) and hands them to the tuner's pitch analyser. Its controls' change events
// connect to the four callbacks below.
//
// Threads: the user-interface thread. The analyser is fed on the audio thread under the product's
// analysis lock, which the feed only tries (it skips a block when the lock is busy); the panel
// writes under the same lock, waiting for it (the feed holds it for one block at most), and
// repaints after releasing it.

#include "gui/window/RControl.h"

class RLock;
class RPitchDetector;
class RTunerDisplay;

class RTunerSettingsPanel : public RControl {
public:
    RTunerSettingsPanel(RControl* parent, const RString& id) : RControl(parent, id) {}

    // The panel's settings into the analyser, then both displays repainted.
    void OnFrequencyRangeChanged(const RControlPayload&);
    // The settings into the analyser, nothing repainted.
    void OnSettingsChanged(const RControlPayload&);
    // Repaints the analyser's display only.
    void OnAnalyserDisplayChanged(const RControlPayload&);
    // Repaints the tuner display only.
    void OnTunerDisplayChanged(const RControlPayload&);

    // The settings, in Hz, and the threshold as a power (negative: none).
    double MinFrequency = 20.0;
    double MaxFrequency = 1000.0;
    double Smoothing = 1.0;
    double Threshold = -1.0;

    // Not owned; any may be null (nothing is written or repainted for it).
    RPitchDetector* Analyser = nullptr;
    RLock* AnalysisLock = nullptr;
    RControl* AnalyserDisplay = nullptr;
    RTunerDisplay* TunerDisplay = nullptr;

private:
    void ApplyToAnalyser();
};
