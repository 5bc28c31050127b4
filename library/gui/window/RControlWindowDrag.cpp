// Windows draw their own frame, so the control base moves and resizes them by the mouse, and the
// style's title bar calls back here for its buttons.

#include <algorithm>

#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"

namespace {

void ReleaseCapture(RControl& window)
{
    window.CaptureChild = nullptr;
    if (RWin32WindowSystem* service = window.GetService())
        service->SetCapture(&window, false);
}

}  // namespace

int32_t RControl::HandleWindowEvent(RControlEvent& event)
{
    if (event.type != kLeftPress || !IsWindow())
        return 0;
    const RPoint point{event.x, event.y};
    if (!IsCollapsed() && (Has(ResizableX) || Has(ResizableY))) {
        if (const int32_t edges = HitTestBorder(point)) {
            StartResize(point, edges);
            return 1;
        }
    }
    if (!Has(Movable) || Has(AnchoredTopLeft))
        return 0;
    if (Has(GrabByStyle) &&
        !GetStyles().IsInCaption(*this, RPoint{point.x - WindowPosition.x, point.y - WindowPosition.y}))
        return 0;
    for (RControl* c = this; c; c = c->Parent)
        c->CaptureChild = nullptr;
    if (RWin32WindowSystem* service = GetService())
        service->SetCapture(this, false);
    BeginMove(point);
    return 1;
}

void RControl::StartResize(RPoint point, int32_t edges)
{
    ClearCaptureUp();
    if (RControl* hover = HoverChild) {
        HoverChild = nullptr;
        hover->MouseLeave();
    }
    const RPoint paint = GetPaintSize();
    resizeStartOffset = RPoint{(edges & 3) ? paint.x - point.x : 0, (edges & 12) ? paint.y - point.y : 0};
    RWin32WindowSystem* service = GetService();
    if (service && service->IsMaximized(this))
        return;
    if (service) {
        const RRect rect = service->GetWindowRect(this);
        Position = RPoint{rect.left, rect.top};
    }
    DragEdges = uint8_t(edges);
    UpdateDragRect(point);
    // A service that cannot resize live shows the rectangle as a frame while the mouse drags.
    if (service && !(service->GetServiceKind() & 2))
        service->DrawFocusFrame(this, AdjustDragRect(DragRect));
    Set(Dragging, true);
    CaptureMouse();
}

int32_t RControl::HitTestBorder(RPoint point)
{
    if (IsCollapsed() || (!Has(ResizableX) && !Has(ResizableY)))
        return 0;
    RWin32WindowSystem* service = GetService();
    if (service && service->IsMaximized(this))
        return 0;
    const RPoint size = GetEffectiveSize();
    const int32_t x = point.x, y = point.y;
    int32_t f = GetStyles().ScaleX(GetResizeBorder());
    // The full width only in the corner squares; along the edges a quarter of it.
    if (f < std::min(x, size.x - x) || f < std::min(y, size.y - y))
        f /= 4;
    int32_t edges = 0;
    if (Has(ResizableX)) {
        if (x > size.x - f)
            edges |= 2;
        else if (!Has(AnchoredTopLeft) && x < f)
            edges |= 1;
    }
    if (Has(ResizableY)) {
        if (y > size.y - f)
            edges |= 8;
        else if (!Has(AnchoredTopLeft) && y < f)
            edges |= 4;
    }
    if (edges && FindItem(point, true))
        return 0;  // a child that takes input lies there: the press is its
    return edges;
}

bool RControl::IsResizable(bool both) const
{
    if (IsCollapsed())
        return false;
    return both ? Has(ResizableX) && Has(ResizableY) : Has(ResizableX) || Has(ResizableY);
}

void RControl::BeginMove(RPoint point)
{
    RWin32WindowSystem* service = GetService();
    if (service && service->IsMaximized(this))
        return;
    if (service) {
        const RRect rect = service->GetWindowRect(this);
        Position = RPoint{rect.left, rect.top};
    }
    DragRect.left = point.x;
    DragRect.top = point.y;
    Set(Moving, true);
    Set(Dragging, true);
    moveToOffer = this;
    CaptureMouse();
}

int32_t RControl::ContinueDrag(RPoint point)
{
    RWin32WindowSystem* service = GetService();
    if (Has(Moving)) {
        // Where the desktop has a window manager of its own, it moves the window (its snapping
        // and edge rules hold, and no move of ours races its placing). Offered at the first move
        // with the button down, not at the press: a click on the caption stays a click whose
        // release the window hears.
        if (service && moveToOffer == this) {
            moveToOffer = nullptr;
            if (service->BeginDesktopMove(this,
                                          RPoint{Position.x + DragRect.left, Position.y + DragRect.top})) {
                Set(Moving, false);
                Set(Dragging, false);
                ReleaseCapture(*this);
                return 1;
            }
        }
        if (service) {
            const RPoint cursor = service->GetCursorPos();
            service->SetPosition(this, RPoint{cursor.x - DragRect.left, cursor.y - DragRect.top});
        }
        return 1;
    }
    if (DragEdges == 0)
        return 0;
    if (service && (service->GetServiceKind() & 2)) {
        UpdateDragRect(point);
        const RRect r = AdjustDragRect(DragRect);
        if (Has(AnchoredTopLeft)) {
            SetClientSize(r.right - r.left + 1, r.bottom - r.top + 1);
        } else {
            Position = RPoint{r.left, r.top};
            SetClientSize(r.right - r.left + 1, r.bottom - r.top + 1);
            UpdateWindowRect();
        }
    } else {
        if (service)
            service->DrawFocusFrame(this, AdjustDragRect(DragRect));
        UpdateDragRect(point);
        if (service)
            service->DrawFocusFrame(this, AdjustDragRect(DragRect));
    }
    return 1;
}

bool RControl::EndDrag(RPoint point)
{
    bool result = false;
    if (Has(Moving)) {
        if (moveToOffer == this)
            moveToOffer = nullptr;
        Set(Moving, false);
        Set(Dragging, false);
        ReleaseCapture(*this);
        result = true;
    }
    if (DragEdges == 0)
        return result;
    RWin32WindowSystem* service = GetService();
    if (service && !(service->GetServiceKind() & 2))
        service->DrawFocusFrame(this, AdjustDragRect(DragRect));
    UpdateDragRect(point);
    DragRect = AdjustDragRect(DragRect);
    if (Has(AnchoredTopLeft)) {
        SetClientSize(DragRect.right - DragRect.left + 1, DragRect.bottom - DragRect.top + 1);
    } else {
        Position = RPoint{DragRect.left, DragRect.top};
        SetClientSize(DragRect.right - DragRect.left + 1, DragRect.bottom - DragRect.top + 1);
        UpdateWindowRect();
    }
    Invalidate();
    if (Has(LayoutEnabled) && service)
        UpdateNow();
    DragEdges = 0;
    Set(Dragging, false);
    ReleaseCapture(*this);
    return true;
}

void RControl::MinimizeWindow()
{
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    // A window anchored at the top left (or a modal chain holding one) stays where it is.
    for (RControl* w = this; w; w = w->Has(Modal) ? w->OwnerWindow : nullptr)
        if (w->Has(AnchoredTopLeft))
            return;
    for (RControl* w = this; w; w = w->Has(Modal) ? w->OwnerWindow : nullptr) {
        ReleaseCapture(*w);
        service->Minimize(w);
    }
    DragEdges = 0;
    Set(Moving, false);
}

namespace {

enum class RMaximizeChange { Toggle, Maximize, Restore };

// The title bar's maximise buttons: only for a native window that can be resized.
void ChangeMaximized(RControl& window, RMaximizeChange change)
{
    RWin32WindowSystem* service = window.GetService();
    if (!service || (!window.Has(RControl::ResizableX) && !window.Has(RControl::ResizableY)))
        return;
    ReleaseCapture(window);
    const bool maximize =
        change == RMaximizeChange::Toggle ? !service->IsMaximized(&window) : change == RMaximizeChange::Maximize;
    if (maximize)
        service->Maximize(&window);
    else
        service->Restore(&window);
    window.DragEdges = 0;
    window.Set(RControl::Moving, false);
}

}  // namespace

void RControl::ToggleMaximize()
{
    ChangeMaximized(*this, RMaximizeChange::Toggle);
}

void RControl::MaximizeWindow()
{
    ChangeMaximized(*this, RMaximizeChange::Maximize);
}

void RControl::RestoreWindow()
{
    ChangeMaximized(*this, RMaximizeChange::Restore);
}

bool RControl::IsMaximized()
{
    RWin32WindowSystem* service = GetService();
    return service && service->IsMaximized(this);
}

void RControl::OnCloseButton()
{
    if (QueryClose())
        RequestClose();
}

RScreenshotHooks& GetScreenshotHooks()
{
    static RScreenshotHooks hooks;
    return hooks;
}

void RControl::OnTitleClick()
{
    RWin32WindowSystem* service = GetService();
    if (!service || !Window || !Window->Has(Open))
        return;
    const uint8_t keys = service->GetMouseKeyState();
    if ((keys & (kKeyCtrl | kKeyShift)) != (kKeyCtrl | kKeyShift))
        return;
    if (keys & kKeyAlt)
        StoreControlStructure();
    else if (GetScreenshotHooks().saveWindowScreenshot)
        GetScreenshotHooks().saveWindowScreenshot(Window);
}

void RControl::OnCaptionRightClick(const RControlPayload&)
{
    if (Window)
        Window->OnTitleClick();
}

bool RControl::TakeWindowScreenshot(RBitmap& bitmap)
{
    RWin32WindowSystem* service = GetService();
    if (!service)
        return false;
    RCursorOverrideScope wait(RWindows::Get());
    return service->GetScreenshot(Window, bitmap);
}
