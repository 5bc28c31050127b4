/*
 * Paints a vertical line at a value, with optional fading lines on either side. The value is
 * compared directly with the editor's view bounds, so it must be a normalised 0..1 position, and
 * nothing is drawn when it lies outside the visible part.
 */
#include "gui/editors/RGraphValueMarker.h"

#include <cmath>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

void RGraphValueMarker::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RGraphValueMarkerPayload payload;
    payload.layer = this;
    // Runs before anything else is read, even for a hidden marker, so a handler can still change
    // the colour, Shown or the line counts for this paint.
    BeforePaintEvent.ExecuteImmediately(payload);
    RColor colour;
    GetColor(colour, editor, drawer);
    const int32_t width = ScaledWidth ? drawer.ScaleX(3, 0, 0) : 1;
    if (!Shown)
        return;
    const double v = GetValue();
    const double start = editor.ViewMinX.Get(), end = editor.ViewMaxX.Get();
    // The negated test also rejects NaN, and end > start keeps the division below from dividing by
    // zero.
    if (!(v >= start && v <= end) || !(end > start))
        return;
    const RRect& g = editor.GraphRect;
    // With view 0.25..0.75 and width 200, v = 0.5 gives left + 100.
    const double px = g.left + (v - start) * (g.right - g.left) / (end - start);
    const auto faded = [&](int32_t k) {
        RColor c = colour;
        // Alpha 200 fades to 100, 66 and 50 for k = 1, 2 and 3.
        c.alpha = uint8_t(colour.alpha / (k + 1));
        return RPen{c, 1, DrawingMode::AlphaBlend};
    };
    const RPen main{colour, width, DrawingMode::AlphaBlend};
    if (IntegerPosition) {
        const int32_t x = int32_t(std::lround(px));
        drawer.Line(RPoint{x, g.top}, RPoint{x, g.bottom}, main);
        // Counting from 1 includes the main line in LeftLines: 4 draws three faded lines, 0 or 1
        // none.
        for (int32_t k = 1; k < LeftLines; ++k)
            drawer.Line(RPoint{x - k, g.top}, RPoint{x - k, g.bottom}, faded(k));
        for (int32_t k = 1; k < RightLines; ++k)
            drawer.Line(RPoint{x + k, g.top}, RPoint{x + k, g.bottom}, faded(k));
        return;
    }
    const double top = g.top, bottom = g.bottom;
    drawer.LineF(RPointF{px, top}, RPointF{px, bottom}, main);
    for (int32_t k = 1; k < LeftLines; ++k)
        drawer.LineF(RPointF{px - k, top}, RPointF{px - k, bottom}, faded(k));
    for (int32_t k = 1; k < RightLines; ++k)
        drawer.LineF(RPointF{px + k, top}, RPointF{px + k, bottom}, faded(k));
}
