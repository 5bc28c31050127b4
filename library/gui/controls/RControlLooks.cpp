#include "gui/controls/RControlLooks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/RColor.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"

namespace RControlLooks {

namespace {

RColor Shape(RDrawer& drawer)
{
    RColor color;
    drawer.GetStyleColor(color, 1);
    return color;
}

RColor ValueColor(RControl& control)
{
    RColor color;
    control.GetStyles().GetValueButtonColor(color, control, control.GetPaintState());
    return color;
}

}  // namespace

double KnobAngle(double normalized)
{
    const double p = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    return (-135.0 + 270.0 * p) * std::numbers::pi / 180.0;
}

void PaintKnob(RDrawer& drawer, RControl& control, const RRect& square, double normalized)
{
    const int32_t side = std::min(square.right - square.left, square.bottom - square.top) + 1;
    if (side < 6)
        return;
    const RPoint centre{square.left + side / 2, square.top + side / 2};
    const int32_t radius = side / 2 - 2;
    drawer.FillCircle(centre, radius, Shape(drawer), DrawingMode::AlphaBlend);
    // The indicator: a bar 3 pixels wide from the centre to 80 % of the radius.
    const double angle = KnobAngle(normalized);
    const double dx = std::sin(angle), dy = -std::cos(angle);
    const double length = 0.8 * radius, half = 1.5;
    const double cx = centre.x + 0.5, cy = centre.y + 0.5;
    RPointFArray corners;
    corners.Add(RPointF{float(cx - dy * half), float(cy + dx * half)});
    corners.Add(RPointF{float(cx + dy * half), float(cy - dx * half)});
    corners.Add(RPointF{float(cx + dx * length + dy * half), float(cy + dy * length - dx * half)});
    corners.Add(RPointF{float(cx + dx * length - dy * half), float(cy + dy * length + dx * half)});
    drawer.FillPolygonF(corners, ValueColor(control), DrawingMode::AlphaBlend, RPoint{});
}

void PaintTrack(RDrawer& drawer, RControl& control, const RRect& track, double normalized, bool horizontal)
{
    RRect all = track;
    drawer.FillRectangle(all, Shape(drawer), DrawingMode::AlphaBlend);
    const double p = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    RRect filled = track;
    if (horizontal)
        filled.right = track.left + int32_t(std::lround(p * (track.right - track.left + 1))) - 1;
    else
        filled.top = track.bottom - int32_t(std::lround(p * (track.bottom - track.top + 1))) + 1;
    if (filled.right >= filled.left && filled.bottom >= filled.top)
        drawer.FillRectangle(filled, ValueColor(control), DrawingMode::AlphaBlend);
}

void PaintCheckMark(RDrawer& drawer, RControl& control, const RRect& box, int32_t state)
{
    RRect frame = box;
    drawer.Rectangle(frame, Shape(drawer), DrawingMode::AlphaBlend);
    if (state == 0)
        return;
    RRect mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    if (state == 2)
        mark.top = (mark.top + mark.bottom + 1) / 2;
    if (mark.right >= mark.left && mark.bottom >= mark.top)
        drawer.FillRectangle(mark, ValueColor(control), DrawingMode::AlphaBlend);
}

void PaintContentIn(RDrawer& drawer, RStatic& control, const RRect& rect)
{
    RRect previous;
    drawer.GetClipRect(previous);
    const RRect clip = rect.Intersected(previous);
    if (clip.IsEmpty())
        return;
    drawer.SetClipRect(clip);
    {
        RLockGuard guard(control.lock);
        const RContentRef shown = control.content;
        if (shown)
            const_cast<RControlContent&>(*shown).Paint(shown, drawer, rect, nullptr, control.contentOpacity);
    }
    drawer.SetClipRect(previous);
}

}  // namespace RControlLooks
