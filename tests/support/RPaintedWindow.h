#pragma once

// A top-level window of the X11 window service on the test's Xvfb whose one control paints
// through a callback with the software drawer: for screenshot tests of what a view draws. The
// caller checks R_REQUIRE_XVFB() first. Header only: the including test links the GUI.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RWindowCapture.h"

namespace RTest {

class RPaintedWindow {
public:
    // Paints the whole client area (size pixels) with the drawer.
    using Painter = std::function<void(RDrawer& drawer, RPoint size)>;

    RPaintedWindow()
    {
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
    }
    ~RPaintedWindow()
    {
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    RPaintedWindow(const RPaintedWindow&) = delete;
    RPaintedWindow& operator=(const RPaintedWindow&) = delete;

    // Opens the window and waits until it is shown and painted.
    bool Show(const char* title, RPoint size, Painter paint)
    {
        window = std::make_unique<RControl>(&root, RString(title));
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString(title), true, {20, 20}, size, nullptr, false);
        window->Position = {20, 20};
        window->Size = size;
        view = new View(window.get(), std::move(paint));
        view->Position = {0, 0};
        view->Size = size;
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        return PumpUntilShownAndPainted(Native()) && PumpNativeUntil([&] { return view->paints > 0; });
    }

    // Repaints and reads the window back once the new paint is done.
    bool Capture(RWindowImage& image, std::string& error)
    {
        const int32_t before = view->paints;
        view->Invalidate();
        if (!PumpNativeUntil([&] {
                RWindows::Get().OnTimer();
                return view->paints > before;
            })) {
            error = "no repaint";
            return false;
        }
        return CaptureWindow(Native(), image, error);
    }

    // Keeps the screenshot under test-artefacts/<folder>/<name>.png of the build folder.
    static void Keep(const RWindowImage& image, const std::string& folder, const std::string& name)
    {
        const std::filesystem::path path =
            std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / folder;
        std::filesystem::create_directories(path);
        SaveWindowImagePng(image, (path / (name + ".png")).string());
    }

    RPlatform::RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }

private:
    struct View : RControl {
        View(RControl* parent, Painter paint) : RControl(parent, RString("View")), paint(std::move(paint)) {}
        bool PaintBackground() override { return true; }
        void PaintContent() override
        {
            if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
                paint(*drawer, Size);
            ++paints;
        }
        Painter paint;
        int32_t paints = 0;
    };

    int32_t savedEnable = 0;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
    View* view = nullptr;
};

inline uint32_t ToRgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

}  // namespace RTest
