/*
 * Adds an on/off item to a panel's caption and keeps a linked control's enabled state in step with
 * it. The item's action and SetValue both lead to OnToggled, which applies the value and lays the
 * control out again. The value lives in the caller's boolean if one is given, which must then
 * outlive the switch, and otherwise in the item.
 */
#include "gui/controls/RCaptionEnableSwitch.h"

#include <memory>

#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"

namespace {

constexpr uint32_t kSwitchTag = RAttachment::MakeTag("CESW");
constexpr int8_t kSortKey = 10;

}  // namespace

RCaptionEnableSwitch::RCaptionEnableSwitch(RControl& panel, bool* value, bool initial, RControl* linked,
                                           bool subControls, const RContentRef& caption)
    : linkedControl(linked), subControlsOnly(subControls)
{
    auto item = std::make_unique<RCaptionItem>();
    item->name = RString("Enable");
    item->content = caption;
    item->order = kSortKey;
    // A switch, shown as written.
    item->flags = (item->flags | RCaptionItem::kSwitch) & ~RCaptionItem::kUpperCase;
    item->switchValue = value;
    item->switched = value ? *value : initial;
    // The panel owns the item from here on and Item is a plain pointer to it. It must be set
    // before Apply, which reads the value through it.
    Item = &panel.AddCaptionItem(std::move(item));
    Item->AttachOwned(kSwitchTag, this);
    Item->action.Connect(this, &RCaptionEnableSwitch::OnToggled);
    Apply();
}

bool RCaptionEnableSwitch::GetValue() const
{
    return Item->switchValue ? *Item->switchValue : Item->switched;
}

void RCaptionEnableSwitch::SetValue(bool on)
{
    Item->switched = on;
    if (Item->switchValue)
        *Item->switchValue = on;
    // The cast yields null both for a missing button and for one of another type, and the write is
    // then skipped.
    if (auto* button = dynamic_cast<RButton*>(Item->button))
        button->switched.Write(on);
    OnToggled(RControlPayload());
}

void RCaptionEnableSwitch::Apply()
{
    if (!linkedControl)
        return;
    if (subControlsOnly) {
        linkedControl->Set(RControl::EnabledSubControls, GetValue());
        linkedControl->Invalidate();
    } else {
        linkedControl->SetEnabled(GetValue());
    }
}

void RCaptionEnableSwitch::OnToggled(const RControlPayload&)
{
    Apply();
    if (linkedControl)
        linkedControl->Relayout();
}
