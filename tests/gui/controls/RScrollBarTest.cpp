/*
 * Builds a scroll bar in a small control tree without a screen, hands it events directly and reads
 * back its position, range, locator edges and change count. Mouse events carry window coordinates,
 * so the tree gives the bar a known origin. UpdateLocator stores the locator edges, so it is
 * called once the position is set and before a press that depends on them. A trailing true or
 * false on the moving calls decides whether the change event fires. The last test compares random
 * geometry with a numpy script.
 */
#include "gui/controls/RScrollBar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "io/RXmlElement.h"
#include "support/RTestTools.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

struct ChangeCount : REventReceiver {
    void On(const RControlPayload&) { ++count; }
    int32_t count = 0;
};

// A window under the GUI root holding one bar at a known place in the window.
struct BarTree {
    // Orientation 2 is vertical, matching the default size. Range 0 to 999 with a page of 100
    // gives a largest position of 999 - 100 + 1 = 900.
    explicit BarTree(int32_t orientation = 2, RPoint size = {16, 200})
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, T("Main"));
        window->Size = {400, 300};
        bar = new RScrollBar(window, T("Scroll"), orientation, 0, 999, 0, 100);
        bar->Size = size;
        bar->WindowPosition = {30, 40};
        bar->ChangeEvent.Connect(&changes, &ChangeCount::On);
    }
    // The window takes the bar with it. This body runs before the members are destroyed, so the
    // counter connected to the bar is still alive.
    ~BarTree() { delete window; }
    // A mouse event at `along` pixels along the bar from its start.
    RControlEvent Mouse(int32_t type, int32_t along) const
    {
        RControlEvent event;
        event.type = type;
        // The other coordinate stays 2 pixels inside the bar: on a vertical one, along = 50 gives
        // the point 32, 90.
        event.x = bar->WindowPosition.x + (bar->IsHorizontal() ? along : 2);
        event.y = bar->WindowPosition.y + (bar->IsHorizontal() ? 2 : along);
        return event;
    }
    RControlEvent Key(int32_t key, int32_t type = kKeyDown) const
    {
        RControlEvent event;
        event.type = type;
        event.key = key;
        return event;
    }
    RControl root;
    RControl* window;
    RScrollBar* bar;
    ChangeCount changes;
};

TEST(RScrollBarTest, ConstructionClampsThePositionAndSetsTheAxis)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, T("Main"));
    // The window owns its children.
    const RScrollBar& across = *new RScrollBar(window, T("H"), 1, 10, 50, 3, 5);
    EXPECT_TRUE(across.IsHorizontal());
    EXPECT_EQ(across.GetPosition(), 10);
    EXPECT_EQ(across.LayoutRatio.x, 100);
    EXPECT_EQ(across.LayoutRatio.y, 0);
    EXPECT_FALSE(across.Has(RControl::TabStop));
    // Orientation 0 is vertical too. A page of 5 leaves 50 - 5 + 1 = 46 as the largest position,
    // so 48 is lowered.
    const RScrollBar& down = *new RScrollBar(window, T("V"), 0, 0, 50, 48, 5);
    EXPECT_FALSE(down.IsHorizontal());
    EXPECT_EQ(down.GetPosition(), 46);
    EXPECT_EQ(down.LayoutRatio.x, 0);
    delete window;
}

TEST(RScrollBarTest, SetRangeCutsThePageAndEnablesByTheRange)
{
    BarTree tree;
    RScrollBar& bar = *tree.bar;
    struct Case {
        int32_t minimum, maximum, position, page;
        int32_t wantPage, wantPosition;
        bool enabled;
    };
    // The bar is enabled when the span, maximum - minimum + 1, exceeds the page. 0 to 99 spans 100
    // and fits a page of 100; 0 to 100 spans 101, so the largest position is 1 and the wanted 5
    // becomes 1. The rows share one bar, so each must replace the state before it.
    const Case cases[] = {
        {0, 99, 5, 100, 100, 0, false},                                // every position in view
        {0, 100, 5, 100, 100, 1, true}, {0, 100, 50, 0, 1, 50, true},  // a page of 0 or 1 becomes 1
        {0, 100, 50, 1, 1, 50, true},   {0, 100, -7, 10, 10, 0, true},
        {10, 5, 3, 4, 1, 10, false},  // an empty range keeps the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " page " << c.page);
        bar.SetRange(c.minimum, c.maximum, c.position, c.page, false);
        EXPECT_EQ(bar.pageSize, c.wantPage);
        EXPECT_EQ(bar.GetPosition(), c.wantPosition);
        EXPECT_EQ(bar.IsEnabled(), c.enabled);
    }
    EXPECT_EQ(tree.changes.count, 0);
    bar.SetRange(0, 10, 0, 5, true);
    EXPECT_EQ(tree.changes.count, 1);

    // With autoHide the range shows or hides the bar instead.
    bar.autoHide = true;
    bar.SetEnabled(true);
    bar.SetRange(0, 9, 0, 20, false);
    EXPECT_FALSE(bar.IsVisible());
    EXPECT_TRUE(bar.IsEnabled());
    bar.SetRange(0, 99, 0, 20, false);
    EXPECT_TRUE(bar.IsVisible());

    bar.autoHide = false;
    // Reset leaves the bar disabled with 0 to 100 and page 100, although the table above has
    // SetRange enabling it for the same numbers.
    bar.Reset(true);
    EXPECT_EQ(tree.changes.count, 2);
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, 100);
    EXPECT_EQ(bar.pageSize, 100);
    EXPECT_FALSE(bar.IsEnabled());
}

TEST(RScrollBarTest, ClampStepsPagingAndScrollIntoView)
{
    BarTree tree;
    RScrollBar& bar = *tree.bar;
    // The step is a sixteenth of the page, rounded down but at least 1: 100 / 16 gives 6, while 15
    // / 16 gives 0 and becomes 1.
    for (const auto& [page, step] : {std::pair{20, 1}, {32, 2}, {100, 6}, {1, 1}, {15, 1}}) {
        bar.SetRange(0, 999, 0, page, false);
        EXPECT_EQ(bar.GetStep(), step) << page;
    }
    bar.SetRange(0, 99, 0, 10, false);
    struct Move {
        int32_t wanted, position;
        bool changed;
    };
    // Each move starts from the one before. The largest position is 90, so 95 stops there; asking
    // for 40 twice returns false and reports nothing.
    for (const Move& m : {Move{95, 90, true}, Move{-5, 0, true}, Move{40, 40, true}, Move{40, 40, false}}) {
        EXPECT_EQ(bar.SetPosition(m.wanted, true), m.changed) << m.wanted;
        EXPECT_EQ(bar.GetPosition(), m.position);
    }
    EXPECT_EQ(tree.changes.count, 3);
    bar.PageForward(true);
    EXPECT_EQ(bar.GetPosition(), 50);
    bar.PageBack(false);
    EXPECT_EQ(bar.GetPosition(), 40);
    bar.ScrollToEnd(true);
    EXPECT_EQ(bar.GetPosition(), 90);
    bar.ScrollToStart(true);
    EXPECT_EQ(bar.GetPosition(), 0);
    EXPECT_EQ(tree.changes.count, 6);

    struct View {
        int32_t page, first, last, want;
    };
    // Each row starts from position 0. A page of 60 already shows 40 to 59, so nothing moves. A
    // page of 10 cannot hold all twenty, and the first one wins.
    for (const View& v : {View{60, 40, 59, 0}, View{50, 40, 59, 9}, View{10, 40, 59, 40}}) {
        bar.SetRange(0, 999, 0, v.page, false);
        bar.ScrollIntoView(v.first, v.last, true);
        EXPECT_EQ(bar.GetPosition(), v.want) << v.page;
    }
    bar.SetRange(0, 999, 500, 10, false);
    bar.ScrollIntoView(10, 12, false);
    EXPECT_EQ(bar.GetPosition(), 10);
}

TEST(RScrollBarTest, WheelAndKeysMoveByStepsAndSwallowTheirKeyUps)
{
    // Beyond one notch the movement is scaled, not rounded to whole notches: 180 gives 6 x 180 /
    // 120 = 9, and 300 on a vertical bar gives -15.
    struct Wheel {
        int32_t orientation, delta, moved;
    };
    // Page 100: a step of 6. Up to 119 counts as one notch; a vertical bar moves against the wheel.
    const Wheel wheels[] = {{1, 40, 6},   {1, 120, 6},  {1, 240, 12}, {1, 180, 9},
                            {1, -40, -6}, {2, -120, 6}, {2, 120, -6}, {2, 300, -15}};
    for (const Wheel& w : wheels) {
        SCOPED_TRACE(testing::Message() << w.orientation << " " << w.delta);
        BarTree tree(w.orientation, w.orientation == 1 ? RPoint{200, 16} : RPoint{16, 200});
        tree.bar->SetPosition(500, false);
        RControlEvent event = tree.Mouse(kWheel, 50);
        event.wheel = w.delta;
        EXPECT_EQ(tree.bar->HandleEvent(event), 1);
        EXPECT_EQ(tree.bar->GetPosition(), 500 + w.moved);
        EXPECT_EQ(tree.changes.count, 1);
    }

    struct KeyCase {
        int32_t key, position;
    };
    // The first four keys move by one step of 6, the others by a page of 100 or to an end, 0 or
    // 900.
    const KeyCase keys[] = {{0x25, 506}, {0x28, 506}, {0x26, 494}, {0x27, 494},
                            {0x21, 400}, {0x22, 600}, {0x24, 0},   {0x23, 900}};
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.key);
        BarTree tree;
        tree.bar->SetPosition(500, false);
        RControlEvent down = tree.Key(k.key);
        EXPECT_EQ(tree.bar->HandleEvent(down), 1);
        EXPECT_EQ(tree.bar->GetPosition(), k.position);
        EXPECT_EQ(tree.changes.count, 1);
        RControlEvent up = tree.Key(k.key, kKeyUp);
        EXPECT_EQ(tree.bar->HandleEvent(up), 1);
    }
    BarTree tree;
    RControlEvent other = tree.Key('A', kKeyUp);
    EXPECT_EQ(tree.bar->HandleEvent(other), 0);
}

TEST(RScrollBarTest, LayoutAndWindowStateKeys)
{
    // Starts horizontal so that the first layout, which lacks the orientation attribute, has
    // something to change.
    BarTree tree(1, {200, 16});
    RXmlElement layout;
    RVariant v;
    v.SetInt32(-10);
    layout.SetAttribute("mmin", v);
    v.SetInt32(2000);
    layout.SetAttribute("mmax", v);
    v.SetInt32(3000);
    layout.SetAttribute("position", v);  // stored as read, unclamped
    tree.bar->ApplyLayoutElement(layout);
    EXPECT_FALSE(tree.bar->IsHorizontal());  // "vertical" absent: vertical
    EXPECT_EQ(tree.bar->minimum, -10);
    EXPECT_EQ(tree.bar->maximum, 2000);
    EXPECT_EQ(tree.bar->GetPosition(), 3000);
    EXPECT_EQ(tree.bar->pageSize, 100);
    v.SetBool(false);
    layout.SetAttribute("vertical", v);
    tree.bar->ApplyLayoutElement(layout);
    EXPECT_TRUE(tree.bar->IsHorizontal());
    EXPECT_EQ(tree.bar->LayoutRatio.x, 100);

    tree.bar->SetRange(5, 500, 40, 50, false);
    RXmlElement state;
    EXPECT_TRUE(tree.bar->SaveWindowState(state));
    // Only the last four attributes are compared, so whatever stands before them does not matter.
    // The state names the position pos, while the layout above names it position.
    std::vector<std::string> order;
    for (const RAttributeNode* node = state.GetAttributes().GetFirst(); node; node = node->GetNext())
        order.push_back(node->GetName().ToUTF8String());
    const std::vector<std::string> expected{"mmin", "mmax", "pos", "pagesize"};
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(order.end() - 4, order.end()), expected);

    BarTree other;
    other.bar->RestoreWindowState(state);
    EXPECT_EQ(other.bar->minimum, 5);
    EXPECT_EQ(other.bar->maximum, 500);
    EXPECT_EQ(other.bar->GetPosition(), 40);
    EXPECT_EQ(other.bar->pageSize, 50);
    EXPECT_EQ(other.changes.count, 0);
    // A crafted state goes through the range rules: the page is cut and the position held.
    v.SetInt32(1 << 30);
    state.SetAttribute("pagesize", v);
    state.SetAttribute("pos", v);
    other.bar->RestoreWindowState(state);
    // 5 to 500 spans 496 positions. A page of that size leaves 5 as the single possible position,
    // with nothing to scroll.
    EXPECT_EQ(other.bar->pageSize, 496);
    EXPECT_EQ(other.bar->GetPosition(), 5);
    EXPECT_FALSE(other.bar->IsEnabled());
}

TEST(RScrollBarTest, ArrowZonesPagingAndLocatorDrag)
{
    BarTree tree;  // vertical, 200 pixels, range 0 .. 999, page 100
    RScrollBar& bar = *tree.bar;
    bar.SetPosition(500, false);
    bar.UpdateLocator(16, 8);
    // Copies for the two track presses. The first is made with the position back at 500. At the
    // second the bar is at 400, where the locator stands earlier, so end + 2 is still past it.
    const int32_t start = bar.locatorStart, end = bar.locatorEnd;
    ASSERT_LT(start, end);
    // Arrows: one step (6) per press, nothing on release or move.
    bar.HandleMouse(16, tree.Mouse(kLeftPress, 3));
    EXPECT_EQ(bar.GetPosition(), 494);
    bar.HandleMouse(16, tree.Mouse(kLeftRelease, 3));
    bar.HandleMouse(16, tree.Mouse(kLeftPress, 199));
    EXPECT_EQ(bar.GetPosition(), 500);
    // Track: a page towards the press.
    bar.HandleMouse(16, tree.Mouse(kLeftPress, start - 2));
    EXPECT_EQ(bar.GetPosition(), 400);
    bar.HandleMouse(16, tree.Mouse(kLeftPress, end + 2));
    EXPECT_EQ(bar.GetPosition(), 500);
    EXPECT_EQ(tree.changes.count, 4);
    // Locator: the press arms the drag; moves follow until the release.
    bar.UpdateLocator(16, 8);
    bar.HandleMouse(16, tree.Mouse(kLeftPress, bar.locatorStart + 3));
    EXPECT_TRUE(bar.dragging);
    EXPECT_EQ(bar.dragOffset, 3);
    // The pointer moves 42 pixels from where it took hold. The arrows leave 200 - 32 = 168 pixels
    // for 1000 positions, so that is about 250 positions.
    bar.HandleMouse(16, tree.Mouse(kMouseMove, bar.locatorStart + 3 + 42));
    EXPECT_NE(bar.GetPosition(), 500);
    bar.HandleMouse(16, tree.Mouse(kLeftRelease, 0));
    EXPECT_FALSE(bar.dragging);
    EXPECT_EQ(bar.dragOffset, -1);
    const int32_t after = bar.GetPosition();
    bar.HandleMouse(16, tree.Mouse(kMouseMove, 150));
    EXPECT_EQ(bar.GetPosition(), after);

    // Without arrow zones (the built-in style's arrow size is 0) every press beside the locator
    // pages.
    bar.SetPosition(500, false);
    // With 16-pixel zones a press at pixel 0 would step by 6. The edges are computed again before
    // the second press because the position has moved.
    bar.UpdateLocator(0, 8);
    bar.HandleMouse(0, tree.Mouse(kLeftPress, 0));
    EXPECT_EQ(bar.GetPosition(), 400);
    bar.UpdateLocator(0, 8);
    bar.HandleMouse(0, tree.Mouse(kLeftPress, 199));
    EXPECT_EQ(bar.GetPosition(), 500);

    // The cursor: hand over the arrows, move over the locator and while dragging.
    bar.UpdateLocator(16, 8);
    // These points are relative to the bar, unlike those from Mouse. The locator's first pixel
    // counts as locator, the one before it as track.
    EXPECT_EQ(bar.GetCursorAt(16, {2, 5}), 4);
    EXPECT_EQ(bar.GetCursorAt(16, {2, bar.locatorStart}), 9);
    EXPECT_EQ(bar.GetCursorAt(16, {2, bar.locatorStart - 1}), 0);
}

TEST(RScrollBarTest, ABarShorterThanItsArrowsKeepsItsPositionAndShowsAFullLocator)
{
    // Two arrows of 16 need 32 pixels, so 20 leave no track between them, and the second size has
    // no length at all. The locator then covers 0 to 19, or just 0.
    for (const RPoint size : {RPoint{16, 20}, RPoint{0, 0}}) {
        SCOPED_TRACE(size.y);
        BarTree tree(2, size);
        RScrollBar& bar = *tree.bar;
        bar.SetPosition(300, false);
        bar.UpdateLocator(16, 8);
        EXPECT_EQ(bar.locatorStart, 0);
        EXPECT_EQ(bar.locatorEnd, std::max(size.y - 1, 0));
        // A drag under way when the bar shrank: moves keep the position.
        bar.dragging = true;
        bar.dragOffset = 0;
        bar.HandleMouse(16, tree.Mouse(kMouseMove, 40));
        bar.HandleMouse(16, tree.Mouse(kMouseMove, 3));
        EXPECT_EQ(bar.GetPosition(), 300);
        bar.HandleMouse(16, tree.Mouse(kLeftRelease, 40));
        EXPECT_FALSE(bar.dragging);
    }
}

// The locator and the drag against an independent model over lengths, arrow sizes, minimal
// locator lengths, ranges, pages and pointer positions.
TEST(RScrollBarTest, LocatorAndDragMatchTheNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    std::ifstream file(RTest::SourcePath("tests/gui/controls/scrollbar_model.py"));
    std::stringstream script;
    script << file.rdbuf();

    // A constant seed repeats the rows from run to run. All draws share one generator, so adding
    // or reordering one changes the values drawn after it.
    const uint32_t seed = 121;
    std::mt19937 random(seed);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    struct Row {
        int32_t length, arrow, minLocator, minimum, maximum, position, page, offset, pointer;
    };
    std::vector<Row> rows;
    for (int32_t i = 0; i < 600; ++i) {
        Row r;
        r.length = i % 50 == 0 ? pick(0, 30) : pick(20, 700);
        r.arrow = pick(0, 3) == 0 ? 0 : pick(1, 24);
        r.minLocator = pick(0, 40);
        r.minimum = pick(-500, 500);
        // Every fortieth row has an empty range, its maximum 1 to 5 below its minimum. The
        // position bounds stay in order because they reach 20 beyond both ends.
        r.maximum = r.minimum + (i % 40 == 0 ? -pick(1, 5) : pick(0, 5000));
        r.page = pick(1, 3000);
        r.position = pick(r.minimum - 20, r.maximum + 20);
        r.offset = pick(0, 60);
        r.pointer = pick(-30, r.length + 30);
        rows.push_back(r);
    }
    std::vector<double> input;
    for (const Row& r : rows)
        for (int32_t v :
             {r.length, r.arrow, r.minLocator, r.minimum, r.maximum, r.position, r.page, r.offset, r.pointer})
            input.push_back(v);
    const std::vector<double> model = RTest::RunNumpy(script.str(), input);
    // The script returns locator start, locator end and dragged position for each row. A wrong
    // count stops the test before the loop indexes past the end.
    ASSERT_EQ(model.size(), rows.size() * 3) << "seed " << seed;

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "seed " << seed << " row " << i << " L " << r.length << " a "
                                        << r.arrow << " m " << r.minLocator << " range " << r.minimum << ".."
                                        << r.maximum << " pos " << r.position << " page " << r.page);
        BarTree tree(2, {16, r.length});
        RScrollBar& bar = *tree.bar;
        // Written straight to the fields instead of through SetRange, so that positions outside
        // the range and pages larger than it reach the arithmetic uncut.
        bar.minimum = r.minimum;
        bar.maximum = r.maximum;
        bar.pageSize = r.page;
        bar.position = r.position;
        bar.UpdateLocator(r.arrow, r.minLocator);
        EXPECT_EQ(bar.locatorStart, int32_t(model[3 * i]));
        EXPECT_EQ(bar.locatorEnd, int32_t(model[3 * i + 1]));
        // A drag armed with the row's offset, then one move to the row's pointer.
        bar.dragging = true;
        bar.dragOffset = r.offset;
        bar.HandleMouse(r.arrow, tree.Mouse(kMouseMove, r.pointer));
        EXPECT_EQ(bar.GetPosition(), int32_t(model[3 * i + 2]));
    }
}

}  // namespace
