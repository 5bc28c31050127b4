#pragma once

// RListItem: one item of the list and tree controls that show a content: its shared content,
// measuring against a control's drawer, and the text comparison the lists sort by.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"
#include "gui/window/RControlContent.h"

class RDrawer;

class RListItem {
public:
    RListItem() = default;
    explicit RListItem(const RContentRef& content) : content(content) {}
    virtual ~RListItem() = default;

    // A new reference to the item's content (the content itself is shared, not copied).
    RContentRef GetContent() const { return content; }
    void SetContent(const RContentRef& newContent) { content = newContent; }
    // The content's text (its callback's when it has one); empty without a content.
    RString GetText() const;

    // The height of the content painted by `drawer` (the control's drawer, which answers the
    // style and paint-state questions): its plain height when width is below 1, else its height
    // at that width.
    virtual int32_t MeasureItemContent(RDrawer& drawer, int32_t width) const;

    // Order of the items' texts over their whole length: negative, 0 or positive.
    int32_t CompareItems(const RListItem& other) const { return CompareText(other.GetText()); }
    int32_t CompareText(const RString& text) const;

private:
    RContentRef content;
};
