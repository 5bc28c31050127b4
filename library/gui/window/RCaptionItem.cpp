/*
 * Keeps tagged attachments for caption-bar items in a small hash table and carries a button's
 * click back to its item. The window owns the items, each item destroys its owned attachments, and
 * the click handler finds the item through an attachment on the button.
 */
#include "gui/window/RCaptionItem.h"

#include "core/RException.h"
#include "gui/window/RButton.h"

namespace {

constexpr int32_t kSlots = 8;

int32_t Home(uint32_t tag)
{
    // Folds the four bytes together and keeps three bits: 0x01020304 gives 4. The mask needs
    // kSlots to be a power of two.
    return int32_t((tag ^ (tag >> 8) ^ (tag >> 16) ^ (tag >> 24)) & (kSlots - 1));
}

int32_t FindSlot(const RAttachment (&table)[kSlots], uint32_t tag)
{
    // Looks at all eight slots instead of stopping at a free one, so a detached entry does not
    // hide those behind it.
    for (int32_t i = 0; i < kSlots; ++i) {
        const int32_t slot = (Home(tag) + i) & (kSlots - 1);
        if (table[slot].tag == tag)
            return slot;
    }
    return -1;
}

}  // namespace

RCaptionItem::~RCaptionItem()
{
    for (RAttachment& slot : attachments) {
        const RAttachment held = slot;
        // Emptied before the destroy call, so a lookup made during it no longer finds the dying
        // value.
        slot = RAttachment{};
        if (held.kind == RAttachment::kOwned && held.destroy && held.value)
            held.destroy(held.value);
    }
}

void RCaptionItem::AttachRaw(uint32_t tag, int32_t kind, void* value, void (*destroy)(void*))
{
    Detach(tag);
    for (int32_t i = 0; i < kSlots; ++i) {
        RAttachment& slot = attachments[(Home(tag) + i) & (kSlots - 1)];
        if (slot.tag == RAttachment::kFree) {
            slot = RAttachment{tag, kind, value, destroy};
            return;
        }
    }
    // Ownership passed with the call, so the value is destroyed even though it found no place.
    if (kind == RAttachment::kOwned && destroy && value)
        destroy(value);
    throw RException("No free attachment slot.");
}

void* RCaptionItem::FindAttachment(uint32_t tag) const
{
    const int32_t slot = FindSlot(attachments, tag);
    return slot < 0 ? nullptr : attachments[slot].value;
}

void RCaptionItem::Detach(uint32_t tag)
{
    const int32_t index = FindSlot(attachments, tag);
    if (index < 0)
        return;
    const RAttachment slot = attachments[index];
    attachments[index] = RAttachment{};
    if (slot.kind == RAttachment::kOwned && slot.destroy && slot.value)
        slot.destroy(slot.value);
}

// ---- The window's side

RCaptionItem& RControl::AddCaptionItem(std::unique_ptr<RCaptionItem> item)
{
    item->owner = this;
    CaptionItems.push_back(std::move(item));
    return *CaptionItems.back();
}

void RControl::OnCaptionItemClicked(const RControlPayload& payload)
{
    RControl* button = payload.control;
    if (!button)
        return;
    auto* item = static_cast<RCaptionItem*>(button->FindAttachment(RAttachment::MakeTag("IBCC")));
    if (!item)
        return;
    if (auto* switchButton = dynamic_cast<RButton*>(button);
        switchButton && (item->flags & RCaptionItem::kSwitch)) {
        // Stored before the action runs, so its subscribers read the new state.
        item->switched = switchButton->IsSwitched();
        if (item->switchValue)
            *item->switchValue = item->switched;
    }
    RControlPayload run;
    run.control = button;
    item->action.ExecuteImmediately(run);
}
