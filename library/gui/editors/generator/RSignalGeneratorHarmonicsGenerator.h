#pragma once

// RSignalGeneratorHarmonicsGenerator: the signal generator editor's "Harmonics generator" window.
// It edits the settings from which the generator derives its harmonics in harmonics mode: the
// seeded random generator (Harmonicity, Slope, Fullness, Fundamental, "Random seed"), the
// post-processor of its harmonics (Sharpen, Noise, Clean, Compress, Harmonize) and the sample
// analyzer that extracts the harmonics of one period of an audio file (Sample ratio, Averaging,
// Detection mode, the file and the analysed position, a draggable mark in the Sample graph).
// Every edit recomputes the harmonics at once (Regenerate); a loaded file is analysed only when
// the mark, Averaging or Detection mode changes. Its presets are of kind
// "ROscillator_HarmonicGenerator".
//
// A stored "SampleFilePath" (from a preset or a state) is reopened only when it names a regular
// file within the generator's size cap; a missing file is passed over silently, any other
// failure is reported, and the stored sample harmonics keep working either way.
//
// The editor builds the window on first use and keeps it: closing only hides it.
// Threads: the user-interface thread (the analysis runs synchronously in the handlers).

#include <memory>

#include "gui/controls/REnumValue.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RSampleLayer.h"
#include "gui/editors/RVerticalMarkerLayer.h"
#include "gui/window/RControl.h"
#include "io/RPresetable.h"
#include "plugin/parameters/RValue.h"

class REdit;
class RGraphEditor;
class RPanel;
class RSignalGenerator;
struct RGeneratorEvent;

// The analysed position in the Sample graph: a vertical line that a left drag moves (bound to the
// generator's SamplePosition); each move runs OnPositionChange.
class RSamplePositionLayer : public RVerticalMarkerLayer {
public:
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;

private:
    bool dragging = false;
};

// The averaging factor 1..256 on a quadratic travel (1 + 255 x position squared), shown "{0.1}x".
class RAveragingValue : public RDoubleValue {
public:
    using RDoubleValue::RDoubleValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    double CurveToNormalized(double fraction) const override;
    double CurveFromNormalized(double normalized) const override;
};

class RSignalGeneratorHarmonicsGenerator : public RControl, public RPresetable {
public:
    // A top-level window owned by the editor's window; the generator outlives it.
    RSignalGeneratorHarmonicsGenerator(RControl* editor, RSignalGenerator* generator);
    ~RSignalGeneratorHarmonicsGenerator() override;

    // ---- RControl: presets and pasted contents (the harmonics generator's settings)
    bool StoreState(RXmlElement& element, RString& presetName, bool quiet) override;
    bool RestoreState(RXmlElement& element) override;
    // ---- RPresetable
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    bool LoadPreset(RXmlElement& element) override;
    // The "Random" caption item: new settings made of the window's presets (the preset
    // randomizer), the window laid out again.
    void OnRandomize(const RControlPayload& payload);
    // What the preset randomizer runs after a load: every setting and the seed drawn anew.
    void Randomize() override;

    // Recomputes the pending harmonics, marks the generator changed (with a new analysis) and,
    // with apply, applies its pending settings; then the log, the Period graph and the editor.
    void Regenerate(bool apply);
    // Shows the analysis controls while a sample is loaded (Sample ratio also while stored
    // sample harmonics exist) and re-lays the window out.
    void UpdateSampleDisplay();
    // Reopens the stored "SampleFilePath" into the analysis sample (see above); frees the sample
    // when there is no path.
    void ReloadSampleFile();
    // Points the waveform layers at the generator's buffers again (their pictures rendered anew)
    // and repaints the graphs: after a load, an analysis or a freed sample.
    void RefreshWaveforms();

    void OnGeneratorSettingChanged(const RControlPayload& payload);
    void OnNewSeed(const RControlPayload& = RControlPayload());
    void OnAnalysisSettingChanged(const RControlPayload& = RControlPayload());
    void OnLoadAnalysisFile(const RControlPayload& = RControlPayload());

    RSignalGenerator* Generator;
    RControl* Editor;
    RGraphEditor* SampleGraph = nullptr;
    RGraphEditor* PeriodGraph = nullptr;
    REdit* Log = nullptr;
    RControl* SampleRatioKnob = nullptr;
    RControl* AveragingKnob = nullptr;
    RControl* DetectionSwitcher = nullptr;
    RControl* DetectionLabel = nullptr;
    RSamplePositionLayer PositionMark;
    // The loaded file in the Sample graph, the extracted period in the Period graph (the
    // generator's Sample and AnalysisSample).
    RSampleLayer SampleLayer, PeriodLayer;
    RGraphAxis VerticalAxis;
    std::unique_ptr<RPresetManagerInterface> PresetManager;

private:
    RControl* AddKnob(RPanel* panel, const char* name, const char* caption,
                      std::unique_ptr<RDoubleValue> value, const char16_t* help);
    void OnMarkMoved(const RVerticalMarkerPayload&) { OnAnalysisSettingChanged(); }
    std::unique_ptr<RDoubleValue> values[11];
    int32_t valueCount = 0;
    REnumValue detectionValue;
};
