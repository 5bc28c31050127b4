/*
 * Builds the colour panel and keeps its controls agreeing on one colour. A user's action reaches a
 * handler, which forms a new RColor and passes it to SetColor; that writes the bound variable and
 * refreshes the controls, after which Changed posts the editor's event. SetColor posts nothing by
 * itself, so construction, layout and state restoring do not announce a change. The seven
 * component values are shared by the sliders and the handlers, and their hue and saturation can
 * hold more than the colour does, because black and greys do not define them.
 */
#include "gui/controls/RColorEditor.h"

#include "core/RRandom48.h"
#include "gui/controls/RColorField.h"
#include "gui/controls/RColorSelectButton.h"
#include "gui/controls/RTracker.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// The starting 255 matters for the hue: SetColor leaves it alone for a grey, so an editor opened
// on white keeps hue 255 until a colour with some saturation arrives.
void SetUpComponent(RIntValue& component)
{
    component.SetRange(0, 255);
    component.increment = 1;
    component.maximumIncrement = 10;
    component.defaultValue = 128;
    component.SetValue(255);
}

// Relies on the 0..255 range given in SetUpComponent; with a wider range the cast would wrap, 256
// becoming 0.
uint8_t Byte(const RIntValue& component)
{
    return uint8_t(component.GetValue());
}

RString AttributeText(RXmlElement& element, const char* key, const RString& fallback)
{
    return element.FindAttribute(key) ? element.GetAttributeText(key) : fallback;
}

}  // namespace

RColorEditor::RColorEditor(RControl* parent, const RString& id) : RColorEditor(parent, id, nullptr) {}

// The binding points at the caller's variable or at the member Color, so the rest of the code
// writes through one pointer. A caller's variable therefore has to outlive the editor.
RColorEditor::RColorEditor(RControl* parent, const RString& id, RColor* bound)
    : RPanel(parent, id, true), binding(bound ? bound : &Color)
{
    Set(TabStop, false);
    // RestoreWindowState tests this flag, so a saved window leaves the colour alone unless the
    // owner sets the flag again.
    Set(SaveSubControlState, false);
    for (RIntValue* component : {&red, &green, &blue, &alpha, &hue, &saturation, &value})
        SetUpComponent(*component);
    // The controls must exist before SetColor, which fills them with the starting colour and also
    // gives it to the previous box.
    Build();
    SetColor(*binding, true, true);
}

RColorEditor::~RColorEditor() = default;

void RColorEditor::Build()
{
    // "Random" and "Random with alpha" in the caption bar, then the preset and clipboard buttons.
    const struct {
        const char* name;
        const char* caption;
        const char* help;
        void (RColorEditor::*handler)(const RControlPayload&);
    } randomItems[] = {{"Random", "Random",
                        "<name><img icon=randomize> Random</name> button generates a random color, it does "
                        "not change the alpha "
                        "channel.",
                        &RColorEditor::RandomClicked},
                       {"RandomizeWithAlpha", "Random with alpha",
                        "<name><img icon=randomize> Random</name> button generates a random color, it "
                        "modifies alpha channel as "
                        "well as all color components.",
                        &RColorEditor::RandomWithAlphaClicked}};
    for (const auto& r : randomItems) {
        auto item = std::make_unique<RCaptionItem>();
        item->name = RString(r.name);
        item->content = Caption(r.caption);
        item->helpText = RString(r.help);
        AddCaptionItem(std::move(item)).action.Connect(this, r.handler);
    }
    presetTarget.editor = this;
    presetManager = CreatePresetManager();
    // Without a preset manager the panel is built the same way, just without the preset and
    // clipboard buttons.
    if (presetManager) {
        presetManager->SetTarget(&presetTarget, "rcolor", nullptr, RString());
        presetManager->CreatePresetButtons(this, 1, true, true);
        presetManager->CreateClipboardButtons(this);
        presetManager->PresetLoaded.Connect(this, &RColorEditor::PresetLoaded);
    }

    auto swatch = [this](RColor c) {
        auto* button = new RColorSelectButton(this, RString());
        button->Color = c;
        button->MinimalClientSize.y = 32;
        button->ControlType = 1;
        button->clickEvent.Connect(this, &RColorEditor::SwatchClicked);
        swatches.push_back(button);
        return button;
    };
    RSideLayout* greys = new RSideLayout(this, 2);
    for (int32_t i = 0; i <= 8; ++i) {
        // The integer division gives 0, 31, 63, 95, 127, 159, 191, 223 and 255, so both black and
        // white are hit exactly.
        const uint8_t g = uint8_t(i * 255 / 8);
        greys->AddItem(swatch(RColor::FromRGB(g, g, g, 255)));
    }
    // The 21 columns are ten hues at full saturation, one spacer and ten hues at half saturation.
    // Changing either loop or the spacer means changing this number, or the rows no longer line
    // up.
    RGridLayout* palette = new RGridLayout(this, 21);
    // Four rows run from bright to dark with v = 255, 191, 127 and 63. Within a row s is 255, then
    // 127, and the hues step through 0, 25, 51 up to 229; dividing by 10 rather than 9 stops short
    // of 255, which would nearly repeat the red at 0.
    for (int32_t k = 4; k >= 1; --k) {
        const uint8_t v = uint8_t(k * 255 / 4);
        for (int32_t m = 2; m >= 1; --m) {
            const uint8_t s = uint8_t(m * 255 / 2);
            for (int32_t j = 0; j < 10; ++j) {
                RColor c = RColor::FromRGB(0, 0, 0, 255);
                HSVToRGB(c, uint8_t(j * 255 / 10), s, v);
                palette->AttachControl(swatch(c));
            }
            if (m == 2) {
                auto* spacer = new RControl(this, RString());
                spacer->ControlType = 0;
                spacer->MinimalClientSize = {20, 1};
                spacer->LayoutRatio = {0, 0};
                palette->AttachControl(spacer);
            }
        }
    }

    // The field is made before the mode buttons because their initial state is read from its mode.
    field = new RColorField(this, RString("field"));
    field->ChangeEvent.Connect(this, &RColorEditor::FieldChanged);
    (new RSideLayout(this, 0))->AddItem(field);

    RGridLayout* grid = new RGridLayout(this, 2);
    const char* rgbNames[4] = {"Red", "Green", "Blue", "Alpha"};
    RIntValue* rgb[4] = {&red, &green, &blue, &alpha};
    for (int32_t i = 0; i < 4; ++i) {
        grid->AttachControl(new RLabel(this, RString(rgbNames[i]) + RString("label"), Caption(rgbNames[i])));
        // The tracker is handed the component itself, and RgbSliderChanged reads the new value
        // from there rather than from the slider.
        auto* slider = new RTracker(this, RString(rgbNames[i]), rgb[i], false);
        slider->MinimalClientSize.x = 64;
        slider->Set(UseParentHelp, true);
        slider->ChangeEvent.Connect(this, &RColorEditor::RgbSliderChanged);
        grid->AttachControl(slider);
        sliders.push_back(slider);
    }
    const char* hsvNames[3] = {"Hue", "Saturation", "Value"};
    RIntValue* hsv[3] = {&hue, &saturation, &value};
    for (int32_t i = 0; i < 3; ++i) {
        // With the field's initial mode 0 the Hue button starts on, and adding it to the group
        // makes it the chosen member.
        auto* radio = new RCheckBox(this, RString(hsvNames[i]) + RString("label"), Caption(hsvNames[i]),
                                    field->mode == i ? 1 : 0);
        radio->radioButton = true;
        radio->LayoutRatio.x = 0;
        modeGroup.Add(radio);
        radio->group = &modeGroup;
        radio->ChangeEvent.Connect(this, &RColorEditor::ModeChanged);
        modeButtons[i] = radio;
        grid->AttachControl(radio);
        auto* slider = new RTracker(this, RString(hsvNames[i]), hsv[i], false);
        slider->MinimalClientSize.x = 64;
        slider->Set(UseParentHelp, true);
        slider->ChangeEvent.Connect(this, &RColorEditor::HsvSliderChanged);
        grid->AttachControl(slider);
        sliders.push_back(slider);
    }

    // The hex field with its label, as a labelled row of the grid.
    auto* hexLabel = new RLabel(this, RString("hexLabel"), Caption("Hex"));
    grid->AttachControl(hexLabel);
    hex = new REdit(this, RString("hex"), RString(), true);
    hex->enterEvent.Connect(this, &RColorEditor::HexEntered);
    grid->AttachControl(hex);

    RSideLayout* boxes = new RSideLayout(this, 2);
    colorBox = new RColorBox(this, RString("ColorBox"));
    previousBox = new RColorBox(this, RString("ColorBoxPrevious"));
    previousBox->Set(Clickable, true);
    previousBox->ClickEvent.Connect(this, &RColorEditor::PreviousClicked);
    for (RColorBox* box : {colorBox, previousBox}) {
        box->MinimalClientSize.y = 32;
        box->LayoutBorder = {0, 0};
    }
    boxes->AddItem(colorBox);
    boxes->AddItem(previousBox);
}

// Takes the colour by value, so a caller may pass the bound variable or the previous box's colour
// although both can be overwritten here.
void RColorEditor::SetColor(RColor color, bool updateField, bool setPrevious)
{
    *binding = color;
    red.SetValue(color.red);
    green.SetValue(color.green);
    blue.SetValue(color.blue);
    alpha.SetValue(color.alpha);
    uint8_t h = 0, s = 0, v = 0;
    RGBToHSV(color, h, s, v);
    value.SetValue(v);
    // Hue and saturation are stored only where the colour defines them. Dragging the value slider
    // to 0 gives black, yet hue 170 and saturation 200 stay in their components, so dragging it up
    // again brings back the same tint instead of a grey.
    if (v != 0) {
        saturation.SetValue(s);
        if (s != 0)
            hue.SetValue(h);
    }
    for (RTracker* slider : sliders)
        slider->Actualise();
    // The field gets the components kept above, not the raw h, s and v, so its marker stays put on
    // black. Both images are rendered again because each can depend on any of the three.
    if (updateField && field) {
        field->hue = Byte(hue);
        field->saturation = Byte(saturation);
        field->value = Byte(value);
        field->RenderBar();
        field->RenderSquare();
        field->Invalidate();
    }
    if (hex)
        hex->SetText(FormatColorHex(color));
    if (colorBox) {
        colorBox->color = color;
        colorBox->Invalidate();
    }
    if (setPrevious && previousBox) {
        previousBox->color = color;
        previousBox->Invalidate();
    }
    Invalidate();
}

// The payload names the editor as the sender; RLayoutColorSelectButton casts that control back to
// read the colour.
void RColorEditor::Changed()
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

// The field's components are copied first because SetColor may keep the old hue and saturation:
// for a point on the black edge, those kept must be the field's. The field is not updated in
// return, since a trip through 8-bit RGB could round its components and shift the marker under the
// mouse.
void RColorEditor::FieldChanged(const RControlPayload&)
{
    hue.SetValue(field->hue);
    saturation.SetValue(field->saturation);
    value.SetValue(field->value);
    RColor c = RColor::FromRGB(0, 0, 0, Byte(alpha));
    HSVToRGB(c, field->hue, field->saturation, field->value);
    SetColor(c, false, false);
    Changed();
}

void RColorEditor::RgbSliderChanged(const RControlPayload&)
{
    SetColor(RColor::FromRGB(Byte(red), Byte(green), Byte(blue), Byte(alpha)), true, false);
    Changed();
}

void RColorEditor::HsvSliderChanged(const RControlPayload&)
{
    // The alpha is put in here because the three HSV components carry none. SetColor then derives
    // HSV again from the rounded RGB, so a neighbouring slider may move by a step.
    RColor c = RColor::FromRGB(0, 0, 0, Byte(alpha));
    HSVToRGB(c, Byte(hue), Byte(saturation), Byte(value));
    SetColor(c, true, false);
    Changed();
}

// The mode decides which component the bar shows and which two the square shows, so both images
// have to be rendered again. The colour itself does not change.
void RColorEditor::SetFieldMode(int32_t mode)
{
    field->mode = mode;
    field->RenderBar();
    field->RenderSquare();
    field->Invalidate();
}

void RColorEditor::ModeChanged(const RControlPayload& payload)
{
    // The state is tested as well as the sender, so a button that reports having been turned off
    // does not select its mode.
    for (int32_t i = 0; i < 3; ++i)
        if (payload.control == modeButtons[i] && modeButtons[i]->GetState() == 1)
            SetFieldMode(i);
}

void RColorEditor::SwatchClicked(const RControlPayload& payload)
{
    if (auto* swatch = dynamic_cast<RColorSelectButton*>(payload.control)) {
        // The swatches are built with alpha 255, so picking one also makes a translucent colour
        // opaque.
        SetColor(swatch->Color, true, false);
        Changed();
    }
}

void RColorEditor::PreviousClicked(const RControlPayload&)
{
    // The previous box keeps its colour, so the user can go on editing and return to the same
    // starting point again.
    SetColor(previousBox->color, true, false);
    Changed();
}

void RColorEditor::HexEntered(const RControlPayload&)
{
    // SetColor writes the parsed colour back into the text field, which replaces what was typed
    // with the standard form.
    SetColor(ParseHex(hex->GetText()), true, false);
    Changed();
}

void RColorEditor::Randomize(bool withAlpha)
{
    // Four steps are drawn even when the alpha is kept, so both buttons advance the shared
    // generator equally. The first step is the alpha, followed by blue, green and red; reordering
    // them would change the colours obtained from a given generator state.
    uint8_t steps[4];
    for (uint8_t& step : steps)
        step = uint8_t(RRandom48::Next());
    const uint8_t a = withAlpha ? steps[0] : Byte(alpha);
    SetColor(RColor::FromRGB(steps[3], steps[2], steps[1], a), true, false);
    Changed();
}

void RColorEditor::ApplyLayoutElement(RXmlElement& element)
{
    RPanel::ApplyLayoutElement(element);
    if (element.FindAttribute("color"))
        SetColor(ParseHex(element.GetAttributeText("color")), true, true);
}

void RColorEditor::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = GetStyles().ScaleX(32);
    height = GetStyles().ScaleY(32);
}

bool RColorEditor::StoreState(RXmlElement& element, RString&, bool)
{
    WriteText(element, "value", FormatColorHex(*binding));
    return true;
}

bool RColorEditor::RestoreState(RXmlElement& element)
{
    // No change event is posted here; the preset manager's PresetLoaded handler does that. The
    // previous box is left alone, so a click on it undoes the loaded preset.
    SetColor(ParseHex(AttributeText(element, "value", RString())), true, false);
    return true;
}

// Builds the preview from the preset's element alone; the edited colour and the controls are not
// touched.
bool RColorEditor::ReadName(RXmlElement& element, RContentRef& content)
{
    const RColor color = ParseHex(AttributeText(element, "value", RString()));
    auto* swatch = new RBitmap();
    swatch->Create(GetStyles().ScaleX(48), GetStyles().ScaleY(24));
    swatch->Fill(color);
    content.Write().SetPicture(swatch);
    return true;
}

bool RColorEditor::SaveWindowState(RXmlElement& element)
{
    RPanel::SaveWindowState(element);
    WriteText(element, "color", FormatColorHex(*binding));
    return true;
}

void RColorEditor::RestoreWindowState(RXmlElement& element)
{
    RPanel::RestoreWindowState(element);
    if (!Has(SaveSubControlState))
        return;
    // A missing attribute falls back to the present colour, which then survives the restore.
    SetColor(ParseHex(AttributeText(element, "color", FormatColorHex(*binding))), true, true);
    // The field's mode is not saved separately but taken from the mode button that is on after the
    // base has restored its state.
    for (int32_t i = 0; i < 3; ++i)
        if (modeButtons[i]->GetState() == 1)
            SetFieldMode(i);
}
