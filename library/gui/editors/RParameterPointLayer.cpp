/*
 * Shows points whose X and Y are the values of two parameters, and lets pointers select and drag
 * them. Positions are read from the parameters whenever needed, so nothing has to be synchronised
 * after an outside change. Painting, hit testing and dragging share the mapping that UpdateMapping
 * computes, and hit testing also uses the radius the last paint stored. A press grabs a point,
 * moves write its parameters under Lock, and the release delivers the selection notices gathered
 * meanwhile, unless immediate notification is on.
 */
#include "gui/editors/RParameterPointLayer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

RPoint Relative(const RGraphEditor& editor, const RControlEvent& event)
{
    return RPoint{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
}

// Right and bottom edges are exclusive, since Size is a width and a height.
bool Inside(const RGraphEditor& editor, RPoint p)
{
    return p.x >= 0 && p.y >= 0 && p.x < editor.Size.x && p.y < editor.Size.y;
}

// The mouse back to the editor point; never a touch pointer. False when it was not moved.
bool PutPointerBack(RGraphEditor& editor, const RControlEvent& event, RPoint at)
{
    RWin32WindowSystem* service = editor.GetService();
    if (event.touch != 0 || !service || RWindows::Get().forbidCursorMoves)
        return false;
    service->SetCursorPosInWindow(editor.Window,
                                  RPoint{at.x + editor.WindowPosition.x, at.y + editor.WindowPosition.y});
    return true;
}

// Limited first, because converting a double outside the integer's range is undefined; a strongly
// zoomed view can put points very far away.
int32_t Round(double pixel)
{
    return int32_t(std::lrint(std::clamp(pixel, -1e9, 1e9)));
}

int32_t Truncate(double pixel)
{
    return int32_t(std::clamp(pixel, -1e9, 1e9));
}

}  // namespace

RParameterPointLayer::RParameterPointLayer()
{
    OwnColour = RColor::FromRGB(255, 255, 255, 255);
    Flags = kActive | kVisible;
    ringMask.ClearSize();
}

void RParameterPointLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = 0.0;
    xMax = 1.0;
    yMin = -1.0;
    yMax = 1.0;
}

void RParameterPointLayer::UpdateMapping(RGraphEditor& editor)
{
    double x0 = 0.0, x1 = 1.0, y0 = -1.0, y1 = 1.0;
    if (PointFlags & kFollowZoomX) {
        x0 = std::clamp(editor.ViewMinX.Get(), 0.0, 1.0);
        x1 = std::clamp(editor.ViewMaxX.Get(), 0.0, 1.0);
    }
    if (PointFlags & kFollowZoomY) {
        // The view runs from 0 to 1 but the data from -1 to 1, so a view limit of 0.75 becomes
        // 0.5.
        y0 = 2.0 * std::clamp(editor.ViewMinY.Get(), 0.0, 1.0) - 1.0;
        y1 = 2.0 * std::clamp(editor.ViewMaxY.Get(), 0.0, 1.0) - 1.0;
    }
    VisibleX[0] = x0, VisibleX[1] = x1, VisibleY[0] = y0, VisibleY[1] = y1;
    const RRect& g = editor.GraphRect;
    // The height is negative on purpose: pixel rows grow downwards, so ScaleY and InvScaleY turn
    // the axis over.
    const double width = g.right - g.left, height = g.top - g.bottom;
    OffsetX = -x0;
    // An empty view span or graph gives a factor of 0 instead of a division by zero.
    ScaleX = x1 != x0 ? width / (x1 - x0) : 0.0;
    InvScaleX = width != 0.0 ? (x1 - x0) / width : 0.0;
    OriginX = g.left;
    OffsetY = -y0;
    ScaleY = y1 != y0 ? height / (y1 - y0) : 0.0;
    InvScaleY = height != 0.0 ? (y1 - y0) / height : 0.0;
    OriginY = g.bottom;
}

// A point without the parameter reads as 0; painting and hit testing skip such points, so that 0
// is not shown.
double RParameterPointLayer::GetX(int32_t index) const
{
    const RRealParameter* p = Points[index].XParameter;
    return p ? p->GetParameterValue() : 0.0;
}

double RParameterPointLayer::GetY(int32_t index) const
{
    const RRealParameter* p = Points[index].YParameter;
    return p ? p->GetParameterValue() : 0.0;
}

RPoint RParameterPointLayer::PixelOf(int32_t index) const
{
    return RPoint{Round(ToPixelX(GetX(index))), Round(ToPixelY(GetY(index)))};
}

// Finds the point at a pixel, or returns -1. The target is a square reaching one and a half drawn
// radii from the centre, so a radius of 5 reaches 7 pixels. Where points overlap the lowest index
// wins, which matches Paint, where the lowest index is drawn last and so on top.
int32_t RParameterPointLayer::HitTest(int32_t x, int32_t y) const
{
    const int32_t reach = (DrawnRadius * 3) / 2;
    for (int32_t i = 0; i < kPointCount; ++i) {
        const RParameterPoint& point = Points[i];
        if (!point.Visible || !point.XParameter || !point.YParameter)
            continue;
        if (std::abs(Truncate(ToPixelX(GetX(i))) - x) <= reach &&
            std::abs(Truncate(ToPixelY(GetY(i))) - y) <= reach)
            return i;
    }
    return -1;
}

// A colour with an alpha byte of 0 counts as not set and gives way to the layer's colour.
// Otherwise AlphaFactor scales its alpha: 128 at a factor of 0.5 becomes 64.
RColor RParameterPointLayer::PointColour(int32_t index, const RColor& layerColour) const
{
    const uint32_t argb = Points[index].Colour;
    if ((argb >> 24) == 0)
        return layerColour;
    RColor colour =
        RColor::FromRGB(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    // The lower bound of 1 keeps a point with its own colour from rounding down to fully
    // transparent.
    colour.alpha = uint8_t(std::clamp(int32_t(std::lrint(colour.alpha * AlphaFactor)), 1, 255));
    return colour;
}

int32_t RParameterPointLayer::CountSelected() const
{
    int32_t n = 0;
    for (const RParameterPoint& point : Points)
        n += point.Selected ? 1 : 0;
    return n;
}

void RParameterPointLayer::DeselectAll()
{
    for (RParameterPoint& point : Points)
        point.Selected = false;
}

// Handlers run before this returns, so callers must have their state in order first. Without an
// input event the payload keeps its default one.
void RParameterPointLayer::Fire(REvent<RParameterPointPayload>& event, int32_t index,
                                const RControlEvent* input)
{
    RParameterPointPayload payload;
    payload.layer = this;
    payload.index = index;
    if (input)
        payload.event = *input;
    event.ExecuteImmediately(payload);
}

// Announces a change at once, or marks the point in the pointer's pending set for LeftRelease. As
// the set holds one bit per point, a long drag still ends in a single notice for each.
void RParameterPointLayer::Report(RPointerState& state, int32_t index)
{
    if (PointFlags & kImmediateNotification)
        Fire(OnSelectionChanged, index);
    else if (index >= 0 && index < kPointCount)
        state.pending.set(size_t(index));
}

// Writes the chosen coordinates, each held within its parameter's own limits. The stored value can
// therefore differ from the one asked for, which is why Move reads it back.
void RParameterPointLayer::WritePoint(int32_t index, double x, double y, bool writeX, bool writeY)
{
    RParameterPoint& point = Points[index];
    auto write = [](RRealParameter* parameter, double number) {
        RDoubleValue& v = parameter->GetValue();
        v.SetValue(std::clamp(number, v.minimum, v.maximum));
        parameter->Refresh(true, false, true);
    };
    if (writeX && point.XParameter)
        write(point.XParameter, x);
    if (writeY && point.YParameter)
        write(point.YParameter, y);
}

RAlphaMask& RParameterPointLayer::RingMask(int32_t outer, int32_t inner)
{
    if (outer != ringOuter || inner != ringInner) {
        // The middle pixel plus the radius on both sides: an outer radius of 8 needs 17 by 17
        // pixels.
        const int32_t size = 2 * outer + 1;
        ringMask.SetBytes(size, size);
        ringMask.Fill(0);
        ringMask.FillDisc(outer, outer, outer, 255);
        // Clearing the inner disc must follow the full one; what remains is the ring alone, so the
        // translucent selection colour does not lie under the point itself.
        ringMask.FillDisc(outer, outer, inner, 0);
        ringOuter = outer;
        ringInner = inner;
    }
    return ringMask;
}

void RParameterPointLayer::DrawPointDecoration(RGraphEditor&, RDrawer& drawer, int32_t index,
                                               const RRect& plot, RPoint at, const RColor&,
                                               const RColor& guideColour, const RColor& selectedGuideColour)
{
    // Each guide is a rectangle one pixel thick. The flags for a line across the whole plot take
    // precedence over those that end it at the point.
    const RColor& colour = Points[index].Selected ? selectedGuideColour : guideColour;
    if (PointFlags & (kGuideFromLeft | kGuideAcrossX)) {
        RRect line{plot.left, at.y, (PointFlags & kGuideAcrossX) ? plot.right : at.x, at.y};
        drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
    }
    if (PointFlags & (kGuideFromTop | kGuideAcrossY)) {
        RRect line{at.x, plot.top, at.x, (PointFlags & kGuideAcrossY) ? plot.bottom : at.y};
        drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
    }
}

void RParameterPointLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RClipGuard clip(drawer, editor.GraphRect, true);
    if (clip.IsNothingVisible())
        return;
    RColor layerColour;
    GetColor(layerColour, editor, drawer);
    RColor guideColour, selectedGuideColour;
    drawer.GetStyleColor(guideColour, 41);
    drawer.GetStyleColor(selectedGuideColour, 42);
    const RStyle& style = editor.GetStyles();
    // HitTest uses this radius too, so the clickable area follows the scale of the latest paint.
    DrawnRadius = style.ScaleX(PointSize);
    const int32_t ring = DrawnRadius + std::max(1, style.ScaleX(3));
    // Move writes a whole group under the same lock, so a paint cannot catch it half moved.
    RLockGuard guard(Lock);
    for (int32_t i = kPointCount - 1; i >= 0; --i) {
        const RParameterPoint& point = Points[i];
        if (!point.Visible || !point.XParameter || !point.YParameter)
            continue;
        const RPoint at = PixelOf(i);
        // The value text shown below is anchored at the point held by pointer 0.
        if (pointers[0].grabbed == i)
            editor.HintPos = at;
        const RColor colour = PointColour(i, layerColour);
        DrawPointDecoration(editor, drawer, i, editor.GraphRect, at, colour, guideColour,
                            selectedGuideColour);
        if (!(PointFlags & kDrawPoints))
            continue;
        if (point.Selected) {
            RColor ringColour = colour;
            // An opaque point gets a ring with an alpha of 96.
            ringColour.alpha = uint8_t(((colour.alpha + 1) * 96) / 256);
            drawer.AlphaMask(RRect{at.x - ring, at.y - ring, at.x + ring, at.y + ring},
                             RingMask(ring, DrawnRadius), RPoint{0, 0}, ringColour, DrawingMode::AlphaBlend);
        }
        drawer.FillCircle(at, DrawnRadius, colour, DrawingMode::AlphaBlend);
    }
    bool band = false;
    for (const RPointerState& state : pointers)
        band = band || state.rubberBand;
    if (band) {
        RColor fill;
        drawer.GetStyleColor(fill, 3);
        RColor outline = fill;
        fill.alpha = uint8_t((fill.alpha * 51 + 51) / 256);
        const int32_t x0 = Round(ToPixelX(RubberBand[0])), x1 = Round(ToPixelX(RubberBand[2]));
        const int32_t y0 = Round(ToPixelY(RubberBand[1])), y1 = Round(ToPixelY(RubberBand[3]));
        // The drag may go in any direction, so the corners are sorted first.
        RRect rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        drawer.FillRectangle(rect, fill, DrawingMode::AlphaBlend);
        drawer.Rectangle(rect, outline, DrawingMode::AlphaBlend);
    }
    const int32_t held = pointers[0].grabbed;
    if (held >= 0) {
        RString text;
        if (TextCallback)
            text = TextCallback(*this, held);
        else {
            const double xy[2] = {GetX(held), GetY(held)};
            editor.TooltipFormatter(text, editor, xy);
        }
        // Saved across SetHint, so that the text stays at the point whatever that call does to the
        // position.
        const RPoint at = editor.HintPos;
        editor.SetHint(text, nullptr);
        editor.HintPos = at;
    }
}

int32_t RParameterPointLayer::GetCursor(RGraphEditor&, RPoint point)
{
    if (pointers[0].grabbed >= 0)
        return kCursorHolding;
    return HitTest(point.x, point.y) >= 0 ? kCursorOverPoint : -1;
}

int32_t RParameterPointLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    // Only pointers 0 to 9 have a state; another id is not this layer's.
    if (event.touch < 0 || event.touch >= kPointerCount)
        return 0;
    RPointerState& state = pointers[event.touch];
    switch (event.type) {
        case kLeftPress:
            return LeftPress(editor, event, state);
        case kRightPress: {
            const RPoint p = Relative(editor, event);
            // Remembers the point under the right button; the click counts only if the release
            // finds the same point.
            ContextPoint = Inside(editor, p) ? HitTest(p.x, p.y) : -1;
            return ContextPoint >= 0 ? 1 : 0;
        }
        case kLeftRelease:
            return LeftRelease(editor, state);
        case kRightRelease: {
            if (ContextPoint < 0)
                return 0;
            const int32_t pressed = std::exchange(ContextPoint, -1);
            const RPoint p = Relative(editor, event);
            if (Inside(editor, p) && HitTest(p.x, p.y) == pressed)
                Fire(OnContextClick, pressed);
            // The release is taken even when it lands elsewhere, because the press was taken too.
            return 1;
        }
        case kLeftDoubleClick: {
            const RPoint p = Relative(editor, event);
            const int32_t hit = Inside(editor, p) ? HitTest(p.x, p.y) : -1;
            if (hit < 0)
                return 0;
            Fire(OnDoubleClick, hit);
            // The other selected points get a change notice, so that an owner can treat the double
            // click as one on the whole selection; the hit point has had its own event.
            if (CountSelected() > 1)
                for (int32_t i = 0; i < kPointCount; ++i)
                    if (i != hit && Points[i].Selected)
                        Fire(OnSelectionChanged, i);
            editor.Invalidate();
            return 1;
        }
        case kMouseMove:
            return Move(editor, event, state);
        case kFocusLost:
            // Losing the focus ends the gestures of all pointers, since their releases may never
            // arrive.
            for (RPointerState& s : pointers)
                s.Reset();
            std::fill(std::begin(RubberBand), std::end(RubberBand), 0.0);
            return 0;
        default:
            return 0;
    }
}

// Grabs the point under the pointer and adjusts the selection, or clears the selection in empty
// space and may start a rubber band there. The empty-space case returns 0 even when a band has
// started.
int32_t RParameterPointLayer::LeftPress(RGraphEditor& editor, RControlEvent& event, RPointerState& state)
{
    state.Reset();
    const RPoint p = Relative(editor, event);
    if (!Inside(editor, p))
        return 0;
    const int32_t hit = HitTest(p.x, p.y);
    if (hit >= 0) {
        if (SelectionIndex)
            *SelectionIndex = hit;
        RParameterPoint& point = Points[hit];
        bool newlySelected = false;
        // Shift toggles the point. Without it, a press on an unselected point replaces the
        // selection, while a press on a selected one leaves it alone, so that a group can be
        // dragged by any of its members.
        if (event.keys & kKeyShift) {
            point.Selected = !point.Selected;
            newlySelected = point.Selected;
        } else if (!point.Selected) {
            DeselectAll();
            point.Selected = true;
            newlySelected = true;
        }
        Report(state, hit);
        state.grabbed = hit;
        state.last = p;
        Fire(OnPointPressed, hit, &event);
        if (newlySelected)
            Fire(OnPointNewlySelected, hit);
        editor.Invalidate();
        return 1;
    }
    DeselectAll();
    if ((PointFlags & kRubberBandSelection) && !(event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))) {
        state.rubberBand = true;
        state.last = p;
        // Both corners start at the pointer. They are kept as data values, and Paint converts them
        // to pixels.
        RubberBand[0] = RubberBand[2] = FromPixelX(p.x);
        RubberBand[1] = RubberBand[3] = FromPixelY(p.y);
    }
    editor.Invalidate();
    return 0;
}

int32_t RParameterPointLayer::LeftRelease(RGraphEditor& editor, RPointerState& state)
{
    // Read before Reset, which ends the grab; it decides the repaint and the return value.
    const bool held = state.Holds();
    const int32_t selected = SelectionIndex ? *SelectionIndex : -1;
    // The pressed point is announced even without a pending mark, and a point that meets both
    // conditions still only once.
    for (int32_t i = 0; i < kPointCount; ++i)
        if (state.pending.test(size_t(i)) || i == selected)
            Fire(OnSelectionChanged, i);
    if (SelectionIndex)
        *SelectionIndex = -1;
    if (DragFlag)
        *DragFlag = false;
    state.Reset();
    if (held)
        editor.Invalidate();
    return held ? 1 : 0;
}

// Serves three cases in turn: stretching the rubber band, hovering with nothing grabbed, and
// dragging. A drag works with the distance since the last position, so the point does not jump to
// the pointer when it was grabbed off centre.
int32_t RParameterPointLayer::Move(RGraphEditor& editor, RControlEvent& event, RPointerState& state)
{
    const RPoint p = Relative(editor, event);
    if (state.rubberBand) {
        RubberBand[2] = FromPixelX(p.x);
        RubberBand[3] = FromPixelY(p.y);
        // The small margin keeps points exactly on the edge inside despite rounding.
        const double x0 = std::min(RubberBand[0], RubberBand[2]) - 1e-10,
                     x1 = std::max(RubberBand[0], RubberBand[2]) + 1e-10;
        const double y0 = std::min(RubberBand[1], RubberBand[3]) - 1e-10,
                     y1 = std::max(RubberBand[1], RubberBand[3]) + 1e-10;
        for (int32_t i = 0; i < kPointCount; ++i) {
            RParameterPoint& point = Points[i];
            const double x = GetX(i), y = GetY(i);
            const bool inside =
                point.XParameter && point.YParameter && x >= x0 && x <= x1 && y >= y0 && y <= y1;
            // Only points whose state changes are reported, not every point on every move.
            if (inside != point.Selected) {
                point.Selected = inside;
                Report(state, i);
            }
        }
        state.last = p;
        editor.Invalidate();
        return 1;
    }
    const int32_t g = state.grabbed;
    if (g < 0) {
        // Hover: the point under the mouse may be drawn otherwise by a subclass.
        const int32_t over = Inside(editor, p) ? HitTest(p.x, p.y) : -1;
        if ((PointFlags & kHoverRedraw) && event.touch == 0 && over != hovered)
            editor.Invalidate();
        if (event.touch == 0)
            hovered = over;
        return 0;
    }
    const int32_t dx = p.x - state.last.x, dy = p.y - state.last.y;
    // Putting the pointer back after a fine step can itself produce a move, which ends here
    // without a change.
    if (dx == 0 && dy == 0)
        return 1;
    const bool fine = (event.keys & kKeyCtrl) != 0;
    const bool keepX = (event.keys & kKeyShift) != 0, keepY = (event.keys & kKeyAlt) != 0;
    const double x = GetX(g), y = GetY(g);
    double nx, ny;
    if (fine) {
        // A fine step is 0.0005 of the visible span per pixel, whatever the graph's size: with Y
        // from -1 to 1, 10 pixels change the value by 0.01. Y is subtracted because rows grow
        // downwards; in the normal branch InvScaleY already carries that sign.
        nx = x + (VisibleX[1] - VisibleX[0]) * 0.0005 * dx;
        ny = y - (VisibleY[1] - VisibleY[0]) * 0.0005 * dy;
    } else {
        nx = x + dx * InvScaleX;
        ny = y + dy * InvScaleY;
    }
    nx = std::clamp(nx, DataRange[0], DataRange[1]);
    ny = std::clamp(ny, DataRange[2], DataRange[3]);
    const bool group = Points[g].Selected && CountSelected() > 1;
    {
        RLockGuard guard(Lock);
        WritePoint(g, nx, ny, !keepX, !keepY);
        // The group follows the distance the grabbed point really moved, after limits and locked
        // axes. Dragged from 0.95 by 0.1 with a limit of 1, it moves 0.05, and so do the others as
        // far as their own limits allow.
        const double ddx = GetX(g) - x, ddy = GetY(g) - y;
        if (group)
            for (int32_t i = 0; i < kPointCount; ++i)
                if (i != g && Points[i].Selected)
                    WritePoint(i, std::clamp(GetX(i) + ddx, DataRange[0], DataRange[1]),
                               std::clamp(GetY(i) + ddy, DataRange[2], DataRange[3]), !keepX, !keepY);
    }
    if (DragFlag)
        *DragFlag = false;
    // Reported after the lock is released, because with immediate notification the handlers run
    // inside this call.
    Report(state, g);
    if (group)
        for (int32_t i = 0; i < kPointCount; ++i)
            if (i != g && Points[i].Selected)
                Report(state, i);
    editor.Invalidate();
    // Fine dragging keeps the mouse where it was, so that it never runs into the screen's edge.
    if (!(fine && PutPointerBack(editor, event, state.last)))
        state.last = p;
    return 1;
}
