/*
 * Draws a bound number as a vertical line and turns horizontal drags back into that number.
 * Painting, the cursor and the hit test share PixelOfValue, so the line is grabbed where it is
 * drawn. A press near the line starts a drag, moves write the value and fire ChangeEvent, and a
 * release or lost focus ends it.
 */
#include "gui/editors/RValueLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

RValueLayer::RValueLayer()
{
    // These flags alone show nothing: ValueFlags starts at 0, so the owner must also call
    // SetEnabled(true).
    Flags = kActive | kVisible;
}

// Atomic or/and change this one bit and keep the others, even if another thread alters the byte
// meanwhile.
void RValueLayer::SetEnabled(bool on)
{
    if (on)
        ValueFlags.fetch_or(kEnabled, std::memory_order_acq_rel);
    else
        ValueFlags.fetch_and(uint8_t(~kEnabled), std::memory_order_acq_rel);
}

// Reads through Value without a test; callers check it for null first.
int32_t RValueLayer::PixelOfValue()
{
    const double x = MapValue(std::clamp(*Value, Range[0], Range[1]));
    // Limited before the cast because a far zoomed view can put the line beyond what 32 bits hold:
    // 5e9 becomes 1e9, still far off screen.
    return int32_t(std::lrint(std::clamp(ToPixelX(x), -1e9, 1e9)));
}

void RValueLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!Value || !IsEnabled())
        return;
    RClipGuard clip(drawer, editor.GraphRect, true);
    if (clip.IsNothingVisible())
        return;
    RColor colour;
    GetColor(colour, editor, drawer);
    const int32_t x = PixelOfValue();
    RRect line{x, editor.GraphRect.top, x, editor.GraphRect.bottom};
    drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
}

int32_t RValueLayer::GetCursor(RGraphEditor& editor, RPoint point)
{
    if (!Value || !IsEnabled())
        return -1;
    // During a drag the cursor stays, even when the pointer leaves the line or the plot.
    if (dragging)
        return RGraphEditor::kCursorWestEast;
    // Three pixels either side count as near: a line at 100 reacts from 97 to 103.
    const bool near = std::abs(point.x - PixelOfValue()) <= 3 && point.y >= editor.GraphRect.top &&
                      point.y <= editor.GraphRect.bottom;
    return near ? RGraphEditor::kCursorWestEast : -1;
}

int32_t RValueLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    // Losing the value, being disabled or an event from another touch also cancels a drag, so it
    // cannot resume later by itself.
    if (!Value || !IsEnabled() || event.touch != 0) {
        dragging = false;
        return 0;
    }
    const RPoint p{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
            // GetCursor doubles as the hit test. With a modifier key held the press is left
            // unhandled.
            dragging = GetCursor(editor, p) != -1 && !(event.keys & (kKeyCtrl | kKeyAlt | kKeyShift));
            return dragging ? 1 : 0;
        case kMouseMove: {
            if (!dragging)
                return 0;
            *Value = std::clamp(UnmapValue(FromPixelX(p.x)), Range[0], Range[1]);
            // The value is already written and clamped to Range when the listeners run, so they
            // can read it directly.
            RControlPayload payload;
            payload.control = &editor;
            ChangeEvent.ExecuteImmediately(payload);
            editor.Invalidate();
            return 1;
        }
        case kLeftRelease:
        case kFocusLost: {
            const bool was = dragging;
            dragging = false;
            return was ? 1 : 0;
        }
        default:
            return 0;
    }
}
