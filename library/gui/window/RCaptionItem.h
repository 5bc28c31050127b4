#pragma once

// RCaptionItem: a window's own button in its caption bar (a lock, a help switch, ...), kept in
// the window's caption-item list and shown by the style's caption panel, which makes one button
// per item. The item owns what the style attaches to it (its button among them) in a small
// table of tagged attachments.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RColor.h"
#include "core/REvent.h"
#include "core/RString.h"
#include "gui/window/RControl.h"

struct RCaptionItem {
    // flags
    static constexpr uint32_t kVisible = 0x01;
    static constexpr uint32_t kEnabled = 0x02;
    // Enabled only while its window is.
    static constexpr uint32_t kFollowsWindow = 0x04;
    static constexpr uint32_t kNoBackground = 0x08;
    static constexpr uint32_t kFullOpacity = 0x10;
    static constexpr uint32_t kSeparator = 0x20;
    static constexpr uint32_t kSwitch = 0x40;
    static constexpr uint32_t kUpperCase = 0x80;

    RCaptionItem() = default;
    RCaptionItem(const RCaptionItem&) = delete;
    RCaptionItem& operator=(const RCaptionItem&) = delete;
    // Destroys the owned attachments. Virtual: the window's list owns items of derived kinds.
    virtual ~RCaptionItem();

    // As RControl's attachments, in a table of 8.
    void AttachRaw(uint32_t tag, int32_t kind, void* value, void (*destroy)(void*) = nullptr);
    template <typename T>
    void AttachOwned(uint32_t tag, T* object)
    {
        AttachRaw(tag, RAttachment::kOwned, object, [](void* p) { delete static_cast<T*>(p); });
    }
    void* FindAttachment(uint32_t tag) const;
    void Detach(uint32_t tag);

    RString name;
    RContentRef content;
    RString helpText;
    // The caption bar shows the items by this value, ascending; equal values keep their order.
    // The preset bars use the keys 156 to 166.
    int32_t order = 0;
    // options: the last button of a preset or clipboard bar (the style sets the bar apart from
    // what follows it).
    static constexpr uint8_t kLastInBar = 0x04;
    uint8_t options = 0;
    // Layout hints for the item's button: the widest it grows (0: no bound) and its horizontal
    // layout ratio (0: it keeps its minimal width).
    int32_t maximalWidth = 0;
    int32_t layoutRatioX = 0;
    uint32_t flags = kVisible | kEnabled | kUpperCase;
    RPoint minimalSize;
    RColor colorize;
    // Runs when the item's button is clicked.
    REvent<RControlPayload> action;
    // A switch item's state, or the outside variable bound to it.
    bool switched = false;
    bool* switchValue = nullptr;
    // The button the caption panel shows for the item; null while it has none.
    RControl* button = nullptr;
    RControl* owner = nullptr;
    RAttachment attachments[8];
};
