#pragma once

// RColorEditor: the panel that edits one colour (blue, green, red and alpha bytes) through a
// hue/saturation/value field, seven sliders (red, green, blue, alpha, hue, saturation, value), a
// hexadecimal text field "hex" (eight digits red, green, blue, alpha; other lengths red, green,
// blue with alpha 255), nine grey swatches and a palette of 80 colours, and the "Random" and
// "RandomizeWithAlpha" buttons, which draw from the shared 48-bit generator. "ColorBox" shows the
// colour and "ColorBoxPrevious" the colour the editor was opened with; a click on it goes back.
// Every change goes through SetColor; a user's change then runs the editor's change event.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "gui/controls/RCheckBox.h"
#include "gui/window/RStatic.h"
#include "io/RPresetable.h"
#include "plugin/parameters/RValue.h"

class RColorField;
class REdit;
class RButton;
class RTracker;

class RColorEditor : public RPanel {
public:
    // Edits its own colour, opaque white.
    RColorEditor(RControl* parent, const RString& id);
    // Edits the caller's variable in place.
    RColorEditor(RControl* parent, const RString& id, RColor* bound);
    ~RColorEditor() override;

    // The one way the colour changes: the components, the sliders, the hex text and the boxes
    // follow; with updateField the field takes the HSV form; with setPrevious the previous box
    // takes the colour. Black keeps the hue and saturation, a grey keeps the hue.
    void SetColor(RColor color, bool updateField, bool setPrevious);
    RColor GetColor() const { return *binding; }

    // "color": the colour, also for the previous box.
    void ApplyLayoutElement(RXmlElement& element) override;
    // 32 × 32 scaled.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    // Presets of kind "rcolor": the attribute "value" holding the hex text.
    bool StoreState(RXmlElement& element, RString& presetName, bool quiet) override;
    bool RestoreState(RXmlElement& element) override;
    // A preset's preview: a swatch of its colour, 48 × 24 scaled.
    bool ReadName(RXmlElement& element, RContentRef& content) override;
    // Colour presets may be stored compressed.
    bool HasCompressedPresets() const { return true; }
    // "color" beside the base's state; restored only with the sub-control state flag.
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // What the random buttons do: four steps of the shared generator, bits 16..23 of each.
    void Randomize(bool withAlpha);
    // The field's mode (0 hue, 1 saturation, 2 value on the bar).
    void SetFieldMode(int32_t mode);

    // The colour of its own (the binding's target unless bound to the caller's variable).
    RColor Color = RColor::FromRGB(255, 255, 255, 255);
    RIntValue red, green, blue, alpha, hue, saturation, value;
    RColorField* field = nullptr;
    RCheckBoxGroup modeGroup;
    RCheckBox* modeButtons[3] = {};
    std::vector<RTracker*> sliders;
    REdit* hex = nullptr;
    RColorBox* colorBox = nullptr;
    RColorBox* previousBox = nullptr;
    std::vector<RControl*> swatches;
    // The presets of kind "rcolor" and the bar in the caption (none without an installed preset
    // manager).
    std::unique_ptr<RPresetManagerInterface> presetManager;

private:
    void Build();
    void Changed();
    void FieldChanged(const RControlPayload&);
    void RgbSliderChanged(const RControlPayload&);
    void HsvSliderChanged(const RControlPayload&);
    void ModeChanged(const RControlPayload& payload);
    void SwatchClicked(const RControlPayload& payload);
    void PreviousClicked(const RControlPayload&);
    void HexEntered(const RControlPayload&);
    void RandomClicked(const RControlPayload&) { Randomize(false); }
    void RandomWithAlphaClicked(const RControlPayload&) { Randomize(true); }
    void PresetLoaded(const RPresetLoadedEvent&) { Changed(); }

    // The editor as its preset manager's target.
    struct PresetTarget : RPresetable {
        RColorEditor* editor = nullptr;
        bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override
        {
            return editor->StoreState(element, name, skipAsking);
        }
        bool LoadPreset(RXmlElement& element) override { return editor->RestoreState(element); }
    } presetTarget;
    RColor* binding;
};
