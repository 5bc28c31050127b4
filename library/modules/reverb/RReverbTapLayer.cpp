/*
 * Draws a tap's stem as a filled rectangle from the zero level to its point.
 */
#include "modules/reverb/RReverbTapLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RDrawer.h"

void RReverbTapLayer::DrawPointDecoration(RGraphEditor&, RDrawer& drawer, int32_t, const RRect&, RPoint at,
                                          const RColor& pointColour, const RColor&, const RColor&)
{
    // The clamp keeps the rounded pixel within int32 when zero lies far outside the view.
    const int32_t zero = int32_t(std::lrint(std::clamp(ToPixelY(0.0), -1e9, 1e9)));
    RRect stem{at.x, std::min(zero, at.y), at.x, std::max(zero, at.y)};
    drawer.FillRectangle(stem, pointColour, DrawingMode::AlphaBlend);
}
