// Moving and resizing windows by the mouse and the title-bar buttons, on the in-memory service.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/window/RControl.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RWindowsModule.h"

namespace {

struct MinimizeCounter : RFakeWindowService {
    void Minimize(RControl*) override { ++minimized; }
    uint8_t GetMouseKeyState() override { return keys; }
    // A desktop that moves windows itself when `desktopMoves`; every offer is counted.
    bool BeginDesktopMove(RControl*, RPoint screenPoint) override
    {
        offers.push_back(screenPoint);
        return desktopMoves;
    }
    int32_t minimized = 0;
    uint8_t keys = 0;
    bool desktopMoves = false;
    std::vector<RPoint> offers;
};

struct DragFixture : testing::Test {
    DragFixture()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Context = &module;
        window->Size = {400, 300};
        window->Set(RControl::Visible, true);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->RelayoutWindow();
        window->Set(RControl::ResizableX, true);
        window->Set(RControl::ResizableY, true);
        window->Set(RControl::Movable, true);
        window->Set(RControl::GrabByStyle, false);  // the whole window grabs, not only a title strip
    }
    int32_t Press(int32_t x, int32_t y)
    {
        RControlEvent event;
        event.type = kLeftPress;
        event.x = x;
        event.y = y;
        return window->HandleWindowEvent(event);
    }
    MinimizeCounter service;
    RWindowsModule module;
    RControl root;
    std::unique_ptr<RControl> window;
};

TEST_F(DragFixture, BorderHitsWidenOnlyInTheCorners)
{
    struct Case {
        RPoint point;
        int32_t edges;
    };
    const Case cases[] = {{{390, 150}, 0}, {{398, 150}, 2}, {{390, 290}, 2 | 8}, {{2, 150}, 1},
                          {{200, 2}, 4},   {{10, 10}, 1 | 4}, {{200, 150}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(window->HitTestBorder(c.point), c.edges);
    }
    // A child that takes input under the border takes the press.
    new RControl(window.get(), RString("Child"));
    window->Children.back()->Position = {380, 100};
    window->Children.back()->Size = {20, 100};
    window->RelayoutWindow();
    EXPECT_EQ(window->HitTestBorder({398, 150}), 0);
}

TEST_F(DragFixture, AWindowAnchoredTopLeftNeitherMovesNorGrowsLeftOrUpNorMinimises)
{
    window->Set(RControl::AnchoredTopLeft, true);
    EXPECT_EQ(window->HitTestBorder({2, 150}), 0);
    EXPECT_EQ(window->HitTestBorder({200, 2}), 0);
    EXPECT_EQ(window->HitTestBorder({398, 150}), 2);
    EXPECT_EQ(Press(200, 150), 0);
    EXPECT_FALSE(window->Has(RControl::Moving));
    window->MinimizeWindow();
    EXPECT_EQ(service.minimized, 0);

    window->Set(RControl::AnchoredTopLeft, false);
    window->MinimizeWindow();
    EXPECT_EQ(service.minimized, 1);
}

TEST_F(DragFixture, AMaximisedWindowStartsNoMoveAndHasNoBorder)
{
    service.maximized = true;
    EXPECT_EQ(window->HitTestBorder({398, 150}), 0);
    EXPECT_EQ(Press(200, 150), 1);
    EXPECT_FALSE(window->Has(RControl::Moving));

    service.maximized = false;
    EXPECT_EQ(Press(200, 150), 1);
    EXPECT_TRUE(window->Has(RControl::Moving));
    service.cursorPoint = {700, 500};
    EXPECT_EQ(window->ContinueDrag({0, 0}), 1);
    EXPECT_EQ(window->Position, (RPoint{500, 350}));
    EXPECT_TRUE(window->EndDrag({0, 0}));
    EXPECT_FALSE(window->Has(RControl::Moving));
}

// A move is offered to the desktop once, at its first mouse move, from the press's point on the
// screen: a desktop that takes it moves the window, and the window stops its own move (it will
// hear no release); one that refuses it leaves the window to follow the pointer itself.
TEST_F(DragFixture, AMoveIsOfferedToTheDesktopAtItsFirstMouseMove)
{
    window->Position = {100, 80};
    EXPECT_EQ(Press(200, 150), 1);
    EXPECT_TRUE(service.offers.empty()) << "offered at the press: a click would lose its release";
    service.cursorPoint = {310, 240};
    EXPECT_EQ(window->ContinueDrag({0, 0}), 1);
    ASSERT_EQ(service.offers.size(), 1u);
    EXPECT_EQ(service.offers[0], (RPoint{300, 230}));
    EXPECT_EQ(window->Position, (RPoint{110, 90}));
    service.cursorPoint = {320, 250};
    EXPECT_EQ(window->ContinueDrag({0, 0}), 1);
    EXPECT_EQ(service.offers.size(), 1u);
    EXPECT_EQ(window->Position, (RPoint{120, 100}));
    EXPECT_TRUE(window->EndDrag({0, 0}));

    service.desktopMoves = true;
    service.offers.clear();
    EXPECT_EQ(Press(200, 150), 1);
    EXPECT_EQ(service.captured, window.get());
    service.cursorPoint = {500, 400};
    EXPECT_EQ(window->ContinueDrag({0, 0}), 1);
    ASSERT_EQ(service.offers.size(), 1u);
    EXPECT_EQ(service.offers[0], (RPoint{320, 250}));
    EXPECT_EQ(window->Position, (RPoint{120, 100})) << "the window moved itself as well";
    EXPECT_FALSE(window->Has(RControl::Moving));
    EXPECT_FALSE(window->Has(RControl::Dragging));
    EXPECT_EQ(service.captured, nullptr) << "the capture would keep the desktop from moving it";
    EXPECT_EQ(window->ContinueDrag({0, 0}), 0);
}

TEST_F(DragFixture, TitleClicksNeedCtrlAndShiftAndMaximiseNeedsAResizableWindow)
{
    service.keys = kKeyCtrl;
    window->OnTitleClick();  // nothing happens: no structure file, no exception
    window->Set(RControl::ResizableX, false);
    window->Set(RControl::ResizableY, false);
    window->ToggleMaximize();
    EXPECT_FALSE(service.maximized);
    window->Set(RControl::ResizableX, true);
    window->ToggleMaximize();
    EXPECT_TRUE(service.maximized);
}

}  // namespace
