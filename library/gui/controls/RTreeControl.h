#pragma once

// RTreeControl: a list of items shown one row per visible item, all rows of one height, with a
// vertical scroll offset. In tree mode an item with children shows an expand box at its depth and
// can be opened and closed; every item has its own box one indent further (a press there performs
// the item's action). The control owns its items below an invisible root; RDirectoryTree is the
// same control over folder items.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "gui/window/RControl.h"

class RDrawer;
class RXmlElement;

// One item: its flags, depth below the root (top-level items 0), text and children.
class RTreeItem {
public:
    static constexpr uint32_t kCheckMask = 0x03;  // the two-bit check state
    static constexpr uint32_t kExpanded = 0x10;
    static constexpr uint32_t kHasChildren = 0x20;

    explicit RTreeItem(const RString& text = RString()) : Text(text) {}
    virtual ~RTreeItem() = default;

    // Appends a child (owned), one level deeper than this item.
    RTreeItem* AddChild(std::unique_ptr<RTreeItem> child);
    bool HasChildren() const { return (Flags & kHasChildren) != 0; }
    bool IsExpanded() const { return (Flags & kExpanded) != 0; }

    uint32_t Flags = 0;
    int32_t Depth = -1;
    RString Text;
    RTreeItem* Parent = nullptr;
    std::vector<std::unique_ptr<RTreeItem>> Children;
};

struct RTreeItemPayload : REventPayload {
    RControl* control = nullptr;
    RTreeItem* item = nullptr;
};

class RTreeControl : public RControl {
public:
    static constexpr uint32_t kTreeMode = 0x01;  // mode bit: items with children open and close
    static constexpr int32_t kHandCursor = 4;

    RTreeControl(RControl* parent, const RString& id);

    // The invisible root; its children are the top-level items.
    RTreeItem& GetRoot() { return root; }
    // Lists the visible items again: every child of the root and, in tree mode, the children of
    // expanded items (outside tree mode every item shows). The current item stays current when
    // it still shows.
    void BuildRows();
    void SetExpanded(RTreeItem& item, bool expanded);

    int32_t GetRowCount() const { return static_cast<int32_t>(rows.size()); }
    RTreeItem* GetRowItem(int32_t row) const;
    int32_t GetCurrentRow() const { return currentRow; }
    RTreeItem* GetCurrentItem() const { return GetRowItem(currentRow); }
    // Makes the row current (limited to the rows; -1 with no rows) and fires ChangeEvent when the
    // current row changed.
    void SelectRow(int32_t row);
    int32_t GetRowHeight() const;
    int32_t GetIndent() const;
    // Rows of the client area's height (at least 1).
    int32_t GetPageRows() const;
    // Row under a point in own coordinates, or -1.
    int32_t RowAt(RPoint point) const;
    RRect GetRowRect(int32_t row) const;

    // Fires ItemActionEvent for the item (Enter, Space on a leaf, a press on its own box, a double
    // click).
    virtual void PerformAction(RTreeItem& item);
    // What the row shows: the item's text.
    virtual RContentRef GetRowContent(int32_t row) const;
    // The style's row (background, lines, boxes) and then the row's content right of the boxes.
    virtual void PaintRow(RDrawer& drawer, int32_t row, const RRect& rect);
    // Every row from the first scrolled into view while its top lies inside the clip (own
    // coordinates, cut to the client rectangle).
    void PaintRows(RDrawer& drawer, const RRect& clip);

    // "open" on expanded items and one "item" per child, recursively.
    void StoreExpansion(RXmlElement& element) const;
    // Reads "check", "open" and the "item" children in child order; surplus elements are ignored.
    void LoadExpansion(RXmlElement& element);

    void Layout() override;
    void Actualise() override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    uint32_t Mode = kTreeMode;
    int32_t ScrollOffset = 0;
    REvent<RTreeItemPayload> ItemActionEvent;

private:
    enum class Part { None, ExpandBox, OwnBox, Row };
    Part HitPart(RPoint point, int32_t& row) const;
    void AddRows(RTreeItem& item);
    void ScrollBy(int32_t pixels);

    RTreeItem root;
    std::vector<RTreeItem*> rows;
    int32_t currentRow = -1;
};

// The folder tree of the file selector: the tree control over folder items.
class RDirectoryTree : public RTreeControl {
public:
    RDirectoryTree(RControl* parent, const RString& id) : RTreeControl(parent, id) {}
};
