#pragma once

// A top-level window of the X11 window service on the test's Xvfb whose one control paints
// through a callback with the software drawer: for screenshot tests of what a view draws. The
// caller checks R_REQUIRE_XVFB() first. Header only: the including test links the GUI.

#include <functional>
#include <memory>
#include <string>

#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"

namespace RTest {

class RPaintedWindow {
public:
    // Paints the whole client area (size pixels) with the drawer.
    using Painter = std::function<void(RDrawer& drawer, RPoint size)>;

    RPaintedWindow() { x11.Attach(0); }  // the software drawer
    RPaintedWindow(const RPaintedWindow&) = delete;
    RPaintedWindow& operator=(const RPaintedWindow&) = delete;

    // Opens the window and waits until it is shown and painted.
    bool Show(const char* title, RPoint size, Painter paint)
    {
        RControl* window = x11.CreateWindow(std::make_unique<RControl>(&x11.root, RString(title)), style,
                                            title, {20, 20}, size);
        view = new View(window, std::move(paint));
        view->Position = {0, 0};
        view->Size = size;
        x11.ShowWindow(false);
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

    RPlatform::RNativeWindow Native() const { return x11.Native(); }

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

    RStyle style;
    RX11Window x11;  // goes before the style its window uses
    View* view = nullptr;
};

}  // namespace RTest
