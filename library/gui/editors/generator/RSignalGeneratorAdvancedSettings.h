#pragma once

// RSignalGeneratorAdvancedSettings: the signal generator editor's "Advanced settings" window. It
// edits what the editor itself does not show: the global switches (normalization, inversion,
// crossfading, interpolation between 1 and 0, the position display), a custom single-cycle sample
// mixed into the shape, the shape transformations Phase, Skew, Full skew and Halve, seven further
// harmonics with their phases, the post-processing (wrap, offset, scale) and the two
// transformation curves. Every control is bound straight to a field of the generator; a control
// whose setting a plug-in parameter mirrors fires the generator's refresh event of that setting
// and the window's change event, which the editor hands on by the apply-or-defer rule
// (RGeneratorEditing.h); the global switches apply and render at once. Its presets (kind
// "ROscillator_AdvancedSettings") hold the generator's "Operations".
//
// The editor builds the window on first use and keeps it: closing only hides it.
// Threads: the user-interface thread.

#include <memory>
#include <vector>

#include "gui/window/RControl.h"
#include "io/RPresetable.h"
#include "plugin/parameters/RValue.h"

class REnvelope;
class REnvelopeEditor;
class RPanel;
class RSignalGenerator;
struct RGeneratorEvent;

// A turn shown in degrees with its percentage ("90° (25.0%)"); a text entry is read in degrees.
class RDegreesValue : public RDoubleValue {
public:
    using RDoubleValue::RDoubleValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override;
};

class RSignalGeneratorAdvancedSettings : public RControl, public RPresetable {
public:
    // A top-level window owned by the editor's window, over the editor's generator (which
    // outlives it).
    RSignalGeneratorAdvancedSettings(RControl* editor, RSignalGenerator* generator);
    ~RSignalGeneratorAdvancedSettings() override;

    // ---- RControl: the window's presets and pasted contents
    bool StoreState(RXmlElement& element, RString& presetName, bool quiet) override;
    bool RestoreState(RXmlElement& element) override;
    // ---- RPresetable: the generator's "Operations"
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    bool LoadPreset(RXmlElement& element) override;
    // The "Random" caption item: new settings made of the window's presets (the preset
    // randomizer), the window laid out again.
    void OnRandomize(const RControlPayload& payload);

    // Applies the pending settings and renders.
    void ApplyAndRender(const RControlPayload& = RControlPayload());
    void OnLoadCustomSample(const RControlPayload&);
    void OnClearCustomSample(const RControlPayload&);
    // A harmonic button's edit: the harmonic-level or harmonic-phase refresh event with its index.
    void OnHarmonicChanged(const RControlPayload& payload);
    // Enables the Depth knob and "Clear sample" while the generator holds a custom sample.
    void UpdateSampleControls();

    RSignalGenerator* Generator;
    // Enabled only while a custom sample is held: the Depth knob and "Clear sample".
    std::vector<RControl*> SampleControls;
    RPanel* TransformationsPanel = nullptr;
    RPanel* PostPanel = nullptr;
    // The two transformation curves, each an envelope editor with its own envelope presets.
    REnvelopeEditor* TransformEditor = nullptr;
    REnvelopeEditor* AmplitudeTransformEditor = nullptr;
    std::unique_ptr<RPresetManagerInterface> PresetManager;

private:
    struct RBoundKnob;
    RControl* AddKnob(RPanel* panel, const char* name, const char* caption, double* bound, double minimum,
                      double maximum, double initial, double origin, bool degrees, int32_t refreshEvent);
    RControl* AddValueButton(RPanel* panel, const RString& name, double* bound, double minimum,
                             double maximum, double initial, double origin, bool degrees);
    REnvelopeEditor* AddCurveEditor(RPanel* panel, const char* name, const char* caption, REnvelope& curve,
                                    bool* enable, const char16_t* help);
    void OnRefreshingChange(const RControlPayload& payload);
    void OnForwardedChange(const RControlPayload& payload);
    void OnForwardedApply(const RControlPayload& payload);
    void OnInvert(const RControlPayload& payload);
    void OnShowPosition(const RControlPayload& payload);
    // The window's change event, posted through the global sender (a load or clear of the sample,
    // a restored preset).
    void PostChange();

    std::vector<std::unique_ptr<RDoubleValue>> values;
    uint8_t showPosition = 0;
};
