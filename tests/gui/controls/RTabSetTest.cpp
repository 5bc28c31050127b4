/*
 * Drives a tab set with three tabs of fixed width, in the mode that stretches them over the row
 * and in the one that scrolls them. The fixture builds the set at an exact row width, so that tab
 * edges and scroll offsets can be checked to the pixel. Input goes in as events or direct calls;
 * selection changes come back through a connected counter. That notification is posted, so the
 * queue must be drained before the counter means anything. The remaining tests cover the tab menu,
 * the stored selection and the layout element.
 */
#include "gui/controls/RTabSet.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RButton.h"

using namespace RTest;

namespace {

constexpr int32_t kEnter = 13, kLeft = 37, kRight = 39;

// Tabs of captions 30, 50 and 40 pixels wide, Lm = Rm = 12 and no overlap.
struct TabSetTest : testing::Test {
    // Returns a set whose tab row, not the whole control, is clientWidth pixels wide. With margins
    // of 12 on both sides the tabs measure 54, 74 and 64 pixels, 192 together.
    RTabSet* NewTabs(bool fitAll, int32_t clientWidth)
    {
        screen.style->metrics[int32_t(RStyleMetric::TabSetLeftSize)] = 12;
        screen.style->metrics[int32_t(RStyleMetric::TabSetRightSize)] = 12;
        tabs = new RTabSet(screen.owner.get(), RString("Tabs"), fitAll);
        for (int32_t width : {30, 50, 40})
            tabs->AddTab(FixedContent("Tab", width));
        tabs->ChangeEvent.Connect(&changes, &RCounter<RControlPayload>::On);
        int32_t w = 0, h = 0;
        tabs->GetContentMinimalSize(w, h);
        tabs->Size = {clientWidth, 24};
        // The first layout is needed to learn how much of the width the scroll buttons leave in
        // ClientRect.
        tabs->Layout();
        // The scroll buttons take their part: widen the set so that the tab row has clientWidth.
        tabs->Size.x += clientWidth - tabs->ClientRect.GetWidth();
        // The second layout places the tabs in the corrected width. In a fit-all set of 300 the
        // row already has its full width, and the correction is zero.
        tabs->Layout();
        return tabs;
    }
    // Returns the change events since the previous call and resets the counter, so an expectation
    // must not call it twice for the same action.
    int32_t Changes()
    {
        Drain();
        const int32_t n = changes.count;
        changes.count = 0;
        return n;
    }
    RMenuScreen screen;
    RTabSet* tabs = nullptr;
    RCounter<RControlPayload> changes;
};

TEST_F(TabSetTest, FitAllSharesTheFreeWidthFrontToBack)
{
    NewTabs(true, 300);
    EXPECT_EQ(tabs->ClientRect.left, 0);
    EXPECT_EQ(tabs->ClientRect.right, 299);
    EXPECT_FALSE(tabs->GetLeftButton()->Has(RControl::Visible));
    // The tab keeps its caption width; margins and its share of the free width show up only in the
    // rectangle.
    EXPECT_EQ(tabs->GetTab(1).tabWidth, 50);
    // The free width 299 - 192 = 107 goes out as 35, 36, 36.
    const RRect expected[] = {{0, 0, 89, 23}, {89, 0, 199, 23}, {199, 0, 299, 23}};
    // 107 / 3 gives 35, then 72 / 2 gives 36 and the last tab takes the remaining 36. So the edges
    // are 54 + 35 = 89, 89 + 74 + 36 = 199 and 199 + 64 + 36 = 299. Neighbours share their edge
    // pixel.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->GetTabRect(i), expected[i]);
    EXPECT_EQ(tabs->TabAtPoint({89, 5}), 0);  // hit tests take the first rectangle
    int32_t width = 0, height = 10;
    tabs->GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 120 + 3 * 24);
    EXPECT_EQ(height, 18);
    EXPECT_EQ(tabs->GetResizability(), 0);

    // The selected tab is painted last.
    tabs->Select(1, false);
    screen.Paint(tabs);
    std::vector<int32_t> order;
    for (const auto& call : screen.style->calls)
        if (call.kind == 't')
            order.push_back(call.rect.left);
    // The left edges identify the tabs: 0 and 2 come first, then the selected tab 1 at 89, whose
    // call has the flag set.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 199, 89}));
    EXPECT_TRUE(screen.style->calls.back().flag);
}

// Unlike the stretched tabs, scrolling ones do not share an edge: tab 0 ends at l + 53 and tab 1
// starts at l + 54.
TEST_F(TabSetTest, ScrollingShowsTheSelectedTabAndScrollsBack)
{
    NewTabs(false, 100);
    const int32_t l = tabs->ClientRect.left;
    EXPECT_TRUE(tabs->GetLeftButton()->Has(RControl::Visible));
    EXPECT_EQ(tabs->GetTabRect(0), (RRect{l, 0, l + 53, 23}));
    EXPECT_EQ(tabs->GetTabRect(1), (RRect{l + 54, 0, l + 127, 23}));
    EXPECT_FALSE(tabs->GetLeftButton()->IsEnabledFlag());  // the first tab touches the left edge
    EXPECT_TRUE(tabs->GetRightButton()->IsEnabledFlag());
    tabs->Select(1, true);
    // Tab 1 ends at 127 and the row at 99, so 28 pixels bring it just into view. Tab 2 is 64 wider
    // on, hence 92 below. The second argument of Select decides whether a change event is posted.
    EXPECT_EQ(tabs->GetScrollOffset(), 28);
    EXPECT_EQ(tabs->GetTabRect(1).right, tabs->ClientRect.right);
    EXPECT_EQ(Changes(), 1);
    tabs->Select(2, false);
    EXPECT_EQ(tabs->GetScrollOffset(), 28 + 64);
    EXPECT_TRUE(tabs->GetLeftButton()->IsEnabledFlag());
    tabs->Select(0, false);
    EXPECT_EQ(tabs->GetScrollOffset(), 0);
    EXPECT_EQ(Changes(), 0);
    // The right button scrolls to the tab after the one at the right edge (tab 1 there: tab 2),
    // the left button to the tab before the one at the left edge.
    tabs->ScrollRight();
    // At offset 0 the right edge, 99, falls in tab 1, so tab 2 is brought in. At offset 92 the
    // left edge falls in tab 1 as well, so scrolling left goes to tab 0.
    EXPECT_EQ(tabs->GetScrollOffset(), 92);
    tabs->ScrollLeft();
    EXPECT_EQ(tabs->GetScrollOffset(), 0);
}

TEST_F(TabSetTest, ClicksAndArrowKeysSelectAndPostOnce)
{
    NewTabs(true, 300);
    // 150 lies within tab 1, which spans 89 to 199.
    RControlEvent press = Input(kLeftPress, 150, 10);
    EXPECT_EQ(tabs->HandleEvent(press), 1);
    EXPECT_EQ(tabs->GetSelected(), 1);
    EXPECT_EQ(tabs->GetHotTab(), 1);
    EXPECT_EQ(Changes(), 1);
    struct Case {
        int32_t from;
        int32_t key;
        int32_t to;
        int32_t posted;
    } cases[] = {{1, kRight, 2, 1}, {2, kRight, 2, 0}, {0, kLeft, 0, 0}, {1, kLeft, 0, 1}};
    // Each case sets its start silently, so only the key can post. At either end the key is still
    // consumed, but the selection stays and no event goes out.
    for (const Case& c : cases) {
        tabs->Select(c.from, false);
        RControlEvent key = Key(c.key);
        EXPECT_EQ(tabs->HandleEvent(key), 1);
        EXPECT_EQ(tabs->GetSelected(), c.to);
        EXPECT_EQ(Changes(), c.posted);
        RControlEvent up = Key(c.key, kKeyUp);
        EXPECT_EQ(tabs->HandleEvent(up), 1);
    }
}

TEST_F(TabSetTest, ARightClickShowsTheTabMenuWhenScrollingAndTheHelpMenuWhenFitting)
{
    NewTabs(false, 100);
    RControlEvent release = Input(kRightRelease, tabs->ClientRect.left + 5, 5);
    EXPECT_EQ(tabs->HandleEvent(release), 1);
    RPopupMenu* menu = tabs->GetTabMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(screen.Shown(menu));
    ASSERT_EQ(menu->GetCount(), 3);
    EXPECT_EQ(menu->GetMenuItem(2)->Id, 2);
    // Compares addresses, not text: the menu item must use the tab's own caption object.
    EXPECT_EQ(&*menu->GetMenuItem(2)->GetContent(), &*tabs->GetTab(2).caption);  // shared
    menu->SetCurrent(2, false);
    RControlEvent enter = Key(kEnter);
    menu->DispatchEvent(enter);
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(tabs->GetSelected(), 2);

    // A fit-all set leaves the right click to the control base (its help menu).
    static int32_t asked = 0;
    // The static initialiser runs only once per process, so the reset keeps a repeated run of the
    // test from starting at the old count.
    asked = 0;
    const auto previous = GetDialogHooks().popupMenu;
    GetDialogHooks().popupMenu = [](RControl*, const RString&, const RString&, int32_t, int32_t,
                                    std::function<void(int32_t)> chosen) {
        ++asked;
        chosen(0);
    };
    RTabSet* fitting = new RTabSet(screen.owner.get(), RString("Fitting"), true);
    fitting->SetHelpText(RString("Pages"));
    RControlEvent right = Input(kRightRelease, 5, 5);
    fitting->HandleEvent(right);
    // The hook is global and is put back before the check, so later tests do not reach this
    // lambda.
    GetDialogHooks().popupMenu = previous;
    EXPECT_EQ(asked, 1);
}

TEST_F(TabSetTest, StoredSelectionIsClampedAndLayoutsReadTheirTabs)
{
    NewTabs(true, 300);
    RXmlElement state(RString("Tabs"));
    // With three tabs, 7 is cut to the last index 2 and -3 is raised to 0. Restoring posts no
    // change event.
    for (const auto& [stored, selected] : {std::pair{7, 2}, std::pair{-3, 0}, std::pair{1, 1}}) {
        RVariant v;
        v.SetInt32(stored);
        state.SetAttribute("selected", v);
        tabs->RestoreWindowState(state);
        EXPECT_EQ(tabs->GetSelected(), selected);
    }
    EXPECT_EQ(Changes(), 0);
    RXmlElement saved(RString("Tabs"));
    EXPECT_TRUE(tabs->SaveWindowState(saved));
    EXPECT_EQ(saved.GetAttributeText("selected"), RString("1"));

    // The set is constructed as fit-all, so the text "0" has to switch that off for the later
    // checks to hold.
    RXmlElement element(RString("tabset"));
    RVariant no;
    no.SetString(RString("0"));
    element.SetAttribute("fitallbuttons", no);
    RXmlElement* items = AddChild(element, "items", {});
    AddChild(*items, "item", {{"text", "One"}, {"size", "40"}});
    AddChild(*items, "item", {{"text", "Two"}});
    RTabSet* made = new RTabSet(screen.owner.get(), RString("Made"), true);
    made->ApplyLayoutElement(element);
    EXPECT_FALSE(made->IsFitAll());
    ASSERT_EQ(made->GetTabCount(), 2);
    EXPECT_EQ(made->GetTab(1).caption->GetText(), RString("Two"));
    made->UpdateScrollButtons();
    EXPECT_TRUE(made->GetRightButton()->Has(RControl::Visible));
}

}  // namespace
