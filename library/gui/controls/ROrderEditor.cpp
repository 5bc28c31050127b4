/*
 * Keeps a permutation, the bound value and a row of bars in step. Painting decodes the value into
 * the order and lays out the bars before drawing them. Dragging goes the other way: a move alters
 * the permutation, and its index is then written to the value. The order array maps positions to
 * element indices, so selection, hit tests and on/off switching take a position, whereas
 * rectangles, captions and parameters are stored per element. A non-negative dragPosition marks a
 * running drag, from PressBar to EndDrag.
 */
#include "gui/controls/ROrderEditor.h"

#include <algorithm>
#include <cmath>

#include "core/RSaturated.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RSubPluginSlot.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr int32_t kLeftKey = 37, kRightKey = 39;

}  // namespace

ROrderEditor::ROrderEditor(RControl* parent, const RString& name, RNumericValue* boundValue)
    : RValueControl(parent, name, boundValue, false)
{
    ControlType = 5;
    current.Write(0);
}

ROrderEditor::~ROrderEditor() = default;

int32_t ROrderEditor::GetElementCount() const
{
    // Elements added beyond the limit stay in the vector but get no bar.
    return std::min(int32_t(elements.size()), RPermutation::kMaxCount);
}

void ROrderEditor::AddElement(const RContentRef& caption, RColor color)
{
    Element element;
    element.caption = caption;
    element.caption.Write().alignment = 0;
    element.color = color;
    elements.push_back(std::move(element));
}

void ROrderEditor::SetCurrent(int32_t position, bool notify)
{
    current.Write(position);
    const int32_t n = GetElementCount();
    // The inner max keeps the upper bound from falling below 0 when there are no elements, since
    // std::clamp needs ordered bounds; the position is then 0.
    current.Write(std::clamp(current.Get(), 0, std::max(n - 1, 0)));
    if (Window && Window->IsWindowShown())
        Invalidate();
    if (notify)
        PostChange();
}

void ROrderEditor::PostChange()
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

int32_t ROrderEditor::GetValueSteps() const
{
    const RParameter* parameter = GetParameter();
    const int32_t steps = parameter ? parameter->GetStepCount() : 0;
    // Fewer than 2 steps counts as continuous, which also keeps the divisor steps - 1 in
    // GetValueOfIndex above zero.
    return steps >= 2 ? steps : 0;
}

void ROrderEditor::UpdateFromValue()
{
    if (!value)
        return;
    const double x = std::clamp(value->GetNormalized(), 0.0, 1.0);
    const int32_t steps = GetValueSteps();
    // With 6 steps, 0.4 gives 0.4 * 5 = 2, so index 2. Without steps the same 0.4 is spread over
    // the whole index range and gives 191600640.
    permutation->index = steps > 0 ? int32_t(std::lround(x * (steps - 1))) : int32_t(x * RPermutation::kMaxIndex + 0.5);
    // The order array is stale until the new index has been decoded into it.
    permutation->Decode();
}

double ROrderEditor::GetValueOfIndex() const
{
    const int32_t steps = GetValueSteps();
    // An index of 7 with 6 steps is held at 5 and gives 1.0; index 2 gives 2 / 5 = 0.4, which
    // UpdateFromValue turns back into 2.
    if (steps > 0)
        return double(std::min(permutation->index, steps - 1)) / (steps - 1);
    return std::clamp(permutation->index * (1.0 / RPermutation::kMaxIndex), 0.0, 1.0);
}

// Sizes each bar for the largest caption, as LayoutBars shares the length out evenly. With
// unscaled units, three captions at most 30 wide need 3 * (30 + 12) + 2 * 8 = 142 pixels in a row.
// The saturated sums stop large contents from overflowing.
void ROrderEditor::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RStyle& style = GetStyles();
    RControlDrawer drawer(*this);
    int32_t wm = 0, hm = 0;
    for (Element& element : elements) {
        if (!element.caption)
            continue;
        int32_t w = 0, h = 0;
        element.caption.Write().GetSize(element.caption, drawer, w, h);
        wm = std::max(wm, w);
        hm = std::max(hm, h);
    }
    const int32_t n = GetElementCount();
    const int32_t p = 3 * style.ScaleX(4);
    if (vertical) {
        width = SaturatedAdd(wm, p, style.ScaleX(8));
        height = SaturatedAdd(SaturatedMultiply(n, SaturatedAdd(hm, p)),
                              SaturatedMultiply(std::max(n - 1, 0), style.ScaleY(8)));
    } else {
        width = SaturatedAdd(SaturatedMultiply(n, SaturatedAdd(wm, p)),
                             SaturatedMultiply(std::max(n - 1, 0), style.ScaleX(8)));
        height = SaturatedAdd(hm, p, style.ScaleY(8));
    }
}

void ROrderEditor::Layout()
{
    RValueControl::Layout();
    LayoutBars();
}

void ROrderEditor::LayoutBars()
{
    const int32_t n = GetElementCount();
    if (n == 0)
        return;
    RStyle& style = GetStyles();
    const int32_t g = vertical ? style.ScaleY(gap) : style.ScaleX(gap);
    const RRect& c = ClientRect;
    // Rectangle edges are inclusive, hence the + 1 here and the - 1 on each bar's far edge.
    const int32_t length = vertical ? c.bottom - c.top + 1 : c.right - c.left + 1;
    // Three bars in 101 pixels with a gap of 2 leave 97 to share: 97 / 3 = 32, then 65 / 2 = 32,
    // then 33.
    int32_t free = length - (n - 1) * g;
    int32_t s = vertical ? c.top : c.left;
    for (int32_t p = 0; p < n; ++p) {
        // Earlier bars take the integer share; the remainder goes to the later ones.
        const int32_t t = free / (n - p);
        const int32_t e = permutation->order[p];
        // An order entry without an element still uses up its share of the length, so the other
        // bars keep their places.
        if (e >= 0 && e < n) {
            RRect& r = elements[e].rect;
            r = vertical ? RRect{c.left, s, c.right, s + t - 1} : RRect{s, c.top, s + t - 1, c.bottom};
        }
        s += t + g;
        free -= t;
    }
}

void ROrderEditor::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    const int32_t n = GetElementCount();
    if (!drawer || n == 0)
        return;
    // The value may have changed since the last paint, and a changed order moves the rectangles,
    // so decoding comes before layout and both before drawing. Without a bound value the present
    // order stays.
    UpdateFromValue();
    LayoutBars();
    const int32_t selected = std::clamp(current.Get(), 0, n - 1);
    for (int32_t p = 0; p < n; ++p) {
        const int32_t e = permutation->order[p];
        if (p == selected || e < 0 || e >= n || elements[e].rect.IsEmpty())
            continue;
        PaintElement(*drawer, p, elements[e], elements[e].rect, false);
    }
    // The selected bar is drawn after the others so that it lies over its neighbours while it is
    // dragged.
    const int32_t e = permutation->order[selected];
    if (e < 0 || e >= n || elements[e].rect.IsEmpty())
        return;
    RRect r = elements[e].rect;
    if (dragPosition >= 0) {
        int32_t& near = vertical ? r.top : r.left;
        int32_t& far = vertical ? r.bottom : r.right;
        // This is one less than the bar's length because both edges are inclusive; adding it to
        // the new near edge keeps the size.
        const int32_t extent = far - near;
        near = dragPosition;
        far = dragPosition + extent;
    }
    // The dragged bar stays inside the client rectangle on both axes.
    const RRect& c = ClientRect;
    // Both edges shift by the same amount, so the size is kept: with a client right edge of 199, a
    // bar from 180 to 229 becomes 150 to 199. Left and top are corrected last and therefore win if
    // the bar is larger than the client.
    if (r.right > c.right) {
        r.left -= r.right - c.right;
        r.right = c.right;
    }
    if (r.left < c.left) {
        r.right += c.left - r.left;
        r.left = c.left;
    }
    if (r.bottom > c.bottom) {
        r.top -= r.bottom - c.bottom;
        r.bottom = c.bottom;
    }
    if (r.top < c.top) {
        r.bottom += c.top - r.top;
        r.top = c.top;
    }
    PaintElement(*drawer, selected, elements[e], r, true);
}

void ROrderEditor::PaintElement(RDrawer& drawer, int32_t position, Element& element, const RRect& rect,
                                bool selected)
{
    const bool on = IsElementOn(position);
    RColor c = element.color;
    // A colour with equal channels, such as the default white, is looked up in the style instead.
    if (c.red == c.green && c.green == c.blue)
        GetStyles().GetColor(c, 1, this, GetPaintState());
    // For an opaque colour, an element that is off gets (255 * 80 + 80) / 256 = 80. The bar alpha
    // of 160 then reduces 255 to 160 and 80 to 50.
    int32_t a = on ? c.alpha : (c.alpha * 80 + 80) / 256;
    a = (a + 1) * barAlpha[selected ? 1 : 0] / 256;
    RColor fill = c;
    fill.alpha = uint8_t(a);
    RRect r = rect;
    drawer.FillRectangle(r, fill, DrawingMode::AlphaBlend);
    if (selected && frameCurrent) {
        uint8_t h = 0, s = 0, v = 0;
        RGBToHSV(c, h, s, v);
        RColor frame = c;
        // The frame contrasts with the bar by moving 60 away in brightness: 200 becomes 140 and
        // 100 becomes 160. Splitting at 128 keeps the result inside a byte.
        HSVToRGB(frame, h, s, uint8_t(v >= 128 ? v - 60 : v + 60));
        const int32_t w = GetStyles().ScaleX(4);
        // The top and bottom strips own the corners and the side strips start inside them, so
        // alpha blending does not darken the corners twice.
        RRect edges[4] = {{rect.left, rect.top, rect.right, rect.top + w - 1},
                          {rect.left, rect.bottom - w + 1, rect.right, rect.bottom},
                          {rect.left, rect.top + w, rect.left + w - 1, rect.bottom - w},
                          {rect.right - w + 1, rect.top + w, rect.right, rect.bottom - w}};
        for (RRect& edge : edges)
            if (!edge.IsEmpty())
                drawer.FillRectangle(edge, frame, DrawingMode::AlphaBlend);
    }
    if (!element.caption)
        return;
    RControlContent& caption = element.caption.Write();
    // The alpha is stored in the caption's content, so it is set again on each paint to follow the
    // element's state.
    caption.textAlpha = caption.imageAlpha = on ? 255 : 80;
    caption.Paint(element.caption, drawer, rect, nullptr, 255);
}

bool ROrderEditor::IsElementOn(int32_t position) const
{
    // A position out of range, or an element without a parameter, counts as on and is painted at
    // full strength.
    if (position < 0 || position >= RPermutation::kMaxCount)
        return true;
    const int32_t e = permutation->order[position];
    if (e < 0 || e >= int32_t(elementParameters.size()) || !elementParameters[e])
        return true;
    return elementParameters[e]->GetNormalizedValue() >= 0.5;
}

bool ROrderEditor::SetElementOn(int32_t position, bool on)
{
    if (position < 0 || position >= RPermutation::kMaxCount)
        return false;
    const int32_t e = permutation->order[position];
    if (e < 0 || e >= int32_t(elementParameters.size()))
        return false;
    RParameter* parameter = elementParameters[e];
    if (!parameter)
        return true;
    // Uses the same 0.5 threshold as IsElementOn, so a parameter already on the wanted side is
    // left untouched.
    if ((parameter->GetNormalizedValue() >= 0.5) == on)
        return false;
    parameter->SetNormalizedValue(on ? 1.0 : 0.0);
    parameter->Refresh(true, false, true);
    // Refreshes the editor of each plug-in in the list, not just the switched one, and then the
    // list's own.
    if (moduleList) {
        for (RSubPluginSlot* slot : moduleList->SubPlugins)
            if (slot && slot->Plugin)
                slot->Plugin->RefreshEditor();
        moduleList->RefreshEditor();
    }
    return true;
}

int32_t ROrderEditor::Along(const RControlEvent& event) const
{
    // Subtracting the window position brings the event into the coordinates of ClientRect and the
    // bar rectangles.
    return vertical ? event.y - WindowPosition.y : event.x - WindowPosition.x;
}

bool ROrderEditor::InsideClient(const RControlEvent& event) const
{
    const int32_t x = event.x - WindowPosition.x, y = event.y - WindowPosition.y;
    return x >= ClientRect.left && x <= ClientRect.right && y >= ClientRect.top && y <= ClientRect.bottom;
}

// Tests the rectangles of the last layout; a coordinate in the gap between two bars belongs to
// neither and gives -1.
int32_t ROrderEditor::FindPosition(int32_t along) const
{
    const int32_t n = GetElementCount();
    for (int32_t p = 0; p < n; ++p) {
        const int32_t e = permutation->order[p];
        if (e < 0 || e >= n)
            continue;
        const RRect& r = elements[e].rect;
        if (r.IsEmpty())
            continue;
        if (vertical ? along >= r.top && along <= r.bottom : along >= r.left && along <= r.right)
            return p;
    }
    return -1;
}

int32_t ROrderEditor::PressBar(const RControlEvent& event)
{
    const int32_t p = InsideClient(event) ? FindPosition(Along(event)) : -1;
    if (p < 0)
        return -1;
    SetCurrent(p, true);
    // A further press during a drag selects a bar but does not begin a second gesture, so begin
    // and end stay paired.
    if (dragPosition < 0) {
        const RRect& r = elements[permutation->order[p]].rect;
        const int32_t start = vertical ? r.top : r.left;
        dragPosition = start;
        // Keeps the grabbed point under the pointer: a bar starting at 60 and pressed at 75 gives
        // -15, so a pointer at 95 puts the bar at 80.
        grabOffset = start - Along(event);
        // A bound parameter's host hears the drag as one gesture, as for a knob.
        SendGesture(RGestureRecord::kBegin, event.keys);
    }
    return p;
}

void ROrderEditor::EndDrag()
{
    // Callers need not check for a drag; a release without one sends no end gesture.
    if (dragPosition < 0)
        return;
    dragPosition = -1;
    grabOffset = 0;
    SendGesture(RGestureRecord::kEnd, 0);
}

int32_t ROrderEditor::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress:
            if (PressBar(event) >= 0)
                return 1;
            break;
        case kLeftDoubleClick: {
            const int32_t p = InsideClient(event) ? FindPosition(Along(event)) : -1;
            // A successful switch ends the drag a press may have begun. If nothing could be
            // switched, the double-click acts as a plain press.
            if (p >= 0 && SetElementOn(p, !IsElementOn(p))) {
                EndDrag();
                PostChange();
                Invalidate();
                return 1;
            }
            if (PressBar(event) >= 0)
                return 1;
            break;
        }
        case kLeftRelease:
            EndDrag();
            Invalidate();
            break;
        case kMouseMove: {
            if (dragPosition < 0 || !(event.keys & kKeyLeftButton))
                return 1;
            dragPosition = Along(event) + grabOffset;
            const int32_t q = FindPosition(Along(event));
            const int32_t from = current.Get();
            if (q >= 0 && q != from) {
                permutation->Move(from, q);
                // The selection follows the moved bar. No event is posted here, because
                // ExecuteOnChange below reports the move.
                SetCurrent(q, false);
                // The next mouse move is hit-tested against these rectangles, so they must match
                // the new order already.
                LayoutBars();
                // Must happen before the next paint, which would otherwise decode the old value
                // and undo the move.
                if (value)
                    value->SetNormalized(GetValueOfIndex());
                RControlPayload payload;
                payload.control = this;
                OnOrderChange.ExecuteImmediately(payload);
                // The new order is an edit: a bound parameter applies it and tells its host.
                ExecuteOnChange();
            }
            Invalidate();
            return 1;
        }
        case kKeyDown:
            // The arrows move the selection, not the bar, and are consumed even at either end of
            // the row.
            if (event.key == kRightKey) {
                if (current.Get() < GetElementCount() - 1)
                    SetCurrent(current.Get() + 1, true);
                return 1;
            }
            if (event.key == kLeftKey) {
                if (current.Get() > 0)
                    SetCurrent(current.Get() - 1, true);
                return 1;
            }
            break;
        case kKeyUp:
            if (event.key == kLeftKey || event.key == kRightKey)
                return 1;
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}
