#pragma once

// RListView: the scrolling base of every list of rows (list boxes, popup menus, tree controls):
// its vertical scroll bar "VScrollBar" along the right edge, the row geometry settings and three
// events (selection change, a second one the list box never fires, execute).
//
// RListBox: a list of items kept by an item list (RListBoxItemList) whose item type it does not
// know, laid out in one or more columns of equal-height cells. It keeps a current item (an own
// int32 or one the owner binds), a single or multiple selection, per-item check boxes, reorders
// items by dragging, scrolls with the wheel and the keys, stores its selection and checks in the
// window state and explains itself in a help page. Rows are measured before painting or paging
// divides by their height. RLayoutListBox is the list box of the layout keyword "listbox", over
// an owned RListBoxItemArray of RListBoxTextItem.
//
// Events: the selection change, execute, check and drag-end events are posted; OnItemMoved runs
// its subscribers at once, inside the drag step that moved the items.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "gui/controls/RListItem.h"
#include "gui/window/RControl.h"

class RScrollBar;
class RXmlElement;

class RListView : public RControl {
public:
    RListView(RControl* parent, const RString& id);

    // The control's properties, then "itemchecks", "itemheight", "minvisiblerows".
    void ApplyLayoutElement(RXmlElement& element) override;
    // Nothing of its own: the list grows in both directions.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return 3; }
    // A list view answers true where the control base answers false.
    int32_t ReservedQuery23() override { return 1; }

    // The scroll position in pixels (the vertical bar's position).
    int32_t GetScrollPosition() const;

    RScrollBar* VScrollBar = nullptr;
    int32_t RowHeight = 0;
    // Items that have a check box show it.
    bool ItemCheckBoxes = false;
    // ItemHeight is taken as pixels, not scaled by the style zoom (popup menus).
    bool ItemHeightInPixels = false;
    int32_t CheckBoxSize = 0;  // 0 until measured
    int32_t CheckBoxGap = 4;
    int32_t MinVisibleRows = 2;
    int32_t ItemHeight = 0;  // configured item height; 0: automatic

    REvent<RControlPayload> OnSelectionChange;
    REvent<RControlPayload> OnSecondEvent;
    REvent<RControlPayload> OnExecute;

protected:
    void PostSelectionChange();
};

// The items of a list box, in display order.
class RListBoxItemList {
public:
    virtual ~RListBoxItemList() = default;
    // Called before every measurement and every paint.
    virtual void Refresh() {}
    virtual int32_t GetCount() const = 0;
    // The index is valid.
    virtual RListBoxItem* GetItem(int32_t index) const = 0;
    // -1 when the item is not in the list.
    virtual int32_t IndexOf(const RListBoxItem* item) const = 0;
    // Takes the item at `from` out and inserts it at `to` (both clamped into the list).
    virtual bool Move(int32_t from, int32_t to) = 0;
};

// The standard item list: item pointers in an array, owned (deleted with the list) by default.
class RListBoxItemArray : public RListBoxItemList {
public:
    explicit RListBoxItemArray(bool ownsItems = true) : OwnsItems(ownsItems) {}
    ~RListBoxItemArray() override;
    RListBoxItemArray(const RListBoxItemArray&) = delete;
    RListBoxItemArray& operator=(const RListBoxItemArray&) = delete;

    int32_t GetCount() const override { return int32_t(items.size()); }
    RListBoxItem* GetItem(int32_t index) const override { return items[size_t(index)]; }
    int32_t IndexOf(const RListBoxItem* item) const override;
    bool Move(int32_t from, int32_t to) override;

    // Appends an item (owned when the array owns its items).
    void Append(RListBoxItem* item);
    // Removes the item at the index (deleted when owned); an index outside the list is ignored.
    void RemoveAt(int32_t index);
    // The item pointers in order, for sorting in place.
    RListBoxItem** GetData() { return items.data(); }
    // Deletes (when owned) and removes every item.
    void Clear();

    bool OwnsItems;

private:
    std::vector<RListBoxItem*> items;
};

struct RListBoxCheckPayload : REventPayload {
    RControl* control = nullptr;
    RListBoxItem* item = nullptr;
};

struct RListBoxMovePayload : REventPayload {
    RControl* control = nullptr;
    int32_t source = -1;
    int32_t target = -1;
};

class RListBox : public RListView {
public:
    RListBox(RControl* parent, const RString& id);
    // The copy a sub-menu is made from: the source's control settings, list view settings and
    // row height, options, columns, current index (a binding stays bound) and anchor, and drag
    // text; its own scroll bar, events and an empty owned item list.
    RListBox(RControl* parent, const RListBox& source);
    ~RListBox() override;

    // ---- RControl slots
    // The list view's properties, then "multiselect", "selectonmove", "itemmovable",
    // "columncount", "columnwidth", "computecolumncount", "selected".
    void ApplyLayoutElement(RXmlElement& element) override;
    // Measured rows: (2 x gap + check-box size) x columns by minimum visible rows x row height.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    // The base layout, a running drag cancelled silently, then Actualise.
    void Layout() override;
    void PaintContent() override;
    // Keeps the current index inside the list (skipping disabled items when asked), measures
    // the rows, computes the columns and the scroll range.
    void Actualise() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    void DragFinished(RControl* target, const RString& text, RPoint point, bool accepted) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // "selected" (the current item's text) and one "item" (id, check, selected) per item that
    // has a check or a selection to keep; nothing when item 0 has no text.
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // ---- The list box's own slots
    // Item index under a point in control coordinates, or -1.
    virtual int32_t ItemAtPoint(RPoint point) const;
    // Cell rectangle in control coordinates; {0, 0, -1, -1} outside the list.
    virtual RRect GetItemRect(int32_t index) const;
    virtual void PaintItemContent(RDrawer& drawer, const RContentRef& content, const RRect& rect,
                                  uint8_t paintState, int32_t index);
    virtual void PaintItem(RDrawer& drawer, const RRect& cell, int32_t index);
    // Applies a press, a hover with select on move or a key move on an item to the selection.
    virtual void ItemClicked(const RControlEvent& event, int32_t index);
    // Hooks for derived lists, each true when it handled the press.
    virtual bool OnItemClick(int32_t index);
    virtual bool OnItemDoubleClick(int32_t index);
    virtual bool OnItemRightClick(int32_t index);
    virtual bool OnDeleteKey();

    // ---- Items and selection (an index outside the list, or no item list, is ignored)
    // Sets the item list; with owns the list box deletes it.
    void SetItemList(RListBoxItemList* list, bool owns);
    RListBoxItemList* GetItemList() const { return items; }
    int32_t GetCount() const { return items ? items->GetCount() : 0; }
    RListBoxItem* GetItem(int32_t index) const;
    int32_t GetCurrent() const { return *current; }
    int32_t GetAnchor() const { return anchor; }
    void SetCurrent(int32_t index, bool notify);
    // The current index lives in the owner's int32 from now on (null: the list's own again).
    void BindCurrent(int32_t* storage);
    void Select(int32_t index, bool notify);
    void SetItemSelected(int32_t index, bool selected, bool notify);
    void SelectAll(bool selected, bool notify);
    bool AreAllSelected() const;
    void SetItemCheck(int32_t index, int32_t state, bool notify);
    void CheckSelected(int32_t state, bool notify);
    void ToggleCheck(int32_t index, bool notify);
    // An index outside the list reads as enabled and nothing else.
    uint8_t GetItemState(int32_t index) const;
    void ScrollToItem(int32_t index);
    void InvalidateItem(int32_t index);
    void MeasureRows();
    // The first item whose text equals the text without regard to case; -1 for an empty text,
    // an empty list or a list whose item 0 has no text.
    int32_t FindItemByText(const RString& text) const;
    // The check-box rectangle of an item's cell.
    RRect GetCheckBoxRect(const RRect& cell) const;
    bool IsDragging() const { return dragSource >= 0; }

    // ---- Options
    bool OwnsItems = true;
    bool MultiSelect = false;
    bool SelectOnMove = false;
    bool ItemsMovable = false;
    bool DragOut = false;
    bool ComputeColumnCount = false;
    bool SkipDisabledItems = false;
    RString DragText;
    int32_t ColumnCount = 1;
    int32_t ColumnWidth = 10;

    REvent<RListBoxCheckPayload> OnCheck;
    REvent<RListBoxMovePayload> OnItemMoved;  // run at once
    REvent<RListBoxMovePayload> OnDragEnd;

protected:
    void SetCurrentIndex(int32_t index) { *current = index; }
    void InitListBox();
    // "selected": a valid index becomes current and the anchor, without an event.
    void ApplySelected(RXmlElement& element);
    void EndDrag(bool post);
    void DragStep(RPoint point);
    int32_t HandleKeyDown(RControlEvent& event);
    RPoint ToControl(const RControlEvent& event) const
    {
        return {event.x - WindowPosition.x, event.y - WindowPosition.y};
    }
    bool InClient(RPoint point) const;

    RListBoxItemList* items = nullptr;
    int32_t ownCurrent = 0;
    int32_t* current = &ownCurrent;
    int32_t anchor = 0;
    bool buttonDown = false;
    bool doubleClick = false;
    int32_t dragSource = -1;
    int32_t dragTarget = -1;
    int32_t pendingScroll = -1;
};

// The standard text item of layout lists.
class RListBoxTextItem : public RListItem {
public:
    // Unchecked, enabled, not selected, with a check box; a fresh content aligned left, centred.
    RListBoxTextItem();
    explicit RListBoxTextItem(const RContentRef& content) : RListItem(content) {}
    // The content's attributes, then "check", "hascheckbox", "enabled", "selected".
    void ApplyLayoutElement(RXmlElement& element);
};

class RLayoutListBox : public RListBox {
public:
    RLayoutListBox(RControl* parent, const RString& id);
    // The list box's properties, one RListBoxTextItem per child "item", "selected" again now
    // that the items exist, then "checkboxes".
    void ApplyLayoutElement(RXmlElement& element) override;
    RListBoxItemArray& GetItems() { return *array; }

private:
    RListBoxItemArray* array;
};
