#include "gui/controls/RPopupMenu.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/controls/RControlMenus.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/draw/RGuiKeywordTables.h"

using namespace RTest;

namespace {

constexpr int32_t kEnter = 13, kEscape = 27, kSpace = 32, kLeft = 37, kRight = 39, kDown = 40;

struct PopupMenuTest : testing::Test {
    RPopupMenu* NewMenu(int32_t count, int32_t width = 100)
    {
        menus.push_back(std::make_unique<RPopupMenu>(screen.owner.get(), RString("Menu")));
        RPopupMenu* menu = menus.back().get();
        for (int32_t i = 0; i < count; ++i)
            menu->AddItem(new RMenuItem(FixedContent("Item", width), 100 + i));
        return menu;
    }
    int32_t Send(RControl* menu, RControlEvent event) { return menu->DispatchEvent(event); }

    RMenuScreen screen;
    std::vector<std::unique_ptr<RPopupMenu>> menus;
};

TEST_F(PopupMenuTest, ConstructionMakesAMenuWindowOverAnOwnedItemList)
{
    RPopupMenu* menu = NewMenu(0);
    EXPECT_TRUE(menu->IsWindow());
    EXPECT_EQ(menu->OwnerWindow, screen.owner.get());
    EXPECT_EQ(menu->ControlType, 23);
    EXPECT_TRUE(menu->SelectOnMove);
    EXPECT_TRUE(menu->SkipDisabledItems);
    EXPECT_TRUE(menu->Has(RControl::CloseOnDeactivate));
    EXPECT_EQ(menu->ArrowGap, 12);
    EXPECT_EQ(menu->ResultId, -1);
    menu->AddSeparator();  // never the first item
    EXPECT_EQ(menu->GetCount(), 0);
    menu->AddItem(new RMenuItem(RString("Open"), -1, 7));
    menu->AddSeparator();
    ASSERT_EQ(menu->GetCount(), 2);
    EXPECT_FALSE(menu->GetMenuItem(1)->IsEnabled());
    EXPECT_EQ(menu->GetMenuItem(1)->Id, 0);
    // A new item: unchecked, enabled, with a check box, no sub-menu.
    EXPECT_EQ(menu->GetItemState(0), 0x04 | 0x20);
    EXPECT_EQ(menu->GetMenuItem(0)->SubMenu, nullptr);
}

TEST_F(PopupMenuTest, LongMenusTakeColumnsButNeverMoreThanTheWorkAreaHolds)
{
    // Room for 15 rows of 20 pixels: 40 items need three columns of 100 + 4 pixels.
    screen.service.workArea = {0, 0, 1919, 299};
    RPopupMenu* menu = NewMenu(40);
    menu->ComputeMinimalSize();
    EXPECT_EQ(menu->RowHeight, 20);
    EXPECT_EQ(menu->ColumnCount, 3);
    EXPECT_EQ(menu->ColumnWidth, 104);
    EXPECT_EQ(menu->Size, (RPoint{312, 280}));
    // A work area 250 pixels wide holds two such columns.
    screen.service.workArea = {0, 0, 249, 299};
    menu->ComputeMinimalSize();
    EXPECT_EQ(menu->ColumnCount, 2);
    EXPECT_EQ(menu->MinimalSize.x, 208);

    // An item wider than the work area makes every item wrap to its width.
    screen.service.workArea = {0, 0, 999, 1079};
    RPopupMenu* wide = NewMenu(3);
    wide->AddItem(new RMenuItem(FixedContent("Wide", 2500), 9));
    wide->ComputeMinimalSize();
    EXPECT_EQ(wide->RowHeight, 3 * 18 + 2);
    EXPECT_EQ(wide->ColumnCount, 1);
}

// Rows of 20 pixels, 30 of them in a work area 600 pixels high, columns of 100 + 4 pixels: 100
// items want 4 columns, and get as many as the work area's width holds, at least one.
TEST_F(PopupMenuTest, AHundredItemsWhereThirtyRowsFitTakeFourColumnsOrAsManyAsFit)
{
    const struct {
        int32_t width;
        int32_t columns;
    } cases[] = {{1920, 4}, {416, 4}, {415, 3}, {250, 2}, {110, 1}, {100, 1}};
    RPopupMenu* menu = NewMenu(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        screen.service.workArea = {0, 0, c.width - 1, 599};
        menu->ColumnCount = 1;
        menu->ComputeMinimalSize();
        EXPECT_EQ(menu->ColumnCount, c.columns);
        EXPECT_EQ(menu->MinimalSize.x, 104 * c.columns);
        EXPECT_EQ(menu->MinimalSize.y, 20 * ((100 + c.columns - 1) / c.columns));
    }
}

// A work area lower than one row still holds one row per column.
TEST_F(PopupMenuTest, RowsTallerThanTheWorkAreaGiveOneRowPerColumn)
{
    screen.service.workArea = {0, 0, 1919, 9};
    RPopupMenu* menu = NewMenu(3);
    menu->ComputeMinimalSize();
    EXPECT_EQ(menu->ColumnCount, 3);
    EXPECT_EQ(menu->Size.x, 312);
}

TEST_F(PopupMenuTest, EnterChoosesSpaceToEscapeCancelsAndDisabledItemsDoNothing)
{
    RPopupMenu* menu = NewMenu(3);
    menu->GetMenuItem(1)->SetEnabled(false);
    RCounter<RMenuItemPayload> clicks;
    menu->GetMenuItem(2)->OnClick.Connect(&clicks, &RCounter<RMenuItemPayload>::On);
    screen.service.cursorPoint = {1900, 1070};
    menu->ShowModeless();
    EXPECT_TRUE(screen.Shown(menu));
    // Placed at the mouse, moved back inside the work area.
    EXPECT_EQ(menu->Position.x + menu->Size.x - 1, 1919);
    EXPECT_EQ(menu->Position.y + menu->Size.y - 1, 1079);

    EXPECT_EQ(Send(menu, Key(kDown)), 1);
    EXPECT_EQ(menu->GetCurrent(), 1);
    EXPECT_EQ(Send(menu, Key(kEnter)), 1);  // disabled: nothing
    EXPECT_TRUE(screen.Shown(menu));
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(Send(menu, Key(kEnter, kKeyUp)), 1);
    Send(menu, Key(kDown));
    EXPECT_EQ(Send(menu, Key(kSpace)), 1);
    EXPECT_FALSE(screen.Shown(menu));
    EXPECT_EQ(menu->ChosenItem, menu->GetMenuItem(2));
    EXPECT_EQ(menu->ResultId, 102);
    EXPECT_EQ(menu->ModalResult, 1);
    EXPECT_EQ(clicks.count, 0);  // posted: it runs after the menu closed
    Drain();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last.item, menu->GetMenuItem(2));
    EXPECT_EQ(clicks.last.control, nullptr);

    menu->ShowModeless();
    EXPECT_EQ(menu->ChosenItem, nullptr);  // placing resets the menu state
    EXPECT_EQ(Send(menu, Key(kEscape)), 1);
    EXPECT_FALSE(screen.Shown(menu));
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(menu->ModalResult, 2);
    // Left and Right in a root menu without owner are consumed and change nothing.
    menu->ShowModeless();
    EXPECT_EQ(Send(menu, Key(kLeft)), 1);
    EXPECT_EQ(Send(menu, Key(kRight)), 1);
    EXPECT_TRUE(screen.Shown(menu));
}

TEST_F(PopupMenuTest, ClicksChooseOnTheReleaseButNotOnADisabledItem)
{
    RPopupMenu* menu = NewMenu(3);
    menu->GetMenuItem(0)->SetEnabled(false);
    menu->ShowModeless();
    menu->Layout();
    auto at = [&](int32_t type, int32_t index) {
        const RRect cell = menu->GetItemRect(index);
        return Input(type, cell.left + 10 + menu->WindowPosition.x, cell.top + 5 + menu->WindowPosition.y);
    };
    const int32_t before = menu->GetCurrent();
    Send(menu, at(kMouseMove, 0));
    Send(menu, at(kLeftPress, 0));
    Send(menu, at(kLeftRelease, 0));
    EXPECT_TRUE(screen.Shown(menu));
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(menu->GetCurrent(), before);
    Send(menu, at(kMouseMove, 2));  // hovering selects
    EXPECT_EQ(menu->GetCurrent(), 2);
    menu->GetMenuItem(2)->Value = 7;
    Send(menu, at(kLeftPress, 2));
    Send(menu, at(kLeftRelease, 2));
    EXPECT_FALSE(screen.Shown(menu));
    EXPECT_EQ(menu->ResultId, 102);
    EXPECT_EQ(menu->ResultValue, 7);
}

// Three levels from a layout element: "File" > "Recent" > "a.txt".
RPopupMenu* LoadChain(RPopupMenu* menu)
{
    RXmlElement element(RString("menu"));
    RXmlElement* file = AddChild(element, "item", {{"text", "File"}, {"id", "1"}});
    AddChild(element, "item", {{"text", "Quit"}, {"id", "2"}, {"icon", "nosuchicon"}});
    AddChild(element, "item", {{"text", "Plain"}, {"id", "3"}, {"icon", ""}});
    RXmlElement* recent = AddChild(*file, "item", {{"text", "Recent"}, {"id", "10"}});
    AddChild(*file, "item", {{"text", "Save"}, {"id", "11"}});
    AddChild(*recent, "item", {{"text", "a.txt"}, {"id", "100"}});
    menu->ApplyLayoutElement(element);
    return menu;
}

TEST_F(PopupMenuTest, LayoutItemsNestSubMenusAndNameTheirIcons)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    ASSERT_EQ(menu->GetCount(), 3);
    RMenuItem* file = menu->GetMenuItem(0);
    EXPECT_EQ(file->GetText(), RString("File"));
    EXPECT_EQ(file->Id, 1);
    ASSERT_NE(file->SubMenu, nullptr);
    EXPECT_TRUE(file->OwnsSubMenu);
    EXPECT_TRUE(file->SubMenu->SelectOnMove);  // the copy keeps the menu's list settings
    ASSERT_EQ(file->SubMenu->GetCount(), 2);
    ASSERT_NE(file->SubMenu->GetMenuItem(0)->SubMenu, nullptr);
    EXPECT_EQ(file->SubMenu->GetMenuItem(0)->SubMenu->GetMenuItem(0)->Id, 100);
    // No "icon": no image; an unknown name: icon 0; an empty one: icon 0 as well.
    EXPECT_FALSE(file->GetContent()->flags & RControlContent::kImage);
    for (int32_t i : {1, 2}) {
        const RContentRef content = menu->GetMenuItem(i)->GetContent();
        EXPECT_TRUE(content->flags & RControlContent::kImage);
        EXPECT_EQ(content->GetImageNumber(), 0);
    }
}

TEST_F(PopupMenuTest, SubMenusOpenAtTheRightEdgeInsideTheWorkAreaAndEscapeClosesTheChain)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    RPopupMenu* third = second->GetMenuItem(0)->SubMenu;
    screen.service.cursorPoint = {1890, 200};
    menu->ShowModeless();
    menu->Layout();
    menu->SetCurrent(1, false);
    menu->SetCurrent(0, true);  // hovering the item posts the change that opens its sub-menu
    Drain();
    ASSERT_EQ(menu->OpenedSubMenu, second);
    EXPECT_EQ(second->ParentMenu, menu);
    EXPECT_TRUE(screen.Shown(second));
    // Its right edge would pass the screen's: moved back inside, overlapping the menu.
    EXPECT_EQ(second->Position.x + second->Size.x - 1, 1919);
    EXPECT_LT(second->Position.x, menu->Position.x + menu->Size.x);
    EXPECT_EQ(second->Position.y, menu->Position.y);
    EXPECT_EQ(screen.service.activated, menu);  // the keyboard stays in the menu

    // Right opens the third level from the second and activates it.
    second->Layout();
    EXPECT_EQ(Send(second, Key(kRight)), 1);
    EXPECT_EQ(second->OpenedSubMenu, third);
    EXPECT_EQ(screen.service.activated, third);
    // Escape in the third level closes all three, cancelled.
    EXPECT_EQ(Send(third, Key(kEscape)), 1);
    for (RPopupMenu* m : {menu, second, third})
        EXPECT_FALSE(screen.Shown(m));
    EXPECT_EQ(menu->ModalResult, 2);
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(menu->OpenedSubMenu, nullptr);
}

// OpenSubMenu places the sub-menu with its left edge on the menu's right edge, level with the
// item's row, then pulls it back into the work area: left and up by what overhangs, never past
// the area's left and top edges.
TEST_F(PopupMenuTest, SubMenusArePulledBackIntoTheWorkAreaButNeverPastItsLeftAndTopEdges)
{
    struct Case {
        RPoint menuAt;
        int32_t index, subWidth, subItems;
        RPoint expected;
    };
    // Menus of 4 rows of 20 pixels, items 100 wide: the menu is 104 wide.
    const Case cases[] = {
        {{300, 200}, 2, 100, 3, {404, 240}},     // room everywhere
        {{1800, 200}, 0, 300, 3, {1620, 200}},   // past the right edge: moved left
        {{300, 1000}, 3, 100, 6, {404, 960}},    // past the bottom: moved up (6 rows of 20)
        {{300, 200}, 1, 2500, 3, {0, 220}},      // wider than the area: at its left edge
        {{300, -50}, 0, 100, 3, {404, 0}},       // a menu reaching above the area: at its top edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.menuAt.x << "," << c.menuAt.y << " item " << c.index);
        RPopupMenu* menu = NewMenu(4);
        RPopupMenu* sub = NewMenu(c.subItems, c.subWidth - 4);
        menu->ShowModeless();
        menu->MoveTo(c.menuAt);
        menu->Layout();
        menu->OpenSubMenu(sub, c.index);
        EXPECT_EQ(sub->Position.x, c.expected.x);
        EXPECT_EQ(sub->Position.y, c.expected.y);
        EXPECT_EQ(sub->ParentMenu, menu);
        EXPECT_TRUE(screen.Shown(sub));
        menu->CloseWithSubMenus();
    }
}

TEST_F(PopupMenuTest, OpeningTheOpenSubMenuAgainDoesNothingAndNullClosesTheWholeChainBelow)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    RPopupMenu* third = second->GetMenuItem(0)->SubMenu;
    menu->ShowModeless();
    menu->Layout();
    menu->OpenSubMenu(second, 0);
    second->Layout();
    second->OpenSubMenu(third, 0);
    ASSERT_TRUE(screen.Shown(third));

    // The same sub-menu again: not moved, not shown again, the activation left where it is.
    second->MoveTo({5, 5});
    screen.service.activated = third;
    menu->OpenSubMenu(second, 2);
    EXPECT_EQ(second->Position, (RPoint{5, 5}));
    EXPECT_EQ(screen.service.activated, third);
    EXPECT_EQ(second->OpenedSubMenu, third);

    menu->OpenSubMenu(nullptr, 0);
    EXPECT_FALSE(screen.Shown(second));
    EXPECT_FALSE(screen.Shown(third));
    EXPECT_TRUE(screen.Shown(menu)) << "the menu it is called on stays open";
    EXPECT_EQ(menu->OpenedSubMenu, nullptr);
    EXPECT_EQ(second->OpenedSubMenu, nullptr);
    EXPECT_EQ(third->ParentMenu, nullptr);
}

// Only the popup grab brings a press outside the menus' windows: it landed outside every window
// of ours and cancels a free chain. Closed sub-menus stay closed when their root opens again.
TEST_F(PopupMenuTest, APressOutsideTheChainCancelsItAndClosedSubMenusStayClosed)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    RPopupMenu* third = second->GetMenuItem(0)->SubMenu;
    menu->ShowModeless();
    menu->OpenItemSubMenu(0);
    second->OpenItemSubMenu(0);
    ASSERT_TRUE(screen.Shown(third));
    // A press on the sub-menu's window, over the root menu's screen rectangle, is inside.
    Send(second, Input(kRightPress, menu->Position.x - second->Position.x + 2,
                       menu->Position.y - second->Position.y + 2));
    EXPECT_TRUE(screen.Shown(menu));
    EXPECT_TRUE(screen.Shown(third));
    // Right of and below the last menu (the chain runs left to right), clear of every menu.
    Send(third, Input(kLeftPress, third->Size.x + 40, third->Size.y + 40));
    for (RPopupMenu* m : {menu, second, third})
        EXPECT_FALSE(screen.Shown(m));
    EXPECT_EQ(menu->ModalResult, 2);
    EXPECT_EQ(menu->ResultId, -1);

    menu->ShowModeless();
    EXPECT_TRUE(screen.Shown(menu));
    EXPECT_FALSE(screen.Shown(second));
    EXPECT_FALSE(screen.Shown(third));
}

TEST_F(PopupMenuTest, LeftInASubMenuClosesOnlyTheMenusBelowItsParent)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    RPopupMenu* third = second->GetMenuItem(0)->SubMenu;
    menu->ShowModeless();
    menu->OpenItemSubMenu(0);
    second->OpenItemSubMenu(0);
    ASSERT_TRUE(screen.Shown(third));
    EXPECT_EQ(Send(second, Key(kLeft)), 1);
    EXPECT_TRUE(screen.Shown(menu));
    EXPECT_FALSE(screen.Shown(second));
    EXPECT_FALSE(screen.Shown(third));
    EXPECT_EQ(menu->OpenedSubMenu, nullptr);
    EXPECT_EQ(second->ParentMenu, nullptr);
    EXPECT_EQ(screen.service.activated, menu);
    // A disabled item's sub-menu does not open; Right then activates nothing.
    menu->GetMenuItem(0)->SetEnabled(false);
    menu->SetCurrent(0, false);
    screen.service.activated = nullptr;
    EXPECT_EQ(Send(menu, Key(kRight)), 1);
    EXPECT_EQ(menu->OpenedSubMenu, nullptr);
    EXPECT_EQ(screen.service.activated, nullptr);
}

TEST_F(PopupMenuTest, ActivatingAWindowOutsideTheChainClosesItUnlessAnOwnerHoldsIt)
{
    RPopupMenu* menu = LoadChain(NewMenu(0));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    auto deactivate = [&](RControl* window, RControl* activated) {
        RControlEvent event = Input(kActivationChanged);
        event.gained = 0;
        event.other = reinterpret_cast<intptr_t>(activated);
        return window->DispatchEvent(event);
    };
    menu->ShowModeless();
    menu->OpenItemSubMenu(0);
    deactivate(menu, second);
    EXPECT_TRUE(screen.Shown(menu));
    deactivate(second, menu);
    EXPECT_TRUE(screen.Shown(second));

    menu->Owner = screen.owner.get();  // a menu bar's menu: the bar decides
    deactivate(menu, screen.owner.get());
    EXPECT_TRUE(screen.Shown(menu));
    menu->Owner = nullptr;

    // No chain closes while a button is held.
    for (uint8_t held : {kKeyLeftButton, kKeyMiddleButton, kKeyRightButton}) {
        screen.service.keyState = held;
        deactivate(second, screen.owner.get());
        Drain();
        EXPECT_TRUE(screen.Shown(menu) && screen.Shown(second)) << int(held);
    }
    screen.service.keyState = kKeyShift;

    menu->ResultValue = 5;
    deactivate(second, screen.owner.get());
    EXPECT_FALSE(screen.Shown(menu));
    EXPECT_FALSE(screen.Shown(second));
    EXPECT_EQ(menu->ModalResult, 2);
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(menu->ResultValue, -1);
}

TEST_F(PopupMenuTest, TheControlsMenusAreAnsweredByThePopupMenu)
{
    // The control base's one-entry menu hook is installed by the controls.
    ASSERT_NE(GetDialogHooks().popupMenu, nullptr);
    std::vector<RPopupMenuItem> items(2);
    items[0].content = RContentRef::MakeText(RString("One"), 0);
    items[0].command = 5;
    items[1].content = RContentRef::MakeText(RString("Two"), 0);
    items[1].icon = 30;
    items[1].command = 6;
    // The call returns with the menu open; the answer comes when it closes (here unanswered).
    int32_t chosen = 7;
    ShowPopupMenu(screen.owner.get(), items, [&](int32_t command) { chosen = command; });
    EXPECT_EQ(chosen, 7);
    ASSERT_FALSE(screen.service.modal.empty());
    screen.service.modal.back()->EndModal(2);
    EXPECT_EQ(chosen, -1);
    GetDialogHooks().popupMenu(screen.owner.get(), RString("Help"), RString(), 30, 2,
                               [&](int32_t command) { chosen = command; });
    screen.service.modal.back()->EndModal(2);
    EXPECT_EQ(chosen, 0);
}

}  // namespace

// An entry made from a text shows the menu row markup and keeps the decoded text as its text.
TEST(MenuItemTest, TextEntriesShowTheRowMarkupAndKeepTheDecodedText)
{
    RMenuItem item(RString("Salt &amp; pepper"), 12, 5, RMenuItem::kBold | RMenuItem::kNoCheckBox);
    const RContentRef content = item.GetContent();
    EXPECT_EQ(item.GetText(), RString("Salt & pepper"));
    EXPECT_TRUE(content->flags & RControlContent::kRichText);
    EXPECT_FALSE(content->flags & RControlContent::kText);
    EXPECT_EQ(content->borderX, 0);
    EXPECT_EQ(content->borderY, 0);
    EXPECT_EQ(item.Id, 5);
    EXPECT_FALSE(item.HasCheckBox());
}
