/*
 * Runs a scrolling list control: it keeps an array of item pointers, places the items row by row
 * in a grid of equal cells, and turns mouse and key input into changes of the current index, the
 * selection flags and the check states. Layout leads to Actualise, which corrects the index,
 * measures the rows, sets the columns and then the scroll range. RowHeight, ColumnWidth,
 * ColumnCount and the scroll position feed both painting and hit testing, so they must be set
 * before either works. Input goes through HandleEvent to ItemClicked, HandleKeyDown or DragStep,
 * which change the state and send out events. In single mode the current index is the selection;
 * with MultiSelect the items carry their own selected flags.
 */
#include <algorithm>

#include "core/REvent.h"
#include "core/RSaturated.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RListView.h"
#include "gui/controls/RScrollBar.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kEnter = 13, kEscape = 27, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46, kKeyA = 65;
constexpr int32_t kHandCursor = 4, kForbiddenCursor = 5;

// All four edges belong to the rectangle, which fits cells whose right and bottom are the last
// pixel inside. The empty rectangle 0, 0, -1, -1 from GetItemRect therefore contains no point.
bool Inside(const RRect& rect, RPoint point)
{
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

// A font without a face counts as height 0, so MeasureRows then falls back on the configured
// height and the style's minimum.
int32_t FontLineHeight(const RFont& font)
{
    return font.GetFace() ? font.GetFace()->GetLineHeight() : 0;
}

int32_t MetricOf(const RStyle& style, RStyleMetric metric)
{
    return style.GetMetric(int32_t(metric));
}

}  // namespace

// ---- RListView

RListView::RListView(RControl* parent, const RString& id) : RControl(parent, id)
{
    VScrollBar = new RScrollBar(this, RString("VScrollBar"), 0, 0, 100, 0, 10);
    RSideLayout* side = new RSideLayout(this, 1);
    side->AddItem(VScrollBar);
    Set(TabStop, true);
}

void RListView::ApplyLayoutElement(RXmlElement& element)
{
    // Each read passes the present value as the default, so defaults set earlier, by a constructor
    // or a derived class, take part in the result.
    RControl::ApplyLayoutElement(element);
    ItemCheckBoxes = ReadBool(element, "itemchecks", ItemCheckBoxes);
    ItemHeight = ReadInt(element, "itemheight", ItemHeight);
    MinVisibleRows = ReadInt(element, "minvisiblerows", MinVisibleRows);
}

void RListView::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
}

int32_t RListView::GetScrollPosition() const
{
    return VScrollBar ? VScrollBar->GetPosition() : 0;
}

// The event goes out through PostPending with the global event sender, unlike OnItemMoved in
// DragStep, which is executed on the spot.
void RListView::PostSelectionChange()
{
    RControlPayload payload;
    payload.control = this;
    OnSelectionChange.PostPending(&GetGlobalEventSender(), payload);
}

// ---- RListBoxItemArray

RListBoxItemArray::~RListBoxItemArray()
{
    Clear();
}

// Compares pointers, not item texts, in a linear search; an item that is not in the array gives
// -1.
int32_t RListBoxItemArray::IndexOf(const RListBoxItem* item) const
{
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : int32_t(found - items.begin());
}

// The index `to` is the item's final place, not a gap between items: moving 0 to 2 in A B C D
// first leaves B C D and then gives B C A D. Indexes outside the array are clamped to its ends.
// The result is true even if nothing had to move, and false only for differing indexes on an empty
// array.
bool RListBoxItemArray::Move(int32_t from, int32_t to)
{
    if (from == to)
        return true;
    // Nothing to move: clamping would give the index -1.
    if (items.empty())
        return false;
    const int32_t last = int32_t(items.size()) - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, 0, last);
    if (from == to)
        return true;
    RListBoxItem* moving = items[size_t(from)];
    items.erase(items.begin() + from);
    // After the erase the array is one shorter, so `to`, at most the old last index, is at worst
    // its end, which insert accepts as an append.
    items.insert(items.begin() + to, moving);
    return true;
}

void RListBoxItemArray::Append(RListBoxItem* item)
{
    items.push_back(item);
}

// An index out of range is ignored. The pointer leaves the array before the item is deleted, so a
// destructor that looks into the array no longer finds the dying item. An array that doesn't own
// its items only forgets the pointer.
void RListBoxItemArray::RemoveAt(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return;
    RListBoxItem* item = items[size_t(index)];
    items.erase(items.begin() + index);
    if (OwnsItems)
        delete item;
}

void RListBoxItemArray::Clear()
{
    // The count is read again after every deletion: an item's destructor may reach the array.
    if (OwnsItems)
        for (size_t i = 0; i < items.size(); ++i) {
            RListBoxItem* item = items[i];
            // The slot is emptied before the delete, so a search made from the item's destructor
            // can't return the item being destroyed.
            items[i] = nullptr;
            delete item;
        }
    items.clear();
}

// ---- RListBox: construction

RListBox::RListBox(RControl* parent, const RString& id) : RListView(parent, id)
{
    InitListBox();
}

// Copies the settings but not the items: the new control starts with its own empty, owned array.
// The flags go through Set one by one, after InitListBox, so the copied values win over the
// defaults set there.
RListBox::RListBox(RControl* parent, const RListBox& source) : RListView(parent, source.Id)
{
    InitListBox();
    for (int32_t flag : {int32_t(Enabled), int32_t(Visible), int32_t(TabStop), int32_t(UpperCase),
                         int32_t(UseParentHelp), int32_t(F1Help), int32_t(ShowHelp)})
        Set(flag, source.Has(flag));
    Position = source.Position;
    Size = source.Size;
    MinimalClientSize = source.MinimalClientSize;
    LayoutRatio = source.LayoutRatio;
    CaptionText = source.CaptionText;
    if (source.CaptionContent)
        CaptionContent = std::make_unique<RContentRef>(*source.CaptionContent);
    CaptionType = source.CaptionType;
    HelpText = source.HelpText;
    ControlType = source.ControlType;
    FontNumber = source.FontNumber;
    Colorize = source.Colorize;
    Style = source.Style;
    RowHeight = source.RowHeight;
    ItemCheckBoxes = source.ItemCheckBoxes;
    ItemHeightInPixels = source.ItemHeightInPixels;
    CheckBoxSize = source.CheckBoxSize;
    CheckBoxGap = source.CheckBoxGap;
    MinVisibleRows = source.MinVisibleRows;
    ItemHeight = source.ItemHeight;
    MultiSelect = source.MultiSelect;
    SelectOnMove = source.SelectOnMove;
    ItemsMovable = source.ItemsMovable;
    DragOut = source.DragOut;
    ComputeColumnCount = source.ComputeColumnCount;
    SkipDisabledItems = source.SkipDisabledItems;
    DragText = source.DragText;
    ColumnCount = source.ColumnCount;
    ColumnWidth = source.ColumnWidth;
    // If the source is bound to outside storage, both lists share that storage and thus one
    // current index. Otherwise just the value is taken, because copying the pointer would tie this
    // list to a field inside the source, which may be destroyed first.
    if (source.current != &source.ownCurrent)
        current = source.current;
    else
        ownCurrent = source.ownCurrent;
    anchor = source.anchor;
    SetItemList(new RListBoxItemArray(true), true);
}

void RListBox::InitListBox()
{
    ControlType = int32_t(RStyleElementType::Control);
    Set(InvertColors, false);
    // Cell positions are computed from the scroll position whenever they are needed, so a scroll
    // needs no new layout, only a repaint of the whole list.
    VScrollBar->ChangeEvent.Connect(this, [](REventReceiver* receiver, const void*, const RControlPayload&) {
        static_cast<RListBox*>(receiver)->Invalidate();
    });
}

RListBox::~RListBox()
{
    // The list is forgotten before it goes, so an item torn down with it never reaches it
    // through the list box.
    RListBoxItemList* list = items;
    items = nullptr;
    if (OwnsItems)
        delete list;
}

// Deletes the previous list if it was owned. The current index, row height and scroll range are
// left as they were; Actualise brings them into line with the new items.
void RListBox::SetItemList(RListBoxItemList* list, bool owns)
{
    // The same list may be passed again to change just its ownership. Without this test an owned
    // list would be deleted and then kept as the new one.
    if (list == items) {
        OwnsItems = owns;
        return;
    }
    if (OwnsItems)
        delete items;
    items = list;
    OwnsItems = owns;
}

// Gives null both for a missing list and for an index out of range, so callers can test the item
// instead of the index.
RListBoxItem* RListBox::GetItem(int32_t index) const
{
    return items && index >= 0 && index < items->GetCount() ? items->GetItem(index) : nullptr;
}

void RListBox::ApplyLayoutElement(RXmlElement& element)
{
    RListView::ApplyLayoutElement(element);
    MultiSelect = ReadBool(element, "multiselect", MultiSelect);
    SelectOnMove = ReadBool(element, "selectonmove", SelectOnMove);
    ItemsMovable = ReadBool(element, "itemmovable", ItemsMovable);
    ColumnCount = ReadInt(element, "columncount", ColumnCount);
    ColumnWidth = ReadInt(element, "columnwidth", ColumnWidth);
    ComputeColumnCount = ReadBool(element, "computecolumncount", ComputeColumnCount);
    // This takes effect only if items are already present. RLayoutListBox creates its items after
    // this method has run and therefore calls ApplySelected again.
    ApplySelected(element);
}

// Sets the index from the layout without posting a selection change. An index outside the list is
// ignored. If the rows have not been measured yet, ScrollToItem stores the request for Actualise.
void RListBox::ApplySelected(RXmlElement& element)
{
    if (const RAttributeNode* selected = element.FindAttribute("selected")) {
        const int32_t index = selected->GetValue().GetInt32();
        if (index >= 0 && index < GetCount()) {
            SetCurrentIndex(index);
            anchor = index;
            Invalidate();
            ScrollToItem(index);
        }
    }
}

// ---- Geometry

bool RListBox::InClient(RPoint point) const
{
    return Inside(ClientRect, point);
}

// With three columns of width 50, rows of height 20 and a client area starting at 0, item 7 is in
// column 1 of row 2. Its cell spans 50 to 99 across and 40 to 59 down; a scroll position of 30
// moves it up to 10 to 29. An invalid index gives an empty rectangle.
RRect RListBox::GetItemRect(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return RRect{0, 0, -1, -1};
    const int32_t columns = std::max(1, ColumnCount);
    const int32_t column = index % columns, row = index / columns;
    RRect cell;
    cell.left = ClientRect.left + column * ColumnWidth;
    cell.right = ClientRect.left + (column + 1) * ColumnWidth - 1;
    // Saturated arithmetic makes the row offset of a very long list stop at the integer limits
    // instead of wrapping round to a place inside the view.
    cell.top = SaturatedSubtract(SaturatedAdd(ClientRect.top, SaturatedMultiply(row, RowHeight)),
                                 GetScrollPosition());
    cell.bottom = SaturatedAdd(cell.top, RowHeight, -1);
    return cell;
}

// The inverse of GetItemRect: in a grid of three columns, 50 by 20 each and unscrolled, the point
// 60, 45 gives column 1, row 2 and so item 7. The unused cells after the last item give -1. The
// client area itself is not tested, so callers that need the point inside it also call InClient.
int32_t RListBox::ItemAtPoint(RPoint point) const
{
    const int32_t count = GetCount();
    // Before the first layout the cell size may still be zero, and both values are divisors below.
    if (count == 0 || ColumnWidth <= 0 || RowHeight <= 0)
        return -1;
    const int32_t columns = std::max(1, ColumnCount);
    // Points left or right of the grid count as the nearest column, so a drag that strays sideways
    // still finds a target in its row.
    const int32_t column = std::clamp((point.x - ClientRect.left) / ColumnWidth, 0, columns - 1);
    const int32_t y = point.y + GetScrollPosition() - ClientRect.top;
    const int32_t index = column + columns * (y / RowHeight);
    return index < 0 || index >= count ? -1 : index;
}

// Used for painting, clicks and the cursor, so what the user sees and what reacts stay the same
// area. With a gap of 4, a size of 16 and rows of 20, a cell at 0, 40 gets a box from 4 to 19
// across and 42 to 57 down.
RRect RListBox::GetCheckBoxRect(const RRect& cell) const
{
    RRect box;
    box.left = cell.left + CheckBoxGap;
    box.right = box.left + CheckBoxSize - 1;
    box.top = cell.top + RowHeight / 2 - CheckBoxSize / 2;
    box.bottom = box.top + CheckBoxSize - 1;
    return box;
}

// Finds the one height shared by all rows. An ItemHeight below 1 means automatic: the tallest item
// decides. Otherwise the configured height applies, but never less than a line of the font. In
// both cases the style's default item height is the lower limit.
void RListBox::MeasureRows()
{
    RStyle& style = GetStyles();
    if (ItemHeight < 1) {
        int32_t height = 0;
        if (items) {
            items->Refresh();
            const int32_t clientWidth = ClientRect.GetWidth();
            const int32_t count = items->GetCount();
            for (int32_t i = 0; i < count; ++i) {
                RListBoxItem* item = items->GetItem(i);
                // An item's height may depend on the width it gets, so the check box and the gap
                // on both sides of it are taken off: a client width of 200, a gap of 4 and a box
                // of 16 leave 176.
                int32_t available = clientWidth;
                if (ItemCheckBoxes && item->HasCheckBox())
                    available -= 2 * CheckBoxGap + CheckBoxSize;
                height = std::max(height, item->GetHeight(*this, available, i == GetCurrent()));
            }
        }
        RowHeight = height;
    } else {
        const int32_t configured = ItemHeightInPixels ? ItemHeight : style.ScaleY(ItemHeight);
        RowHeight = std::max(configured, FontLineHeight(style.GetFont(FontNumber, this)));
    }
    RowHeight = std::max(RowHeight, style.ScaleY(MetricOf(style, RStyleMetric::DefaultListBoxItemHeight)));
    CheckBoxSize = style.ScaleX(MetricOf(style, RStyleMetric::ListBoxItemCheckBoxSize));
}

// Measures first, because RowHeight and CheckBoxSize come from MeasureRows. The width only has to
// hold a check box with its gaps in each column; with MinVisibleRows of 3 and rows of 20 the
// height is 60.
void RListBox::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    MeasureRows();
    width = (2 * CheckBoxGap + CheckBoxSize) * std::max(1, ColumnCount);
    height = SaturatedMultiply(MinVisibleRows, RowHeight);
}

// ---- Actualise, layout, scrolling

void RListBox::Actualise()
{
    if (!items) {
        VScrollBar->SetRange(0, 1, 0, 1, false);
        VScrollBar->SetEnabled(false);
    } else {
        items->Refresh();
        const int32_t count = items->GetCount();
        int32_t index = GetCurrent();
        // Remembered so that the index is written back only if it had to change; it may live in
        // storage shared through BindCurrent.
        const int32_t original = index;
        if (index < 0)
            index = 0;
        // The search for an enabled item runs forwards only. With four items, the last two
        // disabled and index 2 current, it runs off the end and settles on item 3, which is
        // disabled. An empty list ends up with index 0.
        if (SkipDisabledItems)
            while (index < count && !items->GetItem(index)->IsEnabled())
                ++index;
        if (index >= count)
            index = count - 1;
        if (index < 0)
            index = 0;
        // The correction goes straight to the index, so listeners get no selection change for it.
        if (index != original)
            SetCurrentIndex(index);
        MeasureRows();
        if (ComputeColumnCount) {
            if (count > 1) {
                RMeasuringDrawer measuring(*this);
                int32_t widest = 0;
                for (int32_t i = 0; i < count; ++i) {
                    RListBoxItem* item = items->GetItem(i);
                    RContentRef content = item->GetContent(*this, item->GetState());
                    if (!content)
                        continue;
                    int32_t w = 0, h = 0;
                    const_cast<RControlContent&>(*content).GetSize(content, measuring.Get(), w, h);
                    widest = std::max(widest, w);
                }
                // Each column needs the widest content plus 20 pixels: a client width of 400 and a
                // widest item of 80 allow four columns, or three if there are just three items.
                // The fixed addition also keeps the divisor above zero when no item has content.
                int32_t columns = std::min(ClientRect.GetWidth() / (widest + 20), count);
                ColumnCount = columns < 2 ? 1 : columns;
            } else {
                ColumnCount = 1;
            }
        }
        const int32_t columns = std::max(1, ColumnCount);
        ColumnWidth = ClientRect.GetWidth() / columns;
        // Rounds up, so a partly filled last row counts: ten items in three columns need four
        // rows.
        const int32_t rows = (count + columns - 1) / columns;
        const int32_t total = SaturatedMultiply(rows, RowHeight);
        // The page is never larger than the content, and at least 1 even for an empty list or a
        // client area without height.
        const int32_t page = std::max(1, std::min(total, ClientRect.GetHeight()));
        // Keeps the old position where it still fits. With 200 pixels of content and a page of 80
        // the highest one is 120, so a list that has shrunk is pulled back to its end.
        const int32_t position = std::clamp(VScrollBar->GetPosition(), 0, std::max(0, total - page));
        VScrollBar->SetRange(0, total - 1, position, page, false);
        // A multi-selection list with items starts with something selected: if no flag is set, the
        // current item gets it, again without an event.
        if (MultiSelect) {
            bool any = false;
            for (int32_t i = 0; i < count && !any; ++i)
                any = items->GetItem(i)->IsSelected();
            if (!any && index < count)
                items->GetItem(index)->SetSelected(true);
        }
    }
    if (pendingScroll >= 0) {
        const int32_t wanted = pendingScroll;
        // Cleared before the call, because ScrollToItem stores the index here again if the rows
        // still have no height; clearing it afterwards would lose that request.
        pendingScroll = -1;
        ScrollToItem(wanted);
    }
    Invalidate();
}

void RListBox::Layout()
{
    // The base layout runs first because Actualise works from ClientRect. Item indexes kept for a
    // drag may no longer fit after a layout, so the drag is dropped without OnDragEnd.
    RControl::Layout();
    dragSource = dragTarget = -1;
    Actualise();
}

// Scrolls by no more than is needed to bring the item's row into view, and leaves the position
// alone if the row already fits. An index out of range is clamped to the nearest item.
void RListBox::ScrollToItem(int32_t index)
{
    const int32_t count = GetCount();
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    // Without a row height no position can be computed, so the wish is kept until Actualise has
    // measured the rows.
    if (RowHeight <= 0) {
        pendingScroll = index;
        return;
    }
    const int32_t columns = std::max(1, ColumnCount);
    const int32_t top = SaturatedMultiply(index / columns, RowHeight);
    const int32_t p = VScrollBar->GetPosition(), g = VScrollBar->pageSize;
    const int32_t bottom = SaturatedAdd(top, RowHeight, -1);
    if (top < p || SaturatedAdd(p, g) < bottom) {
        // A row above the view is aligned with its top: with rows of 20 and position 100, item 2
        // in a single column moves the view to 40. A row below it is aligned by its bottom edge.
        // If the page is smaller than a row, the top wins, so that the row's beginning shows.
        int32_t wanted = top < p || g < RowHeight ? top : SaturatedSubtract(bottom, g);
        if (wanted < VScrollBar->minimum)
            wanted = VScrollBar->minimum;
        else if (wanted + g - 1 > VScrollBar->maximum)
            wanted = VScrollBar->maximum - g + 1;
        if (wanted != p) {
            // The position is written directly, so the scroll bar's repaint and its change
            // notification have to be triggered by hand.
            VScrollBar->position = wanted;
            VScrollBar->Invalidate();
            VScrollBar->ExecuteOnChange();
        }
    }
    Invalidate();
}

void RListBox::InvalidateItem(int32_t index)
{
    // An invalid index yields an empty rectangle and so no repaint; callers may pass the current
    // index unchecked.
    const RRect cell = GetItemRect(index);
    if (!cell.IsEmpty())
        InvalidateRect(cell);
}

// ---- Current item, selection, checks

void RListBox::SetCurrent(int32_t index, bool notify)
{
    // Setting the index it already has does nothing, not even a scroll or an event. The selected
    // flags of the items are not touched here; Select and ItemClicked see to those.
    if (index < 0 || index >= GetCount() || index == GetCurrent())
        return;
    SetCurrentIndex(index);
    // The anchor is the fixed end of a Shift selection, and it follows each ordinary change of the
    // current item.
    anchor = index;
    Invalidate();
    ScrollToItem(index);
    if (notify)
        PostSelectionChange();
}

// Lets the current index live in a variable outside the control, which must stay valid while it is
// bound; null goes back to the list's own field. The old value is not carried over: the list takes
// on whatever the new storage holds, without an event.
void RListBox::BindCurrent(int32_t* storage)
{
    if (!storage)
        storage = &ownCurrent;
    if (storage == current)
        return;
    current = storage;
    anchor = *current;
    Invalidate();
}

void RListBox::Select(int32_t index, bool notify)
{
    if (!MultiSelect) {
        SetCurrent(index, notify);
        return;
    }
    if (index < 0 || index >= GetCount())
        return;
    // Called without notification so that the post at the end is the only one. That post is also
    // sent if the item was already current, since the flags of other items may have changed.
    SetCurrent(index, false);
    for (int32_t i = 0; i < GetCount(); ++i)
        items->GetItem(i)->SetSelected(false);
    Invalidate();
    items->GetItem(index)->SetSelected(true);
    if (notify)
        PostSelectionChange();
}

void RListBox::SetItemSelected(int32_t index, bool selected, bool notify)
{
    RListBoxItem* item = GetItem(index);
    // In single mode the flag has no role, so the call is ignored. Leaving early when nothing
    // changes also keeps repeated calls from posting events.
    if (!MultiSelect || !item || item->IsSelected() == selected)
        return;
    item->SetSelected(selected);
    InvalidateItem(index);
    if (notify)
        PostSelectionChange();
}

// Disabled items are included, and one event covers the whole change however many items there are.
void RListBox::SelectAll(bool selected, bool notify)
{
    if (!MultiSelect || !items)
        return;
    for (int32_t i = 0; i < items->GetCount(); ++i)
        items->GetItem(i)->SetSelected(selected);
    if (notify)
        PostSelectionChange();
    Invalidate();
}

// An empty list counts as fully selected, since no item contradicts it.
bool RListBox::AreAllSelected() const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!items->GetItem(i)->IsSelected())
            return false;
    return true;
}

// Only a real change repaints and posts. The event carries the item rather than its index, so a
// later reordering doesn't make it point to another item.
void RListBox::SetItemCheck(int32_t index, int32_t state, bool notify)
{
    RListBoxItem* item = GetItem(index);
    if (!item || item->GetCheck() == state)
        return;
    item->SetCheck(state);
    InvalidateItem(index);
    if (notify) {
        RListBoxCheckPayload payload;
        payload.control = this;
        payload.item = item;
        OnCheck.PostPending(&GetGlobalEventSender(), payload);
    }
}

// Disabled items keep their check. With notify set, each item that really changes posts its own
// OnCheck event.
void RListBox::CheckSelected(int32_t state, bool notify)
{
    if (!MultiSelect || !items)
        return;
    for (int32_t i = 0; i < items->GetCount(); ++i) {
        RListBoxItem* item = items->GetItem(i);
        if (item->IsSelected() && item->IsEnabled())
            SetItemCheck(i, state, notify);
    }
    Invalidate();
}

void RListBox::ToggleCheck(int32_t index, bool notify)
{
    RListBoxItem* item = GetItem(index);
    if (!item)
        return;
    // Toggling one selected item gives the entire selection the same new state instead of flipping
    // each item. With checks 1, 0 and 2 selected, toggling the second sets all to 1, while
    // toggling the third sets all to 0, as any state but 0 counts as checked.
    if (MultiSelect && item->IsSelected()) {
        CheckSelected(item->GetCheck() == 0 ? 1 : 0, notify);
        return;
    }
    if (!item->IsEnabled())
        return;
    SetItemCheck(index, item->GetCheck() == 0 ? 1 : 0, notify);
}

uint8_t RListBox::GetItemState(int32_t index) const
{
    const RListBoxItem* item = GetItem(index);
    return item ? item->GetState() : RListBoxItemState::kEnabled;
}

// The first match wins if several items share a text. The first item stands for all when it comes
// to whether the list has texts, and an empty text is never found.
int32_t RListBox::FindItemByText(const RString& text) const
{
    const int32_t count = GetCount();
    if (text.IsEmpty() || count == 0 || !items->GetItem(0)->HasText())
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (items->GetItem(i)->CompareText(text) == 0)
            return i;
    return -1;
}

// ---- Clicks

bool RListBox::OnItemClick(int32_t)
{
    // False means not handled, so ItemClicked goes on to change the selection; an override that
    // returns true suppresses that. The double-click and right-click hooks below follow the same
    // rule.
    return false;
}

bool RListBox::OnItemDoubleClick(int32_t)
{
    return false;
}

bool RListBox::OnItemRightClick(int32_t)
{
    return false;
}

bool RListBox::OnDeleteKey()
{
    // False passes the key on to RControl.
    return false;
}

// The common path for mouse presses, for selecting on mouse move and for the movement keys. Key
// and move events match no case in the switch, so they change the selection without calling the
// click hooks.
void RListBox::ItemClicked(const RControlEvent& event, int32_t index)
{
    if (event.type == kLeftRelease || index < 0 || index >= GetCount())
        return;
    RListBoxItem* item = items->GetItem(index);
    bool handled = false;
    switch (event.type) {
        case kLeftPress:
            // The item is asked first and the list's own hook only if the item declines. Once
            // either returns true, neither the selection nor the current index is changed here and
            // no event is posted.
            handled = item->OnClick(*this) || OnItemClick(index);
            break;
        case kLeftDoubleClick:
            handled = item->OnDoubleClick(*this) || OnItemDoubleClick(index);
            break;
        case kRightPress:
            handled = item->OnRightClick(*this) || OnItemRightClick(index);
            break;
        default:
            break;
    }
    if (handled) {
        Invalidate();
        return;
    }
    if (!MultiSelect) {
        SetCurrent(index, true);
        return;
    }
    const int32_t count = items->GetCount();
    if (event.keys & kKeyShift) {
        for (int32_t i = 0; i < count; ++i)
            items->GetItem(i)->SetSelected(false);
        // The range runs from the anchor to the clicked item in either direction. With the anchor
        // at 2, Shift-click on 5 selects 2 to 5, and a following one on 0 selects 0 to 2.
        const int32_t from = std::min(anchor, index), to = std::max(anchor, index);
        for (int32_t i = std::max(from, 0); i <= to && i < count; ++i)
            items->GetItem(i)->SetSelected(true);
        InvalidateItem(index);
        InvalidateItem(GetCurrent());
        Invalidate();
        // SetCurrent would move the anchor too; writing just the index keeps it, so the next
        // Shift-click extends from the same item.
        SetCurrentIndex(index);
    } else {
        if (event.keys & kKeyCtrl) {
            item->SetSelected(!item->IsSelected());
        } else if (index == GetCurrent()) {
            // A click on the current item makes it the sole selection if it was not selected, and
            // clears everything if all items were selected. In between, the selection stays as it
            // is.
            if (!item->IsSelected()) {
                for (int32_t i = 0; i < count; ++i)
                    items->GetItem(i)->SetSelected(false);
                item->SetSelected(true);
                Invalidate();
            } else if (AreAllSelected()) {
                for (int32_t i = 0; i < count; ++i)
                    items->GetItem(i)->SetSelected(false);
                Invalidate();
            }
        } else {
            // Pressing on an item that is already selected can leave the others selected, so that
            // DragStep finds the whole group and not just the pressed item.
            const bool keepOthers = IsWindow() && item->IsSelected();
            if (!keepOthers)
                for (int32_t i = 0; i < count; ++i)
                    items->GetItem(i)->SetSelected(false);
            item->SetSelected(true);
            Invalidate();
        }
        InvalidateItem(index);
        SetCurrent(index, false);
    }
    PostSelectionChange();
}

// ---- Input

void RListBox::EndDrag(bool post)
{
    // A dragSource below zero means that no item has been moved since the press, so a plain click
    // ends here without events.
    if (dragSource < 0)
        return;
    if (post) {
        RListBoxMovePayload payload;
        payload.control = this;
        payload.source = dragSource;
        payload.target = dragTarget;
        OnDragEnd.PostPending(&GetGlobalEventSender(), payload);
    }
    // Reset so that a second end of the same drag, such as a release followed by a loss of
    // activation, posts nothing more.
    dragSource = -1;
    if (post)
        PostSelectionChange();
}

// Reorders the items live while the mouse moves, one step for each change of target. The distance
// is measured from the current item, which was set by the press and is updated at the end of every
// step.
void RListBox::DragStep(RPoint point)
{
    const int32_t target = ItemAtPoint(point);
    const int32_t from = GetCurrent();
    const int32_t count = GetCount();
    if (target < 0 || target == from)
        return;
    // Set on the first step only, so that OnDragEnd reports where the whole drag began and not
    // where the last step did.
    if (dragSource < 0)
        dragSource = from;
    if (!MultiSelect) {
        items->Move(from, target);
    } else {
        const int32_t delta = target - from;
        if (delta < 0) {
            // Towards the start the items are taken from the lowest index, so a move never shifts
            // selected items still to come. With 3 and 4 selected and a delta of -2 they go to 1
            // and 2. The variable `next` keeps the group from overlapping at the edge: 0 and 2
            // with the same delta become 0 and 1.
            int32_t next = 0;
            for (int32_t j = 0; j < count; ++j) {
                if (!items->GetItem(j)->IsSelected())
                    continue;
                const int32_t to = std::max(next, j + delta);
                items->Move(j, std::clamp(to, 0, count - 1));
                next = to + 1;
            }
        } else {
            // The mirror image, from the highest index down: 1 and 2 with a delta of 1 go to 3 and
            // 2 in that order. Walking upwards would meet an item again right after it was moved.
            int32_t next = count - 1;
            for (int32_t j = count - 1; j >= 0; --j) {
                if (!items->GetItem(j)->IsSelected())
                    continue;
                const int32_t to = std::min(next, j + delta);
                items->Move(j, std::clamp(to, 0, count - 1));
                next = to - 1;
            }
        }
    }
    SetCurrentIndex(target);
    anchor = target;
    dragTarget = target;
    ScrollToItem(target);
    Invalidate();
    RListBoxMovePayload payload;
    payload.control = this;
    payload.source = dragSource;
    payload.target = dragTarget;
    // Executed at once on every step, so listeners can follow the order as it changes; OnDragEnd
    // and the selection change are posted once by EndDrag.
    OnItemMoved.ExecuteImmediately(payload);
}

// Must only be called with at least one item, which HandleEvent ensures; clamping a target to the
// range 0 to count - 1 needs that.
int32_t RListBox::HandleKeyDown(RControlEvent& event)
{
    const int32_t count = GetCount();
    const int32_t columns = std::max(1, ColumnCount);
    const int32_t currentIndex = GetCurrent();
    auto moveTo = [&](int32_t target) {
        // The key event itself is passed on, so Shift extends and Ctrl toggles just as with the
        // mouse. Targets beyond the ends are clamped: with ten items in three columns, Down from
        // item 8 aims at 11 and lands on 9.
        ItemClicked(event, std::clamp(target, 0, count - 1));
        return 1;
    };
    auto asRelease = [&]() {
        // Keys not used here are run through the key-up rules, which decide whether to claim them
        // or give them to RControl. A copy is changed, so the caller's event keeps its type.
        RControlEvent release = event;
        release.type = kKeyUp;
        return HandleEvent(release);
    };
    switch (event.key) {
        case kEnter:
            if (MultiSelect) {
                if (RListBoxItem* item = GetItem(currentIndex))
                    SetItemSelected(currentIndex, !item->IsSelected(), true);
                return 1;
            }
            // Enter toggles the check box if the current item has one, and otherwise executes the
            // list. It is claimed only if OnExecute has a subscriber; without one it goes on
            // through the key-up rules.
            if (ItemCheckBoxes && GetItem(currentIndex) && GetItem(currentIndex)->HasCheckBox()) {
                ToggleCheck(currentIndex, true);
                return 1;
            } else {
                RControlPayload payload;
                payload.control = this;
                OnExecute.PostPending(&GetGlobalEventSender(), payload);
                if (OnExecute.GetSubscriberCount() > 0)
                    return 1;
            }
            return asRelease();
        case kEscape:
            if (MultiSelect) {
                SelectAll(false, false);
                return 1;
            }
            // Not the list's key: the window's Escape (closing it where it allows) goes on. As a
            // release it would only be claimed, and a dialog whose list has the focus stayed open.
            return RControl::HandleEvent(event);
        case kUp:
            return moveTo(currentIndex - columns);
        case kDown:
            return moveTo(currentIndex + columns);
        case kLeft:
            // With a single column there is nothing beside the item, so the key is claimed without
            // moving.
            return columns >= 2 ? moveTo(currentIndex - 1) : 1;
        case kRight:
            return columns >= 2 ? moveTo(currentIndex + 1) : 1;
        case kPageUp:
        case kPageDown: {
            if (RowHeight <= 0)
                MeasureRows();
            // Only whole rows count: a page of 110 with rows of 20 gives 5 rows, which in three
            // columns is a step of 15 items, so the column stays the same unless the list ends
            // first.
            const int32_t rows = RowHeight > 0 ? VScrollBar->pageSize / RowHeight : 0;
            return moveTo(currentIndex + (event.key == kPageUp ? -rows : rows) * columns);
        }
        case kHome:
            return moveTo(0);
        case kEnd:
            return moveTo(count - 1);
        case kDelete:
            if (OnDeleteKey())
                return 1;
            return RControl::HandleEvent(event);
        case kKeyA:
            if (MultiSelect && (event.keys & kKeyCtrl)) {
                SelectAll(true, true);
                return 1;
            }
            return asRelease();
        default:
            return asRelease();
    }
}

int32_t RListBox::HandleEvent(RControlEvent& event)
{
    // The code below reads items without further tests, so an empty or missing list leaves
    // everything to the base control.
    if (GetCount() == 0)
        return RControl::HandleEvent(event);
    const RPoint point = ToControl(event);
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick: {
            doubleClick = event.type == kLeftDoubleClick;
            // Each press starts afresh; a drag still on record is dropped without posting.
            dragSource = dragTarget = -1;
            if (!InClient(point))
                return 1;
            buttonDown = true;
            const int32_t index = ItemAtPoint(point);
            if (index < 0)
                return 1;
            RListBoxItem* item = items->GetItem(index);
            // The check box takes the click before the row does, so checking an item doesn't make
            // it current. On a double-click the box is not considered and the row gets the event.
            if (!doubleClick && ItemCheckBoxes && item->HasCheckBox() &&
                Inside(GetCheckBoxRect(GetItemRect(index)), point)) {
                ToggleCheck(index, true);
                return 1;
            }
            if (SkipDisabledItems && !item->IsEnabled())
                return 1;
            ItemClicked(event, index);
            return 1;
        }
        case kRightPress:
        case kRightRelease: {
            const int32_t index = ItemAtPoint(point);
            if (index >= 0)
                ItemClicked(event, index);
            return 1;
        }
        case kLeftRelease:
            buttonDown = false;
            doubleClick = false;
            // Ends the drag wherever the button is released, even outside the client area, before
            // deciding who else sees the event.
            EndDrag(true);
            if (!InClient(point))
                return RControl::HandleEvent(event);
            return 1;
        case kMouseMove: {
            // In this mode the item under the pointer follows the mouse without a button, and
            // dragging is never reached.
            if (SelectOnMove) {
                const int32_t index = ItemAtPoint(point);
                if (index >= 0 && InClient(point) &&
                    !(SkipDisabledItems && !items->GetItem(index)->IsEnabled()))
                    ItemClicked(event, index);
                return 1;
            }
            if (!buttonDown)
                return 1;
            if (DragOut && ItemAtPoint(point) >= 0)
                RControl::StartDragDrop(this, DragText);
            // The second press of a double-click also holds the button down, and a small movement
            // then must not reorder the items.
            if (!doubleClick && ItemsMovable)
                DragStep(point);
            return 1;
        }
        case kWheel:
            if (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))
                return RControl::HandleEvent(event);
            if (SelectOnMove)
                return 1;
            return VScrollBar->HandleEvent(event);
        case kKeyDown:
            return HandleKeyDown(event);
        case kKeyUp:
            // The release of a key whose press was used by the list is claimed too, so that the
            // base control doesn't act on half of it. Enter and Escape follow the same conditions
            // as in HandleKeyDown.
            switch (event.key) {
                case kPageUp:
                case kPageDown:
                case kEnd:
                case kHome:
                case kLeft:
                case kUp:
                case kRight:
                case kDown:
                case kDelete:
                    return 1;
                case kEscape:
                    return MultiSelect ? 1 : RControl::HandleEvent(event);
                case kEnter: {
                    const RListBoxItem* item = GetItem(GetCurrent());
                    if (MultiSelect || (ItemCheckBoxes && item && item->HasCheckBox()) ||
                        OnExecute.GetSubscriberCount() > 0)
                        return 1;
                    return RControl::HandleEvent(event);
                }
                default:
                    return RControl::HandleEvent(event);
            }
        case kActivationChanged:
            // The button may be released elsewhere once activation is lost, so the drag is
            // finished here instead of waiting for a release.
            if (!event.gained) {
                buttonDown = false;
                EndDrag(true);
            }
            return RControl::HandleEvent(event);
        default:
            return RControl::HandleEvent(event);
    }
}

// An accepted drop ends the drag silently. Otherwise any reordering done on the way stays, and it
// is reported like a normal end of drag.
void RListBox::DragFinished(RControl*, const RString&, RPoint, bool accepted)
{
    buttonDown = false;
    if (accepted)
        dragSource = -1;
    else
        EndDrag(true);
}

int32_t RListBox::GetCursor(RPoint point, const void** styleCursor)
{
    // The check box has its own cursor, which shows whether a click on it can have an effect;
    // everywhere else the base control decides.
    if (ItemCheckBoxes) {
        const int32_t index = ItemAtPoint(point);
        if (RListBoxItem* item = GetItem(index))
            if (item->HasCheckBox() && Inside(GetCheckBoxRect(GetItemRect(index)), point))
                return item->IsEnabled() ? kHandCursor : kForbiddenCursor;
    }
    return RControl::GetCursor(point, styleCursor);
}

// ---- Painting

void RListBox::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || !items)
        return;
    items->Refresh();
    if (RowHeight <= 0)
        MeasureRows();
    if (RowHeight <= 0)
        return;
    RRect saved;
    drawer->GetClipRect(saved);
    const RRect area = saved.Intersected(ClientRect);
    if (area.IsEmpty())
        return;
    const int32_t columns = std::max(1, ColumnCount);
    const int32_t count = items->GetCount();
    // Begins with the first row that is at least partly visible: scroll position 45 with rows of
    // 20 and three columns gives row 2, item 6, whose top lies 5 pixels above the view.
    for (int32_t i = (GetScrollPosition() / RowHeight) * columns; i < count; ++i) {
        const RRect cell = GetItemRect(i);
        // Tops never decrease with the index, so the first cell below the view ends the loop. A
        // cell that merely misses the clip area is skipped, since a later one may still meet it.
        if (cell.top > ClientRect.bottom)
            break;
        const RRect clip = cell.Intersected(area);
        if (clip.IsEmpty())
            continue;
        // Clipping to the cell keeps an item's drawing off its neighbours. The clip that was found
        // on entry is put back after the loop.
        drawer->SetClipRect(clip);
        PaintItem(*drawer, cell, i);
    }
    drawer->SetClipRect(saved);
}

void RListBox::PaintItem(RDrawer& drawer, const RRect& cell, int32_t index)
{
    RListBoxItem* item = items->GetItem(index);
    uint8_t state = item->GetState();
    const bool isCurrent = index == GetCurrent();
    // Without MultiSelect the flag is added for drawing only, so the item itself is not changed.
    if (!MultiSelect && isCurrent)
        state |= RListBoxItemState::kSelected;
    uint8_t paintState = GetPaintState();
    // Lets a single disabled item appear disabled in a list that is enabled.
    if (!item->IsEnabled())
        paintState &= uint8_t(~PaintStateEnabled);
    // An item that returns true has drawn itself completely: background, check box and content are
    // all skipped.
    if (item->Paint(*this, drawer, cell, paintState, index))
        return;
    PaintState saved{};
    drawer.GetPaintState(saved);
    drawer.SetPaintState(PaintState(paintState));
    RColor fill, frame;
    RRect rect = cell;
    // Colours supplied by the item replace the style's row drawing altogether, and an alpha of 0
    // leaves out the fill or the frame.
    if (item->GetColors(*this, state, cell, fill, frame)) {
        if (fill.alpha)
            drawer.FillRectangle(rect, fill, DrawingMode::AlphaBlend);
        if (frame.alpha)
            drawer.Rectangle(rect, frame, DrawingMode::AlphaBlend);
    } else {
        GetStyles().PaintListItem(*this, drawer, cell, state, isCurrent);
    }
    int32_t contentLeft = cell.left;
    if (ItemCheckBoxes && item->HasCheckBox()) {
        const RRect box = GetCheckBoxRect(cell);
        GetStyles().PaintCheckIcon(drawer, state & RListBoxItemState::kCheckMask, box);
        // The content starts one gap after the box: a box ending at 19 with a gap of 4 puts it at
        // 23. Items without a box begin at the cell's left edge, even beside others that have one.
        contentLeft = box.right + CheckBoxGap;
    }
    PaintItemContent(drawer, item->GetContent(*this, state),
                     RRect{contentLeft, cell.top, cell.right, cell.bottom}, paintState, index);
    drawer.SetPaintState(saved);
}

void RListBox::PaintItemContent(RDrawer& drawer, const RContentRef& content, const RRect& rect,
                                uint8_t paintState, int32_t)
{
    if (!content)
        return;
    PaintState saved{};
    drawer.GetPaintState(saved);
    drawer.SetPaintState(PaintState(paintState));
    // Two pixels are left free on each side; a cell too narrow for that draws no content.
    const RRect inner{rect.left + 2, rect.top, rect.right - 2, rect.bottom};
    if (!inner.IsEmpty())
        const_cast<RControlContent&>(*content).Paint(content, drawer, inner, nullptr, 255);
    drawer.SetPaintState(saved);
}

// ---- Help and stored state

void RListBox::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    // With ItemsMovable and MultiSelect both set, exactly eight lines are written, so another line
    // needs a larger array.
    const char* lines[8];
    int32_t count = 0;
    lines[count++] =
        "<control>Left mouse button</control> selects an item. If you click on a check-box, the item "
        "will be checked/unchecked.";
    if (ItemsMovable)
        lines[count++] =
            "<control>Left mouse button drag</control> changes the order of items by moving the "
            "selected item(s).";
    lines[count++] = "<control>Mouse-wheel</control> scrolls the view.";
    lines[count++] =
        "<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> "
        "move the selection.";
    lines[count++] = "<control>Space</control> checks or unchecks the selected item(s).";
    lines[count++] =
        "<control>Home</control> key selects the first item, <control>End</control> selects the last "
        "one.";
    if (MultiSelect) {
        lines[count++] = "<control>Click with Ctrl</control> inverts the items selection state.";
        lines[count++] =
            "<control>Click with Shift</control> selects all items from the clicked one to the "
            "selected one.";
    }
    AddControlHelp(element, MultiSelect ? "Multi-selection listbox" : "Listbox", nullptr, lines, count);
}

// Items are stored under their text rather than their index, so the state still fits after the
// items have been reordered. The result tells whether anything was written, by the base control or
// here.
bool RListBox::SaveWindowState(RXmlElement& element)
{
    bool wrote = RControl::SaveWindowState(element);
    const int32_t count = GetCount();
    if (count == 0 || !items->GetItem(0)->HasText())
        return wrote;
    if (const RListBoxItem* item = GetItem(GetCurrent())) {
        const RString text = item->GetText();
        if (!text.IsEmpty()) {
            WriteText(element, "selected", text);
            wrote = true;
        }
    }
    if (!ItemCheckBoxes && !MultiSelect)
        return wrote;
    for (int32_t i = 0; i < count; ++i) {
        const RListBoxItem* item = items->GetItem(i);
        const RString text = item->GetText();
        if (text.IsEmpty())
            continue;
        const int32_t check = ItemCheckBoxes ? item->GetCheck() : 0;
        const bool selected = MultiSelect && item->IsSelected();
        // Items in the default state are left out; RestoreWindowState resets every item first, so
        // a missing entry means unchecked and unselected.
        if (check == 0 && !selected)
            continue;
        RXmlElement* child = new RXmlElement(RString::Literal("item"), &element);
        WriteText(*child, "id", text);
        if (check != 0)
            WriteInt(*child, "check", check);
        if (selected)
            WriteInt(*child, "selected", 1);
        wrote = true;
    }
    return wrote;
}

void RListBox::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    const int32_t count = GetCount();
    // The reset works directly on the items and posts nothing. It also happens for lists whose
    // items have no text and for which nothing more can be restored.
    for (int32_t i = 0; i < count; ++i) {
        items->GetItem(i)->SetCheck(0);
        items->GetItem(i)->SetSelected(false);
    }
    if (count == 0 || !items->GetItem(0)->HasText())
        return;
    if (element.FindAttribute("selected")) {
        const int32_t index = FindItemByText(element.GetAttributeText("selected"));
        // A stored text that no longer matches an item leaves the current index alone.
        if (index >= 0)
            SetCurrent(index, true);
    }
    if (!ItemCheckBoxes && !MultiSelect)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (ItemCheckBoxes)
            SetItemCheck(i, 0, true);
        if (MultiSelect)
            SetItemSelected(i, false, true);
    }
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        RXmlElement& child = *it.GetCurrent();
        const int32_t index = FindItemByText(child.GetAttributeText("id"));
        // Entries for items that are gone are skipped. The setters post an event for each real
        // change, so listeners learn the restored state.
        if (index < 0)
            continue;
        if (ItemCheckBoxes && items->GetItem(index)->HasCheckBox())
            SetItemCheck(index, ReadInt(child, "check", 0), true);
        if (MultiSelect)
            SetItemSelected(index, ReadInt(child, "selected", 0) != 0, true);
    }
}

// ---- Layout lists

RListBoxTextItem::RListBoxTextItem()
{
    content.Write().alignment = 0x01;  // left, centred vertically
}

void RListBoxTextItem::ApplyLayoutElement(RXmlElement& element)
{
    content.Write().Load(element);
    // The mask keeps the lowest two bits, so the state stays within 0 to 3: a value of 5 becomes
    // 1.
    SetCheck(ReadInt(element, "check", GetCheck()) & 3);
    SetHasCheckBox(ReadBool(element, "hascheckbox", HasCheckBox()));
    SetEnabled(ReadBool(element, "enabled", IsEnabled()));
    SetSelected(ReadBool(element, "selected", IsSelected()));
}

// The same array is known twice: the base class owns and deletes it, while `array` keeps its
// concrete type so that items can be appended. It must not be deleted through that second pointer.
RLayoutListBox::RLayoutListBox(RControl* parent, const RString& id)
    : RListBox(parent, id), array(new RListBoxItemArray(true))
{
    SetItemList(array, true);
}

void RLayoutListBox::ApplyLayoutElement(RXmlElement& element)
{
    RListBox::ApplyLayoutElement(element);
    OwnsItems = true;
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        RListBoxTextItem* item = new RListBoxTextItem();
        array->Append(item);
        item->ApplyLayoutElement(*it.GetCurrent());
    }
    // The base class has already tried this, but before the items from the layout existed, so the
    // stated index could not be found among them.
    ApplySelected(element);
    // Read last, so it overrides the setting made by the base class from "itemchecks". Only the
    // lowest bit counts: 1 and 3 turn the boxes on, 2 turns them off.
    if (element.FindAttribute("checkboxes"))
        ItemCheckBoxes = (ReadInt(element, "checkboxes", 0) & 1) != 0;
}
