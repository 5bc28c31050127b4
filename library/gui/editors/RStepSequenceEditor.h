#pragma once

// RStepSequenceEditor: the window in which the user edits a step sequence (2 to 32 steps, each
// with a level and, when a signal generator plays it, a step shape): a graph of the steps, a
// knob for the number of steps and, for a generator, a knob for the level quantization, a panel
// of 37 shape buttons, the two randomizers and the "Base on 0%" caption switch. Its caption bar
// carries the preset and clipboard bars (presets of kind "RStepSequence").
//
// The editor edits the caller's count and levels (and the generator's step data) in place; a
// backup taken at construction is written back by "Cancel". Two users: the envelope graph menu
// runs it modally without a generator; the generator's step panel shows it modeless on the
// generator's own step data.
//
// Threads: the user-interface thread. The generator takes the edits into its active settings
// itself (ApplyPendingSettings); the editor takes no lock.

#include <cstdint>
#include <memory>

#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RStepValueLayer.h"
#include "gui/window/RControl.h"
#include "io/RPresetable.h"
#include "plugin/parameters/RValue.h"

class RBitmap;
class RGraphEditor;
class RKnob;
class RSignalGenerator;
struct RGeneratorEvent;

// An integer value object that shows SpecialText in place of the number SpecialValue.
class RIntValueWithText : public RIntValue {
public:
    // Bound to `bound` (own storage holding `initial` when null); the default is the value, a
    // value outside minimum..maximum is clamped (upper bound first).
    RIntValueWithText(int32_t* bound, int32_t initial, int32_t specialValue, const RString& specialText,
                      int32_t minimum, int32_t maximum);
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    RContentRef FormatIndexContent(int32_t index) const override;

    int32_t SpecialValue;
    RString SpecialText;
};

class RStepSequenceEditor : public RControl, public RPresetable {
public:
    static constexpr int32_t kMaxSteps = 32;
    static constexpr int32_t kShapeCount = 37;
    static constexpr int32_t kIconSize = 32;

    // count and levels (32) are the caller's and must outlive the editor; generator may be null.
    RStepSequenceEditor(RControl* parent, const RString& name, const RString& caption, int32_t* count,
                        double* levels, RSignalGenerator* generator);
    ~RStepSequenceEditor() override;

    // ---- RPresetable: "Count", "Quantization", "Item0".."Item31" and, with a generator, "Types"
    // Asks the preset's name (unless skipAsking), then writes; false and nothing written when the
    // name entry is cancelled.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    // Outside input: a count outside 2..32 is clamped, levels are held in the layer's range,
    // shapes outside 0..36 load as 0.
    bool LoadPreset(RXmlElement& element) override;

    // The X and Y scales and the layer's quantization after a change of count, quantization or
    // base.
    void RebuildScales();
    // Hands the edited data to the generator (with its step events per step) and reports the
    // change (the control's change event).
    void ApplyChanges();
    // The 32 x 32 icon of step shape j, drawn in the editor's style colour 1.
    static std::unique_ptr<RBitmap> BuildTypeIcon(RControl& control, int32_t shape);

    void OnCountChange(const RControlPayload&);
    void OnQuantizationChange(const RControlPayload&);
    // "Ok": the edits are in place; the generator takes them into its active settings once.
    void OnOk(const RControlPayload&);
    void OnCancel(const RControlPayload&);
    void OnRandomValues(const RControlPayload&);
    void OnRandomShapes(const RControlPayload&);

    int32_t GetQuantization() const { return QuantizationValue.GetValue(); }
    RSignalGenerator* GetGenerator() const { return Layer.Generator; }

    // The installed preset manager (null when none is installed), presets of kind "RStepSequence".
    std::unique_ptr<RPresetManagerInterface> PresetManager;
    double BackupValues[kMaxSteps] = {};
    int32_t BackupTypes[kMaxSteps] = {};
    int32_t BackupCount = 0;
    RGraphEditor* GraphEditor = nullptr;
    RKnob* CountKnob = nullptr;
    RIntValue CountValue;
    RGraphAxis AxisSteps;
    RGraphAxis AxisPercent;
    RGraphAxis AxisLevels;
    std::unique_ptr<RBitmap> TypeIcons[kShapeCount];
    RIntValueWithText QuantizationValue;
    RKnob* QuantizationKnob = nullptr;
    RStepSequenceLayer Layer;

private:
    void OnStepChange(const REnvelopeChange& change);
    void OnGeneratorRendered(const RGeneratorEvent&);
    void OnShapeClick(const RControlPayload&) { Invalidate(); }
    void FireStepEvents(int32_t index);
};
