/*
 * Picks one picture of the set, converts the corner from nominal pixels to that picture's own, and
 * draws it with a scale that makes up for the difference in width.
 */
#include "gui/controls/RImageFrame.h"

#include <cmath>

#include "gui/controls/RFontTemplate.h"
#include "gui/draw/RBitmapLayout.h"

double PaintImageFrame(RDrawer& drawer, const RRect& dest, RImageList& set, const RImageFramePaint& paint)
{
    if (set.GetCount() == 0)
        return 1.0;
    const RBitmap& nominal = set.GetImage(set.GetCount() - 1)->PeekBitmap();
    const int32_t nominalWidth = nominal.GetWidth(), nominalHeight = nominal.GetHeight();
    RBitmap* image =
        paint.corner.x != 0
            ? SelectPicture(set, RoundPixel(nominalWidth * paint.factor * paint.scaleX), false)
            : SelectPicture(set, paint.controlWidth, true);
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return 1.0;
    const int32_t w = image->GetWidth(), h = image->GetHeight();
    // Sizes below 2 count as 1, so that a degenerate picture never divides by zero.
    const double nw = nominalWidth < 2 ? 1.0 : nominalWidth, nh = nominalHeight < 2 ? 1.0 : nominalHeight;
    const double iw = w < 2 ? 1.0 : w;
    // With a nominal width of 200, a picture 100 wide and corner.x 10, the corner is 5 and ratio
    // 2, so it still covers 10 pixels at factor and zoom 1.
    const int32_t cornerWidth = int32_t(w * paint.corner.x / nw);
    const int32_t cornerHeight = int32_t(paint.corner.y * h / nh);
    const double ratio = nw / iw;
    const double used =
        PaintBitmapLayout(drawer, dest, *image, RRect{0, 0, w - 1, h - 1}, cornerWidth, cornerHeight, 0, 0, 0,
                          paint.alpha, DrawingMode::AlphaBlend, paint.factor * paint.scaleX * ratio);
    // Takes the ratio out again, so the result applies to nominal pixels.
    return used / ratio;
}
