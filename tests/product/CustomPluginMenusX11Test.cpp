// The product's editor in a host window under Xvfb, without a window manager and with openbox,
// with both drawers, driven by xdotool as a user would: a knob's context menu (a right click on
// it) and the main menu (a right click on the background) open at the pointer as popups
// (override-redirect, typed popup menus, no frame of the manager's, above the host's window), show
// whole on the screen (the root's pixels where they lie are their own painted bitmaps) and close
// on a press on the editor that reaches nothing under it (the bypass switch pressed stays off),
// as on Escape. The preset window is a dialog (typed so, offering neither minimise nor maximise;
// openbox shows it with a border and no title bar) that opens centred over the editor, and every
// other window the editor opens is a dialog that shows whole where it was put, and that a drag
// on its own caption moves (openbox moving it, or the window itself with no manager). Screenshots
// of the screen with each window open kept under test-artefacts/product.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RProductTestSupport.h"
#include "RProductWindowTestSupport.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/plugin/product/RProductPresetWindow.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/styles/RCaptionPanel.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RWindowManager.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>

using namespace RPlatform;
using namespace RProductTest;

namespace {

using Setting = RTest::RDrawerAndManager;

bool NoFrameExtents(const RTest::RWindowFacts& facts)
{
    return std::all_of(facts.frameExtents.begin(), facts.frameExtents.end(), [](long e) { return e == 0; });
}

class ProductMenusX11 : public testing::TestWithParam<Setting> {
protected:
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
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam().drawer;
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        scope = std::make_unique<RProductModuleScope>();
        host = std::make_unique<RQuietHost>();
        ASSERT_TRUE(host->AttachPlugin(new CustomPlugin(scope->context), RString()));
        plugin = static_cast<CustomPlugin*>(host->GetPlugin());
        plugin->editorWidth = 600;
        plugin->editorHeight = 624;
        ready = true;
        // The host's window a little in from the screen's corner, so that a manager's frame fits.
        hostWindow = CreateNativeWindow("Host", "Host", 60, 60, 600, 624, &IgnoreMessages, nullptr);
        ShowNativeWindow(hostWindow, true);
        ASSERT_TRUE(OpenEditorIn(*plugin, hostWindow));
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(&Editor())));
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&Editor());
        ASSERT_EQ(data->openGLDrawer && data->openGLDrawer->HasContext(), GetParam().drawer != 0);
    }
    void TearDown() override
    {
        if (ready) {
            CloseHostAndWindows(host, hostWindow, scope->module);
            scope.reset();
            RWindows::Get().suppressionDeadline = 0;
            RWindows::Get().SetWindowService(nullptr);
            RGlobalGUISettings::enable = savedEnable;
            RGlobalGUISettings::hdpi = true;
        }
        manager.reset();
    }

    RProductWindow& Editor()
    {
        return static_cast<RProductWindow&>(plugin->editorWindow->GetWindowControl());
    }
    std::string Artefact(const std::string& name) const
    {
        return name + "-" + (GetParam().drawer ? "opengl" : "software") +
               (GetParam().openbox ? "-openbox" : "");
    }
    // A control's point on the screen.
    RPoint OnScreen(RControl* control, RPoint at)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(NativeOf(control->Window), x, y);
        return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
    }
    RPoint Middle(RControl* control) { return OnScreen(control, {control->Size.x / 2, control->Size.y / 2}); }
    // Pumps as the host's idle does (the window service, the GUI tick, posted events).
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            GetGlobalEventSender().ExecutePendingEvents();
            return done();
        });
    }
    void WaitOutSuppression()
    {
        PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    }
    RImageKnob* FirstKnob()
    {
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (auto* knob = dynamic_cast<RImageKnob*>(placed.control))
                if (!dynamic_cast<RImageSwitch*>(knob) && knob->value && knob->IsVisible() &&
                    knob->Size.x >= 40)
                    return knob;
        return nullptr;
    }
    RControl* Placed(const char* id)
    {
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (placed.control->Id == RString(id))
                return placed.control;
        return nullptr;
    }
    static RPopupMenu* ShownMenu()
    {
        for (RControl* window : RWindows::Get().GetWindows())
            if (auto* menu = dynamic_cast<RPopupMenu*>(window); menu && menu->IsWindowShown())
                return menu;
        return nullptr;
    }

    // What a menu showed, read from the GUI tick inside its modal loop once it has nothing left
    // to paint; then `close` runs there.
    struct RShownMenu {
        RTest::RWindowFacts facts;
        RRect rect{0, 0, -1, -1};
        RTest::RWindowImage screen;
        int64_t offScreen = -1;
        bool seen = false;
        bool stayedOpen = false;  // still open 5 s after `close`, and closed from the tick
    };
    // Opens a menu with a right click at the point and reads it; `close` closes it from the loop.
    RShownMenu OpenMenuAt(RPoint at, const std::function<void(RPopupMenu&)>& close)
    {
        RShownMenu shown;
        int32_t settled = 0;
        int64_t closedAt = 0;
        RWindows::Get().tickSubscribers.push_back([&] {
            RPopupMenu* menu = ShownMenu();
            if (shown.seen) {
                // A menu left open: the test fails instead of waiting in its loop for ever (the
                // time counts from when the close's input was in; half the pump's limit, so that
                // this message comes first).
                if (menu && GetMillisecondClock() > closedAt + int64_t(RTest::kGuiWaitSeconds * 500)) {
                    shown.stayedOpen = true;
                    menu->CloseMenu(RPopupMenu::kMenuCancelled);
                }
                return;
            }
            if (!menu)
                return;
            SyncNativeDisplay();
            if (HasNativeUpdateRect(NativeOf(menu)) || ++settled < 3)
                return;
            shown.seen = true;
            shown.facts = RTest::ReadWindowFacts(NativeOf(menu));
            shown.rect = {menu->Position.x, menu->Position.y, menu->Position.x + menu->Size.x - 1,
                          menu->Position.y + menu->Size.y - 1};
            std::string error;
            RBitmap own;
            EXPECT_TRUE(RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())),
                                             shown.screen, error))
                << error;
            EXPECT_TRUE(RTest::PaintedPicture(menu, own));
            shown.offScreen = RTest::CountOffBitmap(shown.screen, shown.facts.origin, own, 2);
            closedAt = GetMillisecondClock();
            close(*menu);
            closedAt = GetMillisecondClock();
        });
        WaitOutSuppression();
        XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "3"});
        EXPECT_TRUE(PumpUntil([&] { return shown.seen && !ShownMenu(); }))
            << "the menu did not open or close";
        RWindows::Get().tickSubscribers.pop_back();
        return shown;
    }
    // The checks every menu passes: a popup at the pointer, whole on the screen, above the host.
    void ExpectPopupAt(const RShownMenu& shown, RPoint pointer)
    {
        ASSERT_TRUE(shown.seen);
        EXPECT_FALSE(shown.stayedOpen) << "the menu stayed open";
        EXPECT_TRUE(shown.facts.overrideRedirect);
        EXPECT_TRUE(shown.facts.parentIsRoot) << "a window manager framed the menu";
        EXPECT_TRUE(NoFrameExtents(shown.facts));
        EXPECT_EQ(shown.facts.type, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_POPUP_MENU"});
        EXPECT_LE(std::abs(shown.facts.origin.x - pointer.x), 2)
            << shown.facts.origin.x << " for " << pointer.x;
        EXPECT_LE(std::abs(shown.facts.origin.y - pointer.y), 2)
            << shown.facts.origin.y << " for " << pointer.y;
        EXPECT_EQ(shown.facts.origin, (RPoint{shown.rect.left, shown.rect.top}));
        EXPECT_EQ(shown.facts.size, (RPoint{shown.rect.GetWidth(), shown.rect.GetHeight()}));
        EXPECT_GT(shown.facts.stacking, RTest::ReadWindowFacts(hostWindow).stacking)
            << "the menu lies under the host's window";
        EXPECT_EQ(shown.offScreen, 0) << "the screen does not show the menu as it painted itself";
    }

    bool ready = false;
    int32_t savedEnable = 0;
    std::unique_ptr<RTest::ROpenbox> manager;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> scope;
    std::unique_ptr<RQuietHost> host;
    CustomPlugin* plugin = nullptr;
    RNativeWindow hostWindow = 0;
};

TEST_P(ProductMenusX11, AKnobsContextMenuIsAPopupAtThePointerThatAPressOnTheEditorClosesAndDoesNothingElse)
{
    RImageKnob* knob = FirstKnob();
    RControl* bypass = Placed("bypass");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(bypass, nullptr);
    const double value = knob->value->GetNormalized();
    const RPoint pointer = Middle(knob);
    const RShownMenu shown = OpenMenuAt(pointer, [&](RPopupMenu&) {
        const RPoint at = Middle(bypass);
        EXPECT_EQ(
            RTest::RunTool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"})
                .exitCode,
            0);
        SyncNativeDisplay();
    });
    EXPECT_TRUE(RTest::KeepWindowImage(shown.screen, "product", Artefact("knob-context-menu")));
    ExpectPopupAt(shown, pointer);
    EXPECT_FALSE(plugin->bypassOn) << "the press that closed the menu switched the bypass on";
    EXPECT_EQ(knob->value->GetNormalized(), value);

    // The editor's own again: a click switches the bypass.
    WaitOutSuppression();
    XDo({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return plugin->bypassOn; }));
}

TEST_P(ProductMenusX11, TheMainMenuIsAPopupAtThePointerThatEscapeAndAPressOnTheEditorClose)
{
    RControl* bypass = Placed("bypass");
    ASSERT_NE(bypass, nullptr);
    // A point of the bare background, away from the screen's edges.
    RPoint bare{-1, -1};
    for (int32_t y = 100; y < 500 && bare.x < 0; y += 10)
        for (int32_t x = 150; x < 450 && bare.x < 0; x += 10)
            if (Editor().FindControlAt({x, y}) == &Editor())
                bare = {x, y};
    ASSERT_GE(bare.x, 0) << "the editor shows no bare background";
    const RPoint background = OnScreen(&Editor(), bare);
    const RShownMenu escaped = OpenMenuAt(background, [](RPopupMenu&) {
        EXPECT_EQ(RTest::RunTool({"xdotool", "key", "Escape"}).exitCode, 0);
        SyncNativeDisplay();
    });
    EXPECT_TRUE(RTest::KeepWindowImage(escaped.screen, "product", Artefact("main-menu")));
    ExpectPopupAt(escaped, background);
    EXPECT_EQ(Editor().MainMenu, nullptr);

    const RShownMenu pressed = OpenMenuAt(background, [&](RPopupMenu&) {
        const RPoint at = Middle(bypass);
        EXPECT_EQ(
            RTest::RunTool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"})
                .exitCode,
            0);
        SyncNativeDisplay();
    });
    ExpectPopupAt(pressed, background);
    EXPECT_FALSE(plugin->bypassOn) << "the press that closed the menu switched the bypass on";
}

TEST_P(ProductMenusX11, ThePresetWindowIsADialogCentredOverTheEditor)
{
    RControl* button = nullptr;
    for (RControl* child : Editor().Children)
        if (dynamic_cast<RProductPresetButton*>(child))
            button = child;
    ASSERT_NE(button, nullptr);
    WaitOutSuppression();
    const RPoint at = Middle(button);
    ASSERT_TRUE(XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}));
    RControl* window = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        window = plugin->productPresetWindow;
        if (!window || !window->IsWindowShown())
            return false;
        SyncNativeDisplay();
        return !HasNativeUpdateRect(NativeOf(window));
    }));
    // Managers place a window once they took it on; its place then holds.
    PumpUntil([&] {
        return !GetParam().openbox || !RTest::LongListProperty(NativeOf(window), "WM_STATE").empty();
    });
    const RTest::RWindowFacts facts = RTest::ReadWindowFacts(NativeOf(window));
    const RTest::RWindowFacts editor = RTest::ReadWindowFacts(NativeOf(&Editor()));
    RTest::RWindowImage screen;
    std::string error;
    ASSERT_TRUE(
        RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())), screen, error))
        << error;
    EXPECT_TRUE(RTest::KeepWindowImage(screen, "product", Artefact("preset-window")));

    // Its middle over the editor's middle (inside the work area, which holds it here).
    const RRect area = service.GetWorkAreaForWindow(&Editor());
    ASSERT_LE(facts.size.x, area.GetWidth());
    ASSERT_LE(facts.size.y, area.GetHeight());
    auto expected = [](int32_t from, int32_t extent, int32_t size, int32_t areaFrom, int32_t areaTo) {
        return std::max(areaFrom, std::min(from + extent / 2 - size / 2, areaTo - size + 1));
    };
    EXPECT_LE(std::abs(facts.origin.x -
                       expected(editor.origin.x, editor.size.x, facts.size.x, area.left, area.right)),
              2)
        << facts.origin.x << " for an editor at " << editor.origin.x;
    EXPECT_LE(std::abs(facts.origin.y -
                       expected(editor.origin.y, editor.size.y, facts.size.y, area.top, area.bottom)),
              2)
        << facts.origin.y << " for an editor at " << editor.origin.y;
    EXPECT_EQ(window->Position, facts.origin) << "the window does not know where it is";

    EXPECT_EQ(facts.type, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    // Motif's functions: move and close (and resize), neither minimise (8) nor maximise (16); its
    // decorations a border (2) without a title bar (8).
    const std::vector<long> motif = RTest::LongListProperty(NativeOf(window), "_MOTIF_WM_HINTS");
    EXPECT_EQ(motif.size(), 5u);
    if (motif.size() >= 3) {
        EXPECT_EQ(motif[0] & 3, 3);
        EXPECT_EQ(motif[1] & (1 | 8 | 16), 0);
        EXPECT_EQ(motif[1] & (4 | 32), 4 | 32);
        EXPECT_EQ(motif[2], 2);
    }
    if (GetParam().openbox) {
        // What openbox shows: a frame of a border only, without the title bar whose buttons
        // would minimise and maximise the dialog.
        EXPECT_FALSE(facts.parentIsRoot) << "openbox did not take the dialog on";
        EXPECT_EQ(facts.frameExtents.size(), 4u);
        for (long extent : facts.frameExtents)
            EXPECT_LE(extent, 2) << "openbox gave the dialog a title bar";
    }
}

// The editor's other windows, each opened as a user opens it: the value entry (a double click on a
// knob), the "Create new preset" prompt (the preset window's New) and the file window (Ctrl and a
// click on the copy button). Each is a dialog that shows where the framework put it (openbox keeps
// the place and gives it a border alone), whole and above the editor: the screen shows its own
// picture. Screenshots of the screen kept.
TEST_P(ProductMenusX11, TheEditorsOtherWindowsAreDialogsThatShowWholeWhereTheyWerePut)
{
    struct RSeen {
        RTest::RWindowFacts facts;
        RPoint position;
        int64_t offScreen = -1;
        bool seen = false;
    };
    // Reads the first shown window that `matches` from the GUI tick (modal loops run it too) once
    // it has nothing left to paint, keeps the screen and closes it.
    auto inspect = [&](const std::string& name, const std::function<bool(RControl*)>& matches,
                       const std::function<void()>& open) {
        RSeen seen;
        int32_t settled = 0;
        RWindows::Get().tickSubscribers.push_back([&] {
            if (seen.seen)
                return;
            RControl* window = nullptr;
            for (RControl* candidate : RWindows::Get().GetWindows())
                if (matches(candidate) && candidate->IsWindowShown())
                    window = candidate;
            if (!window)
                return;
            SyncNativeDisplay();
            if (HasNativeUpdateRect(NativeOf(window)))
                settled = 0;
            // Openbox takes a window on after it mapped it: its place holds from then on.
            if (++settled < 3 || (GetParam().openbox &&
                                  RTest::LongListProperty(NativeOf(window), "_NET_FRAME_EXTENTS").empty()))
                return;
            seen.seen = true;
            seen.facts = RTest::ReadWindowFacts(NativeOf(window));
            seen.position = window->Position;
            RTest::RWindowImage screen;
            RBitmap own;
            std::string error;
            EXPECT_TRUE(RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())),
                                             screen, error))
                << error;
            EXPECT_TRUE(RTest::PaintedPicture(window, own));
            seen.offScreen = RTest::CountOffBitmap(screen, seen.facts.origin, own, 2);
            EXPECT_TRUE(RTest::KeepWindowImage(screen, "product", Artefact(name)));
            if (window->Has(RControl::Modal) && !window->Has(RControl::NoModalLoop))
                window->EndModal(2);
            else
                window->Close();
        });
        WaitOutSuppression();
        open();
        EXPECT_TRUE(PumpUntil([&] { return seen.seen; })) << name << " never showed painted";
        RWindows::Get().tickSubscribers.pop_back();
        PumpUntil([&] { return GetGlobalEventSender().GetPendingCount() == 0; });
        return seen;
    };
    auto expectDialog = [&](const RSeen& seen) {
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.facts.type, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
        EXPECT_EQ(seen.facts.origin, seen.position) << "the window is not where it was put";
        EXPECT_GT(seen.facts.stacking, RTest::ReadWindowFacts(hostWindow).stacking) << "the window lies under the host's";
        EXPECT_EQ(seen.offScreen, 0) << "the screen does not show the window's picture whole";
        if (GetParam().openbox) {
            EXPECT_FALSE(seen.facts.parentIsRoot);
            for (long extent : seen.facts.frameExtents)
                EXPECT_LE(extent, 2) << "openbox gave the window a title bar";
        }
    };

    RImageKnob* knob = FirstKnob();
    ASSERT_NE(knob, nullptr);
    {
        SCOPED_TRACE("value entry");
        const RSeen entry = inspect(
            "value-entry", [](RControl* w) { return dynamic_cast<RValueEntryDialog*>(w) != nullptr; },
            [&] {
                const RPoint at = Middle(knob);
                XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat", "2",
                     "--delay", "60", "1"});
            });
        expectDialog(entry);
        // Below the knob, where the value entry is placed.
        EXPECT_EQ(entry.facts.origin.y, OnScreen(knob, {0, knob->Size.y}).y);
    }
    {
        SCOPED_TRACE("new preset");
        RControl* button = nullptr;
        for (RControl* child : Editor().Children)
            if (dynamic_cast<RProductPresetButton*>(child))
                button = child;
        ASSERT_NE(button, nullptr);
        WaitOutSuppression();
        ASSERT_TRUE(XDo(
            {"mousemove", std::to_string(Middle(button).x), std::to_string(Middle(button).y), "click", "1"}));
        RProductPresetWindow* presets = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            presets = static_cast<RProductPresetWindow*>(plugin->productPresetWindow);
            return presets && presets->IsWindowShown() && !HasNativeUpdateRect(NativeOf(presets));
        }));
        const RSeen prompt = inspect(
            "new-preset", [](RControl* w) { return dynamic_cast<REditDialog*>(w) != nullptr; },
            [&] {
                const RPoint at = Middle(presets->NewPresetButton);
                XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
            });
        expectDialog(prompt);
        EXPECT_GT(prompt.facts.stacking, RTest::ReadWindowFacts(NativeOf(presets)).stacking) << "under the preset window";
        presets->Close();
    }
    {
        SCOPED_TRACE("file window");
        RControl* copy = Placed("copyab");
        ASSERT_NE(copy, nullptr);
        const RSeen files = inspect(
            "file-window", [](RControl* w) { return dynamic_cast<RFileSelectorWindow*>(w) != nullptr; },
            [&] {
                const RPoint at = Middle(copy);
                XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "keydown", "ctrl", "click",
                     "1"});
            });
        XDo({"keyup", "ctrl"});
        expectDialog(files);
    }
}

// Each of the editor's dialogs moves as a user drags it by its own caption (the style draws it;
// openbox gives these windows a border alone): a press on the caption's text, ten moves of 10 px
// to the right and down with the button held, the release. The window lies 100 px further on the
// screen, knows it, and the screen shows its picture there. With openbox the manager moves it
// (the window hands the move over and hears no more of it until the release); with no manager the
// window follows the pointer itself. Screenshots of the screen after each move kept.
TEST_P(ProductMenusX11, TheEditorsDialogsMoveByADragOnTheirOwnCaption)
{
    constexpr int32_t kSteps = 10, kStep = 10;
    struct RDragged {
        RPoint before, after;   // the window's origin on the root
        RPoint position;        // where the window thinks it is, after
        int64_t offAfter = -1;  // pixels of the screen off the window's picture at its new place
        int64_t offMoved = -1;  // pixels of the window's place after off those of its place before
        bool movingWhileHeld = false;
        bool seen = false;
    };
    // Drives the drag from the GUI tick (the modal dialogs' loops run it too): the pointer to the
    // caption's middle, the press once the window settled, one move every other tick, the
    // release, and the readings once nothing moves or paints any more; then the window closes.
    auto drag = [&](const std::string& name, const std::function<bool(RControl*)>& matches,
                    const std::function<void()>& open) {
        RDragged dragged;
        int32_t phase = 0, ticks = 0, step = 0;
        RPoint grab, lastOrigin{-1, -1};
        RTest::RWindowImage screenBefore;
        auto xdo = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "xdotool");
            EXPECT_EQ(RTest::RunTool(arguments).exitCode, 0);
            SyncNativeDisplay();
        };
        auto capture = [](RTest::RWindowImage& screen) {
            std::string error;
            EXPECT_TRUE(RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())),
                                             screen, error))
                << error;
        };
        RWindows::Get().tickSubscribers.push_back([&] {
            RControl* window = nullptr;
            for (RControl* candidate : RWindows::Get().GetWindows())
                if (matches(candidate) && candidate->IsWindowShown())
                    window = candidate;
            if (dragged.seen || !window)
                return;
            SyncNativeDisplay();
            const bool painting = HasNativeUpdateRect(NativeOf(window));
            ++ticks;
            switch (phase) {
                case 0: {  // shown, painted and (openbox) taken on: the pointer to the caption
                    if (painting || ticks < 3 ||
                        (GetParam().openbox &&
                         RTest::LongListProperty(NativeOf(window), "_NET_FRAME_EXTENTS").empty()))
                        return;
                    RCaptionPanel* caption = nullptr;
                    for (RControl* child : window->Children)
                        if (auto* panel = dynamic_cast<RCaptionPanel*>(child))
                            caption = panel;
                    ASSERT_NE(caption, nullptr) << name << " has no caption";
                    const RControl* text = caption->placeholder;
                    const RPoint origin = RTest::ReadWindowFacts(NativeOf(window)).origin;
                    grab = {origin.x + text->WindowPosition.x + text->Size.x / 2,
                            origin.y + text->WindowPosition.y + text->Size.y / 2};
                    xdo({"keyup", "ctrl", "mousemove", std::to_string(grab.x), std::to_string(grab.y)});
                    phase = 1, ticks = 0;
                    return;
                }
                case 1:  // the hover painted: the screen before, and the press
                    if (painting || ticks < 3)
                        return;
                    dragged.before = RTest::ReadWindowFacts(NativeOf(window)).origin;
                    capture(screenBefore);
                    xdo({"mousedown", "1"});
                    phase = 2, ticks = 0;
                    return;
                case 2:  // the moves with the button held, then the release
                    if (ticks < 2)
                        return;
                    ticks = 0;
                    if (step < kSteps) {
                        ++step;
                        xdo({"mousemove", std::to_string(grab.x + step * kStep),
                             std::to_string(grab.y + step * kStep)});
                        return;
                    }
                    dragged.movingWhileHeld = window->Has(RControl::Moving);
                    xdo({"mouseup", "1"});
                    phase = 3;
                    return;
                default: {  // settled where it went: the readings, and the window closes
                    const RPoint origin = RTest::ReadWindowFacts(NativeOf(window)).origin;
                    if (painting || !(origin == lastOrigin)) {
                        lastOrigin = origin;
                        ticks = 0;
                        return;
                    }
                    if (ticks < 3)
                        return;
                    dragged.seen = true;
                    dragged.after = origin;
                    dragged.position = window->Position;
                    RTest::RWindowImage screen;
                    RBitmap own;
                    capture(screen);
                    EXPECT_TRUE(RTest::PaintedPicture(window, own));
                    dragged.offAfter = RTest::CountOffBitmap(screen, origin, own, 2);
                    // The focused field's caret blinks on its own: the field is left out.
                    RRect caret{0, 0, -1, -1};
                    if (const RControl* field = window->FocusedControl)
                        caret = {field->WindowPosition.x, field->WindowPosition.y,
                                 field->WindowPosition.x + field->Size.x - 1,
                                 field->WindowPosition.y + field->Size.y - 1};
                    dragged.offMoved = 0;
                    for (int32_t y = 0; y < window->Size.y; ++y)
                        for (int32_t x = 0; x < window->Size.x; ++x) {
                            if (x >= caret.left && x <= caret.right && y >= caret.top && y <= caret.bottom)
                                continue;
                            const int32_t bx = dragged.before.x + x, by = dragged.before.y + y;
                            const int32_t ax = origin.x + x, ay = origin.y + y;
                            if (bx < 0 || by < 0 || ax < 0 || ay < 0 || bx >= screen.width ||
                                ax >= screen.width || by >= screen.height || ay >= screen.height) {
                                ++dragged.offMoved;
                                continue;
                            }
                            const uint32_t p = screenBefore.At(bx, by), q = screen.At(ax, ay);
                            for (int shift = 0; shift < 24; shift += 8)
                                if (std::abs(int32_t((p >> shift) & 255) - int32_t((q >> shift) & 255)) > 2) {
                                    ++dragged.offMoved;
                                    break;
                                }
                        }
                    EXPECT_TRUE(RTest::KeepWindowImage(screen, "product", Artefact(name + "-moved")));
                    if (window->Has(RControl::Modal) && !window->Has(RControl::NoModalLoop))
                        window->EndModal(2);
                    else
                        window->Close();
                }
            }
        });
        WaitOutSuppression();
        open();
        EXPECT_TRUE(PumpUntil([&] { return dragged.seen; })) << name << " was never dragged";
        RWindows::Get().tickSubscribers.pop_back();
        PumpUntil([&] { return GetGlobalEventSender().GetPendingCount() == 0; });
        return dragged;
    };
    auto expectMoved = [&](const RDragged& dragged) {
        ASSERT_TRUE(dragged.seen);
        EXPECT_LE(std::abs(dragged.after.x - dragged.before.x - kSteps * kStep), 2)
            << "from " << dragged.before.x << " to " << dragged.after.x;
        EXPECT_LE(std::abs(dragged.after.y - dragged.before.y - kSteps * kStep), 2)
            << "from " << dragged.before.y << " to " << dragged.after.y;
        EXPECT_EQ(dragged.position, dragged.after) << "the window does not know where it is";
        EXPECT_EQ(dragged.offAfter, 0) << "the screen does not show the window's picture where it went";
        EXPECT_EQ(dragged.offMoved, 0) << "the window's pixels did not move with it";
        // openbox moves the window itself: the window hears no move while the button is down.
        EXPECT_EQ(dragged.movingWhileHeld, !GetParam().openbox);
    };
    auto click = [](RPoint at) {
        XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    };

    RControl* presetButton = nullptr;
    for (RControl* child : Editor().Children)
        if (dynamic_cast<RProductPresetButton*>(child))
            presetButton = child;
    ASSERT_NE(presetButton, nullptr);
    {
        SCOPED_TRACE("preset window");
        expectMoved(drag(
            "preset-window", [](RControl* w) { return dynamic_cast<RProductPresetWindow*>(w) != nullptr; },
            [&] { click(Middle(presetButton)); }));
    }
    {
        SCOPED_TRACE("value entry");
        RImageKnob* knob = FirstKnob();
        ASSERT_NE(knob, nullptr);
        expectMoved(drag(
            "value-entry", [](RControl* w) { return dynamic_cast<RValueEntryDialog*>(w) != nullptr; },
            [&] {
                const RPoint at = Middle(knob);
                XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat", "2",
                     "--delay", "60", "1"});
            }));
    }
    {
        SCOPED_TRACE("new preset");
        WaitOutSuppression();
        click(Middle(presetButton));
        RProductPresetWindow* presets = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            presets = static_cast<RProductPresetWindow*>(plugin->productPresetWindow);
            return presets && presets->IsWindowShown() && !HasNativeUpdateRect(NativeOf(presets));
        }));
        expectMoved(drag(
            "new-preset", [](RControl* w) { return dynamic_cast<REditDialog*>(w) != nullptr; },
            [&] { click(Middle(presets->NewPresetButton)); }));
        presets->Close();
    }
    {
        SCOPED_TRACE("file window");
        RControl* copy = Placed("copyab");
        ASSERT_NE(copy, nullptr);
        expectMoved(drag(
            "file-window", [](RControl* w) { return dynamic_cast<RFileSelectorWindow*>(w) != nullptr; },
            [&] {
                const RPoint at = Middle(copy);
                XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "keydown", "ctrl", "click",
                     "1"});
            }));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProductMenusX11,
                         RTest::EveryDrawerAndManager(), RTest::DrawerAndManagerName);

}  // namespace
