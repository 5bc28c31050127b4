#pragma once

// RTunerSettingsPanel: the "Tuner settings" window that a right click on a tuner display opens.
// It edits the display's settings in use: the reference frequency, the pitch tracker's detection
// mode and frame choice, and the polytuner's eight target notes, with presets of the whole
// settings object (kind "TunerSettings"); every change reaches the display's analysers at once.
// Building it clamps "BaseFrequency" into 400 .. 480 Hz, the mode into 0 .. 2 and each note into
// -1 .. 127. The panel of an analyser the display lacks is disabled.
//
// Threads: the user-interface thread. The handlers reach the tracker through its locked
// operations; the polytuner's string frequencies are atomics.

#include <array>
#include <cstdint>
#include <memory>

#include "gui/controls/REnumValue.h"
#include "gui/controls/RMidiNoteValue.h"
#include "io/RPresetable.h"
#include "gui/window/RControl.h"
#include "plugin/parameters/RValue.h"

class RCheckBox;
class RKnob;
class RPanel;
class RSwitcher;
class RTunerDisplay;
class RValueButton;

class RTunerSettingsPanel : public RControl {
public:
    explicit RTunerSettingsPanel(RTunerDisplay& display);
    ~RTunerSettingsPanel() override;

    RTunerDisplay& Display;
    // The presets of the settings (kind "TunerSettings"); null without an installed manager.
    std::unique_ptr<RPresetManagerInterface> Presets;

    RKnob* BaseFrequencyKnob = nullptr;
    RSwitcher* ModeSwitcher = nullptr;
    RCheckBox* HighAccuracyBox = nullptr;
    std::array<RValueButton*, 8> NoteButtons{};
    RPanel* TunerPanel = nullptr;
    RPanel* PolyTunerPanel = nullptr;

    // The handlers, public for the settings' other editors.
    // Settings loaded by the preset manager: detection, frame and string frequencies.
    void OnSettingsLoaded(const RPresetLoadedEvent&);
    // The mode changed: the detection settings into the tracker.
    void OnModeChanged(const RControlPayload&);
    // "HighAccuracy" changed: the tracker re-framed at its rate.
    void OnAccuracyChanged(const RControlPayload&);
    // A note changed: the polytuner's string frequencies.
    void OnNoteChanged(const RControlPayload&);

private:
    uint8_t highAccuracy = 0;  // the check box's byte, copied into the settings' flag
};
