#pragma once

// RWin32WindowSystemX11: the native window service on X11, one per window manager. Each framework
// window gets an X window (made hidden at creation, parented into the host's window for an editor)
// whose messages come from the X11 layer's queue into RWindowProc, which paints the window from
// its back buffer and routes mouse, touch and keys to the control tree. Nothing runs on a thread of
// its own: the queue is pumped by the host's idle and run-loop callbacks, ProcessPendingMessages,
// the modal and main loops, or a test.
// Threads: the GUI thread, except Show (any thread: it posts the show to the GUI thread).

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/RLock.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "platform/RPlatformX11.h"

// Private window messages.
constexpr uint32_t kShowMessage = WM_USER + 2;      // posted by Show from another thread
constexpr uint32_t kHideMessage = WM_USER + 3;

// The touch state of one window: 15 slots of pointer id and the control the press went to.
constexpr int32_t kTouchSlots = 15;

// The per-window record, kept in the window control's attachments under "W3WD".
struct RWin32WindowData {
    virtual ~RWin32WindowData() = default;
    RDrawerToRBitmap softwareDrawer;
    // The OpenGL drawer, when the GPU set-up gave the window one; the window then paints with it
    // (PaintNativeWindow runs its paint cycle) instead of into the back buffer.
    std::unique_ptr<RDrawerOpenGL> openGLDrawer;
    RBitmap backBuffer;
    RPlatform::RNativeWindow window = 0;
    RPlatform::RNativeWindow hostWindow = 0;
    double dpiScale = 1.0;
    RRect savedRect{0, 0, -1, -1};
    bool maximized = false;
    bool embedded = false;
    bool minimized = false;
    // A menu opened from a button or a menu bar: the window manager is told it drops down.
    bool dropDown = false;
    // Frames put on the screen (a back-buffer copy or a swap), for tests and benchmarks.
    uint64_t presents = 0;
    int64_t touchPointerIds[kTouchSlots];
    RControl* touchTargets[kTouchSlots] = {};
    RPoint lastTapPosition;
    int64_t lastTapTime = 0;
    int64_t lastTapPointerId = -1;
    bool twoFingerMode = false;
    RWin32WindowData()
    {
        for (int64_t& id : touchPointerIds)
            id = -1;
    }
};

// Registers the OpenGL set-up of new windows with the service (the GUI module does, at start-up).
void RegisterOpenGLWindowSetUp();

// Pointer (touch) messages: the pointer id in wParam's low word, the flags in its high word (0x40000
// in contact, 0x100000 first button), the point in root coordinates in lParam.

class RWin32WindowSystemX11 : public RWin32WindowSystem {
public:
    static constexpr uint32_t kWindowDataTag = RAttachment::MakeTag("W3WD");

    RWin32WindowSystemX11();
    ~RWin32WindowSystemX11() override;

    int32_t GetServiceKind() override { return 3; }
    const RWindowSystemDescriptor* GetDescriptor() override;
    void Attach(RWindows* owner) override;
    RRect GetWorkAreaForWindow(RControl* control) override;
    RRect GetWorkArea(const RPoint* screenPoint) override;
    void SetInputEnabled(bool mouse, bool keyboard) override
    {
        mouseInputEnabled = mouse;
        keyboardInputEnabled = keyboard;
    }
    void CreateNativeWindow(RControl* control, const RString& caption, bool taskbar, RPoint position, RPoint size,
                            bool child) override;
    void DestroyNativeWindow(RControl* control) override;
    void UpdateDpiScale(RControl* control) override { RefreshDpiScale(control); }
    double GetDpiScale(RControl* control) override;
    double GetBackingScale(RControl*) override { return 1.0; }
    void RefreshDpiScale(RControl* control) override;
    void AttachToParent(RControl* control, RControl* parent, bool attach) override;
    void EmbedInHostWindow(RControl* control, void* hostWindow) override;
    void* GetNativeHandle(RControl* control) override;
    bool IsVisible(RControl* control) override;
    void SetCaption(RControl* control, const RString& caption) override;
    void SetPosition(RControl* control, RPoint position) override;
    void SetRect(RControl* control, const RRect& rect, int32_t grid) override;
    RRect GetWindowRect(RControl* control) override;
    void Maximize(RControl* control) override;
    void Restore(RControl* control) override;
    void Minimize(RControl* control) override;
    bool IsMaximized(RControl* control) override;
    bool IsMinimized(RControl* control) override;
    void Show(RControl* control) override;
    void Hide(RControl* control) override;
    void Activate(RControl* control) override;
    RControl* GetForegroundControl() override;
    int32_t ProcessPendingMessages() override;
    void BeginModal(RControl* control) override;
    void RunMessageLoop() override;
    void QuitMessageLoop() override;
    // The rectangle is in screen coordinates with inclusive edges.
    void DrawFocusFrame(RControl*, const RRect& rect) override
    {
        RPlatform::DrawNativeFocusFrame(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void InvalidateRect(RControl* control, const RRect& rect) override;
    void UpdateWindow(RControl* control) override;
    RDrawer* GetDrawer(RControl* control) override;
    bool GetScreenshot(RControl* control, RBitmap& bitmap) override;
    void SetCapture(RControl* control, bool capture) override;
    void SetCursor(RControl* control, int32_t kind, const void* styleCursor) override;
    RPoint GetCursorPos() override;
    RPoint GetCursorPosInWindow(RControl* control) override;
    void SetCursorPosInWindow(RControl* control, RPoint point) override;
    void TrackMouseLeave(RControl*, bool) override {}
    uint8_t GetMouseKeyState() override;
    void ForgetControl(RControl* control) override;
    // A window manager that frames the window moves it (EWMH's move request); an embedded window
    // and a window without a manager are moved by the control base.
    bool BeginDesktopMove(RControl* control, RPoint screenPoint) override;

    // A menu window opened from a button or a menu bar (true) or at the pointer; read when the
    // window is next shown.
    void SetDropDown(RControl* control, bool dropDown);
    // While a popup holds the pointer grab, a press on another window of ours (the editor under
    // a context menu) is the popup's press outside it: handed to the popup and taken from the
    // window, its release too. A press in a window the popup owns (its sub-menus) or over a
    // control with its own popup open (a menu bar) stays its window's. True when the press was
    // handed over.
    bool HandPressToPopup(RControl* control, RPlatform::RNativeWindow window, uint32_t message,
                          uint64_t wParam, int64_t lParam);
    // True for the release of a button whose press was handed to a popup (and forgets it).
    bool TakeHandedRelease(uint32_t message);

    // ---- The window procedure and its routing (RWindowProc.cpp)
    static int64_t WindowProc(RPlatform::RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam);
    int32_t WndProcMouse(uint64_t wParam, int64_t lParam, RControl* control, int32_t type, int32_t delta,
                         bool useCurrentPosition, bool press);
    int64_t WndProcKey(RControl* control, uint32_t message, uint64_t wParam, int64_t lParam, int32_t type);
    // Touch: pointer down, update and up (RTouchInput.cpp).
    int32_t WndProcTouch(RControl* control, uint32_t message, uint64_t wParam, int64_t lParam);
    void PaintNativeWindow(RControl* control, const RRect& paintRect);

    // The record of a control's native window; null without one.
    static RWin32WindowData* FindData(const RControl* control);
    RWindows* GetOwner() const { return owner; }
    bool IsInModalGrace() const;

    // DPI answers, replaceable (tests, and hosts that know better): the DPI of the monitor and of
    // the window. Null means the answer is not available; 0 or less is ignored.
    double (*monitorDpiHook)(RPlatform::RNativeWindow window) = nullptr;
    double (*windowDpiHook)(RPlatform::RNativeWindow window) = nullptr;
    // The OpenGL set-up of new windows, registered by the GUI module (RegisterOpenGLWindowSetUp);
    // both null: windows draw in software. Tried only while "Enable" is not 0, and each raises
    // RException with the reason when it fails. openGLVisual runs before the X window is made
    // and gives the visual it must be made with (an X window keeps its visual for life);
    // openGLSetUp then gives the made window its context and runs the per-window set-up.
    static inline void (*openGLVisual)(RPlatform::RNativeVisual& visual) = nullptr;
    static inline std::unique_ptr<RDrawerOpenGL> (*openGLSetUp)(RControl* control,
                                                                RPlatform::RNativeWindow window) = nullptr;
    // 0: the process does not scale by DPI; set by Attach when "HDPI" is on.
    int32_t processDpiAwareness = 0;
    double systemDpiScale = 1.0;
    // Unhandled keys go to this window; found once from the host window's ancestors.
    RPlatform::RNativeWindow hostTopWindow = 0;
    bool mouseInputEnabled = true;
    bool keyboardInputEnabled = true;
    std::atomic<bool> cursorMovesAllowed{true};
    uint32_t modalLoopStart = 0;  // when the last modal window opened
    // The buttons (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON) whose press went to a popup.
    uint64_t handedButtons = 0;
    int64_t guiThread = 0;
    RString className;

    // ---- The call guard: counting around calls that dispatch messages, checking in the procedure.
    class RMessageLoopGuard {
    public:
        RMessageLoopGuard(RWin32WindowSystemX11& service, bool counting);
        ~RMessageLoopGuard();
        RMessageLoopGuard(const RMessageLoopGuard&) = delete;
        RMessageLoopGuard& operator=(const RMessageLoopGuard&) = delete;

    private:
        RWin32WindowSystemX11& service;
        bool counting;
    };

private:
    RWindows* owner = nullptr;
    std::unordered_map<const RStyleCursor*, uint64_t> styleCursors;
    RCriticalSection callLock;
    RCriticalSection paintLock;
    int32_t callCount = 0;
    int64_t countingThread = 0;
    friend class RMessageLoopGuard;
};
