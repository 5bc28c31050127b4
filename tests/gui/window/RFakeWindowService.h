/*
 * Stands in for the platform's window layer so that control code can run without a display.
 * Control code calls it through RWindows, and the calls either do nothing or end in public fields
 * that a test reads afterwards. A test can also set fields such as cursorPoint, keyState or
 * workArea beforehand to steer the answers. Instances share the one RWindows registration, so two
 * must not be alive at once. Controls are held as plain pointers and never owned.
 */
#pragma once

// An in-memory window service for control-tree tests: a screen and work area, a cursor, the
// capture, which windows are shown, and a log of the calls tests look at.

#include <vector>

#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"

class RFakeWindowService : public RWin32WindowSystem {
public:
    // Registers at once, so the service has to be constructed before any control opens a window.
    RFakeWindowService() { RWindows::Get().SetWindowService(this); }
    // The windows modal dialogs left for deletion go while the service is still there.
    ~RFakeWindowService() override
    {
        RWindows::Get().DeleteEndedWindows();
        RWindows::Get().SetWindowService(nullptr);
    }

    // Gives the window a native window in this service.
    void Open(RControl* window)
    {
        // These two steps are all that makes a window native here. CreateNativeWindow ends here
        // too and ignores caption, position and size, so the control keeps its own values.
        window->Set(RControl::HasNativeWindow, true);
        RWindows::Get().RegisterWindow(window);
    }

    int32_t GetServiceKind() override { return 3; }
    const RWindowSystemDescriptor* GetDescriptor() override { return nullptr; }
    void Attach(RWindows*) override {}
    RRect GetWorkAreaForWindow(RControl*) override { return workArea; }
    RRect GetWorkArea(const RPoint*) override { return workArea; }
    void SetInputEnabled(bool, bool) override {}
    void CreateNativeWindow(RControl* control, const RString&, bool, RPoint, RPoint, bool) override
    {
        Open(control);
    }
    // Leaves the recorded lists and pointers alone; a control leaves shown only through Hide.
    void DestroyNativeWindow(RControl*) override {}
    void UpdateDpiScale(RControl*) override {}
    double GetDpiScale(RControl*) override { return dpiScale; }
    double GetBackingScale(RControl*) override { return 1.0; }
    void RefreshDpiScale(RControl*) override {}
    void AttachToParent(RControl*, RControl*, bool) override {}
    void EmbedInHostWindow(RControl*, void*) override {}
    void* GetNativeHandle(RControl*) override { return nullptr; }
    bool IsVisible(RControl* control) override { return Contains(shown, control); }
    void SetCaption(RControl*, const RString&) override {}
    // Moves the control itself, so GetWindowRect sees the change, while SetRect only records the
    // rectangle in lastRect.
    void SetPosition(RControl* control, RPoint position) override { control->Position = position; }
    void SetRect(RControl*, const RRect& rect, int32_t) override { lastRect = rect; }
    RRect GetWindowRect(RControl* control) override
    {
        // Right and bottom are inclusive: position 10,20 with size 100,50 gives 10,20,109,69. The
        // default workArea follows the same rule, so 1919,1079 means 1920 by 1080 pixels.
        return RRect{control->Position.x, control->Position.y, control->Position.x + control->Size.x - 1,
                     control->Position.y + control->Size.y - 1};
    }
    // One flag answers for all windows, and Restore leaves it set.
    void Maximize(RControl*) override { maximized = true; }
    void Restore(RControl*) override {}
    void Minimize(RControl*) override {}
    bool IsMaximized(RControl*) override { return maximized; }
    bool IsMinimized(RControl*) override { return false; }
    void Show(RControl* control) override
    {
        // Keeps each control in the list at most once, which is why Hide needs to remove only one
        // entry.
        if (!Contains(shown, control))
            shown.push_back(control);
    }
    void Hide(RControl* control) override { Erase(shown, control); }
    void Activate(RControl* control) override { activated = control; }
    RControl* GetForegroundControl() override { return activated; }
    int32_t ProcessPendingMessages() override { return 0; }
    // Only records the control. No nested loop runs, since RunMessageLoop returns at once, so the
    // caller gets control straight back.
    void BeginModal(RControl* control) override { modal.push_back(control); }
    void RunMessageLoop() override {}
    void QuitMessageLoop() override {}
    void DrawFocusFrame(RControl*, const RRect&) override {}
    void InvalidateRect(RControl*, const RRect&) override {}
    void UpdateWindow(RControl*) override {}
    RDrawer* GetDrawer(RControl*) override { return nullptr; }
    bool GetScreenshot(RControl*, RBitmap&) override { return false; }
    // A release clears the capture whichever control asks for it.
    void SetCapture(RControl* control, bool capture) override { captured = capture ? control : nullptr; }
    void SetCursor(RControl*, int32_t kind, const void*) override { cursor = kind; }
    RPoint GetCursorPos() override { return cursorPoint; }
    // The same point serves as screen and window position, with no offset for where the window
    // lies.
    RPoint GetCursorPosInWindow(RControl*) override { return cursorPoint; }
    void SetCursorPosInWindow(RControl*, RPoint point) override { cursorPoint = point; }
    void TrackMouseLeave(RControl*, bool) override {}
    uint8_t GetMouseKeyState() override { return keyState; }

    RRect workArea{0, 0, 1919, 1079};
    double dpiScale = 1.0;
    bool maximized = false;
    RRect lastRect;
    RPoint cursorPoint;
    // The mouse buttons and modifier keys held (kKeyCtrl ...).
    uint8_t keyState = 0;
    RControl* captured = nullptr;
    RControl* activated = nullptr;
    // Stays -1 until the first SetCursor call.
    int32_t cursor = -1;
    std::vector<RControl*> shown;
    // The windows opened modal, in order.
    std::vector<RControl*> modal;

private:
    static bool Contains(const std::vector<RControl*>& list, RControl* control)
    {
        for (RControl* c : list)
            if (c == control)
                return true;
        return false;
    }
    static void Erase(std::vector<RControl*>& list, RControl* control)
    {
        // Returns right after the erase, as the index and size no longer fit the shortened list.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == control) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
};
