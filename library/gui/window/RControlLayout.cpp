// Minimal sizes (bottom-up) and the placement pass (top-down) of a control tree.

#include <algorithm>

#include "core/RSaturated.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"

// The larger of the control's own border and the style's counts on each axis. Both measuring and
// Layout call this, so the parent's sums and FitIntoRect work with the same border.
void RControl::UpdateLayoutBorder()
{
    const RPoint style = GetStyles().GetLayoutBorder(*this);
    EffectiveLayoutBorder = {std::max(LayoutBorder.x, style.x), std::max(LayoutBorder.y, style.y)};
}

void RControl::AddLayout(RLayout* layout)
{
    // A layout registers itself when it is made; adding it again must not make a second entry
    // (the list owns its layouts and deletes each once).
    if (std::find(Layouts.begin(), Layouts.end(), layout) == Layouts.end())
        Layouts.push_back(layout);
}

void RControl::ClearLayouts()
{
    std::vector<RLayout*> layouts;
    // The list is emptied before the first delete, so nothing a layout's destructor does to
    // Layouts can disturb the loop.
    layouts.swap(Layouts);
    for (RLayout* layout : layouts)
        delete layout;
}

// The sizes summed here come from contents, layouts and the style and may stand at the int32
// limit (a rich text measured without width limit): every sum is held to the int32 range.
void RControl::ComputeMinimalSize()
{
    RStyle& style = GetStyles();
    RLayoutMeasure m;
    UpdateLayoutBorder();
    style.UpdateTextInversion(*this);
    style.UpdateCaptionPanel(*this);
    // Children go first: the sums below read their MinimalSize and the client control's
    // EffectiveLayoutBorder, which their own run writes. Hidden children are measured too and left
    // out later.
    for (RControl* child : Children)
        child->ComputeMinimalSize();
    if (Has(UseLayouts))
        for (RLayout* layout : Layouts)
            layout->MeasureMinimal(m);
    // Only what m.width does not already cover goes into extraX. A scaled minimum of 300 with
    // m.width 120 asks for 180 more; with m.width 350 the difference is negative and the 0 holds.
    // A MinimalClientSize of 0 means no minimum on that axis.
    if (MinimalClientSize.x != 0)
        m.extraX = std::max({m.extraX, SaturatedSubtract(style.ScaleX(MinimalClientSize.x), m.width), 0});
    if (MinimalClientSize.y != 0)
        m.extraY = std::max({m.extraY, SaturatedSubtract(style.ScaleY(MinimalClientSize.y), m.height), 0});
    bool placed = false;
    if (Has(UseLayouts) && ClientControl && ClientControl->Has(Visible)) {
        RControl& client = *ClientControl;
        RPoint size;
        if (client.Has(Plastic)) {
            // A plastic client trades width for height, so two shapes are tried: the height held
            // at extraY with the width computed, and the width held at extraX with the height
            // computed.
            const RPoint byHeight{client.ComputePlasticSize(1, m.extraY), m.extraY};
            const RPoint byWidth{m.extraX, client.ComputePlasticSize(0, m.extraX)};
            auto excess = [&m](RPoint p) {
                return SaturatedAdd(std::max(0, SaturatedSubtract(p.x, m.extraX)),
                                    std::max(0, SaturatedSubtract(p.y, m.extraY)));
            };
            // The shape that goes less beyond the room asked for so far wins, and a tie goes to
            // byWidth. With extra 100 x 50, 130 x 50 exceeds by 30 and 100 x 70 by 20, so 100 x 70
            // is taken.
            size = excess(byHeight) < excess(byWidth) ? byHeight : byWidth;
        } else {
            const RPoint minimal = client.IsCollapsed() ? client.GetEffectiveSize() : client.MinimalSize;
            size = {std::max(minimal.x, m.extraX), std::max(minimal.y, m.extraY)};
        }
        const RPoint border = client.EffectiveLayoutBorder;
        // The border counts on both sides, because FitIntoRect takes it off twice again when it
        // places the client control.
        m.extraX = SaturatedAdd(size.x, border.x, border.x);
        m.extraY = SaturatedAdd(size.y, border.y, border.y);
        placed = true;
    }
    // This floor is held against the total size further down, so the style's frame is not added to
    // it.
    RPoint floor{0, 0};
    for (RControl* child : Children)
        if (child->Has(Visible) && child->Has(IndependentOfParent))
            floor = child->MinimalSize;
    // Freely placed children stretch the client area to their far edge: one at x 40 with width 100
    // needs 140. The client control and children placed by a layout are left out because they are
    // measured above; overlays take no room.
    if (Has(ChildrenExtendMinimalSize))
        for (RControl* child : Children)
            if (child->Has(Visible) && !child->Has(IsClientControl) && !child->Has(Overlay) &&
                !child->PlacingLayout) {
                const RPoint size = child->GetEffectiveSize();
                m.extraX = std::max(m.extraX, SaturatedAdd(child->Position.x, size.x));
                m.extraY = std::max(m.extraY, SaturatedAdd(child->Position.y, size.y));
                placed = true;
            }
    int32_t contentX = 0, contentY = 0;
    if (Has(PlasticAdaptSize)) {
        int32_t width = m.extraX, height = m.extraY;
        ComputePlasticWindowSize(width, height);
        m.extraX = std::max(m.extraX, width);
        m.extraY = std::max(m.extraY, height);
    } else {
        GetContentMinimalSize(contentX, contentY);
        m.extraX = std::max(m.extraX, contentX);
        m.extraY = std::max(m.extraY, contentY);
    }
    // With no child placed and no content that has both a width and a height, the left, right, top
    // and bottom shares are taken out of the sums again: m.width 30 with left 8 and right 8 leaves
    // 14.
    if (!placed && (Has(PlasticAdaptSize) || contentX == 0 || contentY == 0)) {
        m.width = SaturatedSubtract(m.width, SaturatedAdd(m.left, m.right));
        m.height = SaturatedSubtract(m.height, SaturatedAdd(m.top, m.bottom));
    }
    const RPoint frame = style.GetFrameSize(*this);
    RPoint client{std::max(SaturatedAdd(m.width, m.extraX), frame.x),
                  std::max(SaturatedAdd(m.height, m.extraY), frame.y)};
    RPoint total = style.GetTotalSize(*this, client);
    if (IsCollapsed()) {
        CollapsedSize = style.GetCollapsedSize(*this);
        total = {std::max(total.x, CollapsedSize.x), std::max(total.y, CollapsedSize.y)};
    }
    total = {std::max(total.x, floor.x), std::max(total.y, floor.y)};
    // The order of the limits matters: the adjustment may change the total after the collapsed
    // size and the floor, and MaximalSize is applied last, so it wins over all of them.
    AdjustMinimalSize(total);
    if (MaximalSize.x != kNoBound)
        total.x = std::min(total.x, style.ScaleX(MaximalSize.x));
    if (MaximalSize.y != kNoBound)
        total.y = std::min(total.y, style.ScaleY(MaximalSize.y));
    // Without the automatic flag of an axis, or with FixedMinimalSize, MinimalSize keeps the value
    // it had and the total computed here is dropped for that axis.
    if (Has(AutoMinimalWidth) && !Has(FixedMinimalSize))
        MinimalSize.x = total.x;
    if (Has(AutoMinimalHeight) && !Has(FixedMinimalSize))
        MinimalSize.y = total.y;
    // FitIntoRect stretches a control along each axis whose LayoutRatio is not 0, so this also
    // decides whether the control fills its place.
    if (Has(RatioFromMinimalSize))
        LayoutRatio = MinimalSize;
    if (Has(AutoSize)) {
        // A size below the minimum is raised to it, while a larger one stays unless the axis
        // follows the minimum: width 200 with minimum 150 remains 200, or becomes 150 with
        // WidthFollowsMinimal.
        RPoint size{Has(WidthFollowsMinimal) || Size.x < MinimalSize.x ? MinimalSize.x : Size.x,
                    Has(HeightFollowsMinimal) || Size.y < MinimalSize.y ? MinimalSize.y : Size.y};
        // Bit 1 of the resizability stands for the width and bit 2 for the height. A window that
        // cannot be resized along an axis has exactly its minimal size there.
        if (IsWindow() && Has(AutoResizable) && !Has(NoResizabilityClamp)) {
            const int32_t resizable = GetResizability();
            if (!(resizable & 1))
                size.x = MinimalSize.x;
            if (!(resizable & 2))
                size.y = MinimalSize.y;
        }
        Size = size;
    }
}

void RControl::ReleaseWindowResources()
{
    // Layout sets this flag, and LayoutTree reaches a parent before its children, so a control
    // without it ends the walk for its whole branch.
    if (!Has(LaidOut))
        return;
    Set(LaidOut, false);
    GetStyles().RemoveCaptionPanel(*this);
    for (RControl* child : Children)
        child->ReleaseWindowResources();
}

void RControl::LayoutTree()
{
    if (!Window->Has(LayoutEnabled))
        return;
    // The parent has to be finished before its children: their WindowPosition and VisibleRect are
    // computed from its WindowPosition, ClientRect and VisibleRect.
    Layout();
    for (RControl* child : Children)
        if (child->Has(Visible))
            child->LayoutTree();
    Set(LayoutChanged, true);
}

void RControl::ComputeWindowPosition()
{
    // A window is the origin of its own coordinates, also when it has an owner to sit in.
    if (!Parent || IsWindow()) {
        WindowPosition = {};
        return;
    }
    RPoint origin = Position;
    // The choice of offsets here must match ChildOrigin in RControlPaint.cpp, or dirty rectangles
    // would be handed to children at other places than the layout gave them.
    if (!Has(Overlay) && !(Has(IsClientControl) && Has(ClientAtPosition)))
        origin = {SaturatedAdd(origin.x, Offset.x), SaturatedAdd(origin.y, Offset.y)};
    // Layouts and the client control are placed in the parent's own coordinates; freely placed
    // children sit in the client area that the layouts left.
    if (!Has(Overlay) && !Has(IsClientControl) && !PlacingLayout)
        origin = {SaturatedAdd(origin.x, Parent->ClientRect.left),
                  SaturatedAdd(origin.y, Parent->ClientRect.top)};
    WindowPosition = {SaturatedAdd(Parent->WindowPosition.x, origin.x),
                      SaturatedAdd(Parent->WindowPosition.y, origin.y)};
}

void RControl::ComputeVisibleRect()
{
    const RPoint size = GetEffectiveSize();
    if (!Parent || IsWindow()) {
        VisibleRect = RRect{0, 0, size.x - 1, size.y - 1};
        return;
    }
    // Taking the difference of the window positions gives the origin in the parent without
    // repeating the placement rules of ComputeWindowPosition, which must have run before.
    const RPoint origin{SaturatedSubtract(WindowPosition.x, Parent->WindowPosition.x),
                        SaturatedSubtract(WindowPosition.y, Parent->WindowPosition.y)};
    RRect rect{origin.x, origin.y, SaturatedAdd(origin.x, size.x, -1), SaturatedAdd(origin.y, size.y, -1)};
    // Layouts shrink ClientRect, so the controls they place, and the client control, are clipped
    // to the area as it was before. An overlay is clipped by the parent's visible part alone.
    if (!Has(Overlay))
        rect = rect.Intersected(Has(IsClientControl) || PlacingLayout ? Parent->FullClientRect
                                                                      : Parent->ClientRect);
    rect = rect.Intersected(Parent->VisibleRect);
    // The result is in the control's own coordinates with inclusive edges. A control at x 90 with
    // width 50 in a parent visible from 0 to 99 covers 90 to 139, is cut to 90 to 99 and ends as 0
    // to 9.
    VisibleRect = RRect{SaturatedSubtract(rect.left, origin.x), SaturatedSubtract(rect.top, origin.y),
                        SaturatedSubtract(rect.right, origin.x), SaturatedSubtract(rect.bottom, origin.y)};
}

void RControl::Layout()
{
    UpdateLayoutBorder();
    GetStyles().UpdateTextInversion(*this);
    GetStyles().UpdateCaptionPanel(*this);
    Set(LaidOut, true);
    // Options bring their values into their controls before anything is placed in this pass.
    for (const std::unique_ptr<RControlOption>& option : OptionItems)
        option->Update();
    UpdateChildPositions();
    // This comes last because it needs the WindowPosition that UpdateChildPositions has just
    // computed.
    ComputeVisibleRect();
}

void RControl::UpdateChildPositions()
{
    if (!Has(Visible))
        return;
    RStyle& style = GetStyles();
    style.GetClientRects(*this, ActiveRect, ClientRect);
    // The copy is taken before the layouts cut their parts off; ComputeVisibleRect clips placed
    // children to it.
    FullClientRect = ClientRect;
    // Own position first: FitIntoRect ends by computing a child's WindowPosition from this one.
    ComputeWindowPosition();
    for (RControl* child : Children)
        if (child->IsCollapsed())
            child->CollapsedSize.x = style.GetCollapsedSize(*child).x;
    // Each layout gets what the one before it left, so the order of the list decides who sits
    // outermost. The rest becomes the ClientRect for free children and the client control.
    RRect remaining = ClientRect;
    for (RLayout* layout : Layouts)
        remaining = layout->Arrange(remaining);
    ClientRect = remaining;
    ActiveRect = ActiveRect.Intersected(ClientRect);
    if (ClientControl)
        ClientControl->FitIntoRect(ClientRect);
}

void RControl::FitIntoRect(const RRect& r)
{
    const RPoint b = EffectiveLayoutBorder;
    const int32_t width = r.GetWidth(), height = r.GetHeight();
    const bool keepX = Has(KeepRatioX), keepY = Has(KeepRatioY);
    // The length inside the layout border on both sides.
    auto inside = [](int32_t length, int32_t border) {
        return SaturatedSubtract(length, SaturatedAdd(border, border));
    };
    // Both ratio flags together ask for the largest size that has the proportions of MinimalSize
    // and fits inside the border. Both minimal lengths must be positive, as they are divisors
    // below.
    if (keepX && keepY && MinimalSize.x > 0 && MinimalSize.y > 0) {
        const int64_t availW = inside(width, b.x), availH = inside(height, b.y);
        // Comparing cross products in 64 bits avoids fractions and overflow. With minimal size 200
        // x 100 and 300 x 200 available, the products are 30000 and 40000; the smaller one gives
        // 30000 / 100 = 300 by 30000 / 200 = 150.
        const int64_t common = std::min(availW * MinimalSize.y, availH * MinimalSize.x);
        const int32_t w = SaturateToInt32(std::max<int64_t>(0, common / MinimalSize.y));
        const int32_t h = SaturateToInt32(std::max<int64_t>(0, common / MinimalSize.x));
        const int32_t centreX = SaturatedAdd(r.left, width / 2), centreY = SaturatedAdd(r.top, height / 2);
        Position = {std::max(SaturatedSubtract(centreX, w / 2 + w % 2), SaturatedAdd(r.left, b.x)),
                    std::max(SaturatedSubtract(centreY, h / 2 + h % 2), SaturatedAdd(r.top, b.y))};
        Size = {w, h};
    } else if (keepX != keepY || LayoutPlacement == 16) {
        Position = {SaturatedAdd(r.left, b.x), SaturatedAdd(r.top, b.y)};
        Size.x = inside(width, b.x);
        // A collapsed control keeps its Size.y, so its expanded height is still known when it
        // opens again.
        if (!IsCollapsed())
            Size.y = inside(height, b.y);
    } else {
        const RPoint size = GetEffectiveSize();
        // Places one axis. With start 0, length 100, border 5 and own length 30, filling gives
        // position 5 and length 90, the near side 5, the far side 65 and the centre 35; centring
        // ignores the border. If both sides are set, the near one wins.
        auto place = [&inside](int32_t start, int32_t length, int32_t border, int32_t own, bool fill,
                               bool nearSide, bool farSide, int32_t& pos, int32_t& outLength) {
            if (fill) {
                pos = SaturatedAdd(start, border);
                outLength = inside(length, border);
                return;
            }
            outLength = own;
            if (nearSide)
                pos = SaturatedAdd(start, border);
            else if (farSide)
                pos = SaturateToInt32(int64_t(start) + length - border - own);
            else
                pos = SaturatedAdd(start, SaturatedSubtract(length, own) / 2);
        };
        int32_t newWidth = Size.x, newHeight = Size.y;
        place(r.left, width, b.x, size.x, LayoutRatio.x != 0 || Has(Plastic), LayoutPlacement & 1,
              LayoutPlacement & 2, Position.x, newWidth);
        place(r.top, height, b.y, size.y, LayoutRatio.y != 0 || Has(Plastic), LayoutPlacement & 4,
              LayoutPlacement & 8, Position.y, newHeight);
        Size.x = newWidth;
        if (!IsCollapsed())
            Size.y = newHeight;
    }
    ComputeWindowPosition();
}

void RControl::RelayoutWindow()
{
    RControl& window = *Window;
    // The steps below can lead back here; a nested call ends at once and leaves the work to the
    // running one.
    if (window.Has(InRelayout))
        return;
    RStyle* styleBefore = &window.GetStyles();
    // While this is off, LayoutTree and InvalidateRect return without doing anything, so no
    // half-measured state is placed or painted.
    window.Set(LayoutEnabled, false);
    window.Set(InRelayout, true);
    RWin32WindowSystem* service = GetService();
    if (service)
        service->UpdateDpiScale(&window);
    if (window.ControlType != 1 && window.ControlType != 2 && window.ControlType != 23)
        window.ControlType = 2;
    window.Set(StateLoaded, true);
    if (window.IsCollapsed())
        window.CollapsedSize = styleBefore->GetCollapsedSize(window);
    window.BuildFocusRing();
    // Measuring walks the whole tree, so it is done only when the window takes its minimal size
    // from it and the last result no longer holds.
    if ((window.Has(AutoMinimalWidth) || window.Has(AutoMinimalHeight)) && !window.Has(MinimalSizeValid)) {
        window.InvalidateMinimalSizes();
        window.ComputeMinimalSize();
        window.Set(MinimalSizeValid, true);
        if (window.Has(AutoResizable)) {
            const int32_t resizable = window.GetResizability();
            window.Set(ResizableX, resizable & 1);
            window.Set(ResizableY, resizable & 2);
        }
    }
    window.Set(LayoutEnabled, true);
    // A maximized window that can be resized on at least one axis stays so only if it may, is not
    // collapsed and can be resized on both. Otherwise it is restored, and a drag in progress ends
    // with it.
    if (service && (window.Has(ResizableX) || window.Has(ResizableY)) && service->IsMaximized(&window) &&
        !(window.Has(MayStayMaximized) && !window.IsCollapsed() && window.Has(ResizableX) &&
          window.Has(ResizableY))) {
        service->Restore(&window);
        service->SetCapture(&window, false);
        window.DragEdges = 0;
        window.Set(Moving, false);
    }
    // Centring happens once, and not for a window whose position came from its stored state.
    if (window.Has(MoveToScreenCenter) && !window.Has(PositionRestored)) {
        if (service) {
            RControl* owner = window.OwnerWindow;
            const RRect area = owner ? service->GetWorkAreaForWindow(owner) : service->GetWorkArea(nullptr);
            // A dialog opens centred over the window that owns it (an editor inside a host's
            // window as well), a window without an owner on the screen; inside the work area.
            RRect over = area;
            if (owner && owner->Has(HasNativeWindow))
                if (const RRect rect = service->GetWindowRect(owner); !rect.IsEmpty())
                    over = rect;
            const RPoint size = window.GetEffectiveSize();
            auto place = [](int32_t from, int32_t to, int32_t extent, int32_t areaFrom, int32_t areaTo) {
                // An owner from 100 to 899 and an extent of 300 give 499 - 150 = 349. The far edge
                // is then held inside the area, and the near edge last, so a window too large for
                // the area starts at its beginning.
                const int64_t start = (int64_t(from) + to) / 2 - extent / 2;
                return int32_t(
                    std::max<int64_t>(areaFrom, std::min<int64_t>(start, int64_t(areaTo) - extent + 1)));
            };
            window.Position = {place(over.left, over.right, size.x, area.left, area.right),
                               place(over.top, over.bottom, size.y, area.top, area.bottom)};
            service->SetPosition(&window, window.Position);
        }
        window.Set(MoveToScreenCenter, false);
    }
    // If the style object changed during the steps above, the sizes belong to the old one, so the
    // pass starts over. The flag must be cleared first or the new call would return at once.
    if (&window.GetStyles() != styleBefore) {
        window.Set(InRelayout, false);
        window.RelayoutWindow();
        return;
    }
    window.LayoutTree();
    // Cleared before UpdateWindowRect, which calls RelayoutWindow again when it changes the size.
    window.Set(InRelayout, false);
    window.Invalidate();
    if (service) {
        window.UpdateWindowRect();
        window.UpdateHover();
    }
}

void RControl::UpdateWindowRect()
{
    RControl& window = *Window;
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    int32_t expected = 0;
    // The relayout at the end of this method comes back here; the guard stops that inner call, so
    // the two methods cannot call each other without end.
    if (!window.RelayoutGuard.compare_exchange_strong(expected, 1))
        return;
    RWindows& windows = RWindows::Get();
    int64_t left = window.Position.x, top = window.Position.y;
    int64_t width = window.Size.x, height = window.Size.y;
    const RRect area = service->GetWorkAreaForWindow(&window);
    // A window in a host's window is placed and sized by the host, not kept inside the screen.
    if (!windows.freeWindowPlacement && !window.Has(AnchoredTopLeft) &&
        (width > area.GetWidth() || height > area.GetHeight())) {
        // Moves the window before cutting it. In an area from 0 to 999, start 200 and length 1200
        // first become start -200, then start 0, and only then is the length cut to 1000.
        auto push = [](int64_t& start, int64_t& length, int64_t areaStart, int64_t areaEnd) {
            if (start + length - 1 > areaEnd)
                start = areaEnd - length + 1;
            if (start < areaStart)
                start = areaStart;
            if (start + length - 1 > areaEnd)
                length = areaEnd - start + 1;
        };
        push(left, width, area.left, area.right);
        push(top, height, area.top, area.bottom);
    }
    const int32_t grid = windows.sizeGrid;
    if (grid >= 2) {
        // Rounds up to whole grid steps: 101 with a grid of 8 gives 108 / 8 = 13 steps, so 104.
        width = (width + grid - 1) / grid * grid;
        height = (height + grid - 1) / grid * grid;
    }
    const RPoint oldSize = window.Size;
    const RPoint newSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    window.Position = {static_cast<int32_t>(left), static_cast<int32_t>(top)};
    window.Size = newSize;
    service->SetRect(&window,
                     RRect{window.Position.x, window.Position.y, window.Position.x + newSize.x - 1,
                           window.Position.y + newSize.y - 1},
                     grid);
    window.SizeChanged(oldSize, newSize);
    // The tree was laid out for the old size, so a size changed by the cut or the grid needs
    // another pass.
    if (!(oldSize == newSize))
        window.RelayoutWindow();
    window.RelayoutGuard.store(0);
}

int32_t RControl::GetResizability()
{
    int32_t result = 0;
    if (ClientControl && ClientControl->Has(Visible)) {
        result = ClientControl->GetResizability();
        // Both axes are already resizable, so asking the layouts could add nothing.
        if (result == 3)
            return 3;
    }
    for (RLayout* layout : Layouts)
        result |= layout->GetResizability();
    return result;
}

void RControl::ResetForStyle()
{
    // What controls keep of the old style (rendered texts, style resources) goes with it.
    ReleaseWindowResources();
    HoverChild = nullptr;
    InvalidateMinimalSizes();
}
