// Control painting and invalidation: dirty rectangles travel from a control to its window's
// painter, the window gathers one native invalidation rectangle per GUI tick, and a paint message
// walks the tree parent before children.

#include <algorithm>

#include "core/RExceptionGuard.h"
#include "core/RSaturated.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"

namespace {

RRect Union(const RRect& a, const RRect& b)
{
    return RRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// A window's own background lies over nothing: the area it paints is first made what a window's
// first frame starts from (opaque black, as the OpenGL drawer clears a frame). Painted over its
// last picture instead, a background that does not cover every pixel (rounded corners) or is
// translucent would mix with itself, and with what the hover painted last, anew on each paint:
// the edge pixels of a menu's corners changed brightness with every repaint.
void ClearUnderWindow(RControl& window, const RRect& clip)
{
    RWin32WindowSystem* service = window.GetService();
    RDrawer* drawer = service ? service->GetDrawer(&window) : nullptr;
    if (!drawer)
        return;
    RRect area = clip;
    drawer->SetClipRect(area);
    // OpenGL clears: a fill would need a blend state of its own, which Mesa's software renderer
    // compiles anew for every window's context.
    if (auto* gl = dynamic_cast<RDrawerOpenGL*>(drawer))
        gl->ClearToFrameStart(area);
    else
        drawer->FillRectangle(area, RColor::FromRGB(0, 0, 0), DrawingMode::Copy);
}

// The child's origin in its parent's coordinates.
RPoint ChildOrigin(const RControl& parent, const RControl& child)
{
    if (child.Has(RControl::Overlay))
        return child.Position;
    if (child.Has(RControl::IsClientControl) || child.PlacingLayout) {
        if (child.Has(RControl::IsClientControl) && child.Has(RControl::ClientAtPosition))
            return child.Position;
        return RPoint{SaturatedAdd(child.Position.x, child.Offset.x),
                      SaturatedAdd(child.Position.y, child.Offset.y)};
    }
    // Held to the int32 range as the layout holds the window positions.
    return RPoint{SaturatedAdd(child.Position.x, child.Offset.x, parent.ClientRect.left),
                  SaturatedAdd(child.Position.y, child.Offset.y, parent.ClientRect.top)};
}

// Under the paint lock.
void ForgetTreeDirtyRects(RControl& control)
{
    control.HasDirtyRect = false;
    control.PaintThisPass = false;
    control.DirtyRect = RRect{0, 0, -1, -1};
    for (RControl* child : control.Children)
        ForgetTreeDirtyRects(*child);
}

}  // namespace

RPoint RControl::GetPaintSize() const
{
    if (IsCollapsed())
        return RPoint{std::max(Size.x, CollapsedSize.x), CollapsedSize.y};
    return Size;
}

bool RControl::Shows() const
{
    const RPoint size = GetPaintSize();
    if (size.x <= 0 || size.y <= 0)
        return false;
    for (const RControl* c = this; c; c = c->Parent)
        if (!c->Has(Visible))
            return false;
    return true;
}

void RControl::PerformPaintDispatch()
{
    RunGuarded(
        "RControl::PerformPaintDispatch",
        [&] {
            if (Has(RepaintAll))
                ForgetDirtyRects();
            else
                ComputePaintClips(nullptr);
            PaintTree();
        },
        [](const RException&) {});
}

void RControl::ComputePaintClips(const RRect* clip)
{
    if (!Window || Window->Has(RepaintAll))
        return;
    RLockGuard guard(GetPaintLock());
    PaintThisPass = HasDirtyRect;
    PaintClip = DirtyRect;
    if (clip) {
        PaintThisPass = true;
        if (PaintClip.IsEmpty())
            PaintClip = *clip;
        else if (!clip->IsEmpty())
            PaintClip = Union(PaintClip, *clip);
    }
    for (RControl* child : Children) {
        if (!child->Shows()) {
            child->HasDirtyRect = false;
            child->PaintThisPass = false;
            child->DirtyRect = RRect{0, 0, -1, -1};
            continue;
        }
        const RPoint origin = ChildOrigin(*this, *child);
        const RPoint size = child->GetPaintSize();
        // Held to the int32 range: a child's size may stand at the limit (a page measured without one).
        const RRect covered =
            RRect{origin.x, origin.y, SaturatedAdd(origin.x, size.x, -1), SaturatedAdd(origin.y, size.y, -1)}
                .Intersected(PaintClip);
        if (covered.IsEmpty() || PaintClip.IsEmpty()) {
            child->ComputePaintClips(nullptr);
        } else {
            const RRect local{covered.left - origin.x, covered.top - origin.y, covered.right - origin.x,
                              covered.bottom - origin.y};
            child->ComputePaintClips(&local);
        }
    }
    HasDirtyRect = false;
    DirtyRect = RRect{0, 0, -1, -1};
}

void RControl::ForgetDirtyRects()
{
    RLockGuard guard(GetPaintLock());
    ForgetTreeDirtyRects(*this);
}

void RControl::PaintTree()
{
    if (!Shows())
        return;
    GetStyles().UpdateTextInversion(*this);
    Set(PaintInvertColors, Has(InvertColors));
    if (RWindowPainter* painter = Window ? Window->WindowDrawer.get() : nullptr) {
        RRect clip{0, 0, -1, -1};
        if (Window->Has(RepaintAll))
            clip = VisibleRect;
        else if (PaintThisPass)
            clip = VisibleRect.Intersected(PaintClip);
        if (!clip.IsEmpty()) {
            if (Window == this)
                ClearUnderWindow(*this, clip);
            painter->PaintControl(this, clip);
        }
    }
    Set(InvertColors, Has(PaintInvertColors));
    for (RControl* child : Children)
        child->PaintTree();
}

bool RControl::AddDirtyRect(const RRect& rect)
{
    if (rect.IsEmpty() || !Window || Window->Has(RepaintAll) || !Window->WindowDrawer)
        return false;
    return Window->WindowDrawer->AddDirtyRect(this, rect);
}

bool RControl::InvalidateAll()
{
    const RPoint size = GetPaintSize();
    return AddDirtyRect(RRect{0, 0, size.x - 1, size.y - 1});
}

void RControl::InvalidateRect(RRect rect)
{
    if (!Window || !Window->Has(HasNativeWindow) || !Window->Has(LayoutEnabled) || !Shows())
        return;
    if (Window->Has(RepaintAll)) {
        RLockGuard guard(GetPaintLock());
        Window->InvalidRectPending = true;
        return;
    }
    rect = rect.Intersected(VisibleRect);
    if (!AddDirtyRect(rect))
        return;
    RLockGuard guard(GetPaintLock());
    const RRect converted{rect.left + WindowPosition.x, rect.top + WindowPosition.y,
                          rect.right + WindowPosition.x + 1, rect.bottom + WindowPosition.y + 1};
    RRect& pending = Window->InvalidRect;
    if (!Window->InvalidRectPending) {
        Window->InvalidRectPending = true;
        pending = converted;
    } else if (pending.IsEmpty()) {
        pending = converted;
    } else if (!converted.IsEmpty()) {
        pending = Union(pending, converted);
    }
}

void RControl::Invalidate()
{
    InvalidateRect(VisibleRect);
}

void RControl::InvalidateLater()
{
    RWindows::Get().QueueInvalidate(this);
}

void RControl::FlushInvalidation()
{
    RWin32WindowSystem* service = GetService();
    RLockGuard guard(GetPaintLock());
    if (!InvalidRectPending)
        return;
    InvalidRectPending = false;
    if (!service)
        return;
    if (Has(RepaintAll)) {
        // The whole window, in the exclusive form the native invalidation takes.
        const RPoint size = GetPaintSize();
        service->InvalidateRect(this, RRect{0, 0, size.x, size.y});
    } else {
        service->InvalidateRect(this, InvalidRect);
        InvalidRect = RRect{0, 0, -1, -1};
    }
}

void RControl::UpdateNow()
{
    if (!Window || !Window->Has(HasNativeWindow) || !Window->Has(LayoutEnabled))
        return;
    Window->FlushInvalidation();
    if (RWin32WindowSystem* service = GetService())
        service->UpdateWindow(Window);
}

void RControl::DpiScaleChanged(double, double)
{
    if (Window == this)
        RelayoutWindow();
}

bool RControl::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
}
