/*
 * Checks how top-level windows are created, sized, placed, resized, shown modally and detached,
 * against an in-memory window service. Tests take a window from the fixture, usually give it a
 * native window with InitWindow, then call one operation and compare Position, Size, DragRect or
 * flags with numbers worked out for a 1920 x 1080 work area. The service's public fields
 * (cursorPoint, maximized, dpiScale) play the desktop's part and are set before the call that
 * reads them. RWindows::Get() and RControl::resizeStartOffset outlive a single test, so settings
 * changed on the former are put back.
 */
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <string>

#include "gui/window/RControl.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RLayout.h"
#include "gui/window/RPopupWindow.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

struct ZoomStyle : RStyle {
    explicit ZoomStyle(double z) { zoom = z; }
};

// Members are destroyed in reverse order: root goes first, while the module that windows use as
// their Context and the service still exist, and the sandbox goes last.
struct WindowFixture : testing::Test {
    WindowFixture() { root.Set(RControl::IsRoot, true); }
    // The grid lives in the object shared by all tests, so it is reset here, which also covers a
    // test that leaves early.
    ~WindowFixture() override { RWindows::Get().sizeGrid = 0; }
    // The caller owns the returned window and must release it before the fixture's root and module
    // go; the tests hold it in a unique_ptr.
    RControl* NewWindow(const char* id, RPoint size)
    {
        RControl* window = new RControl(&root, RString(id));
        window->Context = &module;
        window->Size = size;
        // Without centring, the positions a test sets or asks for are the ones it can compare.
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        return window;
    }
    RTest::RTestSandbox sandbox;
    RFakeWindowService service;
    RWindowsModule module;
    RControl root;
};

TEST_F(WindowFixture, InitWindowTakesAPositionedSizeScaledAndKeepsItsOwnAtTheOrigin)
{
    ZoomStyle style(1.5);
    // The module only points at this local style, so the pointer is cleared before the test
    // returns.
    module.defaultStyle = &style;
    std::unique_ptr<RControl> kept(NewWindow("Kept", {500, 300}));
    kept->Position = {40, 30};
    // A requested position of {0, 0} means the passed size is not taken either: 100 x 60 is
    // ignored and 500 x 300 stays.
    kept->InitWindow(nullptr, RString("Kept"), true, {0, 0}, {100, 60}, false);
    EXPECT_EQ(kept->Position, (RPoint{40, 30}));
    EXPECT_EQ(kept->Size, (RPoint{500, 300}));
    EXPECT_TRUE(kept->Has(RControl::HasNativeWindow));
    EXPECT_TRUE(RWindows::Get().IsRegisteredWindow(kept.get()));

    std::unique_ptr<RControl> placed(NewWindow("Placed", {500, 300}));
    // Away from the origin the passed size counts and is scaled by the style's zoom: 100 * 1.5 =
    // 150 and 60 * 1.5 = 90, while the position is not scaled.
    placed->InitWindow(nullptr, RString("Placed"), true, {10, 10}, {100, 60}, false);
    EXPECT_EQ(placed->Position, (RPoint{10, 10}));
    EXPECT_EQ(placed->Size, (RPoint{150, 90}));
    module.defaultStyle = nullptr;
}

TEST_F(WindowFixture, NativeSizesHaveAFloorAndFollowTheGrid)
{
    struct Case {
        int32_t grid;
        RPoint asked, made;
    };
    // Sizes round up to a multiple of the grid and are at least 16 on each axis: with grid 8, 33
    // becomes 40, and with grid 10, 17 becomes 20 while 100 already fits. Grids 0 and 1 round
    // nothing.
    const Case cases[] = {{0, {10, 5}, {16, 16}}, {8, {100, 33}, {104, 40}}, {1, {100, 33}, {100, 33}},
                          {8, {10, 5}, {16, 16}}, {10, {17, 100}, {20, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        RWindows::Get().sizeGrid = c.grid;
        std::unique_ptr<RControl> window(NewWindow("Sized", {}));
        window->CreateWindowWithOwner(RString(), true, {0, 0}, c.asked, nullptr, false);
        EXPECT_EQ(window->Size, c.made);
    }
}

TEST_F(WindowFixture, ShowModalWithoutANativeWindowAnswersTwoAtOnce)
{
    std::unique_ptr<RControl> window(NewWindow("Plain", {100, 100}));
    int32_t result = 0;
    // InitWindow was not called, so there is nothing to show. The callback must run before
    // ShowModal returns, and the initial 0 tells a missing call from an answer.
    window->ShowModal([&](int32_t answer) { result = answer; });
    EXPECT_EQ(result, 2);
}

TEST_F(WindowFixture, SaveStateOnAcceptOnlySavesOnAcceptance)
{
    for (int32_t result : {1, 2}) {
        SCOPED_TRACE(result);
        std::unique_ptr<RControl> window(NewWindow("Dialog", {200, 100}));
        window->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        window->Set(RControl::AutoSaveState, true);
        window->Set(RControl::SaveStateOnAcceptOnly, true);
        window->Set(RControl::SaveWindowPos, true);
        // The path is taken while the window is open, and any file already there is removed, so
        // its existence afterwards can only come from Close.
        const std::filesystem::path file(window->GetWindowStatePath().ToUTF8String());
        std::filesystem::remove(file);
        window->ModalResult = result;
        window->Close();
        EXPECT_EQ(std::filesystem::exists(file), result == 1);
    }
}

TEST_F(WindowFixture, ClientSizeKeepsTheMinimalSize)
{
    std::unique_ptr<RControl> window(NewWindow("Client", {300, 200}));
    window->MinimalSize = {120, 80};
    // A width of 0 brings the whole minimal size: the height becomes 80, not the 100 asked for.
    // With a width of 50 below, each axis is raised on its own, and 500 stays.
    window->SetClientSize(0, 100);
    EXPECT_EQ(window->Size, (RPoint{120, 80}));
    window->SetClientSize(50, 500);
    EXPECT_EQ(window->Size, (RPoint{120, 500}));
}

TEST_F(WindowFixture, PlaceNextToKeepsTheWindowOnTheWorkArea)
{
    std::unique_ptr<RControl> owner(NewWindow("Owner", {1920, 1080}));
    owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    RControl* anchor = new RControl(owner.get(), RString("Button"));
    anchor->Size = {100, 30};
    anchor->WindowPosition = {900, 1040};
    std::unique_ptr<RControl> popup(NewWindow("Popup", {200, 150}));
    popup->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    popup->Size = {200, 150};
    service.cursorPoint = {0, 0};
    // Under the button the popup would run past the bottom edge (1040 + 30 + 150 = 1220), so it is
    // pulled up until its last row is the work area's last row.
    popup->PlaceNextTo(anchor, true);
    EXPECT_EQ(popup->Position.y + popup->Size.y - 1, service.workArea.bottom);  // last row, inclusive
    // Centred on the button: its middle is at 900 + 50, less half the popup's width of 200.
    EXPECT_EQ(popup->Position.x, 900 + 50 - 100);
}

TEST_F(WindowFixture, DraggingTheLeftEdgePastTheMinimalWidthKeepsTheRightEdge)
{
    std::unique_ptr<RControl> window(NewWindow("Resize", {300, 200}));
    window->Position = {100, 100};
    window->MinimalSize = {150, 100};
    window->Set(RControl::ResizableX, true);
    window->DragEdges = 1;
    // The point counts from the window's Position: 100 + 250 = 350 would leave only 50 columns up
    // to the inclusive right edge 399, so the left edge stops at 250, where 150 columns remain.
    window->UpdateDragRect({250, 0});
    EXPECT_EQ(window->DragRect.right, 100 + 300 - 1);
    EXPECT_EQ(window->DragRect.left, 100 + 300 - 150);
    // Counted from Position again, not from the rectangle of the previous call: 100 - 50 = 50.
    window->UpdateDragRect({-50, 0});
    EXPECT_EQ(window->DragRect.left, 50);
    EXPECT_EQ(window->DragRect.right, 399);
}


TEST_F(WindowFixture, ImposedSizesStayOnTheWorkAreaAndFixedSizesAreTheMinimum)
{
    std::unique_ptr<RControl> window(NewWindow("Sized", {300, 200}));
    window->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    window->SetSize(2500, 900);
    EXPECT_EQ(window->Size, (RPoint{1920, 900}));
    // This setting is shared too and the fixture does not reset it, so it is switched off again
    // right after the check.
    RWindows::Get().freeWindowPlacement = true;
    window->SetSize(2500, 1200);
    EXPECT_EQ(window->Size, (RPoint{2500, 1200}));
    RWindows::Get().freeWindowPlacement = false;

    window->SetFixedSize(400, 250);
    EXPECT_EQ(window->Size, (RPoint{400, 250}));
    EXPECT_EQ(window->MinimalSize, (RPoint{400, 250}));
    for (int32_t flag : {RControl::AutoMinimalWidth, RControl::AutoMinimalHeight, RControl::ResizableX,
                         RControl::ResizableY, RControl::AutoResizable})
        EXPECT_FALSE(window->Has(flag)) << flag;
    EXPECT_TRUE(window->Has(RControl::FixedMinimalSize));

    service.dpiScale = 1.5;
    // The screen size is given in unscaled units: 1920 / 1.5 = 1280 and 1080 / 1.5 = 720.
    EXPECT_EQ(window->GetScreenSize(), (RPoint{1280, 720}));
}

TEST_F(WindowFixture, MoveToScreenPointPullsTheWindowIntoTheWorkArea)
{
    std::unique_ptr<RControl> window(NewWindow("Moved", {600, 400}));
    window->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    window->Size = {600, 400};
    // The far edges limit the position to 1920 - 600 = 1320 and 1080 - 400 = 680, negative
    // coordinates become 0, and a point that fits is kept.
    const struct {
        RPoint asked, placed;
    } cases[] = {{{1800, 900}, {1320, 680}}, {{-50, -20}, {0, 0}}, {{100, 80}, {100, 80}}};
    for (const auto& c : cases) {
        window->MoveToScreenPoint(c.asked);
        EXPECT_EQ(window->Position, c.placed) << c.asked.x << "," << c.asked.y;
    }
}

TEST_F(WindowFixture, StartResizeTakesOffsetsOnlyOnTheDraggedAxes)
{
    std::unique_ptr<RControl> window(NewWindow("Resize", {300, 200}));
    window->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    window->Size = {300, 200};
    window->MinimalSize = {100, 100};
    // Edge 2 is the right one, so only x gets an offset, the distance from the pointer to that
    // edge: 300 - 290 = 10.
    window->StartResize({290, 50}, 2);
    EXPECT_EQ(RControl::resizeStartOffset, (RPoint{10, 0}));
    EXPECT_EQ(window->DragEdges, 2);
    EXPECT_TRUE(window->Has(RControl::Dragging));
    EXPECT_EQ(service.captured, window.get());

    // A maximised window takes the offsets but starts no drag.
    std::unique_ptr<RControl> maximised(NewWindow("Max", {300, 200}));
    maximised->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    maximised->Size = {300, 200};
    service.maximized = true;
    // Edge 8 is the bottom one: 200 - 195 = 5. The offset is static, so this also overwrites the x
    // of 10 left by the first window.
    maximised->StartResize({150, 195}, 8);
    EXPECT_EQ(RControl::resizeStartOffset, (RPoint{0, 5}));
    EXPECT_FALSE(maximised->Has(RControl::Dragging));
    service.maximized = false;
}

// Content of a fixed area: the height for a width is area / width and back.
struct AreaControl : RControl {
    using RControl::RControl;
    // One formula serves both directions, so the first parameter is not needed; the lower bound of
    // 1 keeps a zero size from dividing by zero.
    int32_t ComputePlasticSize(int32_t, int32_t value) override { return 120000 / std::max(value, 1); }
};

TEST_F(WindowFixture, PlasticSizingSeeksTheScreensAspectAndNeverShrinks)
{
    AreaControl control(&root, RString("Plastic"));
    // From a 100 x 1200 and a 1081 x 111 start, four steps on a 1920 x 1080 screen end at 500 x 240
    // (the same steps in a python model).
    int32_t width = 100, height = 0;
    control.ComputePlasticWindowSize(width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 240);
    EXPECT_FALSE(control.Has(RControl::Plastic));

    // The proposal (452 x 265) never shrinks what was asked.
    int32_t wide = 900, tall = 100;
    // Each axis takes the larger of request and proposal: 900 beats 452, and 265 beats 100.
    control.ComputePlasticWindowSize(wide, tall);
    EXPECT_EQ(wide, 900);
    EXPECT_EQ(tall, 265);
}

TEST_F(WindowFixture, PopupWindowsAndDetachedControlsFindTheirWayBack)
{
    RXmlElement defaults;
    module.InitGUI(defaults, new ZoomStyle(1.0), &service);  // the last release deletes it
    std::unique_ptr<RControl> owner(new RControl(module.GetRootControl(), RString("Owner")));
    owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
    owner->Size = {800, 600};

    std::unique_ptr<RPopupWindow> popup(new RPopupWindow(owner.get(), RString("Menu")));
    EXPECT_EQ(popup->ControlType, 23);
    EXPECT_EQ(popup->OwnerWindow, owner.get());
    EXPECT_TRUE(popup->Has(RControl::CloseOnDeactivate));
    EXPECT_TRUE(popup->Has(RControl::TakesInputWhenBlocked));
    EXPECT_FALSE(popup->Has(RControl::AutoSaveState));
    popup->MinimalClientSize = {200, 100};
    service.cursorPoint = {1850, 1050};
    // At the cursor, 200 x 100 would cross both far edges, so the popup moves to 1920 - 200 = 1720
    // and 1080 - 100 = 980.
    popup->ShowAtCursor({});
    EXPECT_EQ(popup->Position, (RPoint{1720, 980}));
    popup->EndModal(2);

    RSideLayout* layout = new RSideLayout(owner.get(), 1);
    owner->AddLayout(layout);
    RControl* first = new RControl(owner.get(), RString("First"));
    RControl* panel = new RControl(owner.get(), RString("Panel"));
    RControl* last = new RControl(owner.get(), RString("Last"));
    for (RControl* c : {first, panel, last})
        layout->AddItem(c);
    panel->CaptionText = RString("Panel caption");
    panel->ControlType = 3;

    RDetachState detach;
    // Detaching takes the panel out of its parent and the layout and makes it a window owned by
    // the former parent. Passing RString() keeps the panel's own caption; the second Detach passes
    // one that replaces it.
    detach.Detach(panel, owner.get(), RString());
    EXPECT_EQ(detach.GetControl(), panel);
    EXPECT_TRUE(panel->IsWindow());
    EXPECT_EQ(panel->Parent, nullptr);
    EXPECT_EQ(panel->OwnerWindow, owner.get());
    EXPECT_EQ(panel->CaptionText, RString("Panel caption"));
    EXPECT_EQ(layout->GetItems().size(), 2u);

    // This position has to outlast the Dock that follows, since the second Detach is expected to
    // open there.
    panel->Position = {300, 200};
    detach.Dock();
    EXPECT_EQ(detach.GetControl(), nullptr);
    EXPECT_EQ(panel->Parent, owner.get());
    EXPECT_EQ(panel->ControlType, 3);
    // ASSERT rather than EXPECT, because the index below would be out of range in a shorter list.
    ASSERT_EQ(layout->GetItems().size(), 3u);
    EXPECT_EQ(layout->GetItems()[1], panel);  // back at its place between the two

    // Detached again, it opens where it was last.
    detach.Detach(panel, owner.get(), RString("Own caption"));
    EXPECT_EQ(panel->Position, (RPoint{300, 200}));
    EXPECT_EQ(panel->CaptionText, RString("Own caption"));
    // A detached panel has no Parent, so it is docked back under the owner before the owner is
    // released.
    detach.Dock();
    // The popup refers to the owner as its OwnerWindow, so it goes first, and both go before the
    // module closes the window system that holds their root.
    popup.reset();
    owner.reset();
    module.CloseRWindows();
}

}  // namespace
