/*
 * Shows a tree of items as a scrolling list of equally high rows. The item classes keep the tree
 * with its sibling links and depths; BuildRows flattens it into rows, which lists the items whose
 * ancestors are open. Painting, hit testing and keys work on indexes into rows, so after a change
 * to the tree or to an open flag Actualise must run before those indexes are right again.
 * currentItem is a pointer and survives a rebuild while it still has a row. Saving stores flags
 * for each item and the selection as a path of captions.
 */
#include "gui/controls/RTreeControl.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RPointerArray.h"
#include "core/RStringCompare.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RScrollBar.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kEnter = 13, kSpace = 32, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int32_t kUp = 38, kDown = 40;

// The right and bottom edges belong to the rectangle, as in GetRowRect, where a row 20 high that
// starts at 40 ends at 59.
bool Inside(const RRect& rect, RPoint point)
{
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

void SetFlag(uint8_t& flags, uint8_t bit, bool on)
{
    flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
}

// The lengths are compared first, so a caption that is only the beginning of the other does not
// match; letter case is ignored.
bool TextEquals(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The item passed in keeps its own open flag; only what lies below it is opened.
void OpenDescendants(RTreeItem& item)
{
    for (RTreeItem* child : item.Children) {
        child->SetOpen(true);
        OpenDescendants(*child);
    }
}

}  // namespace

// ---- RTreeItemList and RTreeItem

void RTreeItemList::Clear(bool keepItems, bool freeStorage)
{
    // With keepItems the items live on and the caller has to see to their deletion. Otherwise each
    // item takes its whole subtree with it.
    for (RTreeItem*& item : *this) {
        if (!keepItems)
            delete item;  // its children, its caption share and an owned object go with it
        item = nullptr;
    }
    clear();
    if (freeStorage)
        shrink_to_fit();
}

void RTreeItemList::RemoveAt(int32_t index, bool keepItem, bool shrink)
{
    if (index < 0 || index >= int32_t(size()))
        throw RException("Index out of range.", kExceptionGeneral);
    RTreeItem* item = (*this)[size_t(index)];
    // Only the list changes here. The neighbours' sibling links still lead to the removed item
    // until RelinkChildren runs on the parent, and PaintItem reads those links.
    erase(begin() + index);
    if (!keepItem)
        delete item;
    if (!shrink)
        return;
    const auto wanted = static_cast<size_t>(ShrinkArrayCapacity(int32_t(size())));
    if (wanted == capacity())
        return;
    // A new vector of the wanted capacity is filled and swapped in, since a vector does not give
    // up part of its storage in place.
    std::vector<RTreeItem*> resized;
    resized.reserve(wanted);
    resized.assign(begin(), end());
    std::vector<RTreeItem*>::swap(resized);
}

void RTreeItemList::SortByName()
{
    // By the names alone, whatever order a derived item's own comparison gives.
    RMergeSort(data(), int32_t(size()),
               [](const RTreeItem* left, const RTreeItem* right) { return left->RTreeItem::Compare(*right) > 0; });
}

void RTreeItemList::Sort()
{
    // The predicate answers whether left belongs after right. Only the pointers in the list move,
    // so the parent needs RelinkChildren afterwards.
    RMergeSort(data(), int32_t(size()),
               [](const RTreeItem* left, const RTreeItem* right) { return left->Compare(*right) > 0; });
}

RTreeItem::RTreeItem(const RString& text)
{
    Content = RContentRef::MakeText(text, RControlContent::kValueTextOptions);
    Content.Write().alignment = 0x01;  // left, centred vertically
}

RTreeItem::~RTreeItem()
{
    // Children go first, while this item and its attached object still exist. The object is
    // destroyed only in mode 2 and only if a destroy function was given.
    ClearChildren();
    if (AttachedMode == 2 && destroyAttached && AttachedObject)
        destroyAttached(AttachedObject);
    AttachedMode = 0;
}

// The parent owns the child from here on, as ClearChildren deletes it. Depth is set for the child
// alone, not for items already below it, so a tree has to be built from the top down.
RTreeItem* RTreeItem::AddChild(RTreeItem* child)
{
    child->Parent = this;
    child->Depth = Depth + 1;
    child->NextSibling = nullptr;
    child->PreviousSibling = Children.empty() ? nullptr : Children.back();
    if (child->PreviousSibling)
        child->PreviousSibling->NextSibling = child;
    Children.push_back(child);
    return child;
}

void RTreeItem::ClearChildren()
{
    Children.Clear(false, true);
}

RString RTreeItem::GetText() const
{
    return Content ? Content->GetText(Content) : RString();
}

void RTreeItem::SetText(const RString& text)
{
    Content.SetText(text);
}

void RTreeItem::Attach(void* object, int32_t mode, void (*destroy)(void*))
{
    // An owned previous object is destroyed with its own function, before the new object, mode and
    // function replace it.
    if (AttachedMode == 2 && destroyAttached && AttachedObject)
        destroyAttached(AttachedObject);
    AttachedObject = object;
    AttachedMode = mode;
    destroyAttached = destroy;
}

// Compares without regard to letter case, over the longer of the two lengths, so that the rest of
// a longer name takes part too.
int32_t RTreeItem::Compare(const RTreeItem& other) const
{
    const RString a = GetText(), b = other.GetText();
    return a.CompareRangeNoCase(0, b, 0, std::max(a.GetLength(), b.GetLength()));
}

// Rebuilds the sibling links from the order of the list. It is needed after sorting or removing,
// because the connecting lines are painted from NextSibling.
void RTreeItem::RelinkChildren()
{
    RTreeItem* previous = nullptr;
    for (RTreeItem* child : Children) {
        child->PreviousSibling = previous;
        child->NextSibling = nullptr;
        if (previous)
            previous->NextSibling = child;
        previous = child;
    }
}

// Loads this item and its subtree, and returns the item marked as selected, or null. A mark found
// deeper or later replaces an earlier one, so with several marks the last in document order wins.
RTreeItem* RTreeItem::ApplyLayoutElement(RXmlElement& element)
{
    Content.Write().Load(element);
    // Flags whose attributes are absent keep their present value, here and in the loop below.
    if (element.FindAttribute("check"))
        Flags = uint8_t((Flags & ~kCheckMask) | (ReadInt(element, "check", 0) & kCheckMask));
    const struct {
        const char* key;
        uint8_t bit;
    } switches[] = {{"hascheckbox", kHasCheckBox}, {"enabled", kEnabled}, {"open", kOpen}};
    for (const auto& s : switches)
        if (const RAttributeNode* node = element.FindAttribute(s.key))
            SetFlag(Flags, s.bit, node->GetValue().GetBool());
    RTreeItem* marked = ReadInt(element, "selected", 0) != 0 ? this : nullptr;
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        // The child joins the tree before it is loaded, so that its depth is right when its own
        // children derive theirs from it.
        RTreeItem* child = AddChild(new RTreeItem());
        if (RTreeItem* found = child->ApplyLayoutElement(*it.GetCurrent()))
            marked = found;
    }
    return marked;
}

// ---- RTreeControl: construction and rows

RTreeControl::RTreeControl(RControl* parent, const RString& id) : RListView(parent, id)
{
    Set(InvertColors, false);
    ControlType = int32_t(RStyleElementType::Control);
    ItemHeight = GetStyles().GetMetric(int32_t(RStyleMetric::DefaultTreeItemHeight));
    // Rows are placed from the scroll position while painting, so a scroll needs a repaint but no
    // rebuild.
    VScrollBar->ChangeEvent.Connect(this, [](REventReceiver* receiver, const void*, const RControlPayload&) {
        static_cast<RTreeControl*>(receiver)->Invalidate();
    });
}

RTreeControl::~RTreeControl()
{
    if (TreeFlags & kOwnsRoot)
        delete root;
    root = nullptr;
}

RTreeItem* RTreeControl::CreateRoot()
{
    // Ownership follows kOwnsRoot, which is not changed here; a caller that wants the control to
    // delete the item sets the flag itself.
    RTreeItem* item = new RTreeItem();
    SetRoot(item);
    return item;
}

void RTreeControl::SetRoot(RTreeItem* item)
{
    if (item == root)
        return;
    if (TreeFlags & kOwnsRoot)
        delete root;
    root = item;
    // These three could still point into the old tree. In a hidden window the rows then stay empty
    // until the next Layout or Actualise.
    currentItem = nullptr;
    pendingScroll = nullptr;
    rows.clear();
    if (Window && Window->Has(Visible)) {
        Actualise();
        Invalidate();
    }
}

void RTreeControl::UpdateRowHeight()
{
    RStyle& style = GetStyles();
    const int32_t h = ItemHeightInPixels ? ItemHeight : style.ScaleY(ItemHeight);
    const RFont& font = style.GetFont(FontNumber, this);
    const int32_t fontHeight = font.GetFace() ? font.GetFace()->GetLineHeight() : 0;
    // The largest of three heights wins: with a font line of 17, an item height of 27 and a
    // default of 24 pixels, rows are 27 high. The text therefore fits, and a small ItemHeight
    // cannot go below the style's default.
    RowHeight = std::max(
        {fontHeight, h, style.ScaleY(style.GetMetric(int32_t(RStyleMetric::DefaultTreeItemHeight)))});
    CheckBoxSize = style.ScaleX(style.GetMetric(int32_t(RStyleMetric::TreeItemCheckBoxSize)));
}

// Adds the item and, while it is open, its subtree in painting order from top to bottom.
// metCurrent ends up true if the current item was among the rows added.
void RTreeControl::AddRows(RTreeItem* item, bool& metCurrent)
{
    rows.push_back(item);
    metCurrent = metCurrent || item == currentItem;
    if (item->IsOpen())
        for (RTreeItem* child : item->Children)
            AddRows(child, metCurrent);
}

void RTreeControl::BuildRows()
{
    // The row height comes first because the scroll range and the scrolling below depend on it.
    UpdateRowHeight();
    rows.clear();
    bool metCurrent = false;
    if (!root) {
        currentItem = nullptr;
    } else if (ShowsRoot()) {
        AddRows(root, metCurrent);
    } else {
        for (RTreeItem* child : root->Children)
            AddRows(child, metCurrent);
    }
    const bool survived = metCurrent && currentItem;
    // A current item that lost its row is replaced by the first row, without an event.
    if (!survived)
        currentItem = rows.empty() ? nullptr : rows.front();
    if (RTreeItem* pending = pendingScroll) {
        // Cleared before the call, because EnsureVisible may open ancestors and so enter BuildRows
        // again, which must not find the same request.
        pendingScroll = nullptr;
        EnsureVisible(pending);
    }
    // The range is in pixels and its end is included: 10 rows of 20 pixels give 0 to 199. The page
    // is at least 1 even if the client area has no height.
    VScrollBar->SetRange(0, GetRowCount() * RowHeight - 1, VScrollBar->GetPosition(),
                         std::max(1, ClientRect.GetHeight()), false);
    // Scrolls to the current item only if it was replaced or before the first layout is done, so a
    // plain rebuild leaves the user's scroll position alone.
    if (!(survived && laidOutOnce))
        EnsureVisible(currentItem);
}

int32_t RTreeControl::FindRow(const RTreeItem* item) const
{
    if (!item)
        return -1;
    const auto found = std::find(rows.begin(), rows.end(), item);
    return found == rows.end() ? -1 : int32_t(found - rows.begin());
}

void RTreeControl::Layout()
{
    RControl::Layout();
    BuildRows();
    // Set after BuildRows, so that the first layout still scrolls to the current item.
    laidOutOnce = true;
}

void RTreeControl::Actualise()
{
    BuildRows();
    Invalidate();
}

void RTreeControl::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    // The size may be asked for before any layout, when no row height has been worked out yet.
    UpdateRowHeight();
    width = 0;
    height = MinVisibleRows * RowHeight;
}

void RTreeControl::ApplyLayoutElement(RXmlElement& element)
{
    RListView::ApplyLayoutElement(element);
    if (const RAttributeNode* node = element.FindAttribute("showroot"))
        SetFlag(TreeFlags, kShowRoot, node->GetValue().GetBool());
}

// ---- Scrolling and selection

void RTreeControl::EnsureVisible(RTreeItem* item)
{
    if (!item)
        return;
    auto openAncestors = [&]() {
        for (RTreeItem* a = item->Parent; a; a = a->Parent)
            a->SetOpen(true);
        Actualise();
    };
    // With no rows there is nothing to scroll to yet; the ancestors are opened and the rows built.
    if (rows.empty()) {
        openAncestors();
        return;
    }
    // Without a row height no pixel position can be worked out, so the item is remembered and
    // BuildRows scrolls to it later.
    if (RowHeight < 1) {
        pendingScroll = item;
        return;
    }
    const int32_t row = FindRow(item);
    if (row < 0) {
        // Opening the ancestors makes it a row; the rebuild scrolls to the current item.
        bool closedAncestor = false;
        // If each ancestor is open and the item still has no row, as with a hidden root, nothing
        // is done.
        for (RTreeItem* a = item->Parent; a; a = a->Parent)
            closedAncestor = closedAncestor || !a->IsOpen();
        if (closedAncestor)
            openAncestors();
        return;
    }
    const int32_t r = std::min(row, GetRowCount() - 1);
    VScrollBar->ScrollIntoView(r * RowHeight, r * RowHeight + RowHeight - 1, true);
    Invalidate();
}

void RTreeControl::ScrollToRow(int32_t row)
{
    if (rows.empty())
        return;
    // Unlike EnsureVisible this opens nothing: it takes an index into the present rows, and an
    // index outside them goes to the nearest end.
    row = std::clamp(row, 0, GetRowCount() - 1);
    if (RowHeight > 0) {
        VScrollBar->ScrollIntoView(row * RowHeight, row * RowHeight + RowHeight - 1, true);
        Invalidate();
    } else {
        pendingScroll = rows[size_t(row)];
    }
}

void RTreeControl::SelectRow(int32_t row, bool notify)
{
    RTreeItem* item = GetRowItem(row);
    // Selecting the current item again neither scrolls nor posts, so listeners hear of real
    // changes only.
    if (!item || item == currentItem)
        return;
    currentItem = item;
    EnsureVisible(item);
    Invalidate();
    if (notify)
        PostSelectionChange();
}

void RTreeControl::Post(REvent<RTreeItemPayload>& event, RTreeItem* item)
{
    RTreeItemPayload payload;
    payload.control = this;
    payload.item = item;
    event.PostPending(&GetGlobalEventSender(), payload);
}

RRect RTreeControl::GetRowRect(int32_t row) const
{
    // An empty rectangle for an item without a row, which lets ToggleCheck skip the repaint.
    if (row < 0)
        return RRect{0, 0, -1, -1};
    // Row 3 at height 20, with the client area starting at 4 and a scroll position of 50, has its
    // top at 60 + 4 - 50 = 14 and its bottom at 33.
    const int32_t top = row * RowHeight + ClientRect.top - GetScrollPosition();
    return RRect{ClientRect.left, top, ClientRect.right, top + RowHeight - 1};
}

void RTreeControl::ToggleCheck(RTreeItem* item)
{
    if (!item || !item->IsEnabled())
        return;
    // Two states only: whatever non-zero state the item had becomes 0, and 0 becomes 1.
    item->Flags = uint8_t((item->Flags & ~RTreeItem::kCheckMask) | (item->GetCheck() != 0 ? 0 : 1));
    const RRect rect = GetRowRect(FindRow(item));
    if (!rect.IsEmpty())
        InvalidateRect(rect);
    Post(OnCheck, item);
}

void RTreeControl::ToggleOpen(RTreeItem* item)
{
    // An item without children has nothing to open, so Enter or a double-click on it posts no
    // event from here.
    if (!item || !item->HasChildren())
        return;
    if (item->IsOpen()) {
        // If the current item lies inside the part being closed, the selection moves up to the
        // closed item. Otherwise the rebuild would find it without a row and jump to the first
        // row.
        for (RTreeItem* c = currentItem ? currentItem->Parent : nullptr; c; c = c->Parent)
            if (c == item) {
                currentItem = item;
                break;
            }
        item->SetOpen(false);
    } else {
        item->SetOpen(true);
        EnsureVisible(item->Children.back());
        EnsureVisible(item);
    }
    Actualise();
    Post(OnOpen, item);
    PostSelectionChange();
}

// Opening reaches all descendants, while closing touches only the direct children; deeper items
// keep their flags and show as before once their parent opens again. The item's own flag stays,
// and the rows are not rebuilt, so the caller has to run Actualise.
void RTreeControl::SetSubtreeExpanded(RTreeItem* item, bool open)
{
    if (!item)
        item = root;
    if (!item)
        return;
    if (open)
        OpenDescendants(*item);
    else
        for (RTreeItem* child : item->Children)
            child->SetOpen(false);
}

void RTreeControl::SetExpanded(RTreeItem* item, bool open, bool rebuild)
{
    SetSubtreeExpanded(item, open);
    if (!item)
        return;
    // The ancestors get the same state as the subtree, so closing an item this way closes the
    // branch above it as well.
    for (RTreeItem* a = item->Parent; a; a = a->Parent)
        a->SetOpen(open);
    if (rebuild)
        Actualise();
}

void RTreeControl::ResetItemStates(RTreeItem& item)
{
    // Whether the item is enabled or has a check box is left as it is; only the state that is
    // stored with the window is cleared.
    item.Flags = uint8_t(item.Flags & ~(RTreeItem::kCheckMask | RTreeItem::kOpen));
    for (RTreeItem* child : item.Children)
        ResetItemStates(*child);
}

// ---- Painting

RContentRef RTreeControl::GetItemContent(RTreeItem& item, uint8_t)
{
    return item.Content;
}

void RTreeControl::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || !root)
        return;
    // The height is used as a divisor below, so it is worked out now if no layout has done so, and
    // nothing is painted without one.
    if (RowHeight <= 0)
        UpdateRowHeight();
    if (RowHeight <= 0)
        return;
    RRect saved;
    drawer->GetClipRect(saved);
    const RRect area = saved.Intersected(ClientRect);
    // Starts at the first row in view: a scroll position of 50 with rows of 20 gives row 2, whose
    // top lies 10 pixels above the client area. The loop stops at the first row below the clip
    // area.
    for (int32_t i = GetScrollPosition() / RowHeight; i < GetRowCount(); ++i) {
        const RRect row = GetRowRect(i);
        if (row.top > area.bottom)
            break;
        const RRect clip = row.Intersected(area);
        if (clip.IsEmpty())
            continue;
        // Each row is clipped to its own visible part, so a caption cannot run into its
        // neighbours; the previous clip is put back after the loop.
        drawer->SetClipRect(clip);
        PaintItem(*drawer, RRect{row.left + 2, row.top, row.right - 2, row.bottom}, ClientRect, i);
    }
    drawer->SetClipRect(saved);
}

void RTreeControl::PaintItem(RDrawer& drawer, const RRect& row, const RRect& client, int32_t index)
{
    RTreeItem& item = *rows[size_t(index)];
    RStyle& style = GetStyles();
    uint8_t paintState = GetPaintState();
    if (!item.IsEnabled())
        paintState &= uint8_t(~PaintStateEnabled);
    PaintState saved{};
    drawer.GetPaintState(saved);
    drawer.SetPaintState(PaintState(paintState));
    const bool isCurrent = &item == currentItem;
    // A copy, so that the selected bit added for the style is not stored in the item. A disabled
    // current item does not get that bit, though the style is still told that it is the current
    // one.
    uint8_t flags = item.Flags;
    if (item.IsEnabled() && isCurrent)
        flags |= RTreeItem::kSelected;
    style.PaintListItem(*this, drawer, row, flags, isCurrent);
    // The top rows get level 1 either way: a shown root of depth 0 adds 1, and with a hidden root
    // its children already have depth 1. That leaves one column to their left for lines and
    // expander.
    const int32_t level = item.Depth + (ShowsRoot() ? 1 : 0);
    const int32_t x0 = client.left + LeftMargin;
    int32_t contentLeft = x0 + level * Indent;
    RRect box{0, 0, -1, -1};
    const bool showsCheckBox = ItemCheckBoxes && (item.Flags & RTreeItem::kHasCheckBox);
    if (showsCheckBox) {
        box.left = contentLeft;
        box.right = box.left + CheckBoxSize - 1;
        // Centred on the row: with a top of 40, rows 20 high and a box of 13, it runs from 40 + 10
        // - 6 = 44 to 56.
        box.top = row.top + RowHeight / 2 - CheckBoxSize / 2;
        box.bottom = box.top + CheckBoxSize - 1;
        contentLeft = box.right + CheckBoxGap;
    }
    if (DrawLines) {
        int32_t lineX = x0 + (level - 1) * Indent + ConnectorOffset;
        const int32_t middle = (row.top + row.bottom) / 2;
        // The vertical line runs through the row if a sibling follows, and stops at the middle for
        // the last child, where the horizontal line meets it.
        style.PaintTreeLine(*this, drawer, RPoint{lineX, row.top},
                            RPoint{lineX, item.NextSibling ? row.bottom : middle});
        style.PaintTreeLine(*this, drawer, RPoint{lineX, middle}, RPoint{contentLeft - ContentGap, middle});
        if (item.HasChildren()) {
            const int32_t s = ExpanderSize;
            // For a size of 8 and lineX 20 this spans x 16 to 24, nine pixels with the line in the
            // middle.
            const RRect expander{lineX - s / 2, middle - s / 2, lineX - s / 2 + s, middle - s / 2 + s};
            style.PaintTreeExpander(*this, drawer, expander, lineX, middle, item.IsOpen());
        }
        // Walks up one column per ancestor and draws a line through the row where that ancestor
        // has a later sibling, joining the two across the rows of the subtree. A hidden root has
        // no column and ends the walk.
        for (RTreeItem* a = item.Parent; a && (a != root || ShowsRoot()); a = a->Parent) {
            lineX -= Indent;
            if (a->NextSibling)
                style.PaintTreeLine(*this, drawer, RPoint{lineX, row.top}, RPoint{lineX, row.bottom});
        }
    }
    RContentRef content = GetItemContent(item, flags);
    if (content && contentLeft <= row.right) {
        const uint8_t alignment = 0x01;
        const_cast<RControlContent&>(*content).Paint(
            content, drawer, RRect{contentLeft, row.top, row.right, row.bottom}, &alignment, 255);
    }
    // Painted after the lines, so the icon lies over them. The box was placed earlier because the
    // caption starts behind it.
    if (showsCheckBox)
        style.PaintCheckIcon(drawer, flags & RTreeItem::kCheckMask, box);
    drawer.SetPaintState(saved);
}

// ---- Input

RTreeControl::Zone RTreeControl::HitZone(RPoint point, int32_t& row) const
{
    row = -1;
    if (RowHeight <= 0)
        return Zone::None;
    const int32_t y = point.y - ClientRect.top;
    row = (y + GetScrollPosition()) / RowHeight;
    // y is tested on its own because integer division rounds towards zero: without scrolling, y =
    // -5 would otherwise give row 0.
    if (y < 0 || row < 0 || row >= GetRowCount()) {
        row = -1;
        return Zone::None;
    }
    const RTreeItem& item = *rows[size_t(row)];
    const int32_t x0 = ClientRect.left + LeftMargin;
    // Tested before the expander because the two areas share one pixel column: the expander's
    // right edge is the left edge of the box, and that column goes to the box. Both areas are as
    // high as the row.
    if (ItemCheckBoxes && (item.Flags & RTreeItem::kHasCheckBox)) {
        const int32_t left = x0 + (item.Depth + (ShowsRoot() ? 1 : 0)) * Indent;
        if (point.x >= left && point.x <= left + CheckBoxSize)
            return Zone::CheckBox;
    }
    if (item.HasChildren()) {
        // The column left of the content, one level less than in the check box test, which is
        // where PaintItem puts the connecting line and the expander.
        const int32_t left = x0 + (item.Depth - (ShowsRoot() ? 0 : 1)) * Indent;
        if (point.x >= left && point.x <= left + Indent)
            return Zone::Expander;
    }
    return Zone::Row;
}

int32_t RTreeControl::GetCursor(RPoint point, const void** styleCursor)
{
    int32_t row = -1;
    const Zone zone = HitZone(point, row);
    if (zone == Zone::CheckBox || zone == Zone::Expander)
        return kHandCursor;
    return RControl::GetCursor(point, styleCursor);
}

int32_t RTreeControl::HandleEvent(RControlEvent& event)
{
    if (!root)
        return RControl::HandleEvent(event);
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick: {
            if (!Inside(ClientRect, point))
                break;
            if (rows.empty())
                return 1;
            int32_t row = -1;
            const Zone zone = HitZone(point, row);
            if (zone == Zone::CheckBox) {
                ToggleCheck(rows[size_t(row)]);
            } else if (zone == Zone::Expander) {
                ToggleOpen(rows[size_t(row)]);
            } else if (zone == Zone::Row) {
                // The pointer is taken now, because after the rebuild below the same index may
                // stand for another item.
                RTreeItem* item = rows[size_t(row)];
                if (!(TreeFlags & kExpandOnSelect)) {
                    SelectRow(row, true);
                    if (event.type == kLeftDoubleClick)
                        ToggleOpen(item);
                } else {
                    // Closes the other branches without a rebuild, so row still names the clicked
                    // item when SelectRow uses it. The item and its ancestors are opened again
                    // right after, so it keeps its row.
                    if (TreeFlags & kCloseOthers)
                        SetExpanded(root, false, false);
                    item->SetOpen(true);
                    for (RTreeItem* a = item->Parent; a; a = a->Parent)
                        a->SetOpen(true);
                    SelectRow(row, true);
                    Actualise();
                    // Branches closed above the item have moved it up, so its index is looked up
                    // again in the new rows.
                    ScrollToRow(FindRow(item));
                }
            }
            return 1;
        }
        case kWheel:
            // With a modifier held the wheel is left to the base and does not scroll the tree.
            if (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))
                break;
            return VScrollBar->HandleEvent(event);
        case kKeyDown: {
            if (!currentItem)
                break;
            const int32_t current = GetCurrentRow();
            const int32_t last = GetRowCount() - 1;
            // Whole rows per page: a page of 210 pixels with rows of 20 moves the selection by 10.
            const int32_t page = RowHeight > 0 ? VScrollBar->pageSize / RowHeight : 0;
            switch (event.key) {
                case kEnter:
                    ToggleOpen(currentItem);
                    return 1;
                case kSpace:
                    // Without a usable check box Space does the same as Enter.
                    if (ItemCheckBoxes && (currentItem->Flags & RTreeItem::kHasCheckBox))
                        ToggleCheck(currentItem);
                    else
                        ToggleOpen(currentItem);
                    return 1;
                case kPageUp:
                    // The upper bound is kept at 0 or more, since std::clamp needs its bounds in
                    // order even when there are no rows.
                    SelectRow(std::clamp(current - page, 0, std::max(0, last)), true);
                    return 1;
                case kPageDown:
                    SelectRow(std::clamp(current + page, 0, std::max(0, last)), true);
                    return 1;
                case kEnd:
                    SelectRow(last, true);
                    return 1;
                case kHome:
                    SelectRow(0, true);
                    return 1;
                case kUp:
                    if (current > 0)
                        SelectRow(current - 1, true);
                    return 1;
                case kDown:
                    if (current < last)
                        SelectRow(current < 0 ? 0 : current + 1, true);
                    return 1;
                default:
                    break;
            }
            break;
        }
        // Keys handled on the press are consumed on release as well, so the base does not see half
        // a keystroke.
        case kKeyUp:
            switch (event.key) {
                case kEnter:
                case kSpace:
                case kPageUp:
                case kPageDown:
                case kEnd:
                case kHome:
                case kUp:
                case kDown:
                    return 1;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

// ---- Help and stored state

void RTreeControl::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    static const char* const lines[] = {
        "<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
        "checked/unchecked.",
        "<control>Mouse-wheel</control>, <control>Up</control> and <control>Down</control> arrow keys, "
        "<control>Page Up</control> and <control> Page Down</control> move the selection.",
        "<control>Enter</control> opens/closes the selected item.",
        "<control>Space</control> checks or unchecks the selected item.",
        "<control>Home</control> key selects the topmost item, <control>End</control> selects the last one."};
    AddControlHelp(element, "Tree-control", nullptr, lines, 5);
}

// Returns the index of the first child with this caption, ignoring letter case. An empty text
// finds nothing, even if a child has no caption.
int32_t RTreeControl::FindChildByCaption(const RTreeItem& item, const RString& text)
{
    if (text.IsEmpty())
        return -1;
    for (size_t i = 0; i < item.Children.size(); ++i)
        if (TextEquals(item.Children[i]->GetText(), text))
            return int32_t(i);
    return -1;
}

bool RTreeControl::StoreItemPath(const RTreeItem* item, RXmlElement& element, const char* key)
{
    if (!item)
        return false;
    std::vector<RString> texts;
    // Collected from the item upwards and written in reverse, so the path reads from the top: for
    // an item Low under Filters the entries are Filters, then Low. The root is left out, as the
    // search starts there.
    for (const RTreeItem* c = item; c && c != root; c = c->Parent)
        if (RString text = c->GetText(); !text.IsEmpty())
            texts.push_back(text);
    RXmlElement* path = new RXmlElement(RString(key), &element);
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        WriteText(*new RXmlElement(RString::Literal("item"), path), "id", *it);
    return !texts.empty();
}

RTreeItem* RTreeControl::FindItemByPath(RXmlElement& element, const char* key) const
{
    if (!root)
        return nullptr;
    RTreeItem* present = root;
    RXmlElement* path = element.FindSubItem(key);
    if (!path)
        return present;
    RSubItemIterator it(path, "item");
    while (it.Next()) {
        const int32_t index = FindChildByCaption(*present, it.GetCurrent()->GetAttributeText("id"));
        // If a caption no longer exists the search ends at the deepest item it reached, so a lost
        // selection falls back to an ancestor. Without a stored path the root is returned.
        if (index < 0)
            break;
        present = present->Children[size_t(index)];
    }
    return present;
}

bool RTreeControl::StoreItemCheck(const RTreeItem& item, RXmlElement& element)
{
    // Only a checked state is written; RestoreItemState reads a missing attribute as unchecked.
    if (!ItemCheckBoxes || item.GetCheck() == 0)
        return false;
    RVariant value;
    value.SetBool(true);
    element.SetAttribute("check", value);
    return true;
}

bool RTreeControl::StoreItemState(RTreeItem& item, RXmlElement& element)
{
    bool wrote = StoreItemCheck(item, element);
    if (item.IsOpen()) {
        WriteInt(element, "open", 1);
        wrote = true;
    } else if (!ItemCheckBoxes) {
        // A closed item ends the descent unless check boxes are in use, as checks below it must
        // still be stored. Without them, open flags inside a closed branch are not kept.
        return wrote;
    }
    for (RTreeItem* child : item.Children) {
        const RString text = GetItemId(*child);
        if (text.IsEmpty())
            continue;
        // The element is created before it is known whether the child has something to store. If
        // neither the child nor its subtree wrote anything, it is taken out again, which keeps the
        // stored state small.
        RXmlElement* sub = new RXmlElement(RString::Literal("item"), &element);
        if (StoreItemState(*child, *sub)) {
            WriteText(*sub, "id", text);
            wrote = true;
        } else {
            element.UnlinkSubItem(sub, false);
        }
    }
    return wrote;
}

bool RTreeControl::SaveWindowState(RXmlElement& element)
{
    element.Clear();
    bool wrote = RControl::SaveWindowState(element);
    // A selected root stores an empty "selected", which alone counts as nothing stored.
    if (currentItem && StoreItemPath(currentItem, element, "selected"))
        wrote = true;
    if (root) {
        // A hidden root always shows its children, so its flag is set to match; StoreItemState
        // would otherwise stop at a closed root when there are no check boxes.
        if (!ShowsRoot())
            root->SetOpen(true);
        StoreItemState(*root, element);
    }
    return wrote;
}

void RTreeControl::RestoreItemState(RTreeItem& item, RXmlElement& element)
{
    if (ItemCheckBoxes)
        item.Flags = uint8_t((item.Flags & ~RTreeItem::kCheckMask) | (ReadInt(element, "check", 0) & 3));
    // A missing attribute closes the item, so the stored state replaces the present one instead of
    // adding to it.
    item.SetOpen(ReadInt(element, "open", 0) != 0);
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        const RString id = it.GetCurrent()->GetAttributeText("id");
        if (id.IsEmpty())
            continue;
        // The first child with the stored id takes the state. Ids without a match are skipped, so
        // a tree that has changed since the save restores what it can.
        for (RTreeItem* child : item.Children)
            if (TextEquals(GetItemId(*child), id)) {
                RestoreItemState(*child, *it.GetCurrent());
                break;
            }
    }
    // In the expand-on-select mode the root's children end up closed whatever was stored, because
    // there a branch opens by being selected.
    if ((TreeFlags & kExpandOnSelect) && root) {
        for (RTreeItem* child : root->Children)
            child->SetOpen(false);
        Actualise();
    }
}

void RTreeControl::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    if (!root)
        return;
    currentItem = nullptr;
    // Items with no entry in the element are not visited by the restore, so they are first set to
    // closed and unchecked.
    ResetItemStates(*root);
    RestoreItemState(*root, element);
    // The rows follow the restored open flags before the current item is looked for in them.
    BuildRows();
    // BuildRows has just made the first row current. Clearing it makes the restored item count as
    // a change even if it is that row, so it is scrolled to and the selection change is posted.
    currentItem = nullptr;
    RTreeItem* present = FindItemByPath(element, "selected");
    if (present != currentItem) {
        currentItem = present;
        EnsureVisible(present);
        Invalidate();
        PostSelectionChange();
    }
}

// ---- RLayoutTreeControl

void RLayoutTreeControl::ApplyLayoutElement(RXmlElement& element)
{
    RTreeControl::ApplyLayoutElement(element);
    CreateRoot();
    // Set after CreateRoot, so a root put in earlier by someone else is not deleted by the swap.
    // On a second call the flag is already set and the old root goes.
    TreeFlags |= kOwnsRoot;
    // The first "item" is the root itself, not its first child; if the element has none, an added
    // one still gives the tree a root.
    RXmlElement* first = element.GetOrAddSubItem("item");
    RTreeItem* marked = root->ApplyLayoutElement(*first);
    Actualise();
    // The rows exist by now, so the marked item can be scrolled to, and closed ancestors are
    // opened for it. No selection change is posted while loading a layout.
    if (marked && marked != currentItem) {
        currentItem = marked;
        EnsureVisible(marked);
        Invalidate();
    }
    if (const RAttributeNode* node = element.FindAttribute("checkboxes"))
        ItemCheckBoxes = node->GetValue().GetBool();
    if (const RAttributeNode* node = element.FindAttribute("showroot"))
        TreeFlags =
            node->GetValue().GetBool() ? uint8_t(TreeFlags | kShowRoot) : uint8_t(TreeFlags & ~kShowRoot);
    // Applied last and therefore over the items' own "open" attributes: true opens everything
    // below the root, false closes only its direct children.
    if (const RAttributeNode* node = element.FindAttribute("open")) {
        SetSubtreeExpanded(root, node->GetValue().GetBool());
        Actualise();
    }
}
