#include "gui/editors/REnvelopeEditDialog.h"

#include <cmath>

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
    graphEditor = new RControl(this, RString("EnvelopeEditorGraph"));
    graphEditor->MinimalClientSize = {400, 400};
    SetClientControl(graphEditor);
    AddOkCancelButtons(0);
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
