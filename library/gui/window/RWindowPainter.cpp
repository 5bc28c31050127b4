#include "gui/window/RWindowPainter.h"

#include <algorithm>

#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"

namespace {
thread_local RDrawer* currentDrawer = nullptr;
}

RCriticalSection& GetPaintLock()
{
    static RCriticalSection lock;
    return lock;
}

bool RWindowPainter::AddDirtyRect(RControl* control, const RRect& rect)
{
    if (rect.IsEmpty())
        return false;
    RLockGuard guard(GetPaintLock());
    RRect& dirty = control->DirtyRect;
    if (!control->HasDirtyRect || dirty.IsEmpty()) {
        dirty = rect;
        control->HasDirtyRect = true;
        return true;
    }
    if (rect.left >= dirty.left && rect.top >= dirty.top && rect.right <= dirty.right && rect.bottom <= dirty.bottom)
        return false;
    dirty = RRect{std::min(dirty.left, rect.left), std::min(dirty.top, rect.top), std::max(dirty.right, rect.right),
                  std::max(dirty.bottom, rect.bottom)};
    return true;
}

void RWindowPainter::PaintControl(RControl* control, const RRect& clip)
{
    if (control->ControlType == 0)
        return;
    RWin32WindowSystem* service = control->GetService();
    RDrawer* drawer = service ? service->GetDrawer(control->Window) : nullptr;
    if (!drawer)
        return;
    const RPoint origin = control->WindowPosition;
    drawer->SetClipRect(RRect{clip.left + origin.x, clip.top + origin.y, clip.right + origin.x, clip.bottom + origin.y});
    RDrawer* previous = currentDrawer;
    currentDrawer = drawer;
    struct Restore {
        RDrawer* previous;
        ~Restore() { currentDrawer = previous; }
    } restore{previous};
    if (control->PaintBackground() && !control->IsCollapsed())
        control->PaintContent();
}

RDrawer* RWindowPainter::GetCurrentDrawer()
{
    return currentDrawer;
}
