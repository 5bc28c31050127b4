/*
 * Shows an envelope in a graph under a preset bar and passes its change notices on as the panel's
 * own. The constructor prepares the axes and the graph, then calls SetEnvelope, which moves the
 * notice connection from the old envelope to the new one and gives the graph the new lock. For a
 * null envelope the layer makes an empty one, which isn't connected, and the panel is disabled.
 */
#include "gui/editors/REnvelopeEditor.h"

#include <algorithm>
#include <cmath>

#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"

namespace {

int32_t Percent(double value)
{
    return int32_t(std::lround(100.0 * value));
}

}  // namespace

REnvelopeEditor::REnvelopeEditor(RControl* parent, const RString& name, REnvelope* envelope,
                                 const RString& caption, int32_t minimumSize, int32_t showPresetName)
    : RControl(parent, name)
{
    ControlType = 5;
    PresetManager = CreatePresetManager();
    if (envelope) {
        AxisX.SetupIntRange(Percent(envelope->MinX), Percent(envelope->MaxX), 20);
        AxisY.SetupIntRange(Percent(envelope->MinY), Percent(envelope->MaxY), 20);
    } else {
        AxisX.SetupIntRange(0, 100, 20);
        AxisY.SetupIntRange(0, 100, 20);
    }
    if (!caption.IsEmpty())
        SetCaption(caption, 1);
    GraphEditor = new RGraphEditor(this, RString("EnvelopeEditorGraph"));
    GraphEditor->ControlType = 1;
    if (minimumSize > 0)
        GraphEditor->MinimalClientSize = {minimumSize, minimumSize};
    if (envelope) {
        GraphEditor->XAxis = &AxisX;
        GraphEditor->YLeftAxis = &AxisY;
    }
    SetClientControl(GraphEditor);
    // Runs after GraphEditor exists, so that SetEnvelope can hand it the lock.
    SetEnvelope(envelope);
    GraphEditor->AddLayer(&Layer, true);
    SetEnvelopePresetTarget(PresetManager.get(), &Layer, this);
    if (PresetManager)
        PresetManager->CreatePresetButtons(this, showPresetName, true, true);
}

REnvelopeEditor::~REnvelopeEditor()
{
    if (forwarded)
        forwarded->OnChange.Disconnect(this);
    // The graph editor (a child) goes with the control base, after the members, unless the
    // contents of an ancestor were deleted, which takes the children first.
    if (GraphEditor && std::find(Children.begin(), Children.end(), GraphEditor) != Children.end()) {
        GraphEditor->XAxis = nullptr;
        GraphEditor->YLeftAxis = nullptr;
    }
}

void REnvelopeEditor::SetEnvelope(REnvelope* envelope)
{
    // Setting the shown envelope again would reset running gestures for nothing. Null does go on,
    // so each such call makes a fresh empty envelope.
    if (envelope && envelope == Layer.GetEnvelope())
        return;
    if (forwarded) {
        forwarded->OnChange.Disconnect(this);
        forwarded = nullptr;
    }
    if (envelope) {
        Layer.SetEnvelope(envelope, false);
        forwarded = envelope;
        envelope->OnChange.Connect(this, &REnvelopeEditor::EnvelopeChanged);
        SetEnabled(true);
    } else {
        Layer.CreateOwnEnvelope();
        SetEnabled(false);
    }
    if (GraphEditor) {
        // The lock comes from the shown envelope, so the graph has to switch with it.
        GraphEditor->DataLock = Layer.GetLock();
        GraphEditor->Invalidate();
    }
}

void REnvelopeEditor::EnvelopeChanged(const REnvelopeChange&)
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.ExecuteImmediately(payload);
}
