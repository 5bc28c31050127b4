/*
 * Carries an option's value to the control it is bound to, and announces the end of an option.
 * Write is the one path to the bound control; the change event adds a relayout, while Update,
 * called from a layout pass, does not request another.
 */
#include "gui/window/RControlOptions.h"

RControlEnableOption::RControlEnableOption(const RContentRef& caption, RControl* control, bool childrenFollow,
                                           bool* outside, bool initial)
    : RControlOption(RString("Enable"), caption, true, outside, initial),
      BoundControl(control),
      ChildrenFollow(childrenFollow)
{
    flags &= uint8_t(~0x10);
    secondFlags |= 0x40;
    order = 10;
    Write();
    ChangeEvent.Connect(this, &RControlEnableOption::OnChanged);
}

void RControlEnableOption::Update()
{
    Write();
}

void RControlEnableOption::Write()
{
    if (!BoundControl)
        return;
    if (ChildrenFollow)
        BoundControl->Set(RControl::EnabledSubControls, Get());
    else
        BoundControl->SetEnabled(Get());
}

void RControlEnableOption::OnChanged(const RControlPayload&)
{
    if (!BoundControl)
        return;
    Write();
    BoundControl->Relayout();
}

REventControlOption::REventControlOption(const RString& name, const RContentRef& caption, bool storeState,
                                         RControl* optionOwner, bool* outside, bool initial)
    : RControlOption(name, caption, storeState, outside, initial), OptionOwner(optionOwner)
{
}

REventControlOption::~REventControlOption()
{
    // The event runs in the destructor body, while the members still exist. Subscribers must not
    // keep the pointer, as the option is gone afterwards.
    RControlOptionPayload payload;
    payload.option = this;
    DestroyedEvent.ExecuteImmediately(payload);
}
