#pragma once

// RControlDrawer: the drawer a painter or a measuring routine builds on the stack for one
// control. It draws nothing (a software drawer without a target bitmap) and answers the style
// queries from the control's style with the control's paint state, so text and element sizes
// come out as they will be painted. Font -1 (any negative number) is the control's own; without
// a control it reads as font 0 and the queries go to the style with no control.
//
// It has no target: measuring code must not ask it for GetWidth or GetHeight (both answer 0).
// Threads: the GUI thread; one drawer belongs to one measuring or painting routine.

#include "gui/draw/RDrawerToRBitmap.h"

class RControl;
class RStyle;

class RControlDrawer : public RDrawerToRBitmap {
public:
    // The control's window style and current paint state.
    explicit RControlDrawer(RControl& control);
    // A given style, for a control (or none) that is measured with another style than its own.
    RControlDrawer(RControl* control, RStyle& style);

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

    RControl* GetControl() const { return control; }
    RStyle& GetStyle() const { return style; }

private:
    RControl* control;
    RStyle& style;
    PaintState paintState;
};
