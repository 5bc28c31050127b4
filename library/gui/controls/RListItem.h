#pragma once

// The items of the list controls (list boxes, popup menus, drop-down lists).
//
// RListBoxItem: what a list box asks of an item it does not know the type of: its state byte
// (RListBoxItemState), its check box, check state, enabled and selected parts, its height at a
// width, the content painted for it, optional colours and painting of its own, its text and the
// click hooks. The list control is handed in as the control that measures and paints.
//
// RListItem: the standard item: one shared content, measured against the list's drawer and
// compared by text without regard to case, and the item state that menu items and the other list
// items share: a state byte (its two low bits the check state) and four flags (enabled, selected,
// spare, has check box). A new item is unchecked, enabled, not selected, with a check box.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"
#include "gui/window/RControlContent.h"

class RControl;
class RDrawer;

// One byte: bits 0-1 check state (0 unchecked, 1 checked, 2 grayed, 3 painted as checked), bit 2
// enabled, bit 3 selected, bit 4 a spare flag (open, for tree items), bit 5 has check box.
namespace RListBoxItemState {
constexpr uint8_t kCheckMask = 0x03;
constexpr uint8_t kEnabled = 0x04;
constexpr uint8_t kSelected = 0x08;
constexpr uint8_t kSpare = 0x10;
constexpr uint8_t kHasCheckBox = 0x20;
}  // namespace RListBoxItemState

class RListBoxItem {
public:
    virtual ~RListBoxItem() = default;
    virtual uint8_t GetState() const = 0;
    virtual bool HasCheckBox() const = 0;
    virtual void SetHasCheckBox(bool value) = 0;
    virtual int32_t GetCheck() const = 0;
    virtual void SetCheck(int32_t state) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual bool IsSelected() const = 0;
    virtual void SetSelected(bool value) = 0;
    // Pixels the item needs at the available width.
    virtual int32_t GetHeight(RControl& list, int32_t width, bool current) = 0;
    virtual RContentRef GetContent(RControl& list, uint8_t state) = 0;
    // True when the item paints its own background; the colours stay transparent otherwise.
    virtual bool GetColors(RControl& list, uint8_t state, const RRect& cell, RColor& fill, RColor& frame);
    // True when the item painted itself completely.
    virtual bool Paint(RControl& list, RDrawer& drawer, const RRect& cell, uint8_t paintState, int32_t index);
    // True when GetText identifies the item in stored state.
    virtual bool HasText() const = 0;
    virtual RString GetText() const = 0;
    // Each true when the item handled the press itself.
    virtual bool OnClick(RControl& list);
    virtual bool OnDoubleClick(RControl& list);
    virtual bool OnRightClick(RControl& list);
    // The texts compared without regard to case: negative, 0 or positive.
    virtual int32_t Compare(const RListBoxItem& other) const;
    virtual int32_t CompareText(const RString& text) const;
};

class RListItem : public RListBoxItem {
public:
    RListItem() = default;
    explicit RListItem(const RContentRef& content) : content(content) {}

    // A new reference to the item's content (the content itself is shared, not copied).
    RContentRef GetContent() const { return content; }
    void SetContent(const RContentRef& newContent) { content = newContent; }
    // The content's text (its callback's when it has one); empty without a content.
    RString GetText() const override;

    // The height of the content painted by `drawer` (the control's drawer, which answers the
    // style and paint-state questions): its plain height when width is below 1, else its height
    // at that width.
    virtual int32_t MeasureItemContent(RDrawer& drawer, int32_t width) const;

    // Order of the items' texts over their whole length, without regard to case.
    int32_t CompareItems(const RListItem& other) const { return CompareText(other.GetText()); }

    // ---- Item state. A new item has a state byte of 0 and its first and fourth flags set.

    // The two low bits of the state byte, plus 4, 8, 16 and 32 for the first to fourth flag.
    uint8_t GetStateBits() const;
    bool GetFourthStateFlag() const { return stateFlags[3] != 0; }
    void SetFourthStateFlag(bool on) { stateFlags[3] = on ? 1 : 0; }
    // The whole state byte, sign-extended.
    int32_t GetStateByte() const { return stateByte; }
    void SetStateByte(int32_t value) { stateByte = static_cast<int8_t>(value); }

    // The list box's view of the same state.
    uint8_t GetState() const override { return GetStateBits(); }
    bool HasCheckBox() const override { return stateFlags[3] != 0; }
    void SetHasCheckBox(bool value) override { stateFlags[3] = value ? 1 : 0; }
    int32_t GetCheck() const override { return stateByte & 3; }
    void SetCheck(int32_t state) override { stateByte = static_cast<int8_t>((stateByte & ~3) | (state & 3)); }
    bool IsEnabled() const override { return stateFlags[0] != 0; }
    void SetEnabled(bool value) override { stateFlags[0] = value ? 1 : 0; }
    bool IsSelected() const override { return stateFlags[1] != 0; }
    void SetSelected(bool value) override { stateFlags[1] = value ? 1 : 0; }
    // The content's height laid out in the width (its plain height below 1), measured with the
    // list's drawer.
    int32_t GetHeight(RControl& list, int32_t width, bool current) override;
    RContentRef GetContent(RControl& list, uint8_t state) override;
    bool HasText() const override { return true; }

protected:
    RContentRef content;
    int8_t stateByte = 0;
    uint8_t stateFlags[4] = {1, 0, 0, 1};
};
