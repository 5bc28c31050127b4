#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/window/RControl.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

struct ZoomStyle : RStyle {
    explicit ZoomStyle(double z) { zoom = z; }
};

struct WindowFixture : testing::Test {
    WindowFixture() { root.Set(RControl::IsRoot, true); }
    ~WindowFixture() override { RWindows::Get().sizeGrid = 0; }
    RControl* NewWindow(const char* id, RPoint size)
    {
        RControl* window = new RControl(&root, RString(id));
        window->Context = &module;
        window->Size = size;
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
    module.defaultStyle = &style;
    std::unique_ptr<RControl> kept(NewWindow("Kept", {500, 300}));
    kept->Position = {40, 30};
    kept->InitWindow(nullptr, RString("Kept"), true, {0, 0}, {100, 60}, false);
    EXPECT_EQ(kept->Position, (RPoint{40, 30}));
    EXPECT_EQ(kept->Size, (RPoint{500, 300}));
    EXPECT_TRUE(kept->Has(RControl::HasNativeWindow));
    EXPECT_TRUE(RWindows::Get().IsRegisteredWindow(kept.get()));

    std::unique_ptr<RControl> placed(NewWindow("Placed", {500, 300}));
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

TEST_F(WindowFixture, ShowModalWithoutANativeWindowReturnsTwo)
{
    std::unique_ptr<RControl> window(NewWindow("Plain", {100, 100}));
    EXPECT_EQ(window->ShowModal(), 2);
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
    popup->PlaceNextTo(anchor, true);
    EXPECT_EQ(popup->Position.y + popup->Size.y - 1, service.workArea.bottom);  // last row, inclusive
    EXPECT_EQ(popup->Position.x, 900 + 50 - 100);
}

TEST_F(WindowFixture, DraggingTheLeftEdgePastTheMinimalWidthKeepsTheRightEdge)
{
    std::unique_ptr<RControl> window(NewWindow("Resize", {300, 200}));
    window->Position = {100, 100};
    window->MinimalSize = {150, 100};
    window->Set(RControl::ResizableX, true);
    window->DragEdges = 1;
    window->UpdateDragRect({250, 0});
    EXPECT_EQ(window->DragRect.right, 100 + 300 - 1);
    EXPECT_EQ(window->DragRect.left, 100 + 300 - 150);
    window->UpdateDragRect({-50, 0});
    EXPECT_EQ(window->DragRect.left, 50);
    EXPECT_EQ(window->DragRect.right, 399);
}

}  // namespace
