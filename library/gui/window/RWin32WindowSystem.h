#pragma once

// RWin32WindowSystem: the native window service. Every framework window reaches the operating
// system only through these 51 operations, in this slot order (derived services override them by
// position). The window manager owns the one service of the process; the control base calls it
// only for window controls that have HasNativeWindow, so control trees can be built, laid out and
// queried with no service at all. The X11 service and the tests' in-memory fake derive from it.
// Threads: the user-interface thread, under the GUI lock.

#include <cstdint>

#include "core/RString.h"
#include "gui/draw/RRect.h"

class RBitmap;
class RControl;
class RDrawer;
class RWindows;

// A style's own cursor (kinds 16 and above): an image with alpha, its hot spot, and the alpha below
// which a pixel is transparent.
struct RStyleCursor {
    const RBitmap* image = nullptr;
    int32_t hotX = 0, hotY = 0;
    int32_t alphaThreshold = 128;
};

// What a window service says of itself.
struct RWindowSystemDescriptor {
    int32_t kind = 0;
    RString description;
    RString banner;
};

class RWin32WindowSystem {
public:
    virtual ~RWin32WindowSystem() = default;                      // 1
    virtual int32_t GetServiceKind() = 0;                         // 2
    virtual const RWindowSystemDescriptor* GetDescriptor() = 0;   // 3
    virtual void Attach(RWindows* owner) = 0;                     // 4
    virtual RRect GetWorkAreaForWindow(RControl* control) = 0;    // 5
    virtual RRect GetWorkArea(const RPoint* screenPoint) = 0;     // 6
    virtual void SetInputEnabled(bool mouse, bool keyboard) = 0;  // 7
    virtual void CreateNativeWindow(RControl* control, const RString& caption, bool taskbar, RPoint position,
                                    RPoint size, bool child) = 0;                          // 8
    virtual void DestroyNativeWindow(RControl* control) = 0;                               // 9
    virtual void UpdateDpiScale(RControl* control) = 0;                                    // 10
    virtual double GetDpiScale(RControl* control) = 0;                                     // 11
    virtual double GetBackingScale(RControl* control) = 0;                                 // 12
    virtual void RefreshDpiScale(RControl* control) = 0;                                   // 13
    virtual void Reserved14() {}                                                           // 14
    virtual void AttachToParent(RControl* control, RControl* parent, bool attach) = 0;     // 15
    virtual void EmbedInHostWindow(RControl* control, void* hostWindow) = 0;               // 16
    virtual void* GetNativeHandle(RControl* control) = 0;                                  // 17
    virtual int32_t Reserved18() { return 0; }                                             // 18
    virtual bool IsVisible(RControl* control) = 0;                                         // 19
    virtual void SetCaption(RControl* control, const RString& caption) = 0;                // 20
    virtual void SetPosition(RControl* control, RPoint position) = 0;                      // 21
    virtual void SetRect(RControl* control, const RRect& rect, int32_t grid) = 0;          // 22
    virtual RRect GetWindowRect(RControl* control) = 0;                                    // 23
    virtual int32_t Reserved24() { return 0; }                                             // 24
    virtual void Maximize(RControl* control) = 0;                                          // 25
    virtual void Restore(RControl* control) = 0;                                           // 26
    virtual void Minimize(RControl* control) = 0;                                          // 27
    virtual bool IsMaximized(RControl* control) = 0;                                       // 28
    virtual bool IsMinimized(RControl* control) = 0;                                       // 29
    virtual void Show(RControl* control) = 0;                                              // 30
    virtual void Hide(RControl* control) = 0;                                              // 31
    virtual void Activate(RControl* control) = 0;                                          // 32
    virtual RControl* GetForegroundControl() = 0;                                          // 33
    virtual int32_t ProcessPendingMessages() = 0;                                          // 34
    // A window has just opened modal (RControl::ShowModal); no loop runs: the host's pumps go on.
    virtual void BeginModal(RControl* control) = 0;                                        // 35
    virtual int32_t Reserved36() { return 0; }                                             // 36
    virtual void RunMessageLoop() = 0;                                                     // 37
    virtual void QuitMessageLoop() = 0;                                                    // 38
    virtual void DrawFocusFrame(RControl* control, const RRect& rect) = 0;                 // 39
    virtual void InvalidateRect(RControl* control, const RRect& rect) = 0;                 // 40
    virtual void UpdateWindow(RControl* control) = 0;                                      // 41
    virtual RDrawer* GetDrawer(RControl* control) = 0;                                     // 42
    virtual bool GetScreenshot(RControl* control, RBitmap& bitmap) = 0;                    // 43
    virtual void SetCapture(RControl* control, bool capture) = 0;                          // 44
    virtual void SetCursor(RControl* control, int32_t kind, const void* styleCursor) = 0;  // 45
    virtual void Reserved46() {}                                                           // 46
    virtual RPoint GetCursorPos() = 0;                                                     // 47
    virtual RPoint GetCursorPosInWindow(RControl* control) = 0;                            // 48
    virtual void SetCursorPosInWindow(RControl* control, RPoint point) = 0;                // 49
    virtual void TrackMouseLeave(RControl* control, bool track) = 0;                       // 50
    virtual uint8_t GetMouseKeyState() = 0;                                                // 51
    // Beyond the table: a control is being destroyed; the service drops every pointer to it.
    virtual void ForgetControl(RControl*) {}
    // Beyond the table: a move of a top-level window by the mouse, which a left press at the
    // screen point started, is offered to the desktop's own window management while the button
    // is still down. True when the desktop took it: it moves the window until the release, which
    // the window then never hears, and the control base neither moves the window nor waits for
    // the release. False (the base's answer): the control base moves the window itself.
    virtual bool BeginDesktopMove(RControl*, RPoint) { return false; }
};
