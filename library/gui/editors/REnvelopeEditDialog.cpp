/*
 * Runs a window that edits a caller's envelope in place and can take the edits back as a whole.
 * The constructor copies the envelope's ranges into the axes, then BuildContent takes the Backup
 * copy, connects to the change notices and builds the graph. Edits go straight into the envelope
 * through the layer, and its notices leave as the window's change event; cancelling copies Backup
 * back. The destructors clear the graph's pointers to members before those members go. The second
 * window reuses all this for a signal generator's shape.
 */
#include "gui/editors/REnvelopeEditDialog.h"

#include <cmath>

#include "core/RLock.h"
#include "core/RValueFormatting.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RMessageBox.h"

namespace {

int32_t Percent(double value)
{
    // Rounds to the nearest percent, since a plain cast truncates: 0.29 gives 28.999999999999996
    // here and must become 29.
    return int32_t(std::lround(100.0 * value));
}

}  // namespace

REnvelopeEditDialog::REnvelopeEditDialog(RControl* parent, const RString& name, const RString& title,
                                         REnvelope* envelope)
    : RControl(GetDialogRoot(parent), name), edited(envelope)
{
    InitDialogWindow(*this, parent, title);
    if (edited) {
        AxisX.SetupIntRange(Percent(edited->MinX), Percent(edited->MaxX), 20);
        AxisY.SetupIntRange(Percent(edited->MinY), Percent(edited->MaxY), 20);
        MarkerLayer.RangeMinX = edited->MinX;
        MarkerLayer.RangeMaxX = edited->MaxX;
        ownLayer.AxisMinX = edited->MinX;
        ownLayer.AxisMaxX = edited->MaxX;
        ownLayer.AxisMinY = edited->MinY;
        ownLayer.AxisMaxY = edited->MaxY;
    } else {
        AxisX.SetupIntRange(0, 100, 20);
        AxisY.SetupIntRange(0, 100, 20);
    }
    MarkerLayer.ColourNumber = 1;
    MarkerLayer.OwnColour = RColor::FromRGB(255, 255, 255, 255);
    MarkerLayer.AlphaFactor = 0.5f;
    MarkerLayer.AddPosition(nullptr, 1);
    // The layer doesn't own the envelope. A null one also drops the empty envelope the layer made
    // for itself, and the layer then ignores input.
    ownLayer.SetEnvelope(edited, false);
    BuildContent();
}

REnvelopeEditDialog::~REnvelopeEditDialog()
{
    if (edited)
        edited->OnChange.Disconnect(this);
    // The graph editor (a child) goes with the control base, after the members: it must not
    // reach the axes or the layers on the way.
    if (GraphEditor) {
        GraphEditor->XAxis = nullptr;
        GraphEditor->YLeftAxis = nullptr;
        GraphEditor->DataLock = nullptr;
    }
    PresetManager.reset();
}

void REnvelopeEditDialog::BuildContent()
{
    Set(SaveSubControlState, false);
    SetCaption(CaptionText, 2);
    Set(ShowHelp, true);
    if (edited) {
        // Must be taken before the first edit, as this is the state that Cancel returns to.
        Backup.CopyFrom(*edited);
        edited->OnChange.Connect(this, &REnvelopeEditDialog::EnvelopeChanged);
    }
    GraphEditor = new RGraphEditor(this, RString("EnvelopeEditorGraph"));
    GraphEditor->SetHelpText(RString("<name>Graph editor</name> lets you edit the envelope graph."));
    GraphEditor->DataLock = Layer->GetLock();
    GraphEditor->AddLayer(Layer, true);
    GraphEditor->AddLayer(&MarkerLayer, false);
    GraphEditor->MinimalClientSize = {400, 400};
    GraphEditor->XAxis = &AxisX;
    GraphEditor->YLeftAxis = &AxisY;
    SetClientControl(GraphEditor);
    AddOkCancelButtons(0);
    // Has to run after AddOkCancelButtons, since it looks for the button with result 2 among the
    // children.
    for (RControl* child : Children)
        if (auto* button = dynamic_cast<RButton*>(child); button && button->modalResult == 2)
            button->clickEvent.Connect(this, &REnvelopeEditDialog::OnCancel);
    PresetManager = CreatePresetManager();
    if (PresetManager) {
        // The layer stores and loads the envelope with its range.
        SetEnvelopePresetTarget(PresetManager.get(), Layer, nullptr);
        PresetManager->CreatePresetButtons(this, 1, true, true);
        PresetManager->CreateClipboardButtons(this);
    }
}

void REnvelopeEditDialog::OnCancel(const RControlPayload&)
{
    // A click on Cancel and the closing of the window can both lead here; the flag lets Backup be
    // restored only once.
    if (!edited || restored)
        return;
    restored = true;
    {
        RLockGuard guard(edited->Lock, true, true);
        // CopyFrom unlinks the point parameters and makes the envelope assignable: the edited
        // envelope keeps its own state of both, since its parameters still point at it.
        const bool linked = (edited->EnvelopeFlags & REnvelope::kPointsLinked) != 0;
        const bool assignable = edited->Assignable;
        edited->CopyFrom(Backup);
        edited->EnvelopeFlags = uint8_t((edited->EnvelopeFlags & ~REnvelope::kPointsLinked) |
                                        (linked ? REnvelope::kPointsLinked : 0));
        edited->Assignable = assignable;
        edited->Update();
    }
    // The layer's RefreshSegments compares this counter, so the new value makes it rebuild the
    // curve from the restored points.
    edited->BumpChangeCount();
    if (GraphEditor)
        GraphEditor->Invalidate();
    ExecuteOnChange();
}

int32_t REnvelopeEditDialog::QueryClose()
{
    const int32_t answer = RControl::QueryClose();
    if (answer)
        OnCancel();
    return answer;
}

void REnvelopeEditDialog::EnvelopeChanged(const REnvelopeChange&)
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.ExecuteImmediately(payload);
}

// ---- RCustomShapeEditDialog

namespace {

// A position 0..1 of the shape shown in bars, 1 to 5.
void FormatBars(RString& out, RGraphEditor&, double value)
{
    out = FormatTwoDecimals(value);
}

}  // namespace

RCustomShapeEditDialog::RCustomShapeEditDialog(RControl* parent, RSignalGenerator* generator)
    : REnvelopeEditDialog(parent, RString("SignalGenerator_EnvelopeEditor"), RString("Edit the signal shape"),
                          generator ? &generator->ShapeSettings.Envelope : nullptr),
      Generator(generator),
      BeatAxis(std::make_unique<RBeatAxis>())
{
    SetHelpText(
        RString("<name>Signal generator custom shape editor</name> controls the custom shape. You "
                "can draw virtually any shape here and blend it with the standard shapes, the "
                "step sequencer and the other features of the signal generator."));
    // Replaces the target that BuildContent set, so that the bar handles presets of this kind.
    if (PresetManager)
        PresetManager->SetTarget(Layer, "ROscillatorCustomShape", nullptr, RString());
    if (Generator && !Generator->Oscillator && GraphEditor) {
        GraphEditor->XAxis = BeatAxis.get();
        GraphEditor->SetXFormatter(FormatBars);
        // FormatGraphPosition maps the view's 0..1 through this range as 1 + 4 * u, so the middle,
        // u = 0.5, reads 3.
        GraphEditor->XRange[0] = 1.0;
        GraphEditor->XRange[1] = 5.0;
    }
}

RCustomShapeEditDialog::~RCustomShapeEditDialog()
{
    // BeatAxis goes before the base destructor runs, while the graph still exists, so the graph
    // must let go of it first.
    if (GraphEditor && GraphEditor->XAxis == BeatAxis.get())
        GraphEditor->XAxis = nullptr;
    BeatAxis.reset();
}
