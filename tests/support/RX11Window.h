#pragma once

// One top-level window of the X11 window service on the test's Xvfb, with the pumps and the
// xdotool driving that GUI tests of real windows share. Attach and create it after
// R_REQUIRE_XVFB() (and R_REQUIRE_TOOL for the tools used); Detach (or the destructor) closes
// the window and restores the drawer settings. RX11WindowTest is the same as a test fixture.
// Header only: the including test links the GUI.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"

namespace RTest {

// A colour as the window images hold it (0xRRGGBB).
inline uint32_t ToRgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// Keeps a screenshot under test-artefacts/<folder>/<name>.png of the build folder; false when
// writing it failed.
inline bool KeepWindowImage(const RWindowImage& image, const std::string& folder, const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / folder;
    std::filesystem::create_directories(path);
    return SaveWindowImagePng(image, (path / (name + ".png")).string());
}

// Pixels of the image more than `steps` off the bitmap (laid at `at`) in a channel; those of the
// bitmap outside the image count too.
inline int64_t CountOffBitmap(const RWindowImage& image, RPoint at, const RBitmap& bitmap, int32_t steps)
{
    int64_t off = 0;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const int32_t sx = at.x + x, sy = at.y + y;
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) {
                ++off;
                continue;
            }
            const uint32_t p = image.At(sx, sy);
            const RColor q = bitmap.PixelAt(x, y);
            off += std::abs(int32_t((p >> 16) & 255) - q.red) > steps ||
                   std::abs(int32_t((p >> 8) & 255) - q.green) > steps ||
                   std::abs(int32_t(p & 255) - q.blue) > steps;
        }
    return off;
}

// How many pixels of the image differ from the kept reference PNG (a path under the source tree)
// by more than `tolerance` steps in a channel; a size mismatch or unreadable reference fails the
// calling test and counts every pixel. CADMIRA_UPDATE_REFERENCES=1 rewrites the reference from
// the image first, after a deliberate change of the look.
inline int64_t CountOffReference(const RWindowImage& image, const std::string& reference, int32_t tolerance)
{
    const std::filesystem::path path = std::filesystem::path(CADMIRA_SOURCE_DIR) / reference;
    if (const char* update = std::getenv("CADMIRA_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(SaveWindowImagePng(image, path.string()));
    }
    const int64_t all = int64_t(image.width) * image.height;
    RBitmap expected;
    try {
        expected.LoadPNGFile(RString(path.string().c_str()));
    } catch (const RException& e) {
        ADD_FAILURE() << path << ": " << e.GetMessageUTF8();
        return all;
    }
    if (expected.GetWidth() != image.width || expected.GetHeight() != image.height) {
        ADD_FAILURE() << path << " is " << expected.GetWidth() << "x" << expected.GetHeight() << ", the window "
                      << image.width << "x" << image.height;
        return all;
    }
    return CountOffBitmap(image, {0, 0}, expected, tolerance);
}

// The picture a window last put on the screen, as its drawer holds it (without painting again:
// a paint may differ from the one shown, and the screen is to show the one its drawer made).
inline bool PaintedPicture(RControl* window, RBitmap& picture)
{
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    if (!data)
        return false;
    if (data->openGLDrawer && data->openGLDrawer->HasContext())
        data->openGLDrawer->GetScreenShot(picture);
    else
        picture.Assign(data->backBuffer);
    return picture.GetWidth() > 0;
}

class RX11Window {
public:
    RX11Window() = default;
    virtual ~RX11Window() { Detach(); }
    RX11Window(const RX11Window&) = delete;
    RX11Window& operator=(const RX11Window&) = delete;

    // Makes the X11 service the window service, with the drawer (RGlobalGUISettings::enable: 0
    // the software drawer, 1 OpenGL) and no HiDPI scaling.
    void Attach(int32_t drawer = 0)
    {
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = drawer;
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        attached = true;
    }
    // Closes the window and gives the window service and the drawer settings back.
    void Detach()
    {
        if (!attached)
            return;
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
        attached = false;
    }

    // Makes `top` the top-level window at origin (in screen pixels) and of size, not yet shown:
    // not centred, not clamped to a resizability, its state not saved.
    RControl* CreateWindow(std::unique_ptr<RControl> top, RStyle& style, const char* title, RPoint origin,
                           RPoint size)
    {
        window = std::move(top);
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString(title), true, origin, size, nullptr, false);
        window->Position = origin;
        window->Size = size;
        return window.get();
    }
    // Makes the window visible, lays it out and shows it (active when asked), without waiting.
    void ShowWindow(bool activate)
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        if (activate)
            window->Set(RControl::Active, true);
    }
    RPlatform::RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }

    // The GUI pump: native messages and the window manager's tick (timers, posted events,
    // invalidations).
    static void PumpOnce()
    {
        PumpNativePending();
        RWindows::Get().OnTimer();
    }
    // Pumps (with the ticks) until the condition holds or the GUI tests' time limit passed.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    // Opens a window modal (`open` hands it the continuation) and pumps, as a host does, until
    // it ends; its result, -1 when it did not end in time.
    static int32_t ShowModalAndPump(const std::function<void(RModalDone)>& open)
    {
        int32_t result = -1;
        bool ended = false;
        open([&](int32_t answer) {
            result = answer;
            ended = true;
        });
        PumpUntil([&] { return ended; });
        return result;
    }

    // Runs xdotool with the arguments (a failure fails the test), then lets the GUI take what it
    // sent (AfterTool).
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RunTool(argv).exitCode, 0);
        RPlatform::SyncNativeDisplay();
        AfterTool();
    }
    void MoveTo(RPoint point) { XDoTool({"mousemove", std::to_string(point.x), std::to_string(point.y)}); }
    // A control's point in screen coordinates.
    RPoint Screen(const RControl* control, RPoint at) const
    {
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(Native(), x, y);
        return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
    }
    // Where the pointer is, in screen coordinates.
    static RPoint Pointer()
    {
        const RToolResult where = RunTool({"xdotool", "getmouselocation", "--shell"});
        RPoint point;
        const size_t x = where.output.find("X="), y = where.output.find("Y=");
        if (x != std::string::npos && y != std::string::npos) {
            point.x = std::stoi(where.output.substr(x + 2));
            point.y = std::stoi(where.output.substr(y + 2));
        }
        return point;
    }

    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RControl root;
    std::unique_ptr<RControl> window;

protected:
    // What follows each xdotool call: one round of the GUI pump.
    virtual void AfterTool() { PumpOnce(); }

private:
    bool attached = false;
    int32_t savedEnable = 0;
};

struct RSandboxHold {
    RTestSandbox sandbox;
};

// The window as a test fixture, in a sandbox that outlives the window service: the test's SetUp
// attaches it and creates the window; TearDown closes it before the test's own members (its
// style) go.
struct RX11WindowTest : testing::Test, RSandboxHold, RX11Window {
    void TearDown() override { Detach(); }
    // Shows the window, active, and waits until it is mapped and painted.
    void Show()
    {
        ShowWindow(true);
        ASSERT_TRUE(PumpUntilShownAndPainted(Native()));
    }
};

}  // namespace RTest
