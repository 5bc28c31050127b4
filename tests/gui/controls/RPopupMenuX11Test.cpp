// The toolkit's popup menus as a user meets them on a desktop, under Xvfb without a window manager
// and with openbox, with both drawers, driven by xdotool: a check box's context menu ("Default
// value") opens at the pointer as a popup of its own (override-redirect, typed a popup menu, no
// frame of the manager's, above the windows it was opened over, moved in where it would leave the
// work area); a press on the window under it closes it and does nothing else (the check box
// pressed keeps its state), as Escape and a choice close it; a press in a sub-menu is a press in
// the menu. The screen shows the menu whole: the root's pixels where it lies are its own painted
// bitmap, and painted again and again it shows the same pixels. Screenshots kept under
// test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RPopupWindow.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RWindowManager.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: its macros (None, Status) would rename the framework's words.
#include <X11/Xlib.h>

using namespace RPlatform;
using namespace RStyleTest;

namespace {

using Setting = RTest::RDrawerAndManager;

struct PopupMenuX11 : testing::TestWithParam<Setting>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        if (GetParam().openbox) {
            manager = std::make_unique<RTest::ROpenbox>();
            if (!manager->Running())
                GTEST_SKIP() << "openbox missing or did not start";
        }
        Attach(GetParam().drawer);
        module.defaultStyle = &style;
        module.InitGUI(RXmlElement(), nullptr, &service);
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        // Near the screen's lower right corner, so that a menu opened at its far end must move in.
        CreateWindow(std::move(ground), style, "Menus", {800, 700}, {400, 240});
        window->Style = nullptr;  // as a plug-in's editor: the module's style for everything in it
        for (int32_t i = 0; i < 3; ++i) {
            const RString name = RString("Box") + RString::FromInteger(i);
            boxes[i] = new RCheckBox(window.get(), name, RContentRef::MakeText(name, 24), 0);
            boxes[i]->Size = {120, 24};
        }
        boxes[0]->Position = {20, 20};
        boxes[1]->Position = {20, 150};
        boxes[2]->Position = {270, 205};
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    void TearDown() override
    {
        Detach();
        module.defaultStyle = nullptr;
        manager.reset();
    }
    std::string Artefact(const std::string& name) const
    {
        return name + (GetParam().drawer ? "GL" : "") + (GetParam().openbox ? "Openbox" : "");
    }
    static RPopupMenu* ShownMenu()
    {
        for (RControl* window : RWindows::Get().GetWindows())
            if (auto* menu = dynamic_cast<RPopupMenu*>(window); menu && menu->IsWindowShown())
                return menu;
        return nullptr;
    }
    static RNativeWindow NativeOf(RControl* control)
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(control);
        return data ? data->window : 0;
    }
    // The middle of a box's check mark, on the screen.
    RPoint OnBox(int32_t index) const { return Screen(boxes[index], {8, boxes[index]->Size.y / 2}); }
    // xdotool from inside a modal loop's tick: the loop takes what it sent.
    static void Tool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
    }
    // Clicks are swallowed for a moment after a window of ours was hidden.
    void WaitOutSuppression()
    {
        PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    }

    // Runs `step` once from the GUI tick (inside the menu's modal loop) when the menu shows with
    // nothing left to paint; the menu it found. A menu that the step was to close and that still
    // shows 5 s later is closed from the tick (stayedOpen), so that the test fails, not hangs.
    struct RInMenuLoop {
        explicit RInMenuLoop(std::function<void(RPopupMenu&)> action) : step(std::move(action))
        {
            RWindows::Get().tickSubscribers.push_back([this] {
                RPopupMenu* menu = ShownMenu();
                if (done) {
                    if (menu && GetMillisecondClock() > deadline) {
                        stayedOpen = true;
                        menu->CloseMenu(RPopupMenu::kMenuCancelled);
                    }
                    return;
                }
                if (!menu)
                    return;
                SyncNativeDisplay();
                if (HasNativeUpdateRect(NativeOf(menu)) || ++settled < 3)
                    return;
                done = true;
                deadline = GetMillisecondClock() + 5000;
                step(*menu);
            });
        }
        ~RInMenuLoop() { RWindows::Get().tickSubscribers.pop_back(); }
        std::function<void(RPopupMenu&)> step;
        int32_t settled = 0;
        int64_t deadline = 0;
        bool done = false;
        bool stayedOpen = false;
    };
    // Ends a popup's modal loop from the tick 5 s after `since` (0: not yet); true when it did.
    static bool CloseLate(RControl& popup, int64_t since)
    {
        if (since == 0 || GetMillisecondClock() < since + 5000 || !popup.IsWindowShown())
            return false;
        popup.EndModal(2);
        return true;
    }

    ReadyStyle style{BuiltInLibrary()};
    std::unique_ptr<RTest::ROpenbox> manager;
    RCheckBox* boxes[3] = {};
};

TEST_P(PopupMenuX11, AContextMenuIsAPopupAtThePointerThatAPressOnTheWindowClosesAndDoesNothingElse)
{
    const RPoint pointer = OnBox(0);
    RTest::RWindowFacts facts;
    RRect menuRect;
    int64_t offScreen = -1;
    int32_t menuStacking = -1, windowStacking = -1;
    RTest::RWindowImage screen;
    RBitmap own;
    RInMenuLoop step([&](RPopupMenu& menu) {
        facts = RTest::ReadWindowFacts(NativeOf(&menu));
        menuRect = {menu.Position.x, menu.Position.y, menu.Position.x + menu.Size.x - 1,
                    menu.Position.y + menu.Size.y - 1};
        menuStacking = RTest::StackingIndex(NativeOf(&menu));
        windowStacking = RTest::StackingIndex(Native());
        std::string error;
        ASSERT_TRUE(
            RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())), screen, error))
            << error;
        ASSERT_TRUE(RTest::PaintedPicture(&menu, own));
        offScreen = RTest::CountOffBitmap(screen, facts.origin, own, 2);
        // A press on the other box, beside the menu: the menu closes, the box keeps its state.
        Tool({"mousemove", std::to_string(OnBox(1).x), std::to_string(OnBox(1).y), "click", "1"});
    });
    WaitOutSuppression();
    XDoTool({"mousemove", std::to_string(pointer.x), std::to_string(pointer.y), "click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return step.done && !ShownMenu(); })) << "the menu did not open";
    EXPECT_FALSE(step.stayedOpen) << "the press on the window left the menu open";

    EXPECT_TRUE(facts.overrideRedirect);
    EXPECT_TRUE(facts.parentIsRoot) << "a window manager framed the menu";
    EXPECT_TRUE(
        facts.frameExtents.empty() ||
        std::all_of(facts.frameExtents.begin(), facts.frameExtents.end(), [](long e) { return e == 0; }));
    EXPECT_EQ(facts.type, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_POPUP_MENU"});
    EXPECT_LE(std::abs(facts.origin.x - pointer.x), 2)
        << facts.origin.x << " for the pointer's " << pointer.x;
    EXPECT_LE(std::abs(facts.origin.y - pointer.y), 2)
        << facts.origin.y << " for the pointer's " << pointer.y;
    EXPECT_EQ(facts.origin, (RPoint{menuRect.left, menuRect.top})) << "the menu is not where it thinks it is";
    EXPECT_EQ(facts.size, (RPoint{menuRect.GetWidth(), menuRect.GetHeight()})) << "the menu was resized";
    EXPECT_GT(menuStacking, windowStacking) << "the menu lies under the window it was opened over";
    // The screen shows the menu whole, as it painted itself ("Default value" in full).
    EXPECT_TRUE(RTest::KeepWindowImage(screen, "gui/controls", Artefact("ContextMenuOnScreen")));
    EXPECT_EQ(offScreen, 0) << "of " << own.GetWidth() << " x " << own.GetHeight() << " pixels";
    EXPECT_EQ(boxes[1]->GetState(), 0) << "the press that closed the menu reached the box under it";
    EXPECT_EQ(boxes[0]->GetState(), 0);

    // The press's release and a later click belong to the window again.
    WaitOutSuppression();
    XDoTool({"mousemove", std::to_string(OnBox(1).x), std::to_string(OnBox(1).y), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return boxes[1]->GetState() == 1; }));
}

TEST_P(PopupMenuX11, EscapeAndAChoiceCloseTheMenuAndAMenuAtTheScreensEdgeMovesIn)
{
    const RRect area = service.GetWorkAreaForWindow(window.get());
    // Escape: nothing chosen.
    boxes[2]->Toggle();
    ASSERT_EQ(boxes[2]->GetState(), 1);
    RPoint origin;
    RPoint size;
    {
        RInMenuLoop step([&](RPopupMenu& menu) {
            const RTest::RWindowFacts facts = RTest::ReadWindowFacts(NativeOf(&menu));
            origin = facts.origin;
            size = facts.size;
            Tool({"key", "Escape"});
        });
        WaitOutSuppression();
        // The box's far end lies 90 pixels from the screen's right edge: less than the menu's width.
        XDoTool({"mousemove", std::to_string(OnBox(2).x + 100), std::to_string(OnBox(2).y), "click", "3"});
        ASSERT_TRUE(PumpUntil([&] { return step.done && !ShownMenu(); }));
        EXPECT_FALSE(step.stayedOpen) << "Escape left the menu open";
        EXPECT_EQ(boxes[2]->GetState(), 1);
        // Opened at a point from which it would pass the work area's right or bottom edge: it ends
        // on the edge instead, whole.
        EXPECT_LE(origin.x + size.x - 1, area.right);
        EXPECT_LE(origin.y + size.y - 1, area.bottom);
        EXPECT_TRUE(origin.x + size.x - 1 == area.right || origin.y + size.y - 1 == area.bottom)
            << origin.x << "," << origin.y << " " << size.x << "x" << size.y;
    }
    // A click on "Default value" resets the box.
    {
        RInMenuLoop step([&](RPopupMenu& menu) {
            const RRect cell = menu.GetItemRect(0);
            Tool({"mousemove", std::to_string(menu.Position.x + (cell.left + cell.right) / 2),
                  std::to_string(menu.Position.y + (cell.top + cell.bottom) / 2), "click", "1"});
        });
        WaitOutSuppression();
        XDoTool({"mousemove", std::to_string(OnBox(2).x), std::to_string(OnBox(2).y), "click", "3"});
        ASSERT_TRUE(PumpUntil([&] { return step.done && !ShownMenu(); }));
        EXPECT_FALSE(step.stayedOpen) << "the choice left the menu open";
        EXPECT_EQ(boxes[2]->GetState(), 0);
    }
}

// A modal context menu with a sub-menu: hovering its first row opens the sub-menu beside it (a
// popup too), a click there chooses its item; a press on the window with both open closes both.
TEST_P(PopupMenuX11, APressInASubMenuChoosesAndAPressOnTheWindowClosesTheChain)
{
    auto menu = std::make_unique<RPopupMenu>(window.get(), RString("Context"));
    RXmlElement element(RString("menu"));
    auto item = [](RXmlElement& parent, const char* text, const char* id) {
        RXmlElement* child = new RXmlElement(RString("item"), &parent);
        child->SetAttribute("text", RVariant()).SetString(RString(text));
        child->SetAttribute("id", RVariant()).SetString(RString(id));
        return child;
    };
    RXmlElement* more = item(element, "More", "1");
    item(element, "Quit", "2");
    item(*more, "First choice", "10");
    item(*more, "Second choice", "11");
    menu->ApplyLayoutElement(element);
    RPopupMenu* sub = menu->GetMenuItem(0)->SubMenu;
    ASSERT_NE(sub, nullptr);

    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "a choice in the sub-menu" : "a press on the window");
        bool subPopup = false;
        int32_t tick = 0;
        bool acted = false, stayedOpen = false;
        int64_t actedAt = 0;
        RWindows::Get().tickSubscribers.push_back([&] {
            stayedOpen |= CloseLate(*menu, actedAt);
            if (acted || !menu->IsWindowShown())
                return;
            if (!sub->IsWindowShown()) {
                if (++tick == 3)  // the menu settled: hover its first row
                    Tool({"mousemove", std::to_string(menu->Position.x + 20),
                          std::to_string(menu->Position.y + menu->GetItemRect(0).top + 6)});
                return;
            }
            SyncNativeDisplay();
            if (HasNativeUpdateRect(NativeOf(sub)))
                return;
            acted = true;
            actedAt = GetMillisecondClock();
            const RTest::RWindowFacts facts = RTest::ReadWindowFacts(NativeOf(sub));
            subPopup = facts.overrideRedirect && facts.parentIsRoot;
            const RRect cell = sub->GetItemRect(1);
            const RPoint at = choose ? RPoint{sub->Position.x + (cell.left + cell.right) / 2,
                                              sub->Position.y + (cell.top + cell.bottom) / 2}
                                     : OnBox(1);
            Tool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
        });
        WaitOutSuppression();
        XDoTool({"mousemove", std::to_string(OnBox(0).x), std::to_string(OnBox(0).y)});
        const int32_t result = ShowModalAndPump([&](RModalDone done) { menu->ShowModal(done); });
        RWindows::Get().tickSubscribers.pop_back();
        EXPECT_TRUE(acted);
        EXPECT_FALSE(stayedOpen) << "the press left the chain open";
        EXPECT_TRUE(subPopup);
        EXPECT_EQ(result, choose ? 1 : 2);
        EXPECT_EQ(menu->ResultId, choose ? 11 : -1);
        EXPECT_TRUE(PumpUntil([&] { return !menu->IsWindowShown() && !sub->IsWindowShown(); }));
        EXPECT_EQ(boxes[1]->GetState(), 0);
    }
}

// The popup window of a value control's choices (a panel of buttons shown modally at the pointer)
// is a popup too, and a press on the window under it closes it (result 2) without reaching it.
TEST_P(PopupMenuX11, AChoicePopupIsAPopupThatAPressOnTheWindowCloses)
{
    RPopupWindow popup(boxes[0], RString("Choices"));
    auto* row = new RSideLayout(&popup, 2);
    for (int32_t i = 0; i < 3; ++i) {
        auto* button =
            new RButton(&popup, RString::FromInteger(i), RContentRef::MakeText(RString("Choice"), 24));
        button->modalResult = 10 + i;
        row->AddItem(button);
    }
    RTest::RWindowFacts facts;
    bool acted = false, stayedOpen = false;
    int32_t settled = 0;
    int64_t actedAt = 0;
    RWindows::Get().tickSubscribers.push_back([&] {
        stayedOpen |= CloseLate(popup, actedAt);
        if (acted || !popup.IsWindowShown())
            return;
        SyncNativeDisplay();
        if (HasNativeUpdateRect(NativeOf(&popup)) || ++settled < 3)
            return;
        acted = true;
        actedAt = GetMillisecondClock();
        facts = RTest::ReadWindowFacts(NativeOf(&popup));
        Tool({"mousemove", std::to_string(OnBox(1).x), std::to_string(OnBox(1).y), "click", "1"});
    });
    WaitOutSuppression();
    XDoTool({"mousemove", std::to_string(OnBox(0).x), std::to_string(OnBox(0).y)});
    const int32_t result = ShowModalAndPump([&](RModalDone done) { popup.ShowAtCursor(done); });
    RWindows::Get().tickSubscribers.pop_back();
    EXPECT_TRUE(acted);
    EXPECT_FALSE(stayedOpen) << "the press on the window left the popup open";
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(facts.overrideRedirect);
    EXPECT_TRUE(facts.parentIsRoot);
    EXPECT_LE(std::abs(facts.origin.x - OnBox(0).x), 2);
    EXPECT_LE(std::abs(facts.origin.y - OnBox(0).y), 2);
    EXPECT_EQ(boxes[1]->GetState(), 0);
}

// The built-in style's menu has rounded corners and a slightly translucent background: painted
// again over its last picture, the corners' edge pixels would mix with themselves anew on every
// paint (brightening over a framebuffer that started black, darkening over a back buffer that
// started white), and a row hovered before would leave a trace of its highlight. A menu of three
// items, hovered on its first row and caught on the screen,
// then painted 20 times (the hover moving between its rows, and the whole menu invalidated),
// shows the same pixels once the first row is hovered again.
TEST_P(PopupMenuX11, AMenuPaintedAgainShowsTheSamePixels)
{
    auto menu = std::make_unique<RPopupMenu>(window.get(), RString("Context"));
    RXmlElement element(RString("menu"));
    for (const char* text : {"First choice", "Second choice", "Third choice"}) {
        RXmlElement* child = new RXmlElement(RString("item"), &element);
        child->SetAttribute("text", RVariant()).SetString(RString(text));
    }
    menu->ApplyLayoutElement(element);
    constexpr int32_t kRepaints = 20;
    RTest::RWindowImage first, last;
    RPoint origin, size;
    int32_t phase = 0, ticks = 0, repaints = 0;
    int64_t endedAt = 0;
    bool stayedOpen = false;
    auto row = [&](int32_t index) {
        const RRect cell = menu->GetItemRect(index);
        return RPoint{menu->Position.x + (cell.left + cell.right) / 2,
                      menu->Position.y + (cell.top + cell.bottom) / 2};
    };
    auto hover = [&](int32_t index) {
        Tool({"mousemove", std::to_string(row(index).x), std::to_string(row(index).y)});
    };
    auto capture = [&](RTest::RWindowImage& screen) {
        std::string error;
        EXPECT_TRUE(
            RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())), screen, error))
            << error;
    };
    RWindows::Get().tickSubscribers.push_back([&] {
        stayedOpen |= CloseLate(*menu, endedAt);
        if (endedAt || !menu->IsWindowShown())
            return;
        SyncNativeDisplay();
        // Each step waits until the menu painted what the last one asked for.
        if (HasNativeUpdateRect(NativeOf(menu.get())) || ++ticks < 3)
            return;
        ticks = 0;
        if (phase == 0) {
            origin = RTest::ReadWindowFacts(NativeOf(menu.get())).origin;
            size = RTest::ReadWindowFacts(NativeOf(menu.get())).size;
            hover(0);
            phase = 1;
        } else if (phase == 1) {
            capture(first);
            phase = 2;
        } else if (repaints < kRepaints) {
            ++repaints;
            if (repaints % 2)
                hover(1 + repaints / 2 % 2);
            else
                menu->Invalidate();
        } else if (phase == 2) {
            hover(0);
            phase = 3;
        } else {
            capture(last);
            endedAt = GetMillisecondClock();
            menu->CloseMenu(RPopupMenu::kMenuCancelled);
        }
    });
    WaitOutSuppression();
    XDoTool({"mousemove", std::to_string(OnBox(0).x), std::to_string(OnBox(0).y)});
    ShowModalAndPump([&](RModalDone done) { menu->ShowModal(done); });
    RWindows::Get().tickSubscribers.pop_back();
    ASSERT_TRUE(endedAt) << "the menu never settled";
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(RTest::KeepWindowImage(first, "gui/controls", Artefact("MenuPaintedOnce")));
    EXPECT_TRUE(RTest::KeepWindowImage(last, "gui/controls", Artefact("MenuPaintedAgain")));
    ASSERT_GT(size.x, 0);
    int64_t off = 0;
    int32_t worst = 0;
    RPoint worstAt;
    for (int32_t y = origin.y; y < origin.y + size.y; ++y)
        for (int32_t x = origin.x; x < origin.x + size.x; ++x) {
            const uint32_t a = first.At(x, y), b = last.At(x, y);
            int32_t step = 0;
            for (int shift = 0; shift < 24; shift += 8)
                step = std::max(step, std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)));
            if (step > 2)
                ++off;
            if (step > worst)
                worst = step, worstAt = {x - origin.x, y - origin.y};
        }
    EXPECT_EQ(off, 0) << "of " << size.x << " x " << size.y << " pixels; " << worst << " steps at the menu's "
                      << worstAt.x << "," << worstAt.y;
}

INSTANTIATE_TEST_SUITE_P(Desktops, PopupMenuX11,
                         RTest::EveryDrawerAndManager(), RTest::DrawerAndManagerName);

}  // namespace
