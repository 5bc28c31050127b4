// The window procedure of framework windows: painting from the back buffer, and mouse, touch and
// keys routed to the control tree. Runs on the GUI thread under the GUI lock.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RTextCodec.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformTime.h"

using namespace RPlatform;

namespace {

// The count includes the terminator, so a name of 1023 characters is accepted and one of 1024 ends
// the drop list in WM_DROPFILES.
constexpr int32_t kDropNameCapacity = 1024;  // characters of one dropped file name, with its end

// Null when no window service is set or it is of another kind; WindowProc then answers the message
// with 0.
RWin32WindowSystemX11* TheService()
{
    return dynamic_cast<RWin32WindowSystemX11*>(RWindows::Get().GetWindowService());
}

// Translates the MK_ bits of a mouse message into the kKey bits that RControlEvent::keys carries.
// MK_LBUTTON with MK_SHIFT gives kKeyLeftButton | kKeyShift; bits not listed here are dropped, so
// the wheel delta in the upper half of wParam does no harm.
uint8_t KeysFromMouseFlags(uint64_t wParam)
{
    return uint8_t(((wParam & MK_LBUTTON) ? kKeyLeftButton : 0) | ((wParam & MK_MBUTTON) ? kKeyMiddleButton : 0) |
                   ((wParam & MK_RBUTTON) ? kKeyRightButton : 0) | ((wParam & MK_CONTROL) ? kKeyCtrl : 0) |
                   ((wParam & MK_SHIFT) ? kKeyShift : 0) | ((wParam & MK_ALT) ? kKeyAlt : 0));
}

// Suppresses clicks for a short time after a framework window was hidden. True when this input
// is to be swallowed.
bool Suppressed(RWindows& windows)
{
    // A deadline of 0 means no suppression is running, which spares the clock read.
    if (windows.suppressionDeadline == 0)
        return false;
    const int64_t now = GetMillisecondClock();
    // The start is included and the deadline is not: with start 1000 and deadline 1300, input at
    // 1299 is swallowed and input at 1300 passes. A reading before the start also ends the
    // suppression, so a clock that was set back cannot keep input blocked.
    if (now < windows.suppressionDeadline && now >= windows.suppressionStart)
        return true;
    windows.suppressionDeadline = 0;
    return false;
}

// Tells the control tree that its window gained or lost the activation. The event's other fields
// keep their defaults, and the dispatch result is dropped because the focus change has already
// happened.
void DispatchActivation(RControl* control, bool gained)
{
    RControlEvent event;
    event.control = control;
    event.type = kActivationChanged;
    event.gained = gained ? 1 : 0;
    control->DispatchEvent(event);
}

// Handles one message for WindowProc, which holds the GUI lock and, for WM_PAINT, the service's
// paint lock as well. The return value becomes the message's result; an exception leaves that
// result at 0.
int64_t HandleMessage(RWin32WindowSystemX11& service, RControl* control, RNativeWindow window, uint32_t message,
                      uint64_t wParam, int64_t lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_SHOWWINDOW:
        // Shown again (mapped, or uncovered): the window missed every paint while it did not
        // show and repaints whole; the window service has already asked for the paint.
        if (wParam != 0)
            control->Set(RControl::RepaintAll, true);
        return 0;
    // Answered with 1 without touching the control. For WM_ERASEBKGND a nonzero answer says the
    // erase is dealt with; the pixels come with WM_PAINT.
    case WM_DESTROY:
    case WM_ERASEBKGND:
    case WM_SETCURSOR:
    case WM_NCHITTEST:
        return 1;
    case WM_MOVE:
        // The coordinates are stored before the scale is looked up again, since a moved window may
        // now stand on a screen with another scale.
        control->Position = RPoint{PointParamX(lParam), PointParamY(lParam)};
        service.RefreshDpiScale(control);
        return 0;
    case WM_SIZE:
        // Other size kinds, such as minimised, leave the control's Size and layout alone; the
        // scale is refreshed for those too.
        if (wParam == SIZE_RESTORED) {
            // Width is in the low 16 bits and height in the next 16: 0x02580320 is 800 by 600.
            const RPoint size{int32_t(lParam & 0xFFFF), int32_t((lParam >> 16) & 0xFFFF)};
            // A repeated message with the same size must not cost a layout of the whole window.
            if (!(size == control->Size)) {
                control->Size = size;
                control->RelayoutWindow();
            }
        }
        service.RefreshDpiScale(control);
        return 0;
    case WM_SETFOCUS:
        control->ActivateWindow();
        // The window is activated even when it takes no input; just the event is withheld then.
        if (control->AcceptsInput())
            DispatchActivation(control, true);
        return 0;
    case WM_KILLFOCUS:
        // A modal popup that closes on deactivation ignores the focus loss its own opening causes.
        if (!(control->Has(RControl::Modal) && control->Has(RControl::CloseOnDeactivate) &&
              service.IsInModalGrace()))
            DispatchActivation(control, false);
        return 0;
    case WM_PAINT: {
        // The exclusive paint rectangle; a paint sent by UpdateWindow carries none (the whole window).
        RRect rect{int32_t(int16_t(lParam & 0xFFFF)), int32_t(int16_t((lParam >> 16) & 0xFFFF)),
                   int32_t(int16_t((lParam >> 32) & 0xFFFF)), int32_t(int16_t((lParam >> 48) & 0xFFFF))};
        if (lParam == 0) {
            const RPoint size = control->GetPaintSize();
            rect = RRect{0, 0, size.x, size.y};
        }
        // Also catches a control whose paint size is zero, for which the whole-window rectangle
        // above comes out empty.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return 0;
        if (!IsNativeWindowShown(window)) {
            // Hidden since the paint was asked for: nothing is drawn or put on the screen, and
            // the area waits for the window to show.
            const int32_t exclusive[4] = {rect.left, rect.top, rect.right, rect.bottom};
            InvalidateNativeRect(window, exclusive);
            return 0;
        }
        service.PaintNativeWindow(control, rect);
        // Set again after each paint, so a change of the control's AcceptFiles reaches the native
        // window with its next paint.
        SetNativeAcceptFiles(window, control->Has(RControl::AcceptFiles));
        return 0;
    }
    case WM_CLOSE:
        // A modal window closed by its close command ends with 0.
        if (control->Has(RControl::Modal))
            control->EndModal(0);
        else
            control->RequestClose();
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return service.WndProcKey(control, message, wParam, lParam, kKeyDown);
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return service.WndProcKey(control, message, wParam, lParam, kKeyUp);
    case WM_CHAR:
        return service.WndProcKey(control, message, wParam, lParam, kCharacter);
    case WM_TIMER:
        service.RefreshDpiScale(control);  // the DPI poll of an embedded window
        return 0;
    case WM_MOUSEMOVE:
        return service.WndProcMouse(wParam, lParam, control, kMouseMove, 0, false, false);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The press that closes an open popup does nothing else.
        if (service.HandPressToPopup(control, window, message, wParam, lParam))
            return 1;
        // The left, right and middle messages stand three apart, so the division gives 0, 1 or 2,
        // which is the press event type itself. Releases add 3 to the same index and double clicks
        // add 6.
        return service.WndProcMouse(wParam, lParam, control, int32_t((message - WM_LBUTTONDOWN) / 3), 0, false, true);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // Asked before the dispatch: when the press went to a popup, this window has seen no press
        // and must not see the release.
        if (service.TakeHandedRelease(message))
            return 1;
        return service.WndProcMouse(wParam, lParam, control, int32_t(3 + (message - WM_LBUTTONUP) / 3), 0, false,
                                    false);
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
        if (service.HandPressToPopup(control, window, message, wParam, lParam))
            return 1;
        const int32_t button = int32_t((message - WM_LBUTTONDBLCLK) / 3);
        // Sent as a press, so an inactive window is activated by a double click too. A result of 0
        // means no control used it, and the plain press below follows.
        const int32_t result = service.WndProcMouse(wParam, lParam, control, 6 + button, 0, false, true);
        if (result != 0)
            return result;
        // No one wanted the double click: it is a second press where the cursor is now.
        return service.WndProcMouse(wParam, lParam, control, button, 0, true, true);
    }
    case WM_MOUSEWHEEL:
        // The delta is the signed upper half of the low 32 bits of wParam: 0xFF88 there is -120.
        // Position and keys are read from the pointer instead of from the message.
        return service.WndProcMouse(wParam, lParam, control, kWheel, int32_t(int16_t((wParam >> 16) & 0xFFFF)), true,
                                    false);
    case WM_SIZING: {
        // lParam points at the proposed {left, top, right, bottom}; a direction the window cannot
        // be resized in keeps its minimal size.
        auto* rect = reinterpret_cast<int32_t*>(lParam);
        if (!rect)
            return 0;
        // Moves the high edge and leaves the low one. With low 100, high 700, minimal 200 and
        // maximal 400 the extent 600 becomes 401 and high becomes 501. The minimal size is applied
        // last, so it wins when the two limits conflict. The 64-bit extent keeps the subtraction
        // and the + 1 from overflowing.
        auto limit = [](int32_t& low, int32_t& high, int32_t minimal, int32_t maximal) {
            int64_t extent = int64_t(high) - low;
            extent = std::min<int64_t>(extent, int64_t(maximal) + 1);
            extent = std::max<int64_t>(extent, int64_t(minimal) + 1);
            high = int32_t(std::clamp<int64_t>(low + extent, INT32_MIN, INT32_MAX));
        };
        limit(rect[0], rect[2], control->MinimalSize.x,
              control->Has(RControl::ResizableX) ? control->MaximalSize.x : control->MinimalSize.x);
        limit(rect[1], rect[3], control->MinimalSize.y,
              control->Has(RControl::ResizableY) ? control->MaximalSize.y : control->MinimalSize.y);
        return 0;
    }
    case WM_CAPTURECHANGED:
        control->CaptureLost();
        return 0;
    case WM_DROPFILES: {
        // A path that would not fit the 1024-character name buffer ends the list, as an unreadable
        // name does.
        struct RFinish {
            uint64_t drop;
            bool accepted = false;
            ~RFinish() { FinishNativeDrop(drop, accepted); }  // also when a control throws
        } finish{wParam};
        std::vector<RString> files;
        const uint32_t count = GetNativeDropFileCount(wParam);
        files.reserve(count);
        std::string path;
        // Stops at the first name that cannot be read; the names gathered up to then are still
        // offered to the control.
        for (uint32_t index = 0; index < count && GetNativeDropFile(wParam, index, path); ++index) {
            const RString name = DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(path.data()), int64_t(path.size()));
            if (name.GetLength() >= kDropNameCapacity)
                break;
            files.push_back(RFile::NormalizePath(name));
        }
        // The control is not asked about an empty list. The flag stays false unless DropFiles
        // returns nonzero, and the destructor of finish reports it on the way out.
        finish.accepted = !files.empty() && control->DropFiles(files) != 0;
        return 0;
    }
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
        service.WndProcTouch(control, message, wParam, lParam);
        return 0;
    case WM_MOUSELEAVE:
        if (service.mouseInputEnabled)
            control->MouseLeave();
        return 0;
    case WM_DPICHANGED:
        service.RefreshDpiScale(control);
        return 0;
    case kShowMessage:
        service.Show(control);
        return 0;
    case kHideMessage:
        ShowNativeWindow(window, false);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// Entry point for the messages of a framework window: finds the control stored with the native
// window, takes the locks and passes the message to HandleMessage. A window without a control gets
// 0, and so does each window other than the exclusive one while an exclusive window is set, paints
// included.
int64_t RWin32WindowSystemX11::WindowProc(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    auto* control = static_cast<RControl*>(GetNativeUserData(window));
    RWindows& windows = RWindows::Get();
    RWin32WindowSystemX11* service = TheService();
    if (!control || !service || (windows.exclusiveWindow && windows.exclusiveWindow != control))
        return 0;
    // Held for the whole message and taken before the paint lock below. Code that needs both must
    // keep this order, or two threads can block each other.
    RLockGuard gui(GetLibraryGlobals().guiLock);
    int64_t result = 0;
    try {
        // Built inside the try but outside RunGuarded: its exception means the service is busy and
        // has to reach the catch below, whereas a failure while handling the message goes to
        // RunGuarded's empty handler.
        RMessageLoopGuard check(*service, false);
        RunGuarded(
            "RWindowProc (messages)",
            [&] {
                if (message == WM_PAINT) {
                    RLockGuard paint(service->paintLock);
                    result = HandleMessage(*service, control, window, message, wParam, lParam);
                } else {
                    result = HandleMessage(*service, control, window, message, wParam, lParam);
                }
            },
            [](const RException&) {});
    } catch (const RException&) {
        // Another thread is inside the service: a paint is tried again later.
        if (message == WM_PAINT)
            InvalidateNativeRect(window, nullptr);
        // A message other than a paint is dropped here and not tried again.
        return 0;
    }
    return result;
}

// Paints the window by one of two routes: through the OpenGL drawer when it has a context, else
// into the back buffer, which is then copied to the window. The paint rectangle matters to the
// second route alone. Without window data or with an empty paint size nothing happens.
void RWin32WindowSystemX11::PaintNativeWindow(RControl* control, const RRect& paintRect)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    const RPoint size = control->GetPaintSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    if (RDrawerOpenGL* gl = data->openGLDrawer.get(); gl && gl->HasContext()) {
        // One paint cycle: with a kept framebuffer only the invalid controls paint (the cycle
        // clears RepaintAll), without one the whole window; EndPaint puts the frame on screen.
        gl->BeginPaint(size, 1.0, 1.0);
        // The controls paint between BeginPaint and EndPaint, because the frame is set up by the
        // one and shown by the other.
        control->PerformPaintDispatch();
        gl->EndPaint();
        ++data->presents;
        return;
    }
    // A copy, because a new back buffer widens it to the whole window.
    RRect rect = paintRect;  // exclusive right and bottom
    RBitmap& buffer = data->backBuffer;
    // A new buffer holds no earlier picture, so the drawer is pointed at it, all controls are
    // invalidated and the whole area is put on screen. A paint of 10 by 10 pixels that arrives
    // after the window grew from 800 to 900 wide therefore sends the full 900.
    if (buffer.GetWidth() != size.x || buffer.GetHeight() != size.y) {
        buffer.Free();
        buffer.Create(size.x, size.y);
        data->softwareDrawer.SetTarget(&buffer);
        control->InvalidateAll();
        rect = RRect{0, 0, size.x, size.y};
    }
    control->PerformPaintDispatch();
    // Rows are packed at four bytes a pixel, so 800 pixels make a stride of 3200 bytes. The buffer
    // keeps the full picture between paints, which is why copying the paint rectangle is enough.
    PutNativeImage(data->window, buffer.GetPixels(), size.x, size.y, size.x * 4, rect.left, rect.top, rect.right,
                   rect.bottom);
    ++data->presents;
}

// Turns a mouse message into an event for the control tree. Returns what the dispatch returned, 1
// for input swallowed by the suppression, and 0 when the input was refused or a control failed.
// With press set, an inactive window is activated first; useCurrentPosition takes position and
// keys from the pointer instead of the message.
int32_t RWin32WindowSystemX11::WndProcMouse(uint64_t wParam, int64_t lParam, RControl* control, int32_t type,
                                            int32_t delta, bool useCurrentPosition, bool press)
{
    int32_t result = 0;
    RunGuarded(
        "WndProcMouse",
        [&] {
            // Hover is updated even when input is refused, so that no control stays highlighted
            // from an earlier move.
            if (!mouseInputEnabled || !control->AcceptsInput()) {
                control->UpdateHover();
                return;
            }
            RPoint point{PointParamX(lParam), PointParamY(lParam)};
            // Decides whether an inactive window may have this input. An embedded window skips the
            // test while enablePluginKeyboardInput is off, and so gets its mouse input without
            // being activated.
            if (!control->Has(RControl::Active) &&
                (RGlobalGUISettings::enablePluginKeyboardInput || !control->Has(RControl::ChildWindow))) {
                RControl* hit = control->FindControlAt(point);
                // A control whose popup is open gets the input without its window being activated.
                if (!(hit && hit->Has(RControl::PopupOpen))) {
                    if (press || control->Has(RControl::TakesInputWhenBlocked)) {
                        control->ActivateWindow();
                    } else if (!control->CaptureChild) {
                        // An inactive window sees no moves and releases, but for those of a press
                        // it took while active: the focus may move on before the release.
                        control->UpdateHover();
                        return;
                    }
                }
            }
            uint8_t keys = KeysFromMouseFlags(wParam);
            // Both are read again together, so that the keys belong to the same moment as the
            // position.
            if (useCurrentPosition) {
                point = control->GetCursorPosition();
                keys = control->GetMouseKeyState();
            }
            // Moves pass, so hovering goes on during the suppression; presses, releases, double
            // clicks and the wheel are answered with 1 and reach no control.
            if (type != kMouseMove && owner && Suppressed(*owner)) {
                result = 1;
                return;
            }
            RControlEvent event;
            event.control = control;
            event.type = type;
            event.x = point.x;
            event.y = point.y;
            event.keys = keys;
            event.wheel = delta;
            result = control->DispatchEvent(event);
        },
        [&](const RException&) { result = 0; });
    return result;
}

// Sends a key or character to the control tree and, when no control uses a key, on to the host's
// top window if the settings allow it. A forwarded key still returns 0, as this window did not use
// it.
int64_t RWin32WindowSystemX11::WndProcKey(RControl* control, uint32_t message, uint64_t wParam, int64_t lParam,
                                          int32_t type)
{
    if (!keyboardInputEnabled)
        return 0;
    // Names the operation for RunGuarded.
    const char* name = type == kKeyDown ? "Processing keyboard event KeyDown"
                       : type == kKeyUp ? "Processing keyboard event KeyUp"
                                        : "Processing keyboard event Char";
    int64_t result = 0;
    RunGuarded(
        name,
        [&] {
            RControlEvent event;
            event.control = control;
            event.type = type;
            if (type == kCharacter)
                event.character = uint16_t(wParam);
            else
                event.key = int32_t(wParam);
            // Key events carry the pointer position and the mouse buttons too.
            const RPoint point = control->GetCursorPosition();
            event.x = point.x;
            event.y = point.y;
            // In the masks below, 0x07 keeps the buttons and 0x70 the modifiers: a pointer state
            // of 0x11 with a held state of 0x20 gives 0x21. A negative held state leaves the
            // pointer's reading as it is.
            event.keys = control->GetMouseKeyState();
            // A shortcut typed quickly has released Ctrl before its key is handled: the
            // modifiers come from the key event itself, the buttons from the pointer.
            if (const int32_t held = RPlatform::KeyStateOfKeyMessage(lParam); held >= 0)
                event.keys = uint8_t((event.keys & 0x07) | (held & 0x70));
            result = control->DispatchEvent(event);
            // A key goes on to the host when no control used it, forwarding is switched on and the
            // host has not been marked as refusing such keys.
            if (result != 0 || !RGlobalGUISettings::forwardPluginKeyboardInput ||
                RWindows::hostRefusesForwardedKeys.load())
                return;
            // Characters are not sent on: the host makes its own from the key events.
            if (type == kCharacter)
                return;
            RWin32WindowData* data = FindData(control);
            if (!data || !data->window)
                return;
            // Looked up once and kept in the service. The search starts at the host's window when
            // there is one, else at this window.
            if (!hostTopWindow)
                hostTopWindow = GetTopLevelAncestor(data->hostWindow ? data->hostWindow : data->window);
            // A window that is its own top window would otherwise be sent its own key again.
            if (hostTopWindow && hostTopWindow != data->window)
                ForwardNativeKey(hostTopWindow, message, wParam, lParam);
        },
        [&](const RException&) { result = 0; });
    return result;
}

// ---- Touch

namespace {

// Gives the slot that holds a pointer's id, target and state between messages; an id of -1 marks a
// free slot. A known id is searched for first, so a pointer does not take a second slot. Without
// allocate an unknown pointer gives -1.
int32_t FindTouchSlot(RWin32WindowData& data, int64_t pointerId, bool allocate)
{
    for (int32_t slot = 0; slot < kTouchSlots; ++slot)
        if (data.touchPointerIds[slot] == pointerId)
            return slot;
    if (!allocate)
        return -1;
    for (int32_t slot = 0; slot < kTouchSlots; ++slot)
        if (data.touchPointerIds[slot] == -1) {
            // The target is left alone: a release has set it to null, so a pointer that appears
            // with a move instead of a press reaches no control.
            data.touchPointerIds[slot] = pointerId;
            return slot;
        }
    // Every slot taken (releases that never came): start again from slot 0.
    for (int32_t slot = 1; slot < kTouchSlots; ++slot) {
        // The forgotten targets must go with their ids. A forgotten finger that moves again then
        // finds a free slot with a null target.
        data.touchPointerIds[slot] = -1;
        data.touchTargets[slot] = nullptr;
    }
    data.touchPointerIds[0] = pointerId;
    data.touchTargets[0] = nullptr;
    return 0;
}

}  // namespace

// Turns touch messages into mouse events for the control under the finger, with double taps and a
// two-finger right click. The target found when a finger goes down is kept in its slot, so later
// moves and the release go to the same control even when the finger has slid off it.
int32_t RWin32WindowSystemX11::WndProcTouch(RControl* control, uint32_t message, uint64_t wParam, int64_t lParam)
{
    // These flags lie above the low 16 bits of wParam, which hold the pointer id.
    constexpr uint64_t kInContact = 0x40000, kFirstButton = 0x100000, kSecondButton = 0x200000,
                       kThirdButton = 0x400000;
    RWin32WindowData* data = FindData(control);
    if (!data)
        return 0;
    if (owner && Suppressed(*owner))
        return 0;
    // A release is let through without the contact flag, because the finger has left the surface
    // by then.
    if (message != WM_POINTERUP && !(wParam & kInContact))
        return 0;  // hovering in range
    int32_t originX = 0, originY = 0;
    GetNativeWindowOrigin(data->window, originX, originY);
    // Pointer messages give screen coordinates: with the window at 300,200 a touch at 350,260
    // becomes 50,60.
    const RPoint point{PointParamX(lParam) - originX, PointParamY(lParam) - originY};
    const int64_t pointerId = int64_t(wParam & 0xFFFF);
    // A release does not allocate, so one from an unknown pointer gives -1 and is ignored below.
    const int32_t slot = FindTouchSlot(*data, pointerId, message != WM_POINTERUP);
    int32_t inUse = 0;
    // Counted after the slot was found and before a release frees it. The first finger gives 1; a
    // second gives 2, and so does the lifting of either one.
    for (int64_t id : data->touchPointerIds)
        inUse += id >= 0 ? 1 : 0;
    const bool single = inUse < 2;
    // Without a button flag the touch counts as the left button.
    const int32_t button = (wParam & kFirstButton) ? 0 : (wParam & kSecondButton) ? 1 : (wParam & kThirdButton) ? 2 : 0;

    RControlEvent event;
    event.control = control;
    event.type = kLeftPress;
    event.x = point.x;
    event.y = point.y;
    event.keys = control->GetMouseKeyState();
    // Touch numbers start at 1.
    event.touch = slot + 1;

    // The cursor follows a lone finger. This comes before cursorMovesAllowed is cleared for the
    // rest of the call; the flag is set again on leaving, also through an exception.
    if (message == WM_POINTERDOWN && single)
        SetCursorPosInWindow(control, point);
    cursorMovesAllowed.store(false);
    struct AllowCursorMoves {
        std::atomic<bool>& flag;
        ~AllowCursorMoves() { flag.store(true); }
    } allow{cursorMovesAllowed};

    int32_t result = 0;
    const char* name = message == WM_POINTERDOWN ? "Touch down" : message == WM_POINTERUP ? "Touch up" : "Touch move";
    RunGuarded(
        name,
        [&] {
            if (slot < 0)
                return;
            if (message == WM_POINTERDOWN) {
                RControl* target = control->FindControlAt(point);
                // Stored even when null, so that a finger that went down over no control stays
                // without one until it lifts.
                data->touchTargets[slot] = target;
                data->twoFingerMode = false;
                if (!target)
                    return;
                const RStyle& style = control->GetStyles();
                const int32_t doubleTapDistance = style.ScaleX(16);
                const int32_t twoFingerDistance = style.ScaleX(150);
                const int64_t now = GetMillisecondClock();
                // The absolute value keeps a clock that was set back from giving a negative gap,
                // which would pass the time limits below.
                const int64_t dt = std::llabs(now - data->lastTapTime);
                int32_t held = -1;
                // Looks for the finger of the last recorded tap, still down in another slot. That
                // tells a second finger (held >= 0) from a second tap by a finger that was lifted
                // (held == -1).
                for (int32_t s = 0; s < kTouchSlots; ++s)
                    if (data->lastTapPointerId >= 0 && data->touchPointerIds[s] == data->lastTapPointerId &&
                        s != slot)
                        held = s;
                bool recordTap = true;
                // At scale 1, a tap at 100,100 followed 300 ms later by one at 106,108 is 10
                // pixels away, below 16, and makes a double click once the first finger is up. A
                // second finger 150 ms later and 90 pixels away, with the first still down, makes
                // the right click.
                if (data->lastTapTime != 0 && dt <= 399) {
                    const double dx = point.x - data->lastTapPosition.x, dy = point.y - data->lastTapPosition.y;
                    const double distance = std::sqrt(dx * dx + dy * dy);
                    if (distance < doubleTapDistance && held == -1) {
                        event.type = kLeftDoubleClick + button;
                        // Cleared so that a third quick tap does not count as another double
                        // click.
                        data->lastTapTime = 0;
                        result = target->ProcessMouseEvent(event, single);
                        if (result != 0)
                            return;
                        // The unused double click goes on as a plain press, but is not recorded:
                        // lastTapTime stays 0 and the next tap starts afresh.
                        recordTap = false;
                    } else if (dt <= 199 && distance < twoFingerDistance && held >= 0) {
                        // A second finger beside one still down: a right click where the first one is;
                        // the first finger's release then ends it.
                        event.x = data->lastTapPosition.x;
                        event.y = data->lastTapPosition.y;
                        // The first finger's touch already sent a left press, so a left release
                        // goes out before the right press.
                        event.type = kLeftRelease;
                        target->ProcessMouseEvent(event, false);
                        // The second finger loses its target, so its own moves and release reach
                        // no control. The first finger keeps its target, and twoFingerMode turns
                        // its release into a right release.
                        data->touchTargets[slot] = nullptr;
                        data->twoFingerMode = true;
                        event.type = kRightPress;
                        target->ProcessMouseEvent(event, false);
                        data->lastTapTime = 0;
                        result = 1;
                        return;
                    }
                }
                if (recordTap) {
                    data->lastTapPointerId = pointerId;
                    data->lastTapPosition = point;
                    data->lastTapTime = now;
                }
                // Reached by an ordinary touch and by a double click that the control did not use.
                event.type = kLeftPress + button;
                result = target->ProcessMouseEvent(event, single);
            } else if (message == WM_POINTERUPDATE) {
                // Null for a finger that went down over no control, and for the second finger of a
                // right click.
                if (RControl* target = data->touchTargets[slot]) {
                    event.type = kMouseMove;
                    result = target->ProcessMouseEvent(event, single);
                }
            } else {
                // The slot is freed and the target copied out before the control is called, so a
                // control that throws cannot leave the slot taken.
                data->touchPointerIds[slot] = -1;
                RControl* target = data->touchTargets[slot];
                data->touchTargets[slot] = nullptr;
                if (target) {
                    // twoFingerMode is still set after this release; the next touch down clears
                    // it.
                    event.type = data->twoFingerMode ? kRightRelease : kLeftRelease + button;
                    result = target->ProcessMouseEvent(event, single);
                }
            }
        },
        [&](const RException&) { result = 0; });
    return result;
}
