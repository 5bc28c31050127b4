/*
 * Builds a window whose controls are bound by pointer to the fields of the display's own settings,
 * so there is no separate copy to apply or cancel. The check box is the exception: it edits a byte
 * in the panel that a handler copies into the settings. The handlers then make the display's tuner
 * or polytuner take up the new values, testing each for null first. The display and its settings
 * must outlive the panel, which holds a reference to one and pointers into the other.
 */
#include "gui/editors/RTunerSettingsPanel.h"

#include <algorithm>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RSwitcher.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowsModule.h"

namespace {

constexpr int32_t kPanelCaption = 2;

// Chooses the panel's parent: the context's root control if there is one, else the display's
// window, else the display itself.
RControl* ModuleRoot(RControl& display)
{
    if (display.Context && display.Context->GetRootControl())
        return display.Context->GetRootControl();
    return display.Window ? display.Window : &display;
}

RContentRef Caption(const RString& text)
{
    return RContentRef::MakeText(text, RControlContent::kValueTextOptions);
}

// A label and its control in the next two cells of a grid.
void AddLabelled(RGridLayout& grid, RControl* parent, const char* label, RControl* control)
{
    // The label is attached before its control, so that with a two-column grid each call fills one
    // row.
    grid.AttachControl(
        new RLabel(parent, RString(label) + RString::Literal("Label"), Caption(RString(label))));
    grid.AttachControl(control);
}

}  // namespace

RTunerSettingsPanel::RTunerSettingsPanel(RTunerDisplay& display)
    : RControl(ModuleRoot(display), RString::Literal("TunerSettings")), Display(display)
{
    Context = display.Context;
    InitWindow(display.Window, RString::Literal("Tuner settings"), false, {0, 0}, {0, 0}, false);
    Set(CloseOnEscape, true);
    Set(Movable, true);
    RTunerSettings& settings = display.GetSettings();
    // The manager may be null, in which case the window works without a preset bar.
    Presets = CreatePresetManager();
    if (Presets) {
        Presets->SetTarget(&settings, "TunerSettings", nullptr, RString());
        Presets->PresetLoaded.Connect(this, &RTunerSettingsPanel::OnSettingsLoaded);
        // The preset bar in the window's caption: "Presets", "Previous" and "Next", no "Random".
        Presets->CreatePresetButtons(this, 1, false, true);
    }
    AddCloseButton(RString::Literal("Close"));

    // The reference frequency.
    auto* side = new RSideLayout(this, 2);
    // This writes to the live settings, not just to the knob: a loaded 500 Hz becomes 480 as soon
    // as the window is built. It comes before the knob is bound to the field.
    settings.BaseFrequency = std::clamp(settings.BaseFrequency, 400.0, 480.0);
    auto* base = new RDoubleValue(&settings.BaseFrequency, 400.0, 480.0, 440.0);
    base->defaultValue = 440.0;
    // Gives 80 * 0.00025 = 0.02 Hz; the maximum set below is ten times that.
    base->increment = (480.0 - 400.0) * 2.5e-4;
    base->maximumIncrement = 0.2;
    base->format = RString::Literal("{0.2} Hz");
    BaseFrequencyKnob = new RKnob(this, RString::Literal("BaseFrequency"), base, true);
    BaseFrequencyKnob->SetHelpText(RString(
        "<name>Base frequency</name> defines the pitch standard, the predefined middle A frequency, which is "
        "normally 440Hz, but you may want to define it differently for specific musical purposes."));
    auto* baseLabel =
        new RLabel(this, RString::Literal("BaseFrequencyLabel"), Caption(RString::Literal("Base frequency")));
    side->AttachControl(baseLabel);
    side->AttachControl(BaseFrequencyKnob);

    // The pitch tracker.
    TunerPanel = new RPanel(this, RString::Literal("Tuner"), true);
    (new RSideLayout(this, 2))->AttachControl(TunerPanel);
    TunerPanel->SetCaption(RString::Literal("Tuner settings"), kPanelCaption);
    auto* tunerGrid = new RGridLayout(TunerPanel, 2);
    settings.PitchDetectionMode = std::clamp(settings.PitchDetectionMode, 0, 2);
    auto* mode = new RPitchDetectionModeValue(&settings.PitchDetectionMode);
    ModeSwitcher = new RSwitcher(TunerPanel, RString::Literal("PitchDetectionMode"), mode, true, true);
    AddLabelled(*tunerGrid, TunerPanel, "Pitch detection mode", ModeSwitcher);
    ModeSwitcher->ChangeEvent.Connect(this, &RTunerSettingsPanel::OnModeChanged);
    // The flag is a bool but the box is bound to a byte, so the byte is filled before the box is
    // created and starts out in step with the setting.
    highAccuracy = settings.HighAccuracy ? 1 : 0;
    HighAccuracyBox = new RCheckBox(TunerPanel, RString::Literal("HighAccuracy"),
                                    Caption(RString::Literal("High accuracy detector")), 0, &highAccuracy);
    (new RSideLayout(TunerPanel, 3))->AttachControl(HighAccuracyBox);
    HighAccuracyBox->ChangeEvent.Connect(this, &RTunerSettingsPanel::OnAccuracyChanged);
    // Decided once, while building: a tuner given to the display later would not enable this
    // panel.
    TunerPanel->SetEnabled(display.Tuner != nullptr);

    // The polytuner's strings.
    PolyTunerPanel = new RPanel(this, RString::Literal("Tuner"), true);
    (new RSideLayout(this, 2))->AttachControl(PolyTunerPanel);
    PolyTunerPanel->SetCaption(RString::Literal("PolyTuner settings"), kPanelCaption);
    auto* polyGrid = new RGridLayout(PolyTunerPanel, 2);
    // The visible numbers start at 1 and the array at 0, so "Note 1" edits Notes[0], which presets
    // store as "Note0". The bound must match both Notes and NoteButtons.
    for (int32_t i = 0; i < 8; ++i) {
        const RString number = RString::FromInteger(i + 1);
        auto* note = new RMidiNoteValue(&settings.Notes[static_cast<size_t>(i)]);
        auto* button = new RValueButton(PolyTunerPanel, RString::Literal("Note") + number, note, true);
        polyGrid->AttachControl(new RLabel(PolyTunerPanel, RString::Literal("NoteLabel") + number,
                                           Caption(RString::Literal("Note ") + number)));
        polyGrid->AttachControl(button);
        button->ChangeEvent.Connect(this, &RTunerSettingsPanel::OnNoteChanged);
        NoteButtons[static_cast<size_t>(i)] = button;
    }
    PolyTunerPanel->SetEnabled(display.PolyTuner != nullptr);
}

RTunerSettingsPanel::~RTunerSettingsPanel()
{
    // Runs while the members still exist, so no event can reach a handler once their destruction
    // begins.
    DisconnectAll();
}

void RTunerSettingsPanel::OnSettingsLoaded(const RPresetLoadedEvent&)
{
    // The load changed the settings behind the controls. Those bound to a field need only the
    // repaint at the end, but this byte is a copy and would keep showing the old choice.
    highAccuracy = Display.GetSettings().HighAccuracy ? 1 : 0;
    if (RTuner* tuner = Display.Tuner) {
        tuner->ApplyDetectionSettings();
        // Passing the tuner its own rate changes no rate; it makes the tuner set up its frames
        // again, now with the loaded accuracy.
        tuner->SetSampleRate(tuner->GetSampleRate());
    }
    if (RPolyTuner* poly = Display.PolyTuner)
        poly->UpdateStringFrequencies();
    Invalidate();
}

// The switcher's value points at the settings' mode, so only the tuner has to be told.
void RTunerSettingsPanel::OnModeChanged(const RControlPayload&)
{
    if (RTuner* tuner = Display.Tuner)
        tuner->ApplyDetectionSettings();
}

void RTunerSettingsPanel::OnAccuracyChanged(const RControlPayload&)
{
    // The copy must come before the tuner is re-framed, or it would be set up with the previous
    // choice.
    Display.GetSettings().HighAccuracy = highAccuracy != 0;
    if (RTuner* tuner = Display.Tuner)
        tuner->SetSampleRate(tuner->GetSampleRate());
}

// One handler serves all eight buttons, as the update covers every string and need not know which
// note changed. The display is repainted here, not this panel.
void RTunerSettingsPanel::OnNoteChanged(const RControlPayload&)
{
    if (RPolyTuner* poly = Display.PolyTuner)
        poly->UpdateStringFrequencies();
    Display.Invalidate();
}
