// Top-level windows: turning a control into a window, showing it modally, closing it, and its
// placement and size on the screen.

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

int32_t RoundUpToGrid(int32_t value, int32_t grid)
{
    if (grid < 2)
        return value;
    return value + grid - 1 - ((value + grid - 1) % grid);
}

}  // namespace

void RControl::InitWindow(RControl* owner, const RString& caption, bool taskbar, RPoint position, RPoint size,
                          bool child)
{
    RControl* ownerWindow = nullptr;
    if (owner && owner->Window && owner->Window->Has(HasNativeWindow) && !owner->Window->Has(IsRoot))
        ownerWindow = owner->Window;
    if (ownerWindow && ownerWindow->Style)
        SetStyle(ownerWindow->Style);
    Window = this;
    if (Has(AutoResizable)) {
        Set(ResizableX, true);
        Set(ResizableY, true);
    }
    Set(TabStop, false);
    Set(Modal, false);
    if (ControlType != 0 && ControlType != 1 && ControlType != 23)
        ControlType = 2;
    if (CaptionType == 0)
        CaptionType = 3;
    if (position.x > 0 || position.y > 0) {
        Position = position;
        if (size.x >= 2) {
            const RStyle& style = GetStyles();
            Size = {std::max(1, style.ScaleX(size.x)), std::max(1, style.ScaleY(size.y))};
        }
    }
    CreateWindowWithOwner(caption, taskbar, Position, Size, ownerWindow, child);
}

void RControl::CreateWindowWithOwner(const RString& caption, bool taskbar, RPoint position, RPoint size,
                                     RControl* owner, bool child)
{
    CaptionText = caption;
    const int32_t grid = RWindows::Get().sizeGrid;
    size = {RoundUpToGrid(std::max(16, size.x), grid), RoundUpToGrid(std::max(16, size.y), grid)};
    RWindows& windows = RWindows::Get();
    if (RWin32WindowSystem* service = windows.GetWindowService())
        service->CreateNativeWindow(this, caption, taskbar, position, size, child);
    // Without an OpenGL set-up (which installs its own) the window repaints in full.
    if (!WindowDrawer) {
        WindowDrawer = std::make_unique<RWindowPainter>();
        Set(RepaintAll, true);
    }
    Size = size;
    Set(ChildWindow, child);
    OwnerWindow = nullptr;
    Set(HasNativeWindow, true);
    SetOwner(owner);
    Set(Visible, false);
    windows.RegisterWindow(this);
}

void RControl::SetOwner(RControl* owner)
{
    RControl* window = owner ? owner->Window : nullptr;
    if (window == OwnerWindow)
        return;
    if (OwnerWindow) {
        std::vector<RControl*>& list = OwnerWindow->SubWindows;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    OwnerWindow = window;
    if (window && RWindows::Get().IsRegisteredWindow(window))
        window->SubWindows.push_back(this);
    if (RWin32WindowSystem* service = GetService())
        service->AttachToParent(this, window, Has(AttachToOwner));
}

void RControl::ShowModal(RModalDone done)
{
    ModalDone = std::move(done);
    modalOpen = true;
    if (!Has(HasNativeWindow) || !IsWindow()) {
        ModalResult = 2;
        FinishModal();
        return;
    }
    // The forced active window steps aside while the window is open, whatever ends it.
    savedForcedWindow = Context ? Context->forcedActiveWindow : nullptr;
    if (Context)
        Context->forcedActiveWindow = nullptr;
    const bool closeOnDeactivate = Has(CloseOnDeactivate);
    Set(CloseOnDeactivate, false);
    Set(Modal, true);
    Set(NoModalLoop, true);
    ModalResult = 0;
    try {
        Show();
        Set(CloseOnDeactivate, closeOnDeactivate);
        if (RWin32WindowSystem* service = GetService())
            service->BeginModal(this);
    } catch (...) {
        // A window that could not open ends at once, without its continuation.
        Set(CloseOnDeactivate, closeOnDeactivate);
        ModalDone = nullptr;
        ModalResult = 2;
        CloseTree();
        FinishModal();
        throw;
    }
}

void RControl::FinishModal()
{
    if (!modalOpen)
        return;
    modalOpen = false;
    if (Context && !Context->forcedActiveWindow)
        Context->forcedActiveWindow = savedForcedWindow;
    savedForcedWindow = nullptr;
    if (modalRequester) {
        modalRequester->DestroyEvent.Disconnect(this);
        modalRequester = nullptr;
    }
    if (OwnerWindow)
        OwnerWindow->ModalResult = 0;
    if (deleteAfterModal)
        RWindows::Get().DeleteWindowLater(this);
    RModalDone done = std::move(ModalDone);
    ModalDone = nullptr;
    if (done)
        done(ModalResult);
}

void RControl::ModalRequesterDestroyed(const RControlPayload&)
{
    // What the continuation would act on is going: the window closes without it.
    modalRequester = nullptr;
    ModalDone = nullptr;
    if (modalOpen) {
        ModalResult = 2;
        CloseTree();
        FinishModal();
    }
}

void ShowOwnedModal(RControl* window, RControl* requester, RModalDone done)
{
    window->deleteAfterModal = true;
    if (requester && requester != window) {
        window->modalRequester = requester;
        requester->DestroyEvent.Connect(window, &RControl::ModalRequesterDestroyed);
    }
    window->ShowModal(std::move(done));
    // One that ended within the call (it had no native window, or was answered at once) goes
    // now, while what it borrowed (the owner's style) is surely there: none of its own event
    // handling is running any more. A window still listed as ended is still alive.
    std::vector<RControl*>& ended = RWindows::Get().endedWindows;
    if (const auto at = std::find(ended.begin(), ended.end(), window); at != ended.end()) {
        ended.erase(at);
        delete window;
    }
}

void RControl::ShowModeless()
{
    if (!IsWindow())
        return;
    const bool closeOnDeactivate = Has(CloseOnDeactivate);
    Set(CloseOnDeactivate, false);
    Set(Modal, true);
    Set(NoModalLoop, true);
    ModalResult = 0;
    Show();
    Set(CloseOnDeactivate, closeOnDeactivate);
}

void RControl::Close()
{
    RWin32WindowSystem* service = GetService();
    if (!Has(HasNativeWindow)) {
        Set(Visible, false);
        return;
    }
    Set(Modal, false);
    if (IsWindow() && Has(AutoSaveState) && !(Has(SaveStateOnAcceptOnly) && ModalResult > 1))
        SaveStateToFile();
    const std::vector<RControl*> subWindows = SubWindows;
    for (RControl* sub : subWindows)
        sub->Close();
    if (service)
        service->Hide(this);
    Set(Visible, false);
    FinishModal();
}

void RControl::SetClientSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) {
        Size = MinimalSize;
    } else {
        if (width == Size.x && height == Size.y)
            return;
        if (!IsCollapsed())
            Size = {std::max(width, MinimalSize.x), std::max(height, MinimalSize.y)};
    }
    RControl* window = Window ? Window : this;
    if (!window->Has(LayoutEnabled))
        return;
    if (IsWindow()) {
        RelayoutWindow();
    } else if (Has(Visible)) {
        Invalidate();
        LayoutTree();
    }
}

void RControl::PlaceNextTo(RControl* anchor, bool below)
{
    Set(MoveToScreenCenter, false);
    Set(SaveWindowPos, false);
    ComputeMinimalSize();
    Set(MinimalSizeValid, true);
    RControl* anchorWindow = anchor->Window ? anchor->Window : anchor;
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    RPoint origin{};
    RRect area{0, 0, 1919, 1079};
    if (service) {
        if (anchorWindow->Has(HasNativeWindow)) {
            const RPoint screen = service->GetCursorPos();
            const RPoint inWindow = service->GetCursorPosInWindow(anchorWindow);
            origin = {screen.x - inWindow.x, screen.y - inWindow.y};
            area = service->GetWorkAreaForWindow(anchorWindow);
        } else {
            area = service->GetWorkArea(nullptr);
        }
    }
    const RPoint anchorSize = anchor->GetEffectiveSize();
    const RPoint ownSize = GetEffectiveSize();
    int32_t top = origin.y + anchor->WindowPosition.y + (below ? anchorSize.y : 0);
    int32_t bottom = top + Size.y;
    if (bottom > area.bottom) {
        top = area.bottom - Size.y;
        bottom = area.bottom;
    }
    if (top < area.top) {
        bottom += area.top - top;
        top = area.top;
    }
    int32_t left = origin.x + anchor->WindowPosition.x + anchorSize.x / 2 - ownSize.x / 2;
    int32_t right = left + Size.x;
    if (right > area.right) {
        left -= right - area.right;
        right = area.right;
    }
    if (left < area.left) {
        right += area.left - left;
        left = area.left;
    }
    Position = {left, top};
    SetClientSize(right - left + 1, bottom - top + 1);
    UpdateWindowRect();
}

void RControl::UpdateDragRect(RPoint d)
{
    // One axis: the near edge moves the origin (and stops at the minimal extent, keeping the far
    // edge), the far edge grows from the start offset; the result stays within the limits.
    auto axis = [](int32_t origin, int32_t size, int32_t minimal, int32_t maximal, bool resizable, bool nearEdge,
                   bool farEdge, int32_t start, int32_t delta, int32_t& outOrigin) {
        outOrigin = origin;
        int32_t extent = size;
        if (nearEdge) {
            outOrigin = origin + delta;
            extent = size - delta;
            if (extent < minimal) {
                outOrigin = origin + size - minimal;
                extent = minimal;
            }
        } else if (farEdge) {
            extent = start + delta;
        }
        return std::max(minimal, std::min(extent, resizable ? maximal : minimal));
    };
    const RPoint s = resizeStartOffset;
    int32_t x = 0, y = 0;
    const int32_t width = axis(Position.x, Size.x, MinimalSize.x, MaximalSize.x, Has(ResizableX), (DragEdges & 1) != 0,
                               (DragEdges & 2) != 0, s.x, d.x, x);
    const int32_t height = axis(Position.y, Size.y, MinimalSize.y, MaximalSize.y, Has(ResizableY),
                                (DragEdges & 4) != 0, (DragEdges & 8) != 0, s.y, d.y, y);
    DragRect = {x, y, x + width - 1, y + height - 1};
}

void RControl::AttachOpenGLDrawer(RDrawerOpenGL& drawer)
{
    // A fresh default painter; the set-up then chooses the repaint regime.
    WindowDrawer = std::make_unique<RWindowPainter>();
    drawer.SetUpWindow(this, RGlobalGUISettings::enable);
}

void RControl::SetSize(int32_t width, int32_t height)
{
    // A top-level window stays inside the screen's work area; one in a host's window is sized by
    // the host. The size is cut before the layout, so that the layout and the host see one size.
    if (IsWindow() && Has(HasNativeWindow) && !Has(AnchoredTopLeft)) {
        RWindows& windows = RWindows::Get();
        RWin32WindowSystem* service = windows.GetWindowService();
        if (service && !windows.freeWindowPlacement) {
            const RRect area = service->GetWorkAreaForWindow(this);
            width = std::min(width, area.right - area.left + 1);
            height = std::min(height, area.bottom - area.top + 1);
        }
    }
    if (width == Size.x && height == Size.y)
        return;
    Size = {width, height};
    RControl* window = Window ? Window : this;
    if (IsWindow()) {
        if (Has(LayoutEnabled))
            RelayoutWindow();
        if (Has(HasNativeWindow) && Has(LayoutEnabled))
            UpdateWindowRect();
        return;
    }
    if (!window->Has(LayoutEnabled))
        return;
    if (Has(IsClientControl) && Parent) {
        Parent->LayoutTree();
        Parent->Invalidate();
    } else {
        Invalidate();
    }
}

void RControl::SetFixedSize(int32_t width, int32_t height)
{
    Set(AutoMinimalWidth, false);
    Set(AutoMinimalHeight, false);
    Set(ResizableX, false);
    Set(ResizableY, false);
    Set(AutoResizable, false);
    Set(FixedMinimalSize, true);
    SetSize(width, height);
    MinimalSize = Size;
}

RPoint RControl::GetScreenSize()
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    if (!service)
        return {1920, 1080};
    RControl* window = Window ? Window : this;
    const RRect area =
        window->Has(HasNativeWindow) ? service->GetWorkAreaForWindow(window) : service->GetWorkArea(nullptr);
    double scale = window->Has(HasNativeWindow) ? service->GetDpiScale(window) : 1.0;
    if (!(scale > 0.0))
        scale = 1.0;
    return {int32_t(std::lrint((area.right - area.left + 1) / scale)),
            int32_t(std::lrint((area.bottom - area.top + 1) / scale))};
}

void RControl::MoveToScreenPoint(RPoint point)
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    const RRect area = service ? service->GetWorkArea(&point) : RRect{0, 0, 1919, 1079};
    const RPoint size = GetPaintSize();
    const int32_t farX = point.x + size.x - 1, farY = point.y + size.y - 1;
    if (farX > area.right)
        point.x -= farX - area.right;
    if (farY > area.bottom)
        point.y -= farY - area.bottom;
    point.x = std::max(point.x, area.left);
    point.y = std::max(point.y, area.top);
    if (Has(HasNativeWindow) && service)
        service->SetPosition(this, point);
}

void RControl::EmbedInHost(void* hostWindow)
{
    if (RWin32WindowSystem* service = RWindows::Get().GetWindowService())
        service->EmbedInHostWindow(this, hostWindow);
    Set(AnchoredTopLeft, hostWindow != nullptr);
}

bool RControl::IsOutsideHostWindow() const
{
    const RControl* window = Window ? Window : this;
    for (int32_t steps = 0; window && steps < 64; ++steps) {
        if (window->Has(AnchoredTopLeft))
            return false;
        if (!window->Has(Modal))
            break;
        window = window->OwnerWindow;
    }
    return true;
}

void RControl::ComputePlasticWindowSize(int32_t& width, int32_t& height)
{
    struct Candidate {
        int32_t height, width;
    };
    auto heightFor = [this](int32_t w) { return ComputePlasticSize(0, w); };
    auto widthFor = [this](int32_t h) { return ComputePlasticSize(1, h); };
    Set(Plastic, true);

    // The content may ask for more width than given, never for less.
    int32_t contentWidth = 0, contentHeight = 0;
    GetContentMinimalSize(contentWidth, contentHeight);
    const int32_t w0 = std::max(width, contentWidth);
    Candidate a{heightFor(w0), w0};

    const RPoint screen = GetScreenSize();
    const int32_t m = std::min(screen.x, screen.y);
    const double f = double(m) * PlasticRatio / std::max(screen.y, 1);
    const int32_t t = GetStyles().GetClientExtent(*this, 0, m);
    const int32_t bHeight = heightFor(t);
    Candidate b{bHeight, widthFor(bHeight)};

    auto score = [f](const Candidate& c) {
        const double r = c.height * f / std::max(c.width, 1);
        return r >= 1.0 ? r : (r > 0.0 ? 1.0 / r : HUGE_VAL);
    };
    for (int32_t step = 0; step < 4; ++step) {
        int32_t x = int32_t(std::lrint((a.height + b.height) * f)) / 2;
        int32_t probeHeight = heightFor(x);
        Candidate n{probeHeight, widthFor(probeHeight)};
        if (n.width == a.width || n.width == b.width) {
            x = (a.width + b.width) / 2;
            probeHeight = heightFor(x);
            n = {probeHeight, widthFor(probeHeight)};
        }
        if (score(a) > score(b))
            a = n;
        else
            b = n;
    }
    const Candidate best = score(a) > score(b) ? b : a;
    Set(Plastic, false);
    width = std::max(width, best.width);
    height = std::max(height, best.height);
}
