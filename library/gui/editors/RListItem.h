#pragma once

// RListItem: one item of the list and tree controls that show a content: its shared content,
// measuring against a control's drawer, the text comparison the lists sort by, and the item state
// that menu items and the other list items share (a state byte and four flags).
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

    // ---- Item state. A new item has a state byte of 0 and its first and fourth flags set.

    // The two low bits of the state byte, plus 4, 8, 16 and 32 for the first to fourth flag.
    uint8_t GetStateBits() const;
    bool GetFourthStateFlag() const { return stateFlags[3] != 0; }
    void SetFourthStateFlag(bool on) { stateFlags[3] = on ? 1 : 0; }
    // The whole state byte, sign-extended.
    int32_t GetStateByte() const { return stateByte; }
    void SetStateByte(int32_t value) { stateByte = static_cast<int8_t>(value); }

protected:
    int8_t stateByte = 0;
    uint8_t stateFlags[4] = {1, 0, 0, 1};

private:
    RContentRef content;
};
