/*
 * Draws a movable marker line, vertical or horizontal, with an optional caption tag, and lets the
 * user drag it. A value becomes a position through ValueToPosition and then a pixel; a drag runs
 * the same path backwards through PositionToValue, so a subclass changes the scale by overriding
 * that pair. Painting also records the tag's rectangle in labelRect, which the hit tests read
 * later, so the tag can be grabbed only where it was last painted. The frequency marker at the end
 * applies this to logarithmic frequencies.
 */
#include "gui/editors/RValueMarkerLayer.h"

#include <algorithm>
#include <cmath>

#include "core/RValueFormatting.h"
#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGraphConstants.h"
#include "gui/draw/RTextLayout.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"

namespace {

// All four edges count as inside, so the rectangle {0, 0, -1, -1} contains no point and serves as
// "no label".
bool Contains(const RRect& r, RPoint p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

int32_t Round(double v)
{
    return int32_t(std::lrint(v));
}

}  // namespace

RValueMarkerLayer::RValueMarkerLayer()
{
    Flags = kActive | kVisible | kShowLabel | kMapXThroughView | kMapYThroughView;
    AlphaFactor = 0.9f;
}

void RValueMarkerLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = MinX;
    xMax = MaxX;
    yMin = MinY;
    yMax = MaxY;
}

// Uses the formatter of the axis the marker moves along, so its text matches that axis.
RString RValueMarkerLayer::FormatValue(RGraphEditor& editor, double value) const
{
    RString text;
    (vertical ? editor.XFormatter : editor.YLeftFormatter)(text, editor, value);
    return text;
}

// Stays fractional so the line can be drawn between pixels; callers that need a whole pixel
// convert it themselves.
double RValueMarkerLayer::LinePixel() const
{
    const double position = ValueToPosition(CurrentValue());
    return vertical ? ToPixelX(position) : ToPixelY(position);
}

bool RValueMarkerLayer::NearLine(RGraphEditor& editor, RPoint p) const
{
    // Only the distance across the line is tested, so it can be grabbed anywhere along its length.
    // The comparison is strict: a reach of 8 accepts up to 7 pixels.
    const int32_t d = int32_t(LinePixel()) - (vertical ? p.x : p.y);
    const int32_t reach = vertical ? editor.GetStyles().ScaleX(8) : editor.GetStyles().ScaleY(8);
    return std::abs(d) < reach;
}

void RValueMarkerLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    // With a positive MarkerCount the marker is painted even without a bound value, so later code
    // in Paint must test Value before reading through it.
    if (!Value && MarkerCount <= 0)
        return;
    const RRect& g = editor.GraphRect;
    RClipGuard clip(drawer, g, true);
    if (clip.IsNothingVisible())
        return;
    RColor colour;
    GetColor(colour, editor, drawer);
    RPen pen;
    pen.color = colour;
    pen.width = ThickLine ? drawer.ScaleX(3, 0, 0) : 1;
    const double at = LinePixel();
    if (vertical)
        drawer.LineF(RPointF{at, double(g.top)}, RPointF{at, double(g.bottom)}, pen);
    else
        drawer.LineF(RPointF{double(g.left), at}, RPointF{double(g.right), at}, pen);
    // The value text appears only while a drag is running.
    if (dragPointer >= 0 && ShowValueText != 0 && Value)
        editor.SetHint(FormatValue(editor, *Value), nullptr);
    PaintLabel(editor, drawer, Round(at), colour);
}

void RValueMarkerLayer::PaintLabel(RGraphEditor& editor, RDrawer& drawer, int32_t line, const RColor& colour)
{
    // Cleared before the early return, so a label that is no longer drawn cannot be grabbed at its
    // old place.
    labelRect = RRect{0, 0, -1, -1};
    RFont* font = drawer.GetStyleFont(-1);
    if (!(Flags & kShowLabel) || Caption.IsEmpty() || !font)
        return;
    const RTextSize size = MeasureText(*font, Caption);
    const int32_t w = size.width, h = size.height;
    const RRect& g = editor.GraphRect;
    int32_t left, top, right, bottom;
    if (vertical) {
        const int32_t x = line;
        // Centred, to one side or to the other. For a text 20 wide and a line at 100, the centred
        // box runs from 89 to 110.
        if (LabelSide == 0)
            left = x - (w + 2) / 2, right = left + w + 1;
        else if (LabelSide == kLabelLeftOrBelow)
            left = x - (w + 2), right = x;
        else
            left = x, right = x + w + 2;
        // A marker at either end of the graph keeps its whole tag inside: the graph's clip would
        // otherwise cut its name in half ("Start" at 0 shown as "art").
        if (left - 2 < g.left) {
            // Both edges shift by the same amount, which keeps the width: with the graph starting
            // at 0, a box from -11 to 10 moves by 13 to 2 to 23. The right edge is adjusted first
            // because it needs the old left.
            right += g.left - (left - 2);
            left = g.left + 2;
        } else if (right + 2 > g.right) {
            // The same shift at the other end: with the graph ending at 500, a box from 489 to 510
            // moves by 12 to 477 to 498.
            left -= right + 2 - g.right;
            right = g.right - 2;
        }
        top = g.top, bottom = g.bottom;
        if (LabelPosition == 0.0)
            bottom = top + h + 7;
        else if (LabelPosition == 1.0)
            top = bottom - h - 7;
        else {
            // Reads bottom while it is still the graph's edge, so it must precede the next line.
            // For a graph from 0 to 199, position 0.5 and text height 12, top is 100 - 10 = 90 and
            // bottom 109.
            top = top + Round(LabelPosition * (bottom - top + 1)) - (h + 8) / 2;
            bottom = top + h + 7;
        }
        // The fill extends 2 pixels beyond the text box at each side, the margin that the end
        // tests above reserve.
        RRect tag{left - 2, top - 1, right + 2, bottom + 1};
        drawer.FillRectangle(tag, colour, DrawingMode::AlphaBlend);
    } else {
        const int32_t y = line;
        if (LabelSide == 0)
            top = y - (h + 2) / 2, bottom = top + h + 1;
        else if (LabelSide == kLabelLeftOrBelow)
            top = y, bottom = y + h + 2;
        else
            top = y - h - 2, bottom = y;
        const int32_t c = (bottom - top + 1) / 2, middle = (top + bottom) / 2;
        left = g.left, right = g.right;
        // Six is the largest outline, a centred tag with a point at both ends; add does not check
        // the bound, so a shape with more corners needs a larger array.
        RPoint points[6];
        int32_t n = 0;
        auto add = [&](int32_t px, int32_t py) { points[n++] = RPoint{px, py}; };
        // At the graph's left edge the tag is flat on that side and pointed only towards the plot;
        // the branch for 1.0 mirrors it.
        if (LabelPosition == 0.0) {
            right = left + w + 7;
            add(left, top), add(left, bottom);
            if (LabelSide == 0)
                add(right, bottom), add(right + c, middle), add(right, top);
            else if (LabelSide == kLabelLeftOrBelow)
                add(right, bottom), add(right + c, top);
            else
                add(right + c, bottom), add(right, top);
        } else if (LabelPosition == 1.0) {
            left = right - w - 7;
            add(right, top), add(right, bottom);
            if (LabelSide == 0)
                add(left, bottom), add(left - c, middle), add(left, top);
            else if (LabelSide == kLabelLeftOrBelow)
                add(left, bottom), add(left - c, top);
            else
                add(left - c, bottom), add(left, top);
        } else {
            // Like the vertical case, this needs right to be the graph's edge still. For a graph
            // from 0 to 299, position 0.5 and text width 40, the tag body runs from 126 to 174.
            left = left + Round(LabelPosition * (right - left + 1)) - (w + 8) / 2;
            right = left + w + 8;
            if (LabelSide == 0)
                add(left, bottom), add(right, bottom), add(right + c, middle), add(right, top),
                    add(left, top), add(left - c, middle);
            else if (LabelSide == kLabelLeftOrBelow)
                add(left, bottom), add(right, bottom), add(right + c, top), add(left - c, top);
            else
                add(left, top), add(right, top), add(right + c, bottom), add(left - c, bottom);
        }
        // The polygon borrows the local array, so it is usable only within this block.
        RPointArray polygon;
        polygon.data = points;
        polygon.capacity = 6;
        polygon.count = n;
        drawer.FillPolygon(polygon, colour, DrawingMode::AlphaBlend, RPoint{0, 0});
    }
    // Holds the text box alone, without margins or points, and is what later presses are tested
    // against.
    labelRect = RRect{left, top, right, bottom};
    // Weighted brightness from 0 to 254; the weights add up to 65535, so the shift stays within a
    // byte. Pure red gives 76 and gets white text, pure green gives 149 and gets black.
    const int32_t brightness = (19595 * colour.red + 38469 * colour.green + 7471 * colour.blue) / 65536;
    const uint8_t k = brightness < 128 ? 255 : 0;
    RRect box = labelRect;
    drawer.AlignedTextOut(*font, box, Caption, 25, RColor::FromRGB(k, k, k, colour.alpha),
                          DrawingMode::AlphaBlend);
}

int32_t RValueMarkerLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    if (!Value)
        return 0;
    const RPoint p{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
            if (!Contains(labelRect, p) && !NearLine(editor, p))
                return 0;
            dragStart = p;
            // Remembers how far from the line the press landed: with the line at 100 and a press
            // at 103 it is -3, so a move to 110 puts the line at 107 instead of making it jump.
            grabOffset = Round(LinePixel()) - (vertical ? p.x : p.y);
            // Keeps the touch that owns the drag; others are ignored until it is released, and -1
            // means no drag.
            dragPointer = event.touch;
            dragCtrl = (event.keys & kKeyCtrl) != 0;
            return 1;
        case kLeftRelease:
            if (dragPointer < 0 || event.touch != dragPointer)
                return 0;
            dragPointer = -1;
            return 1;
        case kMouseMove: {
            if (dragPointer < 0 || event.touch != dragPointer)
                return 0;
            // Read again on each move, so Ctrl can switch between fine and direct dragging midway.
            dragCtrl = (event.keys & kKeyCtrl) != 0;
            if (dragCtrl) {
                // Fine dragging moves the position by 0.0002 per pixel, so 50 pixels give 0.01.
                // Right or up increases it; the signs differ because pixel rows count downwards.
                const double step = vertical ? (dragStart.x - p.x) * -2e-4 : (dragStart.y - p.y) * 2e-4;
                *Value = PositionToValue(std::clamp(ValueToPosition(*Value) + step, 0.0, 1.0));
                // Each step is measured from dragStart, so either the cursor is put back there or
                // dragStart moves to the pointer; otherwise the same distance would count again.
                // Without movement the cursor is left alone.
                if (p.x != dragStart.x || p.y != dragStart.y) {
                    RWin32WindowSystem* service = editor.GetService();
                    if (event.touch != 0 || !service || RWindows::Get().forbidCursorMoves)
                        dragStart = p;
                    else
                        service->SetCursorPosInWindow(editor.Window,
                                                      RPoint{dragStart.x + editor.WindowPosition.x,
                                                             dragStart.y + editor.WindowPosition.y});
                }
            } else {
                const double position = vertical ? std::clamp(FromPixelX(p.x + grabOffset), MinX, MaxX)
                                                 : std::clamp(FromPixelY(p.y + grabOffset), MinY, MaxY);
                *Value = PositionToValue(position);
                // Keeps the reference current, so a switch to Ctrl starts from here rather than
                // from the original press.
                dragStart = p;
            }
            editor.Invalidate();
            // Listeners run after the value is written and learn from the payload which marker
            // moved.
            RValueMarkerPayload payload;
            payload.marker = this;
            Changed.ExecuteImmediately(payload);
            return 1;
        }
        default:
            return 0;
    }
}

int32_t RValueMarkerLayer::GetCursor(RGraphEditor& editor, RPoint point)
{
    const int32_t resize = vertical ? RGraphEditor::kCursorWestEast : RGraphEditor::kCursorNorthSouth;
    // Tested before the position, so the drag's cursor remains when the pointer strays from the
    // line.
    if (dragPointer >= 0)
        return dragCtrl ? 13 : resize;  // Ctrl as the drag's last event had it
    if (!Value)
        return -1;
    // The same test as for a press, so the resize cursor appears where a press would grab the
    // marker.
    return Contains(labelRect, point) || NearLine(editor, point) ? resize : -1;
}

// The value is a base-10 logarithm of a frequency. Three decades fill the range 0 to 1: 20 Hz
// (about 1.301) lands at 0, 1000 Hz (3) at about 0.566 and 20 kHz at 1.
double RFrequencyMarkerLayer::ValueToPosition(double value) const
{
    return std::clamp(value / 3.0 - 0.4336766652213271, 0.0, 1.0);
}

// Must remain the inverse of ValueToPosition: a Ctrl drag sends the value through both on each
// move, and a mismatch would add up as drift.
double RFrequencyMarkerLayer::PositionToValue(double position) const
{
    return std::clamp(3.0 * position + kLogFrequencyLow, kLogFrequencyLow, kLogFrequencyHigh);
}

RString RFrequencyMarkerLayer::FormatValue(RGraphEditor&, double value) const
{
    // Turns the logarithm back into hertz, so 3 is formatted as 1000, independent of the editor's
    // axis formatters.
    return FormatFrequency(std::pow(10.0, value));
}
