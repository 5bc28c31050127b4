/*
 * Drives a small tree control through direct calls and synthetic mouse and key events, then reads
 * back its rows as one string, its current item, its check states, counted notifications and
 * recorded paint calls. The rows are a flattened copy of the open items: a changed open flag shows
 * in them after Actualise, while ToggleOpen and mouse presses rebuild them at once. Notifications
 * are posted, so Drain has to run before a counter is read. The fixture's helpers work on its
 * current tree pointer, which tests redirect to look at another tree. The plain tests cover the
 * child list itself: ownership, capacity and sorting.
 */
#include "gui/controls/RTreeControl.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RScrollBar.h"
#include "io/RXmlElement.h"
#include "support/RTestTools.h"

using namespace RTest;

namespace {

constexpr int32_t kEnter = 13, kSpace = 32, kPageUp = 33, kPageDown = 34, kEnd = 35, kUp = 38, kDown = 40;

// Root > A (A1, A2 > A2a), B (B1), C in a tree of 200 x 100 pixels, rows 16 pixels high.
struct TreeTest : testing::Test {
    // The metrics go in before the tree is built, because the rows are measured from them while
    // NewTree runs.
    TreeTest()
    {
        screen.style->metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
        screen.style->metrics[int32_t(RStyleMetric::TreeItemCheckBoxSize)] = 8;
        tree = NewTree();
    }
    // Each tree made here reports to the same fixture counters, so with two trees in a test a
    // count can't tell which of them sent the notification.
    RTreeControl* NewTree()
    {
        RTreeControl* made = new RTreeControl(screen.owner.get(), RString("Tree"));
        RTreeItem* root = made->CreateRoot();
        root->SetText(RString("Root"));
        RTreeItem* a = root->AddChild(new RTreeItem(RString("A")));
        a->AddChild(new RTreeItem(RString("A1")));
        // AddChild returns the item it was given, so the chained call puts A2a under A2, not next
        // to it.
        a->AddChild(new RTreeItem(RString("A2")))->AddChild(new RTreeItem(RString("A2a")));
        root->AddChild(new RTreeItem(RString("B")))->AddChild(new RTreeItem(RString("B1")));
        root->AddChild(new RTreeItem(RString("C")));
        made->Size = {200, 100};
        made->Layout();
        made->OnSelectionChange.Connect(&selections, &RCounter<RControlPayload>::On);
        made->OnOpen.Connect(&opens, &RCounter<RTreeItemPayload>::On);
        made->OnCheck.Connect(&checks, &RCounter<RTreeItemPayload>::On);
        return made;
    }
    // Captions in row order, separated by spaces. Items inside a closed branch have no row and are
    // missing from the string, which is how the tests see what is open.
    std::string Rows() const
    {
        std::string rows;
        for (int32_t i = 0; i < tree->GetRowCount(); ++i)
            rows += (i ? " " : "") + tree->GetRowItem(i)->GetText().ToUTF8String();
        return rows;
    }
    // Searches the rows, not the item tree: an item in a closed branch gives null once the rows
    // are rebuilt. Tests that close a branch therefore fetch the pointers they need first.
    RTreeItem* Find(const char* text) const
    {
        for (int32_t i = 0; i < tree->GetRowCount(); ++i)
            if (tree->GetRowItem(i)->GetText() == RString(text))
                return tree->GetRowItem(i);
        return nullptr;
    }
    int32_t Send(RControlEvent event) { return tree->HandleEvent(event); }
    // Aims at the middle of a row, so row 1 gives y = 1 * 16 + 8 = 24. This holds for rows of 16
    // pixels in a tree that isn't scrolled.
    RControlEvent At(int32_t type, int32_t x, int32_t row) const { return Input(type, x, row * 16 + 8); }

    RMenuScreen screen;
    // The fixture doesn't delete this tree, which is created with screen.owner as its parent.
    // Tests that point it at another tree put the first one back at their end.
    RTreeControl* tree = nullptr;
    RCounter<RControlPayload> selections;
    RCounter<RTreeItemPayload> opens, checks;
};

TEST_F(TreeTest, RowsFlattenTheOpenItemsWithOrWithoutTheRoot)
{
    EXPECT_EQ(tree->RowHeight, 16);
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B B1 C");
    EXPECT_EQ(tree->GetCurrentItem(), tree->GetRoot());
    // The root has depth 0 even when it is shown, so A is 1, A2 is 2 and A2a is 3.
    EXPECT_EQ(tree->GetRowItem(4)->Depth, 3);
    // The maximum is the last pixel, not the height: eight rows of 16 give 127.
    EXPECT_EQ(tree->VScrollBar->maximum, 8 * 16 - 1);
    tree->TreeFlags &= uint8_t(~RTreeControl::kShowRoot);
    tree->Actualise();
    EXPECT_EQ(Rows(), "A A1 A2 A2a B B1 C");
    EXPECT_EQ(tree->GetCurrentItem()->GetText(), RString("A"));  // the root is no row any more
    Find("A2")->SetOpen(false);
    tree->Actualise();
    EXPECT_EQ(Rows(), "A A1 A2 B B1 C");
    // Starting at -1 shows that both values are really written. The minimal height is two rows,
    // although six are present.
    int32_t width = -1, height = -1;
    tree->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 2 * 16);
}

TEST_F(TreeTest, ClosingAnAncestorOfTheCurrentItemMakesItCurrent)
{
    // Passing true makes the selection raise a notification, which the counter sees after Drain.
    tree->SelectRow(4, true);  // A2a
    Drain();
    EXPECT_EQ(selections.count, 1);
    RTreeItem* a = Find("A");
    // Closing A hides the current A2a, so the nearest item still shown takes over. That change
    // counts as a second selection, and the rows are rebuilt without a call to Actualise.
    tree->ToggleOpen(a);
    EXPECT_EQ(tree->GetCurrentItem(), a);
    EXPECT_EQ(Rows(), "Root A B B1 C");
    EXPECT_EQ(opens.count, 0);  // posted
    Drain();
    EXPECT_EQ(opens.count, 1);
    EXPECT_EQ(opens.last.item, a);
    EXPECT_EQ(selections.count, 2);
    tree->ToggleOpen(a);
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B B1 C");
    tree->ToggleOpen(Find("C"));  // no children: nothing
    Drain();
    // Closing and reopening A make two. C has nothing to open and posts nothing.
    EXPECT_EQ(opens.count, 2);
}

// A check repaints its own row and nothing else of the tree.
TEST_F(TreeTest, ToggleCheckInvalidatesOnlyItsRow)
{
    tree->ItemCheckBoxes = true;
    RControl* window = screen.owner.get();
    // The whole parent chain is made visible and the window is marked native and laid out, so that
    // an invalid row in the tree travels up to the window's own rectangle, which is checked as
    // well.
    for (RControl* c = tree; c; c = c->Parent)
        c->Set(RControl::Visible, true);
    window->Set(RControl::HasNativeWindow, true);
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    // With a full repaint still pending, the test would not be about single rows.
    window->Set(RControl::RepaintAll, false);
    // Forgets what the previous item left behind, in the tree and in the window. The edges of
    // DirtyRect are inclusive, so a right edge of -1 with a left edge of 0 makes it empty.
    const auto clear = [&] {
        tree->HasDirtyRect = window->HasDirtyRect = window->InvalidRectPending = false;
        tree->DirtyRect = window->DirtyRect = RRect{0, 0, -1, -1};
    };
    for (const char* name : {"A1", "A2"}) {
        SCOPED_TRACE(name);
        clear();
        RTreeItem* item = Find(name);
        const int32_t row = tree->FindRow(item);
        tree->ToggleCheck(item);
        ASSERT_TRUE(tree->HasDirtyRect);
        // A1 is row 2, so its rectangle starts 32 pixels below the client's top and ends at 47,
        // the last pixel of the row.
        const int32_t top = tree->ClientRect.top + row * 16;
        EXPECT_EQ(tree->DirtyRect, (RRect{tree->ClientRect.left, top, tree->ClientRect.right, top + 15}));
        EXPECT_TRUE(window->InvalidRectPending);
        // Unlike the tree's DirtyRect, the window's rectangle ends one past the last pixel, so a
        // row measures 16 here and not 15.
        EXPECT_EQ(window->InvalidRect.bottom - window->InvalidRect.top, 16) << "one row in the window";
    }
    // A row scrolled out of view (C, the eighth of a tree six rows high) and a disabled item
    // repaint nothing.
    RTreeItem* b = Find("B");
    b->Flags = uint8_t(b->Flags & ~RTreeItem::kEnabled);
    for (RTreeItem* item : {Find("C"), b}) {
        clear();
        tree->ToggleCheck(item);
        EXPECT_FALSE(tree->HasDirtyRect);
        EXPECT_FALSE(window->InvalidRectPending);
    }
}

TEST_F(TreeTest, ChecksToggleWithoutPropagationAndGrayedIsStoredAsChecked)
{
    tree->ItemCheckBoxes = true;
    RTreeItem* a = Find("A");
    // The check bits are cleared before 2, the grayed state, is put in. Toggling then treats
    // grayed like checked: 2 goes to 0, and the next toggle gives 1, never 2 again.
    a->Flags = uint8_t((a->Flags & ~RTreeItem::kCheckMask) | 2);
    tree->ToggleCheck(a);
    EXPECT_EQ(a->GetCheck(), 0);
    tree->ToggleCheck(a);
    EXPECT_EQ(a->GetCheck(), 1);
    EXPECT_EQ(Find("A1")->GetCheck(), 0);
    RTreeItem* b = Find("B");
    b->Flags = uint8_t((b->Flags & ~RTreeItem::kEnabled) | 2);
    tree->ToggleCheck(b);  // disabled: left alone
    EXPECT_EQ(b->GetCheck(), 2);
    Drain();
    // The two toggles of A; the disabled B adds none.
    EXPECT_EQ(checks.count, 2);

    RXmlElement state(RString("Tree"));
    tree->SaveWindowState(state);
    // The root isn't written itself, so B is a direct child of the state element. The lambda only
    // builds the attribute value to search for.
    RXmlElement* stored = state.FindSubItemWithAttribute("item", "id", [] {
        RVariant v;
        v.SetString(RString("B"));
        return v;
    }());
    ASSERT_NE(stored, nullptr);
    // B is grayed (2) but stored as 1, so the difference between grayed and checked is lost in a
    // saved state.
    EXPECT_EQ(stored->GetAttributeText("check"), RString("1"));
}

TEST_F(TreeTest, HitZonesPressesAndTheCursor)
{
    tree->ItemCheckBoxes = true;
    // Row 1 is A (depth 1, shown root): expander 16 .. 30, check box 30 .. 38 (the check box
    // wins where they meet), content from 30 + 8 + 4.
    EXPECT_EQ(tree->GetCursor({20, 24}, nullptr), RTreeControl::kHandCursor);
    EXPECT_EQ(tree->GetCursor({34, 24}, nullptr), RTreeControl::kHandCursor);
    EXPECT_NE(tree->GetCursor({120, 24}, nullptr), RTreeControl::kHandCursor);
    // x = 20 lies in the expander's range of 16 to 30, so the press closes A and B moves up to row
    // 2. The presses below count on that order.
    Send(At(kLeftPress, 20, 1));
    EXPECT_EQ(Rows(), "Root A B B1 C");
    Send(At(kLeftPress, 34, 1));
    EXPECT_EQ(Find("A")->GetCheck(), 1);
    Send(At(kLeftPress, 120, 2));
    EXPECT_EQ(tree->GetCurrentItem(), Find("B"));
    Send(At(kLeftDoubleClick, 120, 2));  // a double click on a row toggles it
    EXPECT_EQ(Rows(), "Root A B C");
    // Four rows are left and end at y = 64. Row 5 is aimed at y = 88, still inside the tree but on
    // no item, so the current item stays.
    EXPECT_EQ(Send(At(kLeftPress, 120, 5)), 1);  // below the rows: consumed
    EXPECT_EQ(tree->GetCurrentItem(), Find("B"));
}

TEST_F(TreeTest, KeysMoveThroughTheRows)
{
    // The moves stop at both ends: Up on row 0 and Down on row 7 stay where they are, and Page Up
    // from row 2 stops at 0 although a page is longer than that.
    struct Case {
        int32_t from;
        int32_t key;
        int32_t to;
    } cases[] = {{0, kUp, 0}, {7, kDown, 7}, {3, kDown, 4}, {2, kPageUp, 0}, {1, kEnd, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case sets its own start row, so none depends on where the one before it ended.
        tree->SelectRow(c.from, false);
        EXPECT_EQ(Send(Key(c.key)), 1);
        EXPECT_EQ(tree->GetCurrentRow(), c.to);
        // The release of a handled key is consumed too.
        EXPECT_EQ(Send(Key(c.key, kKeyUp)), 1);
    }
    // Space with check boxes off opens and closes, as Enter does.
    tree->SelectRow(1, false);
    Send(Key(kSpace));
    EXPECT_EQ(Rows(), "Root A B B1 C");
    Send(Key(kEnter));
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B B1 C");
    // An empty tree leaves everything to the base control.
    RTreeControl empty(screen.owner.get(), RString("Empty"));
    RControlEvent key = Key(kDown);
    RControl plain(screen.owner.get(), RString("Plain"));
    // Each control gets its own copy of the event, so nothing the first call may do to it can
    // affect the comparison.
    RControlEvent same = key;
    EXPECT_EQ(empty.HandleEvent(key), plain.HandleEvent(same));
}

TEST_F(TreeTest, ExpandOnSelectClosesTheOtherBranches)
{
    tree->TreeFlags |= RTreeControl::kExpandOnSelect;
    // Closes the items below the root but leaves the root open and A2's own flag set, which is why
    // A2a shows up as soon as A is opened.
    tree->SetExpanded(tree->GetRoot(), false, true);
    EXPECT_EQ(Rows(), "Root A B C");
    Send(At(kLeftPress, 120, 1));  // A opens (A2 kept its own flag)
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B C");
    // Opening A has moved B from row 2 to row 5, so its row is looked up again before the press.
    const int32_t b = tree->FindRow(Find("B"));
    Send(At(kLeftPress, 120, b));  // B opens, A closes
    EXPECT_EQ(Rows(), "Root A B B1 C");
    EXPECT_EQ(tree->GetCurrentItem(), Find("B"));
}

TEST_F(TreeTest, StoredStateRoundTripsThroughAWindowStateFile)
{
    tree->ItemCheckBoxes = true;
    Find("A2")->SetOpen(false);
    Find("B")->SetOpen(false);
    // The check state sits in the low bits of Flags, where 1 means checked.
    Find("A1")->Flags |= 1;
    tree->Actualise();
    tree->SelectRow(tree->FindRow(Find("A2")), false);
    RXmlElement state(RString("ControlState"));
    tree->SaveWindowState(state);
    const std::string path = screen.sandbox.Path("Window_Tree.winstate").string();
    state.SaveToFile(RString(path.c_str()), true);

    // A new tree starts with all items open and unchecked, so each difference found after
    // restoring has come from the file.
    RTreeControl* other = NewTree();
    other->ItemCheckBoxes = true;
    RXmlElement loaded{RString()};
    loaded.LoadFromFile(RString(path.c_str()));
    other->RestoreWindowState(loaded);
    // Rows and Find read the fixture's pointer, so it has to point at the restored tree while that
    // is examined.
    RTreeControl* saved = tree;
    tree = other;
    EXPECT_EQ(Rows(), "Root A A1 A2 B C");
    EXPECT_EQ(tree->GetCurrentItem()->GetText(), RString("A2"));
    EXPECT_EQ(Find("A1")->GetCheck(), 1);
    EXPECT_EQ(Find("A")->GetCheck(), 0);
    Drain();
    EXPECT_GE(selections.count, 1);

    // A path that breaks off after two ids makes the second current and opens its ancestors.
    RXmlElement partial(RString("ControlState"));
    RXmlElement* selected = AddChild(partial, "selected", {});
    // The lower case "a" still finds A, since captions are matched without regard to case. The
    // unknown third id ends the walk at A2 instead of discarding the path.
    AddChild(*selected, "item", {{"id", "a"}});
    AddChild(*selected, "item", {{"id", "A2"}});
    AddChild(*selected, "item", {{"id", "Nothing"}});
    tree->RestoreWindowState(partial);
    EXPECT_EQ(tree->GetCurrentItem()->GetText(), RString("A2"));
    EXPECT_TRUE(Find("A")->IsOpen());
    tree = saved;
}

TEST_F(TreeTest, LayoutTreesReadItemsTheMarkedItemAndTheirSwitches)
{
    RXmlElement element(RString("treecontrol"));
    RVariant v;
    v.SetString(RString("0"));
    element.SetAttribute("showroot", v);
    v.SetString(RString("1"));
    element.SetAttribute("checkboxes", v);
    // The outermost item becomes the root, and with showroot at 0 it gets no row. Its children are
    // then the first level seen.
    RXmlElement* root = AddChild(element, "item", {{"text", "Hidden"}});
    // The check value 6 is binary 110, of which GetCheck returns 2: the bit above the check state
    // doesn't count towards it.
    RXmlElement* one = AddChild(*root, "item", {{"text", "One"}, {"selected", "1"}, {"check", "6"}});
    AddChild(*one, "item", {{"text", "Deep"}, {"selected", "1"}, {"enabled", "0"}});
    AddChild(*root, "item", {{"text", "Two"}, {"open", "0"}, {"hascheckbox", "0"}});
    RLayoutTreeControl* made = new RLayoutTreeControl(screen.owner.get(), RString("Made"));
    made->ApplyLayoutElement(element);
    RTreeControl* saved = tree;
    tree = made;
    EXPECT_FALSE(made->ShowsRoot());
    EXPECT_TRUE(made->ItemCheckBoxes);
    EXPECT_EQ(Rows(), "One Deep Two");
    EXPECT_EQ(made->GetCurrentItem()->GetText(), RString("Deep"));  // the last mark wins
    EXPECT_EQ(Find("One")->GetCheck(), 2);
    EXPECT_FALSE(Find("Deep")->IsEnabled());
    // Both flags are switched off by their "0" attributes; Deep, which names neither, shows its
    // row under an open One.
    EXPECT_EQ(Find("Two")->Flags & (RTreeItem::kOpen | RTreeItem::kHasCheckBox), 0);
    // A disabled current item is painted without the selected bit and with a disabled state.
    made->Size = {200, 100};
    made->Layout();
    screen.Paint(made);
    // Without this the loop would also pass if the disabled row had not been painted at all.
    bool sawDeep = false;
    for (const auto& call : screen.style->calls)
        if (call.kind == 'l' && call.flag) {
            sawDeep = true;
            EXPECT_EQ(call.flags & RTreeItem::kSelected, 0u);
        }
    EXPECT_TRUE(sawDeep);
    tree = saved;
}

TEST_F(TreeTest, PaintingVisitsTheVisibleRowsWithLinesExpandersAndChecks)
{
    tree->ItemCheckBoxes = true;
    // 40 pixels hold 2.5 rows of 16, and the row that is cut off is painted too, which makes
    // three: Root, A and A1.
    tree->Size = {200, 40};  // two and a half rows
    tree->Layout();
    screen.Paint(tree);
    int32_t rows = 0, expanders = 0, checksPainted = 0;
    for (const auto& call : screen.style->calls) {
        // Each comparison adds 1 when it holds: 'l' is counted per row, 'e' per expander and 'c'
        // per check box.
        rows += call.kind == 'l';
        expanders += call.kind == 'e';
        checksPainted += call.kind == 'c';
    }
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(checksPainted, 3);
    EXPECT_EQ(expanders, 2);  // Root and A; A1 has no children
    // An empty tree paints nothing.
    RTreeControl empty(screen.owner.get(), RString("Empty"));
    empty.Size = {100, 50};
    empty.Layout();
    screen.Paint(&empty);
    // The calls recorded for the first tree must be gone by now, so each Paint starts a new
    // recording.
    EXPECT_TRUE(screen.style->calls.empty());
}

TEST_F(TreeTest, PagesMoveWholeRowsAndARootWithoutChildrenConsumesClicks)
{
    // A client 56 pixels high is a page of 3.5 rows: Page Down moves 3.
    tree->Size = {200, 56};
    tree->Layout();
    tree->SelectRow(0, false);
    EXPECT_EQ(Send(Key(kPageDown)), 1);
    EXPECT_EQ(tree->GetCurrentRow(), 3);
    tree->SelectRow(6, false);
    Send(Key(kPageDown));
    // Three rows down from 6 would be 9, so the move stops at the last row, 7.
    EXPECT_EQ(tree->GetCurrentRow(), 7);

    RTreeControl bare(screen.owner.get(), RString("Bare"));
    // A root exists but is hidden and has no children, so there are no rows and no current item.
    // The click is still consumed, whereas a tree without a root passes its events to the base
    // control.
    bare.TreeFlags &= ~RTreeControl::kShowRoot;
    bare.CreateRoot();
    bare.Size = {100, 50};
    bare.Layout();
    EXPECT_EQ(bare.GetRowCount(), 0);
    EXPECT_EQ(bare.GetCurrentItem(), nullptr);
    RControlEvent click = Input(kLeftPress, 20, 10);
    EXPECT_EQ(bare.HandleEvent(click), 1);
}

// Rows are as high as the tallest of the font's line, the item height (scaled by the style's
// zoom unless it is in pixels) and the style's default, all scaled alike.
TEST_F(TreeTest, TheRowHeightIsTheTallestOfFontItemHeightAndStyleDefault)
{
    // At zoom 2 the default of 16 becomes 32. An item height of 20 is scaled to 40 and wins, but
    // as pixels it stays 20 and loses; 40 pixels win unscaled. At zoom 1.5 with no item height the
    // scaled default, 24, is left.
    const struct {
        double zoom;
        int32_t itemHeight;
        bool pixels;
        int32_t rowHeight;
    } cases[] = {{1.0, 10, false, 16}, {1.0, 20, false, 20}, {2.0, 20, false, 40},
                 {2.0, 20, true, 32},  {2.0, 40, true, 40},  {1.5, 0, false, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        screen.style->SetZoom(c.zoom);
        tree->ItemHeight = c.itemHeight;
        tree->ItemHeightInPixels = c.pixels;
        // The row height is a stored value, so a new zoom or item height takes effect when the
        // rows are built again.
        tree->BuildRows();
        EXPECT_EQ(tree->RowHeight, c.rowHeight);
        // Rounded to the nearest pixel: at zoom 1.5, 8 * 1.5 + 0.5 = 12.5 is cut to 12.
        EXPECT_EQ(tree->CheckBoxSize, int32_t(8 * c.zoom + 0.5));
    }
}

TEST_F(TreeTest, AnItemMadeVisibleBeforeTheFirstLayoutIsScrolledToThenAndClosedBranchesOpen)
{
    RTreeControl* fresh = new RTreeControl(screen.owner.get(), RString("Fresh"));
    RTreeItem* root = fresh->CreateRoot();
    RTreeItem* last = nullptr;
    for (int32_t i = 0; i < 20; ++i)
        last = root->AddChild(new RTreeItem(RString("Item")));
    fresh->Size = {200, 48};  // three rows
    fresh->Layout();
    // The layout above has already measured the rows, so the height is set back to 0 to bring back
    // the unmeasured state. Without a height no scroll position can be computed.
    fresh->RowHeight = 0;  // not measured yet: remembered for the next rebuild
    fresh->EnsureVisible(last);
    EXPECT_EQ(fresh->GetScrollPosition(), 0);
    fresh->Actualise();
    EXPECT_GT(fresh->GetScrollPosition(), 0);
    // The root and 20 items make 21 rows, whose last pixel is 335. Taking off the page size gives
    // the furthest scroll position.
    EXPECT_EQ(fresh->GetScrollPosition(), 21 * 16 - 1 - fresh->VScrollBar->pageSize);  // the last row's end
    // Scrolling to an item doesn't make it current.
    EXPECT_EQ(fresh->GetCurrentItem(), root);

    // Inside a closed branch: the ancestors open and the rows are rebuilt, nothing scrolls.
    RTreeItem* a2a = Find("A2a");
    Find("A")->SetOpen(false);
    // A2 can still be found although A has just been closed, because SetOpen changes the flag and
    // leaves the rows alone until Actualise.
    Find("A2")->SetOpen(false);
    tree->Actualise();
    ASSERT_EQ(tree->FindRow(a2a), -1);
    const int32_t before = tree->GetScrollPosition();
    tree->EnsureVisible(a2a);
    EXPECT_TRUE(Find("A")->IsOpen());
    EXPECT_TRUE(Find("A2")->IsOpen());
    EXPECT_EQ(tree->FindRow(a2a), 4);
    EXPECT_EQ(tree->GetScrollPosition(), before);
}

TEST_F(TreeTest, SubtreesCloseOneLevelButOpenAllAndStatesReset)
{
    // Null stands for the root here. Closing reaches only the items directly below it, and the
    // root itself stays open.
    tree->SetSubtreeExpanded(nullptr, false);
    tree->Actualise();
    EXPECT_EQ(Rows(), "Root A B C");
    // A2 has no row now, so it is reached through the child lists: the second child of the root's
    // first child.
    EXPECT_TRUE(tree->GetRoot()->Children[0]->Children[1]->IsOpen());  // A2 keeps its flag
    tree->GetRoot()->Children[0]->Children[1]->SetOpen(false);
    // Opening goes through all levels, so A2, closed by hand just before, comes back open.
    tree->SetSubtreeExpanded(tree->GetRoot(), true);
    tree->Actualise();
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B B1 C");
    // A null item works on the root, touches no ancestor and redraws nothing.
    tree->SetExpanded(nullptr, false, true);
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B B1 C");
    tree->Actualise();
    EXPECT_EQ(Rows(), "Root A B C");
    Find("A")->Flags |= 2;
    // The reset closes the root too, leaving a single row, and clears the check state down the
    // tree.
    tree->ResetItemStates(*tree->GetRoot());
    tree->Actualise();
    EXPECT_EQ(Rows(), "Root");
    EXPECT_EQ(tree->GetRoot()->Children[0]->GetCheck(), 0);
}

TEST_F(TreeTest, PathsNameOneLevelEachSkipEmptyCaptionsAndStopAtTheDeepestMatch)
{
    RTreeItem* a2a = Find("A2a");
    // Fetched before its caption is emptied, since Find goes by caption. The caption is put back
    // below because the path cases look for "A2".
    RTreeItem* a2 = Find("A2");
    a2->SetText(RString());  // an item without caption is left out of the path
    RXmlElement state(RString("ControlState"));
    EXPECT_TRUE(tree->StoreItemPath(a2a, state, "selected"));
    RXmlElement* path = state.FindSubItem("selected");
    ASSERT_NE(path, nullptr);
    std::vector<std::string> ids;
    for (RXmlElement* e = path->GetFirstChild(); e; e = e->GetNextSibling())
        ids.push_back(e->GetAttributeText("id").ToUTF8String());
    // The path runs from the top level down to the item and leaves out the root. A2 is skipped for
    // its empty caption, so a gap in the levels is not marked.
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "A2a"}));
    EXPECT_FALSE(tree->StoreItemPath(nullptr, state, "none"));
    EXPECT_FALSE(tree->StoreItemPath(tree->GetRoot(), state, "root"));  // no item, the key all the same
    EXPECT_NE(state.FindSubItem("root"), nullptr);
    a2->SetText(RString("A2"));

    // The search goes down one level per id and stops at the first id without a match. {"Nothing",
    // "A"} therefore ends at the root, although A exists, and an empty id matches no item.
    struct Case {
        std::vector<const char*> ids;
        const char* found;
    } cases[] = {{{"b", "B1"}, "B1"}, {{"Nothing", "A"}, "Root"}, {{"A", "A2", "Nothing"}, "A2"},
                 {{}, "Root"},        {{"", "A"}, "Root"},        {{"reverb"}, "Root"}};
    for (const Case& c : cases) {
        RXmlElement stored(RString("ControlState"));
        RXmlElement* selected = AddChild(stored, "selected", {});
        for (const char* id : c.ids)
            AddChild(*selected, "item", {{"id", id}});
        RTreeItem* found = tree->FindItemByPath(stored, "selected");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetText(), RString(c.found));
    }
    RXmlElement none(RString("ControlState"));
    // Without the key the result is the root, not null.
    EXPECT_EQ(tree->FindItemByPath(none, "selected"), tree->GetRoot());
    EXPECT_EQ(RTreeControl::FindChildByCaption(*tree->GetRoot(), RString("c")), 2);
    EXPECT_EQ(RTreeControl::FindChildByCaption(*tree->GetRoot(), RString()), -1);

    // "check" only with check boxes on, for a checked or grayed item.
    RTreeItem* a = Find("A");
    a->Flags |= 2;
    RXmlElement record(RString("item"));
    // A is grayed, but with check boxes off nothing is written and the result is false. B fails
    // later for the other reason: it is unchecked.
    EXPECT_FALSE(tree->StoreItemCheck(*a, record));
    EXPECT_EQ(record.FindAttribute("check"), nullptr);
    tree->ItemCheckBoxes = true;
    EXPECT_TRUE(tree->StoreItemCheck(*a, record));
    EXPECT_TRUE(record.FindAttribute("check")->GetValue().GetBool());
    EXPECT_FALSE(tree->StoreItemCheck(*Find("B"), record));
}

// The window state as a file that python's xml.etree reads back: the selected path and the
// open and checked items two levels deep.
TEST_F(TreeTest, TheWindowStateFileReadsBackInPython)
{
    tree->ItemCheckBoxes = true;
    Find("A2a")->Flags |= 1;
    Find("B")->SetOpen(false);
    tree->Actualise();
    tree->SelectRow(tree->FindRow(Find("A2a")), false);
    RXmlElement state(RString("ControlState"));
    tree->SaveWindowState(state);
    const std::string path = screen.sandbox.Path("Tree.winstate").string();
    state.SaveXMLToFile(RString(path.c_str()), false);
    // The script prints the ids of the selected path joined by slashes, then each item with its
    // full path, parents before children. An absent attribute prints as an empty word, which
    // explains the trailing spaces in the expected text.
    const RToolResult read = RunPython(
        "import sys, xml.etree.ElementTree as T\n"
        "r = T.parse(sys.argv[1]).getroot()\n"
        "print('/'.join(i.get('id') for i in r.find('selected').findall('item')))\n"
        "def walk(e, p):\n"
        "    for i in e.findall('item'):\n"
        "        print(p + i.get('id'), 'open' if i.get('open') else '', 'check' if i.get('check') else '')\n"
        "        walk(i, p + i.get('id') + '/')\n"
        "walk(r, '')\n",
        {path});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    // New items are open; with check boxes on every level is visited, and B, closed and
    // unchecked, stands only for its open child.
    EXPECT_EQ(read.output,
              "A/A2/A2a\nA open \nA/A1 open \nA/A2 open \nA/A2/A2a open check\nB  \nB/B1 open \nC open \n");

    RTreeControl* saved = tree;
    tree = NewTree();
    tree->ItemCheckBoxes = true;
    RXmlElement loaded{RString()};
    loaded.LoadFromFile(RString(path.c_str()));
    tree->RestoreWindowState(loaded);
    EXPECT_EQ(Rows(), "Root A A1 A2 A2a B C");
    EXPECT_EQ(tree->GetCurrentItem(), Find("A2a"));
    EXPECT_EQ(Find("A2a")->GetCheck(), 1);
    tree = saved;
}

// Clearing a list deletes each item once with its children, its caption share and an owned
// object (under ASan a second release or a leak fails); keeping the items only forgets them.
TEST(TreeItemListTest, ClearDeletesOwnedObjectsCaptionsAndChildren)
{
    // Static because a local struct's destructor can't use an ordinary local variable of the
    // function.
    static int destroyed = 0;
    struct Owned {
        ~Owned() { ++destroyed; }
    };
    RContentRef caption = RContentRef::MakeText(RString("Shared"), 0);
    RTreeItem parent;
    RTreeItem* a = parent.AddChild(new RTreeItem);
    a->Content = caption;
    // Attached with a deleter, the object belongs to the item and goes when the item does. The
    // stack object further down is attached without one and must not be deleted.
    a->Attach(new Owned, 2, [](void* object) { delete static_cast<Owned*>(object); });
    RTreeItem* b = a->AddChild(new RTreeItem);
    b->Content = caption;
    b->Attach(new Owned, 2, [](void* object) { delete static_cast<Owned*>(object); });
    Owned kept;
    parent.AddChild(new RTreeItem)->Attach(&kept, 0, nullptr);  // not owned: left alone
    // The local reference and the contents of a and b make three shares.
    EXPECT_EQ(caption.GetShareCount(), 3);
    // The false has the items deleted. b goes as a child of a, not as an entry of this list, and
    // the list gives up its storage as well.
    parent.Children.Clear(false, true);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(caption.GetShareCount(), 1);
    EXPECT_TRUE(parent.Children.empty());
    EXPECT_EQ(parent.Children.capacity(), 0u);

    RTreeItem other;
    RTreeItem* forgotten = other.AddChild(new RTreeItem);
    other.Children.Clear(true, false);
    EXPECT_TRUE(other.Children.empty());
    // A list that only forgets its items leaves them to the caller to delete.
    delete forgotten;
}

TEST(TreeItemListTest, RemoveAtDeletesOrKeepsTheItemAndShrinksByTheCountRule)
{
    // The capacity follows from the items left: 5 - 1 = 4 gives 4, 3 - 1 = 2 gives 2, 6 - 1 = 5
    // rounds up to 8, and 9 - 1 = 8 stays 8. Removing the only item frees the storage.
    struct Case {
        int32_t count, index;
        bool shrink;
        size_t capacity;  // after the removal
    };
    // The count itself up to 2, else the smallest power of two not below it; no shrink keeps 8.
    const Case cases[] = {{5, 0, true, 4}, {5, 4, true, 4}, {1, 0, true, 0}, {3, 1, true, 2},
                          {6, 2, true, 8}, {9, 8, true, 8}, {5, 2, false, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, index " << c.index);
        RTreeItem parent;
        // Room for at least eight makes a shrink visible, since the small cases would otherwise
        // start near their final capacity.
        parent.Children.reserve(8);
        for (int32_t i = 0; i < c.count; ++i)
            parent.AddChild(new RTreeItem(RString(std::to_string(i).c_str())));
        parent.Children.RemoveAt(c.index, false, c.shrink);
        EXPECT_EQ(parent.Children.capacity(), c.capacity);
        std::string left;
        for (RTreeItem* item : parent.Children)
            left += item->GetText().ToUTF8String();
        std::string expected;
        for (int32_t i = 0; i < c.count; ++i)
            if (i != c.index)
                expected += std::to_string(i);
        EXPECT_EQ(left, expected);
    }

    // A kept item survives with its subtree; a deleted one takes its subtree and owned object along.
    static int destroyed = 0;
    struct Owned {
        ~Owned() { ++destroyed; }
    };
    RTreeItem parent;
    RTreeItem* kept = parent.AddChild(new RTreeItem(RString("kept")));
    kept->AddChild(new RTreeItem(RString("child")));
    parent.AddChild(new RTreeItem(RString("gone")))
        ->AddChild(new RTreeItem)
        ->Attach(new Owned, 2, [](void* object) { delete static_cast<Owned*>(object); });
    // The true keeps the item alive outside the list, and its child stays with it.
    parent.Children.RemoveAt(0, true, false);
    ASSERT_EQ(kept->Children.size(), 1u);
    // The second item has moved to index 0. Its owned object hangs on its child, so the count
    // shows that the whole subtree is deleted.
    parent.Children.RemoveAt(0, false, true);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(parent.Children.capacity(), 0u);
    delete kept;

    // Bad indices raise and change nothing.
    RTreeItem three;
    for (const char* text : {"a", "b", "c"})
        three.AddChild(new RTreeItem(RString(text)));
    // One below the range, one just past the end, and the largest int32_t, to which 1 can't be
    // added without overflow.
    for (int32_t bad : {-1, 3, 2147483647}) {
        try {
            three.Children.RemoveAt(bad, false, true);
            ADD_FAILURE() << "index " << bad << " was taken";
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessageUTF8(), "Index out of range.");
        }
        EXPECT_EQ(three.Children.size(), 3u);
    }
}

// Both item sorts against python's stable sorted(): names of a small mixed-case alphabet (many
// equal without regard to case) by name, and items that order themselves by a signed number by
// Compare, on sizes on both sides of the scratch's stack room. The siblings are relinked after.
TEST(TreeItemListTest, SortsEqualPythonsStableSorted)
{
    R_REQUIRE_PYTHON("sys");
    // Compare casts without a check, so all siblings must be of this type. The difference can't
    // overflow, as the numbers lie between -20 and 20.
    struct NumberItem : RTreeItem {
        explicit NumberItem(int32_t n) : RTreeItem(RString(std::to_string(n).c_str())), number(n) {}
        int32_t Compare(const RTreeItem& other) const override
        {
            return number - static_cast<const NumberItem&>(other).number;
        }
        int32_t number;
    };
    for (int32_t count : {0, 1, 2, 9, 300, 30000}) {
        // Derived from the count, so each size gets the same data on every run.
        const uint32_t seed = 36143u + uint32_t(count);
        SCOPED_TRACE(testing::Message() << count << " items, seed " << seed);
        std::mt19937 random(seed);
        RTreeItem byName, byNumber;
        std::vector<std::string> names, numbers;
        std::vector<RTreeItem*> named, numbered;
        for (int32_t i = 0; i < count; ++i) {
            std::string name;
            // One to three letters out of five characters give just 39 names once case is ignored,
            // so the larger sizes are full of ties and show whether the sort is stable.
            for (int32_t k = 0, length = 1 + int32_t(random() % 3); k < length; ++k)
                name += "aAbBc"[random() % 5];
            names.push_back(name);
            // The vector keeps the order of insertion while the child list is sorted, so the
            // indices that python returns can be turned into items.
            named.push_back(byName.AddChild(new RTreeItem(RString(name.c_str()))));
            const int32_t n = int32_t(random() % 41) - 20;
            numbers.push_back(std::to_string(n));
            numbered.push_back(byNumber.AddChild(new NumberItem(n)));
        }
        byName.Children.SortByName();
        // Sorting reorders the list but not the sibling pointers, so they are set again from the
        // new order.
        byName.RelinkChildren();
        byNumber.Children.Sort();
        byNumber.RelinkChildren();
        const struct {
            RTreeItem& parent;
            const std::vector<RTreeItem*>& items;
            std::vector<int32_t> order;
        } sorts[] = {{byName, named, PythonSortedOrder(names, "k.lower()")},
                     {byNumber, numbered, PythonSortedOrder(numbers, "int(k)")}};
        for (const auto& sort : sorts) {
            ASSERT_EQ(sort.order.size(), size_t(count));
            std::vector<RTreeItem*> expected;
            for (int32_t index : sort.order)
                expected.push_back(sort.items[size_t(index)]);
            // Items are compared by address, not by name, so two equal names in the wrong order
            // are noticed.
            EXPECT_TRUE(std::vector<RTreeItem*>(sort.parent.Children.begin(), sort.parent.Children.end()) ==
                        expected);
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(expected[i]->PreviousSibling, i ? expected[i - 1] : nullptr);
                EXPECT_EQ(expected[i]->NextSibling, i + 1 < expected.size() ? expected[i + 1] : nullptr);
            }
        }
    }
}

TEST_F(TreeTest, HelpNamesTheTreeControlAndItsFiveInputs)
{
    RXmlElement help(RString("help"));
    tree->CollectHelp(help);
    EXPECT_EQ(help.GetAttributeText("controlname"), RString("Tree-control"));
    std::vector<std::string> lines;
    for (RXmlElement* e = help.GetFirstChild(); e; e = e->GetNextSibling())
        if (e->GetName() == RString("controlitem"))
            lines.push_back(e->GetValue().GetText().ToUTF8String());
    // Stops the test here if the count is wrong, because the lines below index up to 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "<control>Left mouse button</control> selects an item. If you click on a check-box, the item "
              "will be checked/unchecked.");
    EXPECT_EQ(lines[2], "<control>Enter</control> opens/closes the selected item.");
    EXPECT_EQ(lines[4],
              "<control>Home</control> key selects the topmost item, <control>End</control> selects the last "
              "one.");
}

}  // namespace
