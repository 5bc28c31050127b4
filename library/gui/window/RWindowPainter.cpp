#include "gui/window/RWindowPainter.h"

#include <algorithm>

#include "core/RSaturated.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"

namespace {

thread_local RDrawer* currentDrawer = nullptr;

// The target of drawers that only measure: without a bitmap it draws nothing. Measuring runs
// on the user-interface thread only. Not thread_local: a thread-local object with a destructor
// in a library that hosts unload leaves the leak checker a stale TLS entry to fault on.
RDrawer& NoTarget()
{
    static RDrawerToRBitmap none;
    return none;
}

bool Contains(const RRect& outer, const RRect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The rectangle moved by a control's position in its window, each edge held to the int32 range
// as the layout holds sizes: a markup page measured without a limit stands at INT32_MAX.
RRect MovedBy(const RRect& rect, RPoint by)
{
    return RRect{SaturatedAdd(rect.left, by.x), SaturatedAdd(rect.top, by.y), SaturatedAdd(rect.right, by.x),
                 SaturatedAdd(rect.bottom, by.y)};
}

// The dirty rectangle takes the rectangle in: becomes it when empty, else the union; an empty
// rectangle leaves it as it is.
void Unite(RRect& dirty, const RRect& rect)
{
    if (rect.IsEmpty())
        return;
    if (dirty.IsEmpty())
        dirty = rect;
    else
        dirty = RRect{std::min(dirty.left, rect.left), std::min(dirty.top, rect.top),
                      std::max(dirty.right, rect.right), std::max(dirty.bottom, rect.bottom)};
}

}  // namespace

RCriticalSection& GetPaintLock()
{
    static RCriticalSection lock;
    return lock;
}

// ---- RControlOffsetDrawer

RControlOffsetDrawer::RControlOffsetDrawer(RControl& control, RStyle& style, RDrawer& target, RPoint origin)
    : ROffsetDrawer(target, origin), answers(&control, style), colourised(control.Colorize.alpha != 0)
{
    const RPoint size = control.GetPaintSize();
    SetSize(size.x, size.y);
}

RControlOffsetDrawer::RControlOffsetDrawer(RControl& control, RStyle& style)
    : RControlOffsetDrawer(control, style, NoTarget(), RPoint{})
{
}

// The style queries are the control drawer's.
RAlphaMask* RControlOffsetDrawer::GetStyleBitmap(int32_t index)
{
    return answers.GetStyleBitmap(index);
}
RBitmap* RControlOffsetDrawer::GetStyleElement(int32_t index)
{
    return answers.GetStyleElement(index);
}
RFont* RControlOffsetDrawer::GetStyleFont(int32_t fontNumber)
{
    return answers.GetStyleFont(fontNumber);
}
RColor& RControlOffsetDrawer::GetStyleColor(RColor& out, int32_t index)
{
    return answers.GetStyleColor(out, index);
}
RColor& RControlOffsetDrawer::AdjustStyleColor(RColor& out, const RColor& color)
{
    return answers.AdjustStyleColor(out, color);
}
int32_t RControlOffsetDrawer::GetStyleMetric(int32_t metric, int32_t value, int32_t flags)
{
    return answers.GetStyleMetric(metric, value, flags);
}
int32_t RControlOffsetDrawer::ScaleX(int32_t value, int32_t metric, int32_t flags)
{
    return answers.ScaleX(value, metric, flags);
}
int32_t RControlOffsetDrawer::ScaleY(int32_t value, int32_t metric, int32_t flags)
{
    return answers.ScaleY(value, metric, flags);
}
PaintState& RControlOffsetDrawer::GetPaintState(PaintState& out)
{
    return answers.GetPaintState(out);
}
void RControlOffsetDrawer::SetPaintState(PaintState state)
{
    answers.SetPaintState(state);
}

// ---- RWindowPainter

bool RWindowPainter::AddDirtyRect(RControl* control, const RRect& rect)
{
    RLockGuard guard(GetPaintLock());
    RRect& dirty = control->DirtyRect;
    if (!rect.IsEmpty() && Contains(dirty, rect))
        return false;
    Unite(dirty, rect);
    control->HasDirtyRect = true;
    if (!propagate)
        return true;
    RControl* window = control->Window;
    if (!window || window == control)
        return true;
    const RPoint at = control->WindowPosition;
    const RRect moved = MovedBy(rect, at).Intersected(window->VisibleRect);
    if (moved.IsEmpty() || Contains(window->DirtyRect, moved))
        return true;
    Unite(window->DirtyRect, moved);
    window->HasDirtyRect = true;
    return true;
}

void RWindowPainter::PaintControl(RControl* control, const RRect& clip)
{
    if (control->ControlType == 0)
        return;
    RWin32WindowSystem* service = control->GetService();
    if (RDrawer* drawer = service ? service->GetDrawer(control->Window) : nullptr)
        PaintControlInto(control, *drawer, clip);
}

void RWindowPainter::PaintControlInto(RControl* control, RDrawer& drawer, const RRect& clip)
{
    if (control->ControlType == 0)
        return;
    const RPoint origin = control->WindowPosition;
    RControlOffsetDrawer proxy(*control, control->GetStyles(), drawer, origin);
    drawer.SetClipRect(MovedBy(clip, origin));
    RDrawer* previous = currentDrawer;
    currentDrawer = &proxy;
    struct Restore {
        RDrawer* previous;
        ~Restore() { currentDrawer = previous; }
    } restore{previous};
    if (control->PaintBackground() && !control->IsCollapsed())
        control->PaintContent();
}

RDrawer* RWindowPainter::CreateControlDrawer(RControl* control)
{
    return new RControlOffsetDrawer(*control, control->GetStyles());
}

void RWindowPainter::DestroyDrawer(RControl*, RDrawer* drawer)
{
    delete drawer;
}

RDrawer* RWindowPainter::GetCurrentDrawer()
{
    return currentDrawer;
}

RMeasuringDrawer::RMeasuringDrawer(RControl& control)
    : painter(control.Window ? control.Window->WindowDrawer.get() : nullptr),
      control(control),
      drawer(painter ? painter->CreateControlDrawer(&control) : nullptr)
{
}

RMeasuringDrawer::~RMeasuringDrawer()
{
    if (drawer)
        painter->DestroyDrawer(&control, drawer);
}

RDrawer& RMeasuringDrawer::Get()
{
    if (drawer)
        return *drawer;
    if (!own)
        own.emplace(control);
    return *own;
}
