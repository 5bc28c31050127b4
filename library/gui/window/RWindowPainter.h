#pragma once

// RWindowPainter: a window's painter. It gathers the dirty rectangles of the window's controls
// (and, when it propagates, the window's own dirty rectangle that covers them) and paints one
// control at a time through the window service's drawer, behind a per-control drawer proxy that
// adds the control's position in the window and answers the style questions from the control's
// style. While a control paints, GetCurrentDrawer gives that proxy: controls paint in their own
// coordinates.
// Threads: the GUI thread; the dirty fields are guarded by the process-wide paint lock.

#include <cstdint>
#include <optional>

#include "core/RLock.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RRect.h"
#include "gui/window/RControlDrawer.h"

class RControl;
class RStyle;
class RWindowPainter;

// The paint lock: every control's DirtyRect, PaintClip, HasDirtyRect, PaintThisPass and every
// window's InvalidRect and InvalidRectPending.
RCriticalSection& GetPaintLock();

// Paints one control with its style and paint state: drawing goes to the target drawer moved by
// the control's origin; the style queries are the control's. Made on the stack for every painted
// control, and what CreateControlDrawer hands out. Measuring between paint passes uses
// RControlDrawer.
class RControlOffsetDrawer : public ROffsetDrawer {
public:
    RControlOffsetDrawer(RControl& control, RStyle& style, RDrawer& target, RPoint origin);
    RControlOffsetDrawer(RControl& control, RStyle& style);

    RAlphaMask* GetStyleBitmap(int32_t index) override;
    RBitmap* GetStyleElement(int32_t index) override;
    RFont* GetStyleFont(int32_t fontNumber) override;
    RColor& GetStyleColor(RColor& out, int32_t index) override;
    RColor& AdjustStyleColor(RColor& out, const RColor& color) override;
    int32_t GetStyleMetric(int32_t metric, int32_t value, int32_t flags) override;
    int32_t ScaleX(int32_t value, int32_t metric, int32_t flags) override;
    int32_t ScaleY(int32_t value, int32_t metric, int32_t flags) override;
    PaintState& GetPaintState(PaintState& out) override;
    void SetPaintState(PaintState state) override;

    RControl& GetControl() const { return *answers.GetControl(); }
    RStyle& GetStyle() const { return answers.GetStyle(); }
    // Whether the style tints the control's colours (its colourise colour is not transparent).
    bool IsColourised() const { return colourised; }

private:
    // Answers the style queries; draws nothing itself.
    RControlDrawer answers;
    bool colourised;
};

// The drawer a control measures with outside a paint pass: its window painter's when there is
// one (given back when this object goes), else a control drawer of its own.
class RMeasuringDrawer {
public:
    explicit RMeasuringDrawer(RControl& control);
    ~RMeasuringDrawer();
    RMeasuringDrawer(const RMeasuringDrawer&) = delete;
    RMeasuringDrawer& operator=(const RMeasuringDrawer&) = delete;

    RDrawer& Get();

private:
    RWindowPainter* painter;
    RControl& control;
    RDrawer* drawer;
    std::optional<RControlDrawer> own;
};

class RWindowPainter {
public:
    // propagate: a control's dirty rectangle is added to its window's as well.
    explicit RWindowPainter(bool propagate = true) : propagate(propagate) {}
    virtual ~RWindowPainter() = default;

    // A value the window system stores with the painter; the painter never reads it.
    virtual void SetValue(intptr_t value) { storedValue = value; }
    // After a control was arranged again.
    virtual void OnLayout(RControl* /*control*/) {}
    // Unites the rectangle (control coordinates) into the control's DirtyRect and, when
    // propagating, its part inside the window's visible rectangle into the window's. False when
    // it lay inside the control's DirtyRect already. An empty rectangle only marks the control.
    virtual bool AddDirtyRect(RControl* control, const RRect& rect);
    // Paints the control (background, then its content unless the background says no or the
    // control is collapsed), clipped to `clip` in the control's coordinates. A control of
    // ControlType 0 ("empty") paints nothing.
    virtual void PaintControl(RControl* control, const RRect& clip);
    // The same into a drawer of the whole window that the caller gives (PaintControl asks the
    // window service for it).
    void PaintControlInto(RControl* control, RDrawer& windowDrawer, const RRect& clip);
    // A drawer bound to the control for measuring outside a paint pass; DestroyDrawer frees it.
    virtual RDrawer* CreateControlDrawer(RControl* control);
    virtual void DestroyDrawer(RControl* control, RDrawer* drawer);
    // The control is being destroyed: nothing the painter keeps may point at it any more.
    virtual void ForgetControl(RControl* /*control*/) {}
    // After a control's style was applied again.
    virtual void OnStyleChanged(RControl* /*control*/) {}

    bool Propagates() const { return propagate; }
    intptr_t GetValue() const { return storedValue; }

    // The drawer of the control painting now (null outside a paint).
    static RDrawer* GetCurrentDrawer();

private:
    intptr_t storedValue = 0;
    bool propagate;
};
