#pragma once

// RTreeControl: a tree of items shown as a vertical list of rows: the open part of the tree is
// flattened depth first into the rows, one per visible item, all of one height. One item is
// current. Items may carry a check box, are indented by their depth and joined by connecting
// lines with an expander on every item that has children. The control scrolls through its list
// view's scroll bar, is driven by mouse and keys, posts its events, and keeps its open, check and
// current-item state in the window state. RLayoutTreeControl reads its items from a layout
// element ("treecontrol"); RDirectoryTree (its own file) is the same control over folder nodes.
// Threads: the user-interface thread; the events are posted, so a handler sees the tree after
// the whole operation.

#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "gui/controls/RListView.h"

class RDrawer;
class RTreeItem;
class RXmlElement;

// The owned children of a tree item, in display order.
class RTreeItemList : public std::vector<RTreeItem*> {
public:
    RTreeItemList() = default;
    RTreeItemList(const RTreeItemList&) = delete;
    RTreeItemList& operator=(const RTreeItemList&) = delete;
    ~RTreeItemList() { Clear(false, true); }
    // Deletes every item with its subtree, its share of the caption and an owned object (keepItems
    // only forgets them); with freeStorage the storage goes too.
    void Clear(bool keepItems, bool freeStorage);
    // Takes the item at index out of the list, deleting it with its subtree unless keepItem; the
    // later items move up. With shrink the storage follows the count: the count itself up to 2,
    // else the smallest power of two not below it (nothing for none). "Index out of range." for
    // an index outside the list, which then stays as it was. The siblings are not relinked.
    void RemoveAt(int32_t index, bool keepItem, bool shrink);
    // Stable sorts (equal items keep their order; the scratch on the stack up to 25,599 items):
    // by the items' texts without regard to case, or by the items' own Compare.
    void SortByName();
    void Sort();
};

// One node. The flags share the list items' byte: bits 0-1 check state (3 paints as checked),
// bit 2 enabled, bit 3 selected (only on the copy handed to painting), bit 4 open, bit 5 has check
// box. New items have 0x34: enabled, open, with a check box, unchecked.
class RTreeItem {
public:
    static constexpr uint8_t kCheckMask = 0x03;
    static constexpr uint8_t kEnabled = 0x04;
    static constexpr uint8_t kSelected = 0x08;
    static constexpr uint8_t kOpen = 0x10;
    static constexpr uint8_t kHasCheckBox = 0x20;
    static constexpr uint8_t kNewItemFlags = 0x34;

    // A fresh content aligned left and centred, without word wrap, showing the text.
    explicit RTreeItem(const RString& text = RString());
    virtual ~RTreeItem();
    RTreeItem(const RTreeItem&) = delete;
    RTreeItem& operator=(const RTreeItem&) = delete;

    // Links a child (owned) as the last one, one level deeper.
    RTreeItem* AddChild(RTreeItem* child);
    // Deletes every child (and its subtree).
    void ClearChildren();
    // Virtual for items that list their children on demand (the folder nodes of RDirectoryTree).
    virtual bool HasChildren() const { return !Children.empty(); }
    bool IsOpen() const { return (Flags & kOpen) != 0; }
    bool IsEnabled() const { return (Flags & kEnabled) != 0; }
    void SetOpen(bool open) { Flags = open ? uint8_t(Flags | kOpen) : uint8_t(Flags & ~kOpen); }
    int32_t GetCheck() const { return Flags & kCheckMask; }
    RString GetText() const;
    // Sets the item's content text.
    void SetText(const RString& text);
    // The content, "check", "hascheckbox", "enabled", "open", "selected", then one child per
    // "item" child element, recursively. Returns the item marked "selected" last in document
    // order, or null.
    RTreeItem* ApplyLayoutElement(RXmlElement& element);
    // Takes an object the item deletes with itself (mode 2) or only keeps.
    void Attach(void* object, int32_t mode, void (*destroy)(void*));
    // The order of RTreeItemList::Sort, negative, 0 or positive: here the texts compared without
    // regard to case; items of other kinds order themselves.
    virtual int32_t Compare(const RTreeItem& other) const;
    // Links the children's siblings in the order of the list (after a sort or a removal).
    void RelinkChildren();

    RTreeItem* Parent = nullptr;
    RTreeItem* NextSibling = nullptr;
    RTreeItem* PreviousSibling = nullptr;
    int32_t Depth = 0;
    RTreeItemList Children;  // owned, in display order
    uint8_t Flags = kNewItemFlags;
    RContentRef Content;
    void* AttachedObject = nullptr;
    int32_t AttachedMode = 0;

private:
    void (*destroyAttached)(void*) = nullptr;
};

struct RTreeItemPayload : REventPayload {
    RControl* control = nullptr;
    RTreeItem* item = nullptr;
};

class RTreeControl : public RListView {
public:
    // Tree flags.
    static constexpr uint8_t kOwnsRoot = 0x01;
    static constexpr uint8_t kShowRoot = 0x02;
    static constexpr uint8_t kExpandOnSelect = 0x04;
    static constexpr uint8_t kCloseOthers = 0x08;
    static constexpr int32_t kHandCursor = 4;

    RTreeControl(RControl* parent, const RString& id);
    ~RTreeControl() override;

    // ---- RControl slots
    // The list view's properties, then "showroot".
    void ApplyLayoutElement(RXmlElement& element) override;
    // Width 0, minimum visible rows x row height.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void Layout() override;
    void PaintContent() override;
    void Actualise() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // "selected" (the path of ids down to the current item) and the open and check states.
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // ---- The tree's own slots
    virtual void PaintItem(RDrawer& drawer, const RRect& row, const RRect& client, int32_t index);
    virtual RContentRef GetItemContent(RTreeItem& item, uint8_t flags);
    virtual bool StoreItemState(RTreeItem& item, RXmlElement& element);
    virtual void RestoreItemState(RTreeItem& item, RXmlElement& element);
    // What names an item in the stored states ("id"): its text; a folder node's name.
    virtual RString GetItemId(const RTreeItem& item) const { return item.GetText(); }

    // ---- Items and rows
    RTreeItem* GetRoot() const { return root; }
    // A new empty root.
    RTreeItem* CreateRoot();
    // The item becomes the root (the old one deleted when owned); no current item.
    void SetRoot(RTreeItem* item);
    void BuildRows();
    void UpdateRowHeight();
    void EnsureVisible(RTreeItem* item);
    void ScrollToRow(int32_t row);
    void SelectRow(int32_t row, bool notify);
    void ToggleCheck(RTreeItem* item);
    // Virtual, as the next two: the directory tree drops a closed folder's listing.
    virtual void ToggleOpen(RTreeItem* item);
    // Opening opens every descendant; closing closes the direct children. The item itself (the
    // root when null) keeps its flag.
    virtual void SetSubtreeExpanded(RTreeItem* item, bool open);
    // SetSubtreeExpanded, the same on every ancestor, then Actualise when asked. A null item
    // works on the root: no ancestor is touched and nothing redrawn.
    virtual void SetExpanded(RTreeItem* item, bool open, bool rebuild);
    // Clears the check state and the open flag of the item and of all its descendants.
    void ResetItemStates(RTreeItem& item);

    // ---- Stored paths and checks
    // A child element named key with one "item" ("id" = the caption) per level from below the
    // root down to the item, empty captions left out; false when no "item" was written (the key
    // element is written all the same) or the item is null.
    bool StoreItemPath(const RTreeItem* item, RXmlElement& element, const char* key);
    // Follows the stored path from the root as far as its ids name children (without regard to
    // case): the root when nothing matched, null without a root.
    RTreeItem* FindItemByPath(RXmlElement& element, const char* key) const;
    // The index of the first child whose caption equals the text without regard to case; -1 for
    // none or an empty text.
    static int32_t FindChildByCaption(const RTreeItem& item, const RString& text);
    // "check" = true when check boxes are on and the item is checked or grayed; false when
    // nothing was written.
    bool StoreItemCheck(const RTreeItem& item, RXmlElement& element);

    int32_t GetRowCount() const { return int32_t(rows.size()); }
    RTreeItem* GetRowItem(int32_t row) const
    {
        return row >= 0 && row < GetRowCount() ? rows[size_t(row)] : nullptr;
    }
    int32_t FindRow(const RTreeItem* item) const;
    RTreeItem* GetCurrentItem() const { return currentItem; }
    int32_t GetCurrentRow() const { return FindRow(currentItem); }
    void SetCurrentItem(RTreeItem* item) { currentItem = item; }
    bool ShowsRoot() const { return (TreeFlags & kShowRoot) != 0; }

    // Line settings, pixels (not scaled).
    int32_t DrawLines = 1;
    int32_t LeftMargin = 2;
    int32_t Indent = 14;
    int32_t ConnectorOffset = 5;
    int32_t ContentGap = 2;
    int32_t ExpanderSize = 9;
    uint8_t TreeFlags = kOwnsRoot | kShowRoot | kCloseOthers;

    REvent<RTreeItemPayload> OnCheck;
    REvent<RTreeItemPayload> OnOpen;

protected:
    enum class Zone { None, CheckBox, Expander, Row };
    Zone HitZone(RPoint point, int32_t& row) const;
    void Post(REvent<RTreeItemPayload>& event, RTreeItem* item);
    RRect GetRowRect(int32_t row) const;

    RTreeItem* root = nullptr;
    RTreeItem* currentItem = nullptr;
    RTreeItem* pendingScroll = nullptr;
    std::vector<RTreeItem*> rows;
    bool laidOutOnce = false;

private:
    void AddRows(RTreeItem* item, bool& metCurrent);
};

class RLayoutTreeControl : public RTreeControl {
public:
    using RTreeControl::RTreeControl;
    // The tree's properties, a new owned root read from the first "item" child, then
    // "checkboxes", "showroot" and "open".
    void ApplyLayoutElement(RXmlElement& element) override;
};
