#pragma once

// RSignalGeneratorEditor: the control that edits one signal generator, the shape of a modulator
// or of a sound generator (layout keyword "signalgeneratoreditor"). It shows the generator in
// one of two modes: "normal" (the main shape, the custom shape, the step sequence and smoothing,
// with a live view of the rendered cycle, RSignalShapeView) and "harmonics" (the levels and
// phases of the individual harmonics in two bar graphs over one harmonic axis). Its buttons open
// the secondary windows: the custom shape editor, the step sequencer, the advanced settings and
// the harmonics generator; a double click on the Shape knob or a right click on the view opens
// the shape menu "SignalTypeMenu" (with Ctrl the same gesture resets the Phase).
//
// Edits follow one rule (RGeneratorEditing.h): a generator that its owner's slot parameters
// mirror (an owner link and Assignable) is only marked changed, and the processing that embeds
// it renders at its next block; any other generator is applied and rendered at once. The four
// knobs are attached to the owner's parameters, so they follow automation and modulation.
//
// Threads: the user-interface thread only. The audio thread is met through the generator's
// atomic flags and its posted change events; the view reads HighlightPosition (an atomic).

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RHarmonicsGraphs.h"
#include "plugin/modulators/RGeneratorEditing.h"
#include "plugin/parameters/RValue.h"

class RButton;
class RDocumentationWriter;
class RGeneratorParameterSet;
class RGraphEditor;
class RKnob;
class RPanel;
class RPopupMenu;
class RPresetManagerInterface;
class RSignalGenerator;
class RValueButton;
struct RGeneratorEvent;
struct RMenuItemPayload;
struct RPresetLoadedEvent;
struct REnvelopeChange;

// The preset manager's operations the editor's buttons run. The manager lives above the editors
// (gui/plugin), which installs them (InstallPresetRandomizer); without them the buttons do
// nothing.
struct RGeneratorPresetHooks {
    // The randomizer: the number of presets that took part, 0 when nothing was loaded.
    int32_t (*randomize)(RPresetManagerInterface& manager, RControl* sender) = nullptr;
    // A "Presets" button's click with the keys held.
    bool (*presetsButton)(RPresetManagerInterface& manager, RControl* button, uint8_t keys) = nullptr;
    // Refreshes the caption of the manager's "Presets" button.
    void (*updatePresetsButton)(RPresetManagerInterface& manager) = nullptr;
};
RGeneratorPresetHooks& GetGeneratorPresetHooks();
// The installed randomizer over the manager, with errors shown over the sender: its result, 0
// without a manager or a randomizer.
int32_t RandomizeFromPresets(RPresetManagerInterface* manager, RControl* sender);

// The live view of the rendered cycle (layout name "Viewer"): centre line, filled graph, the
// highlight of the current position and the custom sample depth. A horizontal drag, a double
// click and the wheel edit the Phase.
class RSignalShapeView : public RControl {
public:
    static constexpr int32_t kTableLength = 8192;
    static constexpr int32_t kCursorPhase = 12, kCursorDragging = 13;

    RSignalShapeView(RControl* parent, const RString& name, RSignalGenerator* generator);

    // ---- RControl
    void AdjustMinimalSize(RPoint& size) override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    // Paints the view into the rectangle (inclusive edges) of the drawer.
    void Paint(RDrawer& drawer, const RRect& rect);

    RSignalGenerator* Generator;
    // The rendered cycle with one guard entry before and two after it; Table points at entry 0.
    float Storage[kTableLength + 3] = {};
    float* Table = Storage + 1;
    // The value a drag edits (the generator's Phase operation, -1 .. 1); null disables editing.
    double* Phase = nullptr;
    // The style colour of the curve, its fill and the lines.
    int32_t ColourNumber = 1;
    bool DragActive = false;
    RPoint DragAnchor;
    // Kept between paints so that a steady size allocates nothing.
    RPointFArray Points;

private:
    // Writes the Phase clamped into -1 .. 1 and reports the edit.
    void SetPhase(double value);
};

class RSignalGeneratorEditor : public RGeneratorEditorBase {
public:
    static constexpr int32_t kShapeCount = 16;

    // Creates and owns the generator it edits.
    RSignalGeneratorEditor(RControl* parent, const RString& name);
    // Edits an outside generator (borrowed; it must outlive the editor).
    RSignalGeneratorEditor(RControl* parent, const RString& name, RSignalGenerator* generator);
    // The child windows first, then the menu, the icons and the owned generator.
    ~RSignalGeneratorEditor() override;

    // ---- RControl
    void Layout() override;
    // What the generator's change events run: repaint with the knobs and the mode controls.
    void Actualise() override;
    void CollectHelp(RXmlElement& element) override;
    // The manual export: in the normal mode the harmonics mode's Generator button is hidden, so
    // the harmonics generator window is documented from here (the generator keeps its mode).
    void DocumentSubWindows(RDocumentationWriter& writer) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // The owner's parameters follow the four knobs, and the knobs the parameters (automation,
    // modulation). The owner hands its parameter set: the generator's owner link is untyped (a
    // modulation module links the plug-in itself until its host list is built). A set of another
    // generator is ignored.
    void AttachParameters(RGeneratorParameterSet& set);
    // The generator back to its defaults, then Custom 0.25, Step 0.25 and Smooth 0.5 in its edited
    // settings.
    void Reset();
    // Repaints the editor and its knobs and updates the mode controls.
    void Refresh();
    // The mode buttons' selection, the two mode panels' visibility and "ConvertToHarmonics".
    void UpdateModeControls();
    // Marks 0 .. N (N harmonics) captioned with their numbers, on both harmonic graphs.
    void RebuildHarmonicAxis();

    // ---- Handlers
    void OnModeButton(const RControlPayload& payload);
    void OnConvertToHarmonics(const RControlPayload& payload);
    void OnShapeButton(const RControlPayload& payload);
    void OnHarmonicsCountChanged(const RControlPayload& payload);
    void OnHarmonicsEdited(const REnvelopeChange& change);
    void OnPresetLoaded(const RPresetLoadedEvent& event);
    void OnShapeMenu(const RControlPayload& payload);
    void OnShapeMenuChoice(const RMenuItemPayload& payload);
    void OnEditCustomShape(const RControlPayload& payload);
    // The step sequencer "Edit" button: closes and destroys an open window, else builds a new one.
    void ToggleStepSequencerWindow(const RControlPayload& payload);
    // The "Advanced" button: shows the advanced settings window (built on first use), or closes
    // it while it is shown.
    void ToggleAdvancedSettingsWindow(const RControlPayload& payload);
    // The "Generator" button: the harmonics generator window, as the advanced settings window.
    void ToggleHarmonicsGeneratorWindow(const RControlPayload& payload);
    // The harmonics "Random" button: new harmonics generator settings and seed (with Ctrl, each
    // setting moved by at most 0.1 and the seed kept), applied at once.
    void RandomizeHarmonicsGenerator(const RControlPayload& payload);
    // The documentation hooks of the buttons that open the secondary windows: each builds a
    // temporary window of that kind, writes it as a sub-window of the page being exported
    // (RDocWriter.h) and destroys it.
    void DocumentCustomShapeEditor(RDocumentationWriter& writer);
    void DocumentStepSequencer(RDocumentationWriter& writer);
    void DocumentAdvancedSettings(RDocumentationWriter& writer);
    void DocumentHarmonicsGenerator(RDocumentationWriter& writer);
    void OnPresetsButton(const RControlPayload& payload);
    void OnRandomizeButton(const RControlPayload& payload);
    // A knob's edit: the refresh event of its setting, then the apply-or-defer rule.
    void OnShapeKnob(const RControlPayload& payload);
    void OnCustomKnob(const RControlPayload& payload);
    void OnStepKnob(const RControlPayload& payload);
    void OnSmoothKnob(const RControlPayload& payload);
    // The view's Phase edits.
    void OnPhaseEdited(const RControlPayload& payload);
    // The generator's position event: only the view is repainted.
    void OnPositionMoved(const RGeneratorEvent& event);

    // The shape menu's icon of main shape i, rendered on first use and kept.
    RBitmap* GetShapeIcon(int32_t shape);
    // Renders the icon of a shape table into a bitmap of the editor's style metrics 60 by 40.
    static std::unique_ptr<RBitmap> RenderShapeIcon(RControl& control, const float* table);

    std::unique_ptr<RSignalGenerator> OwnedGenerator;
    RDoubleValue ShapeValue;
    RPercentValue CustomValue, StepValue, SmoothValue;
    RIntValue HarmonicCountValue;
    RAlphaMask ShapeButtonIcons[4];

    RButton* ModeShapeButton = nullptr;
    RButton* ModeHarmonicsButton = nullptr;
    RButton* ConvertButton = nullptr;
    RPanel* NormalPanel = nullptr;
    RPanel* HarmonicsPanel = nullptr;
    RSignalShapeView* View = nullptr;
    RKnob* ShapeKnob = nullptr;
    RKnob* CustomKnob = nullptr;
    RKnob* StepKnob = nullptr;
    RKnob* SmoothKnob = nullptr;
    RValueButton* HarmonicsButton = nullptr;
    RHarmonicsGraphs Harmonics;
    // Bound to the generator's mode by the mode buttons.
    int32_t ModeSelection = 0;

    std::unique_ptr<RBitmap> ShapeIcons[kShapeCount];
    std::unique_ptr<RPopupMenu> LastShapeMenu;
    // The custom shape editor, kept while the editor lives (closed windows are deleted when the
    // button opens the next one).
    std::unique_ptr<RControl> CustomShapeWindow;
    std::unique_ptr<RControl> AdvancedWindow, StepSequencerWindow, HarmonicsGeneratorWindow;

private:
    void BuildContents();
    RKnob* AddKnob(RControl* parent, const char* name, const char* caption, RDoubleValue& value,
                   void (RSignalGeneratorEditor::*handler)(const RControlPayload&), const char16_t* help);
    RButton* AddIconButton(RControl* parent, const char* name, int32_t icon, const char16_t* help);
    void KnobEdited(int32_t refreshEvent);
    // The change event of the generator setting, run at once with the editor as sender.
    void FireGeneratorEvent(int32_t index);
    void ApplyEdit();
    // The secondary windows: held, connected to OnSecondaryWindowChanged and shown. A rebuilt
    // window (custom shape, step sequencer) is destroyed by the press that closes it; a kept one
    // (advanced settings, harmonics generator) is hidden and shown again.
    // New secondary windows over the generator, as the buttons and the documentation build them.
    RControl* MakeCustomShapeWindow();
    RControl* MakeStepSequencerWindow();
    RControl* MakeAdvancedSettingsWindow();
    RControl* MakeHarmonicsGeneratorWindow();
    void DocumentTemporaryWindow(RControl* window, RDocumentationWriter& writer);
    void OpenSecondaryWindow(std::unique_ptr<RControl>& held, RControl* window);
    void ToggleRebuiltWindow(std::unique_ptr<RControl>& held, const std::function<RControl*()>& make);
    void ToggleKeptWindow(std::unique_ptr<RControl>& held, const std::function<RControl*()>& make);
};
