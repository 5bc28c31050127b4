/*
 * Drives a list box with synthetic input, layout passes and XML elements, and checks its cells,
 * selection, check boxes, dragging, stored state and teardown. ListTree builds the root, window,
 * list and counters; a typical test adds items, calls Layout so that rows and scroll range are
 * measured, sends events to HandleEvent and reads the list back. Selection, check and drag-end
 * notifications are posted, so their counters move only once Drain has run, whereas a move is
 * counted at once. The last two tests turn to the item array itself, its index clamping and who
 * deletes what.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RListView.h"
#include "gui/controls/RScrollBar.h"
#include "io/RXmlElement.h"

using namespace RTest;

namespace {

// These are the Windows virtual key codes, which is why a plain 'A' can serve as the key for
// Ctrl+A further down.
constexpr int32_t kEnter = 13, kEscape = 27, kSpace = 32, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// A window holding one list box of 300 x 200 pixels at (10, 20) in the window, rows 20 pixels
// high (the style's default item height), check boxes 8 pixels.
struct ListTree {
    // Items are named by consecutive characters from 'A', so Order and Selected can describe the
    // list as a short string. A count above 26 runs on past 'Z', which does no harm where a test
    // looks at indices alone.
    explicit ListTree(int32_t count = 0)
    {
        style.metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 20;
        style.metrics[int32_t(RStyleMetric::ListBoxItemCheckBoxSize)] = 8;
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Style = &style;
        window->Size = {400, 300};
        list = new RLayoutListBox(window, RString("List"));
        list->Size = {300, 200};
        // Set by hand because At adds this offset to turn list coordinates into window
        // coordinates.
        list->WindowPosition = {10, 20};
        list->OnSelectionChange.Connect(&selections, &RCounter<RControlPayload>::On);
        list->OnItemMoved.Connect(&moves, &RCounter<RListBoxMovePayload>::On);
        list->OnDragEnd.Connect(&dragEnds, &RCounter<RListBoxMovePayload>::On);
        list->OnCheck.Connect(&checks, &RCounter<RListBoxCheckPayload>::On);
        for (int32_t i = 0; i < count; ++i)
            Add(std::string(1, char('A' + i)).c_str());
    }
    // Posted notifications are delivered first, while the list and the counters they refer to
    // still exist. The window goes next, before the members style and root, which it points to,
    // are destroyed.
    ~ListTree()
    {
        Drain();
        delete window;
    }
    // Appending does not measure anything; call Layout afterwards before relying on cells or on
    // the scroll range.
    RListItem* Add(const char* text, int32_t width = 100)
    {
        RListItem* item = new RListItem(FixedContent(text, width));
        list->GetItems().Append(item);
        return item;
    }
    void Layout() { list->Layout(); }
    // An input record at a point of the list (control coordinates).
    RControlEvent At(int32_t type, int32_t x, int32_t y, uint8_t keys = 0) const
    {
        // With the list at (10, 20), the list point (5, 5) is sent as (15, 25).
        return Input(type, x + list->WindowPosition.x, y + list->WindowPosition.y, keys);
    }
    // Sends a press and its release 40 pixels into the cell, to the right of the check box, which
    // covers pixels 4 to 11, so the click selects instead of toggling a check. The cell comes from
    // GetItemRect, so the list must be laid out.
    void Click(int32_t index, uint8_t keys = 0)
    {
        const RRect cell = list->GetItemRect(index);
        RControlEvent press = At(kLeftPress, cell.left + 40, cell.top + 5, keys);
        list->HandleEvent(press);
        RControlEvent release = At(kLeftRelease, cell.left + 40, cell.top + 5, keys);
        list->HandleEvent(release);
    }
    // Reads and resets the counter: each call reports the selection changes since the previous
    // call, so the order of calls within a test matters.
    int32_t Posted()
    {
        Drain();
        const int32_t n = selections.count;
        selections.count = 0;
        return n;
    }
    std::string Order() const
    {
        std::string order;
        for (int32_t i = 0; i < list->GetCount(); ++i)
            order += char(list->GetItem(i)->GetText().GetLength() ? list->GetItem(i)->GetText()[0] : '?');
        return order;
    }
    // The letters come in item order, not in the order of selection. The first character is read
    // without a length check, so selected items need a text here.
    std::string Selected() const
    {
        std::string selected;
        for (int32_t i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i)->IsSelected())
                selected += char(list->GetItem(i)->GetText()[0]);
        return selected;
    }

    RTestStyle style;
    RControl root;
    RControl* window;
    RLayoutListBox* list;
    RCounter<RControlPayload> selections;
    RCounter<RListBoxMovePayload> moves, dragEnds;
    RCounter<RListBoxCheckPayload> checks;
};

TEST(ListBoxTest, CellsHitTestsAndRowMeasurement)
{
    // Nine items in two columns make five rows, the last one with its second cell empty.
    ListTree tree(9);
    tree.list->ColumnCount = 2;
    tree.Layout();
    EXPECT_EQ(tree.list->RowHeight, 20);
    EXPECT_EQ(tree.list->CheckBoxSize, 8);
    EXPECT_EQ(tree.list->ColumnWidth, 150);
    const RRect cell = tree.list->GetItemRect(3);
    // Item 3 is in row 1, column 1, hence left 150 and top 20. Right and bottom are inclusive, so
    // a cell 150 wide ends at 299.
    EXPECT_EQ(cell, (RRect{150, 20, 299, 39}));
    // Index 9 equals the count; an index outside the list gives a rectangle whose right and bottom
    // lie before its left and top.
    EXPECT_EQ(tree.list->GetItemRect(9), (RRect{0, 0, -1, -1}));
    // 25 div 20 is row 1 and 160 div 150 is column 1, so the index is 1 x 2 + 1 = 3. The point
    // (155, 85) below gives 4 x 2 + 1 = 9, one past the last item, and so -1.
    EXPECT_EQ(tree.list->ItemAtPoint({160, 25}), 3);
    EXPECT_EQ(tree.list->ItemAtPoint({5, 85}), 8);
    EXPECT_EQ(tree.list->ItemAtPoint({155, 85}), -1);  // past the last item
    EXPECT_EQ(tree.list->ItemAtPoint({900, 5}), 1);    // the column is limited to the last

    // Rows as high as the tallest item (an item laid out narrower than its width wraps), and the
    // minimal size from them: 2 columns of (2 x 4 + 8), 2 visible rows.
    tree.Add("J", 400);
    tree.list->ColumnCount = 1;
    tree.list->MeasureRows();
    EXPECT_EQ(tree.list->RowHeight, 36);
    int32_t width = 0, height = 0;
    tree.list->ColumnCount = 2;
    tree.list->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 72);

    // The scroll range follows the rows: 5 rows of 36 pixels in a 200-pixel view.
    tree.Layout();
    // 5 x 36 = 180 pixels, and the maximum is the last of them, 179. The page is held to the 180
    // pixels of content although the view is 200 high.
    EXPECT_EQ(tree.list->VScrollBar->maximum, 179);
    EXPECT_EQ(tree.list->VScrollBar->pageSize, 179 + 1);
}

TEST(ListBoxTest, ActualiseSkipsDisabledItemsAndComputesColumns)
{
    ListTree tree(6);
    tree.list->SkipDisabledItems = true;
    for (int32_t i : {2, 3})
        tree.list->GetItem(i)->SetEnabled(false);
    // SetCurrent accepts a disabled item; it is the layout that moves the index forward, past 2
    // and 3 to 4.
    tree.list->SetCurrent(2, false);
    tree.Layout();
    EXPECT_EQ(tree.list->GetCurrent(), 4);
    // Every later item disabled: the index ends on the last item, disabled or not.
    tree.list->GetItem(4)->SetEnabled(false);
    tree.list->GetItem(5)->SetEnabled(false);
    tree.list->SetCurrent(3, false);
    tree.list->Actualise();
    EXPECT_EQ(tree.list->GetCurrent(), 5);

    // Three 100-pixel contents in 300 pixels: 300 div 120 = 2 columns; one item: one column.
    ListTree columns(3);
    columns.list->ComputeColumnCount = true;
    columns.Layout();
    EXPECT_EQ(columns.list->ColumnCount, 2);
    EXPECT_EQ(columns.list->ColumnWidth, 150);
    ListTree single(1);
    single.list->ComputeColumnCount = true;
    // A stale count of 3 shows that the layout replaces it. The width would allow two columns, but
    // there are no more columns than items.
    single.list->ColumnCount = 3;
    single.Layout();
    EXPECT_EQ(single.list->ColumnCount, 1);
}

TEST(ListBoxTest, SetCurrentBeforeMeasuringScrollsAtTheNextActualise)
{
    ListTree tree(30);
    // No row height is known yet, so the scroll position for row 25 cannot be worked out; the
    // request is kept until the layout has measured the rows.
    tree.list->SetCurrent(25, false);
    EXPECT_EQ(tree.list->VScrollBar->GetPosition(), 0);
    tree.Layout();
    // Row 25 spans 500 .. 519: the view moves to top + row height - page - 1.
    EXPECT_EQ(tree.list->VScrollBar->GetPosition(), 319);
    EXPECT_EQ(tree.list->ItemAtPoint({5, 199}), 25);
}

// Paging and painting divide by the row height: a list whose rows measure 0 pixels pages by
// nothing and paints nothing instead of dividing by zero.
TEST(ListBoxTest, RowsOfNoHeightPageAndHitTestByNothing)
{
    ListTree tree;
    // Both the style's default height and the height of the content have to be 0, otherwise the
    // rows would still measure something; Add is not used because it gives the content no height
    // of its own.
    tree.style.metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 0;
    for (int32_t i = 0; i < 4; ++i)
        tree.list->GetItems().Append(new RListItem(FixedContent("Flat", 100, 0)));
    RControlEvent page = Key(kPageDown);
    // The key arrives before any layout and still counts as handled, although the current item
    // stays where it was.
    EXPECT_EQ(tree.list->HandleEvent(page), 1);
    EXPECT_EQ(tree.list->RowHeight, 0);
    EXPECT_EQ(tree.list->GetCurrent(), 0);
    EXPECT_EQ(tree.list->ItemAtPoint({5, 5}), -1);
    tree.Layout();
    tree.list->ScrollToItem(3);
    EXPECT_EQ(tree.list->VScrollBar->GetPosition(), 0);
}

TEST(ListBoxTest, SingleSelectionPostsOnlyWhenTheCurrentItemChanges)
{
    ListTree tree(5);
    tree.Layout();
    // Item 0 is already the current one in a fresh list, so this click changes nothing and posts
    // nothing.
    tree.Click(0);
    EXPECT_EQ(tree.Posted(), 0);
    tree.Click(3);
    EXPECT_EQ(tree.list->GetCurrent(), 3);
    EXPECT_EQ(tree.Posted(), 1);
    tree.Click(3);
    EXPECT_EQ(tree.Posted(), 0);
    // A right press and its release both reach the click handling.
    RControlEvent right = tree.At(kRightPress, 40, 25);
    EXPECT_EQ(tree.list->HandleEvent(right), 1);
    EXPECT_EQ(tree.list->GetCurrent(), 1);
    EXPECT_EQ(tree.Posted(), 1);
}

TEST(ListBoxTest, MultiSelectionWithShiftAndCtrlPostsOnEveryClick)
{
    ListTree tree(8);
    tree.list->MultiSelect = true;
    tree.Layout();
    EXPECT_EQ(tree.Selected(), "A");  // an unselected list selects its current item
    tree.Click(2);
    EXPECT_EQ(tree.Selected(), "C");
    EXPECT_EQ(tree.list->GetAnchor(), 2);
    // Shift selects from the anchor to the clicked item and leaves the anchor at 2. That is why
    // the next Shift click, on item 0, gives A to C and not A to F.
    tree.Click(5, kKeyShift);
    EXPECT_EQ(tree.Selected(), "CDEF");
    EXPECT_EQ(tree.list->GetCurrent(), 5);
    tree.Click(0, kKeyShift);  // the same anchor: the range is replaced
    EXPECT_EQ(tree.Selected(), "ABC");
    EXPECT_EQ(tree.list->GetAnchor(), 2);
    tree.Click(6, kKeyCtrl);
    EXPECT_EQ(tree.Selected(), "ABCG");
    tree.Click(6, kKeyCtrl);
    EXPECT_EQ(tree.Selected(), "ABC");
    // Five clicks so far, five posts: the release of a left click adds none of its own, and clicks
    // that shrink the selection count as well.
    EXPECT_EQ(tree.Posted(), 5);
    // A plain click on the selected current item changes nothing, and still posts.
    tree.Click(6);
    EXPECT_EQ(tree.Selected(), "G");
    tree.Click(6);
    EXPECT_EQ(tree.Selected(), "G");
    EXPECT_EQ(tree.Posted(), 2);
    // With Ctrl held, a right press and its release invert the selection twice.
    RControlEvent press = tree.At(kRightPress, 40, 25, kKeyCtrl);
    tree.list->HandleEvent(press);
    RControlEvent release = tree.At(kRightRelease, 40, 25, kKeyCtrl);
    tree.list->HandleEvent(release);
    EXPECT_EQ(tree.Selected(), "G");
    // Ctrl+A selects all; Escape clears; Enter toggles the current item.
    RControlEvent all = Key('A', kKeyDown, kKeyCtrl);
    EXPECT_EQ(tree.list->HandleEvent(all), 1);
    EXPECT_TRUE(tree.list->AreAllSelected());
    // Escape empties the selection but keeps the current item, so Enter has something to toggle
    // afterwards.
    RControlEvent escape = Key(kEscape);
    EXPECT_EQ(tree.list->HandleEvent(escape), 1);
    EXPECT_EQ(tree.Selected(), "");
    RControlEvent enter = Key(kEnter);
    EXPECT_EQ(tree.list->HandleEvent(enter), 1);
    EXPECT_EQ(tree.Selected(), "B");
}

TEST(ListBoxTest, KeysMoveByRowsColumnsAndPages)
{
    ListTree tree(30);
    tree.Layout();
    // Keys that cannot move, such as Up on the first item or Left in a single column, still return
    // 1. Space returns 0 because this list has no check boxes. Page Down moves by 200 div 20 = 10
    // rows.
    struct Case {
        int32_t key;
        int32_t from;
        int32_t to;
        int32_t handled;
    } cases[] = {{kDown, 0, 1, 1},      {kUp, 0, 0, 1},   {kLeft, 4, 4, 1},  {kRight, 4, 4, 1},
                 {kPageDown, 0, 10, 1}, {kEnd, 3, 29, 1}, {kHome, 12, 0, 1}, {kSpace, 5, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Sets the starting item anew, so no case depends on the one before it.
        tree.list->SetCurrent(c.from, false);
        RControlEvent event = Key(c.key);
        EXPECT_EQ(tree.list->HandleEvent(event), c.handled);
        EXPECT_EQ(tree.list->GetCurrent(), c.to);
    }
    // Three columns: Down moves three items ahead, Left and Right one.
    tree.list->ColumnCount = 3;
    tree.Layout();
    // From item 4, Down adds the column count and reaches 7; Left then goes back by one to 6.
    tree.list->SetCurrent(4, false);
    RControlEvent down = Key(kDown);
    tree.list->HandleEvent(down);
    EXPECT_EQ(tree.list->GetCurrent(), 7);
    RControlEvent left = Key(kLeft);
    tree.list->HandleEvent(left);
    EXPECT_EQ(tree.list->GetCurrent(), 6);
    // An empty list leaves every key to the base handler.
    ListTree empty;
    empty.Layout();
    RControlEvent key = Key(kSpace);
    // A plain RControl stands for the base handler, and it gets its own copy of the event. Being
    // declared after empty, it is destroyed before empty deletes the window they share.
    RControl plain(empty.window, RString("Plain"));
    RControlEvent same = key;
    EXPECT_EQ(empty.list->HandleEvent(key), plain.HandleEvent(same));
    EXPECT_EQ(empty.list->GetCurrent(), 0);
}

TEST(ListBoxTest, ChecksToggleGrayedToUncheckedAndSkipDisabledItems)
{
    ListTree tree(4);
    tree.list->ItemCheckBoxes = true;
    tree.Layout();
    // 2 is the grayed state. Toggling it gives 0, not 1, and the next toggle gives 1.
    tree.list->GetItem(1)->SetCheck(2);
    tree.list->ToggleCheck(1, true);
    EXPECT_EQ(tree.list->GetItem(1)->GetCheck(), 0);
    tree.list->ToggleCheck(1, true);
    EXPECT_EQ(tree.list->GetItem(1)->GetCheck(), 1);
    tree.list->GetItem(2)->SetEnabled(false);
    tree.list->ToggleCheck(2, true);
    EXPECT_EQ(tree.list->GetItem(2)->GetCheck(), 0);
    Drain();
    // Only the two toggles of item 1 are reported; the one refused for the disabled item posts
    // nothing.
    EXPECT_EQ(tree.checks.count, 2);
    EXPECT_EQ(tree.checks.last.item, tree.list->GetItem(1));

    // A press on the check box (left 4, 8 pixels, centred in the row) toggles without selecting.
    const RRect box = tree.list->GetCheckBoxRect(tree.list->GetItemRect(3));
    // Row 3 spans 60 to 79, and centring 8 pixels in 20 leaves 6 above: 66 to 73. The press at (6,
    // 68) falls inside.
    EXPECT_EQ(box, (RRect{4, 66, 11, 73}));
    RControlEvent press = tree.At(kLeftPress, 6, 68);
    tree.list->HandleEvent(press);
    EXPECT_EQ(tree.list->GetItem(3)->GetCheck(), 1);
    EXPECT_EQ(tree.list->GetCurrent(), 0);
    // Enter with single selection toggles the current item's check box.
    RControlEvent enter = Key(kEnter);
    EXPECT_EQ(tree.list->HandleEvent(enter), 1);
    EXPECT_EQ(tree.list->GetItem(0)->GetCheck(), 1);
}

TEST(ListBoxTest, ReorderDragsMoveTheSelectedItems)
{
    // The selected items keep their distance and move by target minus current. In the first case
    // that is -1: X goes from 2 to 1 and Z from 4 to 3. In the second it is +2: V goes from 0 to
    // 2, while Y stops at the last place. With single selection the current item moves even though
    // none is marked as selected.
    struct Case {
        bool multi;
        const char* selected;
        int32_t current;
        int32_t target;
        const char* order;
        int32_t newCurrent;
    } cases[] = {
        {true, "XZ", 4, 3, "VXWZY", 3}, {true, "VY", 0, 2, "WXVZY", 2}, {false, "", 1, 3, "VXYWZ", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        ListTree tree;
        for (const char* text : {"V", "W", "X", "Y", "Z"})
            tree.Add(text);
        tree.list->MultiSelect = c.multi;
        tree.list->ItemsMovable = true;
        tree.Layout();
        // Replaces whatever the layout selected with exactly the letters of the case; 'V' + i is
        // the text of item i.
        for (int32_t i = 0; i < 5; ++i)
            tree.list->GetItem(i)->SetSelected(std::string(c.selected).find(char('V' + i)) !=
                                               std::string::npos);
        tree.list->SetCurrent(c.current, false);
        const RRect from = tree.list->GetItemRect(c.current);
        RControlEvent press = tree.At(kLeftPress, 60, from.top + 5, c.multi ? kKeyCtrl : 0);
        // A Ctrl press keeps the selection as the case sets it (it inverts the pressed item).
        tree.list->HandleEvent(press);
        if (c.multi)
            tree.list->GetItem(c.current)->SetSelected(true);
        // Delivers and discards what the press posted, so that the Posted call after the release
        // counts the drag alone.
        Drain();
        tree.selections.count = 0;
        const RRect onto = tree.list->GetItemRect(c.target);
        // One move straight onto the target row is enough to start the drag and reorder the items;
        // the button is still down.
        RControlEvent move = tree.At(kMouseMove, 60, onto.top + 5);
        tree.list->HandleEvent(move);
        EXPECT_EQ(tree.Order(), c.order);
        EXPECT_EQ(tree.list->GetCurrent(), c.newCurrent);
        EXPECT_EQ(tree.moves.count, 1);  // run at once
        // Source and target describe the pressed item's way, also when several items are dragged
        // along with it.
        EXPECT_EQ(tree.moves.last.source, c.current);
        EXPECT_EQ(tree.moves.last.target, c.target);
        EXPECT_EQ(tree.dragEnds.count, 0);
        RControlEvent release = tree.At(kLeftRelease, 60, onto.top + 5);
        tree.list->HandleEvent(release);
        EXPECT_EQ(tree.dragEnds.count, 0);  // posted
        // Posted drains the queue, so this line also delivers the drag end that is checked next;
        // before it the count is still 0.
        EXPECT_EQ(tree.Posted(), 1);
        EXPECT_EQ(tree.dragEnds.count, 1);
        EXPECT_EQ(tree.dragEnds.last.source, c.current);
        EXPECT_FALSE(tree.list->IsDragging());
    }
}

TEST(LayoutListBoxTest, SelectedIsAppliedAfterTheItemsAndItemsReadTheirState)
{
    ListTree tree;
    RXmlElement element(RString("listbox"));
    RVariant v;
    // Index 2 names an item only after all three children have been read, so the attribute would
    // have no valid target if it were applied first.
    v.SetInt32(2);
    element.SetAttribute("selected", v);
    v.SetInt32(3);
    element.SetAttribute("checkboxes", v);
    AddChild(element, "item", {{"text", "One"}});
    AddChild(element, "item", {{"text", "Two"}, {"check", "2"}, {"enabled", "0"}});
    AddChild(element, "item", {{"text", "Three"}, {"hascheckbox", "0"}, {"selected", "1"}});
    tree.list->ApplyLayoutElement(element);
    ASSERT_EQ(tree.list->GetCount(), 3);
    EXPECT_EQ(tree.list->GetCurrent(), 2);
    EXPECT_EQ(tree.list->GetAnchor(), 2);
    EXPECT_TRUE(tree.list->ItemCheckBoxes);
    EXPECT_EQ(tree.list->GetItem(1)->GetText(), RString("Two"));
    // The state combines flags: 0x02 grayed, 0x04 enabled, 0x08 selected and 0x20 has a check box.
    // Item 1 is grayed and disabled with a check box, hence 0x22.
    EXPECT_EQ(tree.list->GetItemState(1), 0x02 | 0x20);  // grayed, disabled
    EXPECT_EQ(tree.list->GetItemState(2), 0x04 | 0x08);  // enabled, selected, no check box
    EXPECT_EQ(tree.list->GetItemState(0), 0x04 | 0x20);  // a new item: enabled, check box
    EXPECT_EQ(tree.list->GetItemState(7), 0x04);         // outside: enabled only
    // The search ignores case, and an empty text finds nothing.
    EXPECT_EQ(tree.list->FindItemByText(RString("THREE")), 2);
    EXPECT_EQ(tree.list->FindItemByText(RString()), -1);
}

TEST(LayoutListBoxTest, WindowStateKeepsSelectionAndChecksByText)
{
    ListTree tree;
    for (const char* text : {"Alpha", "Beta", "", "Delta"})
        tree.Add(text);
    tree.list->ItemCheckBoxes = true;
    tree.list->MultiSelect = true;
    tree.Layout();
    tree.list->SetCurrent(1, false);
    tree.list->GetItem(3)->SetCheck(2);
    // The layout selects the current item of an unselected multi-selection list, here Alpha, so
    // that selection has to be taken back to leave Alpha with nothing to store.
    tree.list->GetItem(0)->SetSelected(false);
    tree.list->GetItem(1)->SetSelected(true);
    tree.list->GetItem(2)->SetCheck(1);  // no text: not kept

    RXmlElement state(RString("List"));
    EXPECT_TRUE(tree.list->SaveWindowState(state));
    EXPECT_EQ(state.GetAttributeText("selected"), RString("Beta"));
    // Two elements are expected for four items: Alpha is neither checked nor selected, and the
    // third item has no text to be stored under. Attributes are written only for a state that is
    // set, so Beta has no "check" and Delta no "selected".
    RSubItemIterator items(&state, "item");
    ASSERT_TRUE(items.Next());
    RXmlElement* beta = items.GetCurrent();
    EXPECT_EQ(beta->GetAttributeText("id"), RString("Beta"));
    EXPECT_EQ(beta->FindAttribute("check"), nullptr);
    EXPECT_EQ(beta->GetAttributeText("selected"), RString("1"));
    ASSERT_TRUE(items.Next());
    RXmlElement* delta = items.GetCurrent();
    EXPECT_FALSE(items.Next());
    EXPECT_EQ(delta->GetAttributeText("id"), RString("Delta"));
    EXPECT_EQ(delta->GetAttributeText("check"), RString("2"));
    EXPECT_EQ(delta->FindAttribute("selected"), nullptr);

    // Restoring ignores case, skips ids that name no item and clears what is not stored.
    RXmlElement stored(RString("List"));
    RVariant v;
    v.SetString(RString("DELTA"));
    stored.SetAttribute("selected", v);
    AddChild(stored, "item", {{"id", "alpha"}, {"check", "1"}, {"selected", "1"}});
    AddChild(stored, "item", {{"id", "Omega"}, {"check", "1"}});
    tree.list->RestoreWindowState(stored);
    EXPECT_EQ(tree.list->GetCurrent(), 3);
    // The current item and the selected items are restored separately: Delta becomes current, yet
    // only Alpha is selected, because Delta has no element of its own.
    EXPECT_EQ(tree.Selected(), "A");
    EXPECT_EQ(tree.list->GetItem(0)->GetCheck(), 1);
    // This item could not be saved for want of a text, but restoring still resets the check it was
    // given above.
    EXPECT_EQ(tree.list->GetItem(2)->GetCheck(), 0);
    EXPECT_EQ(tree.list->GetItem(3)->GetCheck(), 0);

    // A stored "selected" that names no item leaves the current item.
    v.SetString(RString("Nothing"));
    stored.SetAttribute("selected", v);
    tree.list->RestoreWindowState(stored);
    EXPECT_EQ(tree.list->GetCurrent(), 3);
}

TEST(LayoutListBoxTest, ItemsWithoutTextWriteNothingButAreStillCleared)
{
    ListTree tree;
    tree.list->GetItems().Append(new RAnonymousItem("One"));
    tree.list->GetItems().Append(new RAnonymousItem("Two"));
    tree.list->ItemCheckBoxes = true;
    tree.Layout();
    tree.list->GetItem(1)->SetCheck(1);
    RXmlElement state(RString("List"));
    tree.list->SaveWindowState(state);
    EXPECT_EQ(state.FindAttribute("selected"), nullptr);
    EXPECT_EQ(state.FindSubItem("item"), nullptr);
    // The saved element is empty, so restoring from it stands for a state in which nothing was
    // checked.
    tree.list->RestoreWindowState(state);
    EXPECT_EQ(tree.list->GetItem(1)->GetCheck(), 0);
}

TEST(LayoutListBoxTest, HelpListsTheLinesOfItsMode)
{
    const char* common[] = {
        "<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
        "checked/unchecked.",
        "<control>Mouse-wheel</control> scrolls the view.",
        "<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> move "
        "the "
        "selection.",
        "<control>Space</control> checks or unchecks the selected item(s).",
        "<control>Home</control> key selects the first item, <control>End</control> selects the last one."};
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        ListTree tree(1);
        // Both options follow the same flag, so the longer help has the drag line as well as the
        // Ctrl and Shift lines.
        tree.list->MultiSelect = multi;
        tree.list->ItemsMovable = multi;
        RXmlElement help(RString("help"));
        tree.list->CollectHelp(help);
        EXPECT_EQ(help.GetAttributeText("controlname"),
                  RString(multi ? "Multi-selection listbox" : "Listbox"));
        std::vector<std::string> lines;
        for (RXmlElement* e = help.GetFirstChild(); e; e = e->GetNextSibling())
            if (e->GetName() == RString("controlitem"))
                lines.push_back(e->GetValue().GetText().ToUTF8String());
        std::vector<std::string> expected = {common[0]};
        if (multi)
            expected.push_back(
                "<control>Left mouse button drag</control> changes the order of items by moving "
                "the selected item(s).");
        // Adds the four remaining common lines after the optional drag line. The vectors are
        // compared as a whole, so order and number matter: five lines in the plain mode, eight in
        // the other.
        expected.insert(expected.end(), common + 1, common + 5);
        if (multi) {
            expected.push_back("<control>Click with Ctrl</control> inverts the items selection state.");
            expected.push_back(
                "<control>Click with Shift</control> selects all items from the clicked one to the selected "
                "one.");
        }
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace

namespace {

// An item that counts its destruction and records what its list box showed then.
struct RTeardownItem : RListItem {
    RTeardownItem(char name, std::string& log, RListBox* list = nullptr)
        : RListItem(FixedContent(std::string(1, name).c_str(), 40)), name(name), log(log), list(list)
    {
    }
    ~RTeardownItem() override
    {
        // Writes the name, then '+' if the list box still shows an item list or '-' if it has let
        // go; without a list box the name stands alone.
        log += name;
        if (list)
            log += list->GetItemList() ? "+" : "-";
    }
    char name;
    // Held by reference and written to in the destructor, so the string must be declared before
    // whatever deletes the item.
    std::string& log;
    RListBox* list;
};

std::string Names(const RListBoxItemArray& array)
{
    std::string names;
    // The cast is unchecked: the array may hold nothing but RTeardownItem objects.
    for (int32_t i = 0; i < array.GetCount(); ++i)
        names += static_cast<const RTeardownItem*>(array.GetItem(i))->name;
    return names;
}

}  // namespace

TEST(ListBoxItemArrayTest, MoveClampsBothIndicesAndRefusesAnEmptyList)
{
    struct Case {
        int32_t from, to;
        const char* order;
    };
    // Indices are limited to 0 .. 2 before the move: 5 -> 0 acts as 2 -> 0 and brings z to the
    // front, -1 -> 9 acts as 0 -> 2, and 0 -> -3 ends where it began and still returns true.
    const Case cases[] = {{0, 2, "yzx"}, {2, 0, "zxy"},  {5, 0, "zxy"},
                          {1, 1, "xyz"}, {0, -3, "xyz"}, {-1, 9, "yzx"}};
    std::string log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        RListBoxItemArray array;
        for (char name : std::string("xyz"))
            array.Append(new RTeardownItem(name, log));
        EXPECT_TRUE(array.Move(c.from, c.to));
        EXPECT_EQ(Names(array), c.order);
        EXPECT_EQ(array.IndexOf(array.GetItem(2)), 2);
    }
    RListBoxItemArray empty;
    EXPECT_FALSE(empty.Move(0, 1)) << "clamping into an empty list would give -1";
    EXPECT_FALSE(empty.Move(3, -2));
    // Equal indices succeed even in an empty list, since there is nothing to move.
    EXPECT_TRUE(empty.Move(4, 4));
    EXPECT_EQ(empty.IndexOf(nullptr), -1);
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(ListBoxItemArrayTest, AListBoxForgetsItsOwnedListBeforeDeletingItAndItsItems)
{
    ListTree tree;
    std::string log;
    auto* owned = new RListBoxItemArray(true);
    for (char name : std::string("abc"))
        owned->Append(new RTeardownItem(name, log, tree.list));
    RListBox* box = new RListBox(tree.window, RString("Owning"));
    // The items were made before the box existed and point to another list box until here; they
    // must watch the box that is going to delete them.
    for (RTeardownItem* item :
         {static_cast<RTeardownItem*>(owned->GetItem(0)), static_cast<RTeardownItem*>(owned->GetItem(1)),
          static_cast<RTeardownItem*>(owned->GetItem(2))})
        item->list = box;
    // Passing true hands the array to the box, so deleting the box deletes the array and, as it
    // was made with true as well, its items.
    box->SetItemList(owned, true);
    delete box;
    EXPECT_EQ(log, "a-b-c-") << "every item goes, each after the list box let go of the list";

    // A list box that does not own its list leaves the list and its items alone; an array that
    // does not own its items only forgets them.
    log.clear();
    RListBoxItemArray kept(false);
    // This item lives on the stack, so neither the array nor the list box may delete it. Its own
    // destructor writes to the log only at the end of the test, after the log has been compared
    // with the empty string.
    RTeardownItem standing('s', log);
    kept.Append(&standing);
    RListBox* borrower = new RListBox(tree.window, RString("Borrowing"));
    borrower->SetItemList(&kept, false);
    delete borrower;
    EXPECT_EQ(kept.GetCount(), 1);
    kept.Clear();
    EXPECT_EQ(kept.GetCount(), 0);
    EXPECT_EQ(log, "");
}
