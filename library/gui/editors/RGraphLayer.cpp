/*
 * Places a layer on its editor's graph. UpdateMapping combines the value extent from GetRange with
 * the editor's view bounds and graph rectangle into the linear transform that the pixel
 * conversions in the header apply. That transform is a snapshot, stale until the next
 * UpdateMapping once any of those inputs changes.
 */
#include "gui/editors/RGraphLayer.h"

#include <algorithm>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

RGraphLayer::~RGraphLayer()
{
    if (Editor)
        Editor->RemoveLayer(this);
}

void RGraphLayer::GetColor(RColor& out, RGraphEditor&, RDrawer& drawer)
{
    RColor style;
    drawer.GetStyleColor(style, ColourNumber);
    int32_t alpha;
    if (OwnColour.alpha > 0) {
        out = OwnColour;
        const int32_t own = int32_t(std::min(OwnColour.alpha * AlphaFactor, 255.0f));
        // Adding 1 lets an opaque own colour keep the style's alpha exactly: 255 with style alpha
        // 128 gives (256 x 128) >> 8 = 128.
        alpha = ((own + 1) * style.alpha) >> 8;
    } else {
        out = style;
        alpha = int32_t(std::min(style.alpha * AlphaFactor, 255.0f));
    }
    out.alpha = uint8_t(std::max(alpha, 1));
}

void RGraphLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = 0.0;
    xMax = 1.0;
    yMin = 0.0;
    yMax = 1.0;
}

void RGraphLayer::UpdateMapping(RGraphEditor& editor)
{
    double x0, x1, y0, y1;
    GetRange(x0, x1, y0, y1);
    const RRect& g = editor.GraphRect;
    double vx0 = 0.0, vx1 = 1.0, vy0 = 0.0, vy1 = 1.0;
    if (Flags & kMapXThroughView) {
        vx0 = editor.ViewMinX.Get();
        vx1 = editor.ViewMaxX.Get();
    }
    if (Flags & kMapYThroughView) {
        vy0 = editor.ViewMinY.Get();
        vy1 = editor.ViewMaxY.Get();
    }
    // value -> fraction (value - x0) / (x1 - x0) -> pixel left + (fraction - vx0) x w / (vx1 - vx0).
    const double spanX = (x1 - x0) * (vx1 - vx0);
    // With range 0..10, view 0.5..1 and width 200, OffsetX is -5 and ScaleX 40, so value 5 lands
    // on the left edge and 10 on the right.
    OffsetX = -x0 - vx0 * (x1 - x0);
    ScaleX = spanX != 0.0 ? (g.right - g.left) / spanX : 0.0;
    InvScaleX = ScaleX != 0.0 ? 1.0 / ScaleX : 0.0;
    OriginX = g.left;
    const double spanY = (y1 - y0) * (vy1 - vy0);
    OffsetY = -y0 - vy0 * (y1 - y0);
    // Negative because pixel rows grow downwards from OriginY, the bottom edge. An empty span
    // gives scale 0, which puts every value on the origin instead of dividing by zero.
    ScaleY = spanY != 0.0 ? -(g.bottom - g.top) / spanY : 0.0;
    InvScaleY = ScaleY != 0.0 ? 1.0 / ScaleY : 0.0;
    OriginY = g.bottom;
}
