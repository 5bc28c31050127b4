#pragma once

// RWindowPainter: a window's painter. It gathers the dirty rectangles of the window's controls and
// paints one control through the window service's drawer, clipped to the part asked for. While a
// control paints, GetCurrentDrawer gives the drawer it paints with (the control's origin is its
// WindowPosition; the clip is already in window coordinates).
// Threads: the GUI thread; the dirty fields are guarded by the process-wide paint lock.

#include "core/RLock.h"
#include "gui/draw/RRect.h"

class RControl;
class RDrawer;

// The paint lock: every control's DirtyRect, PaintClip, HasDirtyRect, PaintThisPass and every
// window's InvalidRect and InvalidRectPending.
RCriticalSection& GetPaintLock();

class RWindowPainter {
public:
    virtual ~RWindowPainter() = default;
    // Unites the rectangle into the control's DirtyRect; false when nothing was added (empty, or
    // already inside).
    virtual bool AddDirtyRect(RControl* control, const RRect& rect);
    // Paints the control (background, then content unless collapsed), clipped to `clip` in the
    // control's coordinates. A control of ControlType 0 paints nothing itself.
    virtual void PaintControl(RControl* control, const RRect& clip);

    // The drawer of the control painting now (null outside a paint).
    static RDrawer* GetCurrentDrawer();
};
