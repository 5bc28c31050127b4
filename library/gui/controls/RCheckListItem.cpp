/*
 * Keeps a checkable row and the boolean behind it in step.
 */
#include "gui/controls/RCheckListItem.h"

RCheckListItem::RCheckListItem(const RString& text, bool* bound, std::unique_ptr<RListItemOwnedObject> owned)
    : value(bound ? bound : &ownValue), text(text), owned(std::move(owned))
{
    // The base version is called so the initial state leaves the changed flag clear.
    RListItem::SetCheck(*value ? 1 : 0);
    content = RContentRef::MakeText(text, 24);
}

void RCheckListItem::SetCheck(int32_t state)
{
    RListItem::SetCheck(state);
    changed = true;
    const bool on = (state & 0xFF) != 0;
    if (*value != on)
        *value = on;
}
