#include "gui/controls/RMenuBar.h"

#include <gtest/gtest.h>

#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RPopupMenu.h"

using namespace RTest;

namespace {

constexpr int32_t kEnter = 13, kEscape = 27, kLeft = 37, kRight = 39;

// A bar of 300 x 24 pixels at (10, 5) in the owner window, entries "File" (a menu), "Edit" (a
// menu) and "About" (a command), their contents 30, 50 and 40 pixels wide.
struct MenuBarTest : testing::Test {
    MenuBarTest()
    {
        bar = new RMenuBar(screen.owner.get(), RString("Bar"));
        bar->Size = {300, 24};
        bar->Position = {10, 5};
        bar->WindowPosition = {10, 5};
        RXmlElement element(RString("menubar"));
        RXmlElement* file = AddChild(element, "item", {{"text", "File"}});
        AddChild(*file, "item", {{"text", "Open"}, {"id", "1"}});
        AddChild(*file, "item", {{"text", "Save"}, {"id", "2"}});
        RXmlElement* edit = AddChild(element, "item", {{"text", "Edit"}});
        AddChild(*edit, "item", {{"text", "Copy"}, {"id", "3"}});
        AddChild(element, "item", {{"text", "About"}});
        bar->ApplyLayoutElement(element);
        const int32_t widths[] = {30, 50, 40};
        for (int32_t i = 0; i < 3; ++i)
            bar->GetItem(i)->Content = FixedContent("", widths[i]);
        bar->OnMenuCommand.Connect(&commands, &RCounter<RMenuCommandPayload>::On);
        bar->Layout();
    }
    int32_t Send(RControl* control, RControlEvent event) { return control->DispatchEvent(event); }
    void Press(int32_t x)
    {
        RControlEvent press = Input(kLeftPress, bar->WindowPosition.x + x, bar->WindowPosition.y + 3);
        bar->HandleEvent(press);
    }
    void Move(int32_t x)
    {
        RControlEvent move = Input(kMouseMove, bar->WindowPosition.x + x, bar->WindowPosition.y + 20);
        bar->HandleEvent(move);
    }
    RPopupMenu* Popup(int32_t i) { return bar->GetItem(i)->GetPopup(); }

    RMenuScreen screen;
    RMenuBar* bar = nullptr;
    RCounter<RMenuCommandPayload> commands;
};

TEST_F(MenuBarTest, EntriesOverlapAndTheHighlightedOneIsPaintedLast)
{
    screen.style->metrics[int32_t(RStyleMetric::MenuBarLeftSize)] = 4;
    screen.style->metrics[int32_t(RStyleMetric::MenuBarRightSize)] = 4;
    screen.style->metrics[int32_t(RStyleMetric::MenuBarOverlapSize)] = 3;
    EXPECT_EQ(bar->ControlType, 24);
    EXPECT_EQ(bar->LayoutRatio.y, 0);
    EXPECT_EQ(bar->GetItem(1)->Width, 50);
    const int32_t lefts[] = {0, 35, 90}, rights[] = {37, 92, 137};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->GetItemLeft(i), lefts[i]);
        EXPECT_EQ(bar->GetItemRight(i), rights[i]);
    }
    EXPECT_EQ(bar->ItemAtPoint(36, 10), 0);  // the overlap belongs to the left entry
    EXPECT_EQ(bar->ItemAtPoint(38, 10), 1);
    EXPECT_EQ(bar->ItemAtPoint(200, 10), -1);
    int32_t width = 0, height = 10;
    bar->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 38 + 58 + 48 - 2 * 3);

    bar->SelectItem(0);
    screen.Paint(bar);
    std::vector<int32_t> lefts_painted;
    for (const auto& call : screen.style->calls)
        if (call.kind == 'm')
            lefts_painted.push_back(call.rect.left);
    EXPECT_EQ(lefts_painted, (std::vector<int32_t>{35, 90, 0}));
    ASSERT_FALSE(screen.style->calls.empty());
    EXPECT_TRUE(screen.style->calls.back().flag);  // the highlighted entry, painted last
    EXPECT_EQ(screen.style->calls.back().rect, (RRect{0, 0, 37, 23}));
}

TEST_F(MenuBarTest, MarginsOfFourAndAnOverlapOfOneSpanTwoEntries)
{
    screen.style->metrics[int32_t(RStyleMetric::MenuBarLeftSize)] = 4;
    screen.style->metrics[int32_t(RStyleMetric::MenuBarRightSize)] = 4;
    screen.style->metrics[int32_t(RStyleMetric::MenuBarOverlapSize)] = 1;
    RMenuBar* two = new RMenuBar(screen.owner.get(), RString("Two"));
    two->AddItem(new RMenuBarItem(FixedContent("", 30), nullptr, false, false));
    two->AddItem(new RMenuBarItem(FixedContent("", 40), nullptr, false, false));
    two->Size = {200, 24};
    two->Layout();
    EXPECT_EQ(two->GetItemLeft(0), 0);
    EXPECT_EQ(two->GetItemRight(0), 37);
    EXPECT_EQ(two->GetItemLeft(1), 37);
    EXPECT_EQ(two->GetItemRight(1), 84);
    int32_t width = 0, height = 24;
    two->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 85);
}

// The bar's own menu taking the keyboard is no loss of focus; the chain reports a real one.
TEST_F(MenuBarTest, AMenuTakingTheKeyboardStaysOpenAndALostActivationClosesIt)
{
    Press(10);
    ASSERT_TRUE(screen.Shown(Popup(0)));
    EXPECT_TRUE(bar->Has(RControl::PopupOpen));  // moves over the bar reach it meanwhile
    RControlEvent lost = Input(kFocusLost);
    bar->HandleEvent(lost);
    EXPECT_TRUE(screen.Shown(Popup(0)));
    EXPECT_EQ(bar->GetHighlighted(), 0);
    // Another window takes the activation from the menu: menu, menu mode and highlight go.
    RControlEvent deactivated = Input(kActivationChanged);
    deactivated.gained = 0;
    deactivated.other = reinterpret_cast<intptr_t>(screen.owner.get());
    Popup(0)->DispatchEvent(deactivated);
    EXPECT_FALSE(screen.Shown(Popup(0)));
    EXPECT_EQ(bar->GetHighlighted(), -1);
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_FALSE(bar->Has(RControl::PopupOpen));
    Drain();
    EXPECT_EQ(commands.count, 0);
}

TEST_F(MenuBarTest, MeasuringMakesEachCaptionPrivateCentredAndWidensWrappingOnesToTheHeight)
{
    RContentRef shared = FixedContent("", 30, 10);
    bar->GetItem(0)->Content = shared;
    bar->GetItem(1)->Content = shared;
    bar->GetItem(2)->Content = RContentRef();
    EXPECT_EQ(shared.GetShareCount(), 3);
    bar->MeasureItems(24);
    EXPECT_EQ(shared.GetShareCount(), 1);
    for (int32_t i : {0, 1}) {
        EXPECT_EQ(bar->GetItem(i)->Content->alignment, 0);
        EXPECT_EQ(bar->GetItem(i)->Width, 30);
        EXPECT_EQ(bar->GetItem(i)->Height, 24);  // a wrapping caption takes the whole height
    }
    EXPECT_TRUE(bar->GetItem(2)->Content);  // made, empty
    bar->MeasureItems(8);                   // lower than the caption: its own height
    EXPECT_EQ(bar->GetItem(0)->Height, 10);
}

TEST_F(MenuBarTest, SelectingTheCurrentEntryInMenuModeOpensItsMenuAgainWithoutAChange)
{
    RCounter<RControlPayload> changes;
    bar->ChangeEvent.Connect(&changes, &RCounter<RControlPayload>::On);
    Press(10);
    Drain();
    EXPECT_EQ(changes.count, 1);
    Popup(0)->CloseWindow();
    ASSERT_FALSE(screen.Shown(Popup(0)));
    bar->SelectItem(0);
    EXPECT_TRUE(screen.Shown(Popup(0)));
    EXPECT_TRUE(bar->Has(RControl::PopupOpen));  // the held bit 0x40 while a menu is open
    Drain();
    EXPECT_EQ(changes.count, 1);
}

TEST_F(MenuBarTest, ClicksToggleMenuModeAndMovingSwitchesTheOpenMenu)
{
    Press(10);
    EXPECT_TRUE(bar->InMenuMode());
    EXPECT_EQ(bar->GetHighlighted(), 0);
    ASSERT_TRUE(screen.Shown(Popup(0)));
    // Directly below the entry: the bar's place in its window plus the window's on the screen.
    EXPECT_EQ(Popup(0)->Position, (RPoint{10 + 100, 24 + 5 + 50}));
    EXPECT_EQ(Popup(0)->Owner, bar);
    Move(40 + 10);  // over "Edit"
    EXPECT_FALSE(screen.Shown(Popup(0)));
    EXPECT_TRUE(screen.Shown(Popup(1)));
    EXPECT_EQ(bar->GetHighlighted(), 1);
    Press(50);  // again: menu mode off, the menu closes, the entry stays highlighted
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_FALSE(screen.Shown(Popup(1)));
    EXPECT_EQ(bar->GetHighlighted(), 1);
    Move(10);  // outside menu mode moving only highlights
    EXPECT_EQ(bar->GetHighlighted(), 0);
    EXPECT_FALSE(screen.Shown(Popup(0)));
}

TEST_F(MenuBarTest, EscapeKeepsTheHighlightAndAChosenCommandClearsIt)
{
    Press(10);
    RPopupMenu* file = Popup(0);
    EXPECT_EQ(Send(file, Key(kEscape)), 1);
    EXPECT_FALSE(screen.Shown(file));
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_EQ(bar->GetHighlighted(), 0);
    Drain();
    EXPECT_EQ(commands.count, 0);

    // Enter opens the highlighted entry's menu; Right in a menu moves along the bar.
    EXPECT_EQ(bar->HandleEvent(*std::make_unique<RControlEvent>(Key(kEnter))), 1);
    EXPECT_TRUE(screen.Shown(file));
    EXPECT_EQ(Send(file, Key(kRight)), 1);
    EXPECT_EQ(bar->GetHighlighted(), 1);
    RPopupMenu* edit = Popup(1);
    EXPECT_TRUE(screen.Shown(edit));
    EXPECT_EQ(Send(edit, Key(kLeft)), 1);
    EXPECT_EQ(bar->GetHighlighted(), 0);
    EXPECT_TRUE(screen.Shown(file));

    file->SetCurrent(1, false);
    EXPECT_EQ(Send(file, Key(kEnter)), 1);
    EXPECT_FALSE(screen.Shown(file));
    EXPECT_EQ(bar->GetHighlighted(), -1);
    EXPECT_FALSE(bar->InMenuMode());
    Drain();
    ASSERT_EQ(commands.count, 1);
    EXPECT_EQ(commands.last.bar, bar);
    EXPECT_EQ(commands.last.popup, file);
    EXPECT_EQ(commands.last.item, file->GetMenuItem(1));
    EXPECT_EQ(commands.last.item->Id, 2);
}

TEST_F(MenuBarTest, AnEntryWithoutMenuReportsItselfAtOnce)
{
    RCounter<RMenuBarItem::RPayload> clicks;
    bar->GetItem(2)->OnItemClick.Connect(&clicks, &RCounter<RMenuBarItem::RPayload>::On);
    Press(0 + 30 + 50 + 5);
    EXPECT_EQ(bar->GetHighlighted(), -1);
    EXPECT_FALSE(bar->InMenuMode());
    Drain();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last.item, bar->GetItem(2));
    ASSERT_EQ(commands.count, 1);
    EXPECT_EQ(commands.last.popup, nullptr);
    EXPECT_EQ(commands.last.entry, bar->GetItem(2));
}

TEST_F(MenuBarTest, KeysAndFocusWalkTheEntries)
{
    struct Case {
        int32_t from;
        int32_t key;
        int32_t to;
    } cases[] = {{-1, kLeft, 0}, {-1, kRight, 0}, {0, kLeft, 0}, {1, kRight, 2}, {2, kRight, 2}};
    for (const Case& c : cases) {
        bar->SelectItem(c.from);
        RControlEvent key = Key(c.key);
        EXPECT_EQ(bar->HandleEvent(key), 1);
        EXPECT_EQ(bar->GetHighlighted(), c.to);
    }
    RControlEvent lost = Input(kFocusLost);
    bar->HandleEvent(lost);
    EXPECT_EQ(bar->GetHighlighted(), -1);
    RControlEvent gained = Input(kFocusGained);
    bar->HandleEvent(gained);
    EXPECT_EQ(bar->GetHighlighted(), 0);
}

// An entry whose popup goes first (its owner deleted it) is told, and keeps no pointer to it.
TEST_F(MenuBarTest, AnEntryForgetsAPopupDeletedBeforeIt)
{
    RPopupMenu* popup = new RPopupMenu(screen.owner.get(), RString("Loose"));
    RMenuBarItem* entry = bar->AddItem(new RMenuBarItem(FixedContent("Loose"), popup, false, true));
    EXPECT_EQ(entry->GetPopup(), popup);
    delete popup;
    EXPECT_EQ(entry->GetPopup(), nullptr);
    bar->SelectItem(3);
    Press(200);  // opening a forgotten popup does nothing
    EXPECT_EQ(entry->GetPopup(), nullptr);
}

// An entry that dies before the popup it does not own takes its link along: the popup's
// destruction then tells nobody (under ASan a stale link would write into the freed entry).
TEST_F(MenuBarTest, AnEntryDeletedBeforeItsLoosePopupLeavesNoLinkBehind)
{
    RPopupMenu* popup = new RPopupMenu(screen.owner.get(), RString("Loose"));
    bar->AddItem(new RMenuBarItem(FixedContent("Loose"), popup, false, true));
    EXPECT_EQ(popup->DestroyEvent.GetSubscriberCount(), 1);
    delete bar;
    bar = nullptr;
    EXPECT_EQ(popup->DestroyEvent.GetSubscriberCount(), 0);
    delete popup;
}

TEST_F(MenuBarTest, ABarWithoutEntriesHasNoSize)
{
    RMenuBar* empty = new RMenuBar(screen.owner.get(), RString("Empty"));
    empty->Layout();
    int32_t width = 5, height = 5;
    empty->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

}  // namespace
