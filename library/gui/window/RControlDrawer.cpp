/*
 * Forwards each style query to the style object, passing the control along where fonts and colours
 * depend on it; the paint state is copied once at construction, so a later change on the control
 * reaches the drawer through SetPaintState alone.
 */
#include "gui/window/RControlDrawer.h"

#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"

RControlDrawer::RControlDrawer(RControl& control) : RControlDrawer(&control, control.GetStyles()) {}

RControlDrawer::RControlDrawer(RControl* control, RStyle& style)
    : RDrawerToRBitmap(nullptr),
      control(control),
      style(style),
      paintState(PaintState(control ? control->GetPaintState() : 0))
{
}

RAlphaMask* RControlDrawer::GetStyleBitmap(int32_t index)
{
    return &style.GetIcon(index);
}

RBitmap* RControlDrawer::GetStyleElement(int32_t index)
{
    return &style.GetStandardBitmap(index);
}

RFont* RControlDrawer::GetStyleFont(int32_t fontNumber)
{
    // Resolves the number before the style is asked, so the style gets no negative font number
    // from a drawer without a control: -1 becomes 0 there.
    if (fontNumber < 0)
        fontNumber = control ? control->FontNumber : 0;
    return &style.GetFont(fontNumber, control);
}

RColor& RControlDrawer::GetStyleColor(RColor& out, int32_t index)
{
    style.GetColor(out, index, control, paintState);
    return out;
}

RColor& RControlDrawer::AdjustStyleColor(RColor& out, const RColor& color)
{
    style.AdjustColor(out, color, control, paintState);
    return out;
}

// The value and flags arguments are ignored; the metric alone selects the answer.
int32_t RControlDrawer::GetStyleMetric(int32_t metric, int32_t, int32_t)
{
    return style.GetMetric(metric);
}

int32_t RControlDrawer::ScaleX(int32_t value, int32_t, int32_t)
{
    return style.ScaleX(value);
}

int32_t RControlDrawer::ScaleY(int32_t value, int32_t, int32_t)
{
    return style.ScaleY(value);
}

PaintState& RControlDrawer::GetPaintState(PaintState& out)
{
    return out = paintState;
}

void RControlDrawer::SetPaintState(PaintState state)
{
    paintState = state;
}
