#include "gui/editors/REnvelopeEditDialog.h"

#include <cmath>

#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RMessageBox.h"

REnvelopeEditDialog::REnvelopeEditDialog(RControl* parent, const RString& name, const RString& title,
                                         REnvelope* envelope)
    : RControl(GetDialogRoot(parent), name), edited(envelope)
{
    InitDialogWindow(*this, parent, title);
    if (edited) {
        axisX.SetupIntRange(int32_t(std::lround(100.0 * edited->MinX)),
                            int32_t(std::lround(100.0 * edited->MaxX)), 20);
        axisY.SetupIntRange(int32_t(std::lround(100.0 * edited->MinY)),
                            int32_t(std::lround(100.0 * edited->MaxY)), 20);
        layer.AxisMinX = edited->MinX;
        layer.AxisMaxX = edited->MaxX;
        layer.AxisMinY = edited->MinY;
        layer.AxisMaxY = edited->MaxY;
    }
    layer.SetEnvelope(edited, false);
    BuildContent();
}

REnvelopeEditDialog::~REnvelopeEditDialog()
{
    // The editor (a child) is destroyed after this body: the layer leaves it first.
    if (graphEditor)
        graphEditor->RemoveLayer(&layer);
    if (edited)
        edited->OnChange.Disconnect(this);
    layer.SetEnvelope(nullptr, false);
}

void REnvelopeEditDialog::BuildContent()
{
    Set(SaveSubControlState, false);
    SetCaption(CaptionText, 2);
    if (edited) {
        saved.CopyFrom(*edited);
        edited->OnChange.Connect(this, &REnvelopeEditDialog::EnvelopeChanged);
    }
    graphEditor = new RGraphEditor(this, RString("EnvelopeEditorGraph"));
    graphEditor->MinimalClientSize = {400, 400};
    graphEditor->XAxis = &axisX;
    graphEditor->YLeftAxis = &axisY;
    graphEditor->DataLock = layer.GetLock();
    if (edited) {
        graphEditor->XRange[0] = edited->MinX;
        graphEditor->XRange[1] = edited->MaxX;
        graphEditor->YLeftRange[0] = edited->MinY;
        graphEditor->YLeftRange[1] = edited->MaxY;
    }
    // The layer's painting and editing are the envelope layer's own.
    graphEditor->AddLayer(&layer, false);
    SetClientControl(graphEditor);
    AddOkCancelButtons(0);
    presetManager = CreatePresetManager();
    if (presetManager) {
        // The layer stores and loads the envelope with its range.
        SetEnvelopePresetTarget(presetManager.get(), &layer, nullptr);
        presetManager->CreatePresetButtons(this, 1, true, true);
        presetManager->CreateClipboardButtons(this);
    }
}

void REnvelopeEditDialog::RestoreSaved()
{
    if (edited)
        edited->CopyFrom(saved);
}

void REnvelopeEditDialog::EnvelopeChanged(const REnvelopeChange&)
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}
