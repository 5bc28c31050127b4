// The X11 window service: creation, embedding and destruction of native windows, DPI, window
// operations, the message loops and cursors.

#include "gui/window/RWin32WindowSystemX11.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RWarningMessage.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformLock.h"
#include "platform/RPlatformTime.h"

using namespace RPlatform;

namespace {

double XftDpiOf(RNativeWindow)
{
    return GetXftDpi();
}

std::string ToUTF8(const RString& text)
{
    return text.ToUTF8String();
}

}  // namespace

// ---- The call guard

RWin32WindowSystemX11::RMessageLoopGuard::RMessageLoopGuard(RWin32WindowSystemX11& service, bool counting)
    : service(service), counting(counting)
{
    RLockGuard guard(service.callLock);
    const int64_t thread = GetCurrentThreadIdentifier();
    if (counting) {
        ++service.callCount;
        service.countingThread = thread;
    } else if (thread != service.countingThread && service.callCount > 0) {
        throw RException("MessageLoopCounter not available.");
    }
}

RWin32WindowSystemX11::RMessageLoopGuard::~RMessageLoopGuard()
{
    if (!counting)
        return;
    RLockGuard guard(service.callLock);
    --service.callCount;
}

// ---- Life cycle

RWin32WindowSystemX11::RWin32WindowSystemX11()
{
    monitorDpiHook = &XftDpiOf;
    windowDpiHook = &XftDpiOf;
}

RWin32WindowSystemX11::~RWin32WindowSystemX11()
{
    for (const auto& entry : styleCursors)
        FreeNativeCursor(entry.second);
}

void RWin32WindowSystemX11::Attach(RWindows* windows)
{
    owner = windows;
    guiThread = GetCurrentThreadIdentifier();
    // "RWindow" and the service's address in upper-case hexadecimal: two services never share a class.
    static const char digits[] = "0123456789ABCDEF";
    uintptr_t address = reinterpret_cast<uintptr_t>(this);
    char hex[2 * sizeof address + 1];
    int length = 0;
    do {
        hex[length++] = digits[address & 15];
        address >>= 4;
    } while (address);
    std::string name = "RWindow";
    while (length > 0)
        name.push_back(hex[--length]);
    className = RString(name.c_str());
    if (!RGlobalGUISettings::hdpi)
        return;
    // X servers scale per screen: the process always follows the monitor's DPI when asked to.
    processDpiAwareness = 2;
    if (monitorDpiHook) {
        const double dpi = monitorDpiHook(0);
        if (dpi > 0)
            systemDpiScale = std::max(dpi / 96.0, 1.0);
    }
}

RWin32WindowData* RWin32WindowSystemX11::FindData(const RControl* control)
{
    return control ? static_cast<RWin32WindowData*>(control->FindAttachment(kWindowDataTag)) : nullptr;
}

namespace {

// One failed GPU set-up turns GPU drawing off for every later window; the window at hand paints
// in software.
void GpuFailed(const RString& reason)
{
    RGlobalGUISettings::enable = 0;
    ShowWarningMessage(RString("Sorry, your system is out of GPU resources. The software will switch to CPU "
                               "emulated mode. Please consider buying a modern graphics card. If this occurs "
                               "commonly, use software settings to disable GPU acceleration permanently.\n\n"
                               "Information: ") +
                       reason);
}

}  // namespace

void RWin32WindowSystemX11::CreateNativeWindow(RControl* control, const RString& caption, bool, RPoint position,
                                               RPoint size, bool child)
{
    auto* data = new RWin32WindowData;
    control->AttachOwned(kWindowDataTag, data);  // raises when the table is full (data deleted)
    data->embedded = child;
    data->dpiScale = systemDpiScale;
    data->softwareDrawer.SetTarget(&data->backBuffer);
    const RPoint at = child ? RPoint{0, 0} : position;
    // The GPU attempt starts before the window exists: a GL window must be made with the GL visual.
    bool tryGpu = RGlobalGUISettings::enable != 0 && openGLSetUp;
    RNativeVisual visual;
    if (tryGpu && openGLVisual) {
        try {
            openGLVisual(visual);
        } catch (const RException& e) {
            tryGpu = false;
            GpuFailed(e.GetMessage());
        }
    }
    data->window = RPlatform::CreateNativeWindow(ToUTF8(className).c_str(), ToUTF8(caption), at.x, at.y,
                                                 std::max(size.x, 1), std::max(size.y, 1), &WindowProc,
                                                 control, tryGpu && visual.visual ? &visual : nullptr);
    if (!data->window) {
        // The record stays with a null window, so every later operation does nothing; no GPU
        // attempt follows, which would otherwise fail too and switch the whole process to software.
        ShowWarningMessage("Sorry, your system is out of resources.\n\nInformation: Could not create a window.");
        return;
    }
    // A menu is a popup from the start: a window manager answers the moves of a window that is
    // not one late, and the menu is placed before it shows.
    if (!child && control->ControlType == int32_t(RStyleElementType::Menu))
        SetNativeWindowRole(data->window, RNativeWindowRole::PopupMenu, false);
    if (child && processDpiAwareness != 0 && RGlobalGUISettings::hdpi)
        SetNativeTimer(data->window, 0, 200);
    if (!tryGpu)
        return;
    try {
        data->openGLDrawer = openGLSetUp(control, data->window);
    } catch (const RException& e) {
        GpuFailed(e.GetMessage());
    }
}

void RWin32WindowSystemX11::DestroyNativeWindow(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data)
        return;
    // The context goes before its window.
    data->openGLDrawer.reset();
    if (data->window) {
        SetNativeUserData(data->window, nullptr);
        RMessageLoopGuard guard(*this, true);
        RPlatform::DestroyNativeWindow(data->window);
    }
    control->Detach(kWindowDataTag);
}

// ---- DPI

double RWin32WindowSystemX11::GetDpiScale(RControl* control)
{
    if (RGlobalGUISettings::hdpi && processDpiAwareness != 0)
        if (RWin32WindowData* data = FindData(control))
            return data->dpiScale;
    return RGlobalGUISettings::hdpi ? systemDpiScale : 1.0;
}

void RWin32WindowSystemX11::RefreshDpiScale(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!RGlobalGUISettings::hdpi || processDpiAwareness == 0 || !data)
        return;
    double scale = 0;
    if (windowDpiHook) {
        // A window answer of 0 (or less) is no answer: a scale of 0 would later divide by zero.
        const double dpi = windowDpiHook(data->window);
        if (dpi <= 0)
            return;
        scale = dpi / 96.0;
    } else {
        scale = systemDpiScale;
        if (monitorDpiHook) {
            const double dpi = monitorDpiHook(data->window);
            if (dpi > 0)
                scale = std::max(dpi / 96.0, 1.0);
        }
    }
    if (std::fabs(scale - data->dpiScale) >= 1e-10) {
        const double old = data->dpiScale;
        data->dpiScale = scale;
        control->DpiScaleChanged(old, scale);
    }
}

// ---- Work areas

const RWindowSystemDescriptor* RWin32WindowSystemX11::GetDescriptor()
{
    static const RWindowSystemDescriptor descriptor{0, RString::Literal("Win32 native window-system"),
                                                    RString::Literal("Cadmira windows on X11")};
    return &descriptor;
}

RRect RWin32WindowSystemX11::GetWorkArea(const RPoint* point)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const int32_t at[2] = {point ? point->x : 0, point ? point->y : 0};
    if (!GetNativeWorkArea(point ? at : nullptr, left, top, right, bottom))
        return RRect{0, 0, 1919, 1079};
    return RRect{left, top, right - 1, bottom - 1};
}

RRect RWin32WindowSystemX11::GetWorkAreaForWindow(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return GetWorkArea(nullptr);
    const RRect rect = GetWindowRect(control);
    const RPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    return GetWorkArea(&centre);
}

// ---- Parenting

void RWin32WindowSystemX11::AttachToParent(RControl* control, RControl* parent, bool attach)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RWin32WindowData* parentData = parent ? FindData(parent) : nullptr;
    if (!attach) {
        // An owned window (a dialog, a menu) stays a top-level window of its own, transient for
        // the top-level window that holds its owner: for an editor, the host's. Window managers
        // keep it above that window.
        if (!data->embedded)
            SetNativeTransientFor(
                data->window, parentData && parentData->window ? GetClientTopLevel(parentData->window) : 0);
        return;
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    GetNativeWindowGeometry(data->window, x, y, w, h);
    ReparentNativeWindow(data->window, parentData ? parentData->window : 0, x, y);
    RefreshDpiScale(control);
}

void RWin32WindowSystemX11::EmbedInHostWindow(RControl* control, void* hostWindow)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    const RNativeWindow host = RNativeWindow(reinterpret_cast<uintptr_t>(hostWindow));
    ReparentNativeWindow(data->window, host, 0, 0);
    data->hostWindow = host;
    if (!host)
        hostTopWindow = 0;
    // Windows it already owns follow it to the host's top-level window.
    for (RControl* sub : control->SubWindows)
        if (RWin32WindowData* subData = FindData(sub); subData && subData->window && !subData->embedded)
            SetNativeTransientFor(subData->window, GetClientTopLevel(host ? host : data->window));
    RefreshDpiScale(control);
}

void* RWin32WindowSystemX11::GetNativeHandle(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    return data ? reinterpret_cast<void*>(uintptr_t(data->window)) : nullptr;
}

// ---- Window operations

bool RWin32WindowSystemX11::IsVisible(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return false;
    RMessageLoopGuard guard(*this, true);
    return IsNativeWindowVisible(data->window);
}

void RWin32WindowSystemX11::SetCaption(RControl* control, const RString& caption)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    SetNativeWindowText(data->window, ToUTF8(caption));
}

void RWin32WindowSystemX11::SetPosition(RControl* control, RPoint position)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    {
        RMessageLoopGuard guard(*this, true);
        MoveNativeWindow(data->window, position.x, position.y, 0, 0, true);
    }
    control->Position = position;
    RefreshDpiScale(control);
}

void RWin32WindowSystemX11::SetRect(RControl* control, const RRect& rect, int32_t)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    {
        RMessageLoopGuard guard(*this, true);
        // An embedded window keeps its place in the host window and is only resized.
        MoveNativeWindow(data->window, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                         !data->embedded);
    }
    RefreshDpiScale(control);
}

RRect RWin32WindowSystemX11::GetWindowRect(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return RRect{0, 0, -1, -1};
    RMessageLoopGuard guard(*this, true);
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetNativeWindowGeometry(data->window, x, y, w, h) || !GetNativeWindowOrigin(data->window, x, y))
        return RRect{0, 0, -1, -1};
    return RRect{x, y, x + w - 1, y + h - 1};
}

void RWin32WindowSystemX11::Maximize(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    if (!data->maximized) {
        data->maximized = true;
        data->savedRect = GetWindowRect(control);
    }
    RMessageLoopGuard guard(*this, true);
    const RRect area = control->Window ? GetWorkAreaForWindow(control->Window) : GetWorkArea(nullptr);
    MoveNativeWindow(data->window, area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1, true);
}

void RWin32WindowSystemX11::Restore(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    if (data->minimized) {
        data->minimized = false;
        data->maximized = false;
        ShowNativeWindow(data->window, true);
        return;
    }
    if (!data->maximized)
        return;
    data->maximized = false;
    const RRect& saved = data->savedRect;
    if (saved.right >= saved.left && saved.bottom >= saved.top)
        MoveNativeWindow(data->window, saved.left, saved.top, saved.right - saved.left + 1,
                         saved.bottom - saved.top + 1, true);
}

void RWin32WindowSystemX11::Minimize(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    // Without a window manager to iconify it, a minimised window is unmapped until restored.
    data->minimized = true;
    ShowNativeWindow(data->window, false);
}

bool RWin32WindowSystemX11::IsMaximized(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    return data && data->maximized;
}

bool RWin32WindowSystemX11::IsMinimized(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    return data && data->window && data->minimized;
}

void RWin32WindowSystemX11::Show(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    if (GetCurrentThreadIdentifier() != guiThread) {
        PostNativeMessage(data->window, kShowMessage, 0, 0);
        return;
    }
    RMessageLoopGuard guard(*this, true);
    data->minimized = false;
    // What the window is to a window manager, told before it maps the window: a menu is a popup
    // that no manager frames or places, a window with an owner is the owner's dialog.
    if (!data->embedded && !data->hostWindow && !IsNativeWindowVisible(data->window)) {
        const RNativeWindowRole role =
            control->ControlType == int32_t(RStyleElementType::Menu)
                ? (data->dropDown ? RNativeWindowRole::DropDownMenu : RNativeWindowRole::PopupMenu)
            : control->OwnerWindow ? RNativeWindowRole::Dialog
                                   : RNativeWindowRole::Normal;
        SetNativeWindowRole(data->window, role,
                            control->Has(RControl::ResizableX) || control->Has(RControl::ResizableY));
    }
    ShowNativeWindow(data->window, true);
}

void RWin32WindowSystemX11::Hide(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    {
        RMessageLoopGuard guard(*this, true);
        ShowNativeWindow(data->window, false);
    }
    if (owner) {
        const int64_t now = GetMillisecondClock();
        owner->suppressionStart = now;
        owner->suppressionDeadline = now + 100;
    }
}

void RWin32WindowSystemX11::Activate(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    // A stale capture is dropped, but not the one a held button owns: on X11 the activation (a
    // window manager's or a host's focus change) comes after the press that took the capture,
    // and dropping it would lose the drag's motion outside the window and its release.
    if (!IsNativePointerButtonDown())
        GrabNativePointer(data->window, false);
    // An embedded window raises nothing: the host's window is the host's to stack, and raising it
    // where no window manager keeps the editor's dialogs above it would bury them (with a modal
    // loop holding the host's thread).
    if (!data->hostWindow)
        RaiseNativeWindow(data->window);
    if (!RGlobalGUISettings::enablePluginKeyboardInput && control->Has(RControl::ChildWindow))
        return;  // the host keeps the keyboard
    FocusNativeWindow(data->window);
}

RControl* RWin32WindowSystemX11::GetForegroundControl()
{
    // The registered window that holds a visible native window and is Active.
    if (!owner)
        return nullptr;
    for (RControl* window : owner->GetWindows())
        if (window->Has(RControl::Active))
            if (RWin32WindowData* data = FindData(window); data && IsNativeWindowVisible(data->window))
                return window;
    return nullptr;
}

// ---- Message loops

int32_t RWin32WindowSystemX11::ProcessPendingMessages()
{
    if (owner && owner->pumpAllowed.load() == 0)
        return 0;
    RMessageLoopGuard guard(*this, true);
    int32_t dispatched = 0, quietRun = 0;
    RNativeMessage message;
    // At most 1024 messages, and no more than 11 paints or timer ticks in a row, so a flood of
    // either cannot hold a long operation here.
    while (dispatched < 1024 && PeekNativeMessage(message)) {
        if (message.message == WM_QUIT) {
            // The quit belongs to the loop that runs the program: leave it queued for it.
            PostNativeQuitMessage(int32_t(message.wParam));
            break;
        }
        DispatchNativeMessage(message);
        ++dispatched;
        if (message.message == WM_PAINT || message.message == WM_TIMER) {
            if (++quietRun >= 11)
                break;
        } else {
            quietRun = 0;
        }
    }
    return dispatched;
}

void RWin32WindowSystemX11::BeginModal(RControl*)
{
    // No loop of ours: the window is pumped by whoever pumps the others (the host's idle or run
    // loop). Only the grace of its opening is kept: the focus its own opening takes away from a
    // popup must not close it.
    modalLoopStart = uint32_t(GetMillisecondClock());
}

void RWin32WindowSystemX11::RunMessageLoop()
{
    RMessageLoopGuard guard(*this, true);
    RNativeMessage message;
    while (GetNativeMessage(message))
        DispatchNativeMessage(message);
}

void RWin32WindowSystemX11::QuitMessageLoop()
{
    PostNativeQuitMessage(0);
}

bool RWin32WindowSystemX11::IsInModalGrace() const
{
    return uint32_t(GetMillisecondClock()) - modalLoopStart < 100;
}

// ---- Painting

void RWin32WindowSystemX11::InvalidateRect(RControl* control, const RRect& rect)
{
    RControl* window = control ? control->Window : nullptr;
    RWin32WindowData* data = FindData(window);
    if (!data || !data->window)
        return;
    const int32_t exclusive[4] = {rect.left, rect.top, rect.right, rect.bottom};
    InvalidateNativeRect(data->window, exclusive);
}

void RWin32WindowSystemX11::UpdateWindow(RControl* control)
{
    RControl* window = control ? control->Window : nullptr;
    RWin32WindowData* data = FindData(window);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    // Paint now when an update area is pending: the pending paint is the window's next message.
    // A window that does not show paints when it shows again.
    if (HasNativeUpdateRect(data->window) && IsNativeWindowShown(data->window))
        SendNativeMessage(data->window, WM_PAINT, 0, 0);
}

RDrawer* RWin32WindowSystemX11::GetDrawer(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data)
        return nullptr;
    if (data->openGLDrawer && data->openGLDrawer->HasContext())
        return data->openGLDrawer.get();
    RDrawer& drawer = data->softwareDrawer;
    drawer.SetClipRect(RRect{0, 0, data->backBuffer.GetWidth() - 1, data->backBuffer.GetHeight() - 1});
    return &drawer;
}

bool RWin32WindowSystemX11::GetScreenshot(RControl* control, RBitmap& bitmap)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return false;
    // Paint twice so that the image is current (the first paint may resize the back buffer or
    // the framebuffer).
    for (int pass = 0; pass < 2; ++pass) {
        control->InvalidateAll();
        PaintNativeWindow(control, RRect{0, 0, control->GetPaintSize().x - 1, control->GetPaintSize().y - 1});
    }
    if (data->openGLDrawer && data->openGLDrawer->HasContext()) {
        data->openGLDrawer->GetScreenShot(bitmap);
        return bitmap.GetWidth() > 0;
    }
    bitmap.Assign(data->backBuffer);
    bitmap.SetAlpha(255);
    return true;
}

// ---- Mouse and cursors

void RWin32WindowSystemX11::SetCapture(RControl* control, bool capture)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    GrabNativePointer(data->window, capture);
}

bool RWin32WindowSystemX11::BeginDesktopMove(RControl* control, RPoint screenPoint)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window || data->embedded || data->hostWindow)
        return false;
    RMessageLoopGuard guard(*this, true);
    return StartNativeWindowMove(data->window, screenPoint.x, screenPoint.y);
}

void RWin32WindowSystemX11::SetCursor(RControl* control, int32_t kind, const void* styleCursor)
{
    RWin32WindowData* data = FindData(control ? control->Window : nullptr);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    if (kind >= 0 && kind <= 15) {
        SetNativeCursor(data->window, kind);
        return;
    }
    // A style's own cursor image, made once per style cursor and kept.
    const auto* cursor = static_cast<const RStyleCursor*>(styleCursor);
    if (!cursor || !cursor->image || !cursor->image->GetPixels())
        return;
    uint64_t& handle = styleCursors[cursor];
    if (!handle) {
        const RBitmap& image = *cursor->image;
        std::vector<uint32_t> argb(size_t(image.GetWidth()) * size_t(image.GetHeight()));
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x) {
                // Pixels below the threshold are transparent, the others opaque.
                const RColor c = image.PixelAt(x, y);
                argb[size_t(y) * size_t(image.GetWidth()) + size_t(x)] =
                    c.alpha < cursor->alphaThreshold
                        ? 0u
                        : (0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            }
        handle = CreateNativeCursor(argb.data(), image.GetWidth(), image.GetHeight(), cursor->hotX, cursor->hotY);
        if (!handle) {
            styleCursors.erase(cursor);
            throw RException("Could not create system cursor.");
        }
    }
    SetNativeCursorHandle(data->window, handle);
}

RPoint RWin32WindowSystemX11::GetCursorPos()
{
    RMessageLoopGuard guard(*this, true);
    int32_t x = 0, y = 0;
    uint8_t keys = 0;
    QueryNativePointer(x, y, keys);
    return RPoint{x, y};
}

RPoint RWin32WindowSystemX11::GetCursorPosInWindow(RControl* control)
{
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return RPoint{};
    const RPoint screen = GetCursorPos();
    int32_t x = 0, y = 0;
    GetNativeWindowOrigin(data->window, x, y);
    return RPoint{screen.x - x, screen.y - y};
}

void RWin32WindowSystemX11::SetCursorPosInWindow(RControl* control, RPoint point)
{
    if (!cursorMovesAllowed.load())
        return;  // a touch is being delivered: the cursor stays where the finger left it
    RWin32WindowData* data = FindData(control);
    if (!data || !data->window)
        return;
    RMessageLoopGuard guard(*this, true);
    int32_t x = 0, y = 0;
    GetNativeWindowOrigin(data->window, x, y);
    const RPoint current = GetCursorPos();
    if (current.x == x + point.x && current.y == y + point.y)
        return;
    WarpNativePointer(x + point.x, y + point.y);
    // The jump makes no mouse move.
    RemoveNativeMessages(WM_MOUSEMOVE);
}

uint8_t RWin32WindowSystemX11::GetMouseKeyState()
{
    int32_t x = 0, y = 0;
    uint8_t keys = 0;
    QueryNativePointer(x, y, keys);
    return keys;
}

void RWin32WindowSystemX11::SetDropDown(RControl* control, bool dropDown)
{
    if (RWin32WindowData* data = FindData(control))
        data->dropDown = dropDown;
}

namespace {

// The MK_ flag of a button message's button; 0 for other messages.
uint64_t ButtonOf(uint32_t message)
{
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return MK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            return MK_RBUTTON;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return MK_MBUTTON;
        default:
            return 0;
    }
}

}  // namespace

bool RWin32WindowSystemX11::HandPressToPopup(RControl* control, RNativeWindow window, uint32_t message,
                                             uint64_t wParam, int64_t lParam)
{
    const uint64_t button = ButtonOf(message);
    // A new press: the release of an earlier handed one went elsewhere.
    handedButtons &= ~button;
    const RNativeWindow popup = GetNativePopupGrab();
    if (!button || !popup || popup == window)
        return false;
    auto* holder = static_cast<RControl*>(GetNativeUserData(popup));
    if (!holder)
        return false;
    // A window the popup owns (a sub-menu it opened, and theirs) is part of it.
    for (const RControl* owner = control->Window ? control->Window->OwnerWindow : nullptr; owner;
         owner = owner->OwnerWindow)
        if (owner == holder)
            return false;
    const RPoint point{PointParamX(lParam), PointParamY(lParam)};
    if (RControl* hit = control->FindControlAt(point); hit && hit->Has(RControl::PopupOpen))
        return false;
    int32_t windowX = 0, windowY = 0, popupX = 0, popupY = 0;
    if (!GetNativeWindowOrigin(window, windowX, windowY) || !GetNativeWindowOrigin(popup, popupX, popupY))
        return false;
    handedButtons |= button;
    // A double click is a press to the popup: it only needs to know where.
    const int32_t type = button == MK_LBUTTON   ? kLeftPress
                         : button == MK_RBUTTON ? kRightPress
                                                : kMiddlePress;
    WndProcMouse(wParam, MakePointParam(point.x + windowX - popupX, point.y + windowY - popupY), holder, type,
                 0, false, true);
    return true;
}

bool RWin32WindowSystemX11::TakeHandedRelease(uint32_t message)
{
    const uint64_t button = ButtonOf(message);
    if (!(handedButtons & button))
        return false;
    handedButtons &= ~button;
    return true;
}

void RWin32WindowSystemX11::ForgetControl(RControl* control)
{
    // A control destroyed while a finger is down must not receive that finger's later events.
    if (!owner)
        return;
    for (RControl* window : owner->GetWindows())
        if (RWin32WindowData* data = FindData(window))
            for (RControl*& target : data->touchTargets)
                if (target == control)
                    target = nullptr;
    if (RWin32WindowData* data = FindData(control))
        for (RControl*& target : data->touchTargets)
            target = nullptr;
}
