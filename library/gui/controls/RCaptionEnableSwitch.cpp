#include "gui/controls/RCaptionEnableSwitch.h"

RCaptionEnableSwitch::RCaptionEnableSwitch(RControl* parent, bool* value, bool initial, RControl* linked,
                                           bool subControls, const RContentRef& caption)
    : RButton(parent, RString("Enable"), caption), linkedControl(linked), subControlsOnly(subControls)
{
    switchable = true;
    if (value)
        switched.Bind(value);
    else
        switched.Write(initial);
    SortKey = 10;
    Apply();
    ChangeEvent.Connect(this, &RCaptionEnableSwitch::OnToggled);
}

void RCaptionEnableSwitch::Apply()
{
    if (!linkedControl)
        return;
    if (subControlsOnly) {
        linkedControl->Set(EnabledSubControls, switched.Get());
        linkedControl->Invalidate();
    } else {
        linkedControl->SetEnabled(switched.Get());
    }
}

void RCaptionEnableSwitch::OnToggled(const RControlPayload&)
{
    Apply();
    if (linkedControl)
        linkedControl->Relayout();
}
