#pragma once

// The framed picture of the image controls (slider track, arrow selector, XY pad background): a
// picture of an image set spread over a rectangle as nine parts, its corners given in the
// picture's nominal pixels and scaled with the zoom.
// Threads: the user-interface thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/draw/RDrawer.h"
#include "gui/draw/RImage.h"

// Pixel values read from a control element (sizes, borders, corners, offsets) are held to
// ±kMaxImagePixels: a crafted product definition then cannot make the controls' sums of a few
// zoomed values overflow. Extra factors ("resize") are held to 0 .. kMaxImageFactor (a value that
// is not a number reads 1).
constexpr int32_t kMaxImagePixels = 1 << 20;
constexpr double kMaxImageFactor = 64.0;
inline int32_t HoldPixels(int32_t value)
{
    return std::clamp(value, -kMaxImagePixels, kMaxImagePixels);
}
inline RPoint HoldPixels(RPoint point)
{
    return {HoldPixels(point.x), HoldPixels(point.y)};
}
inline double HoldFactor(double factor)
{
    return std::isnan(factor) ? 1.0 : std::clamp(factor, 0.0, kMaxImageFactor);
}

struct RImageFramePaint {
    // Nine-slice corner in nominal pixels; with x at 0 the picture is chosen for the control's
    // width (a half-size copy allowed) instead of for its nominal width times factor x zoom.
    RPoint corner;
    // The control's extra factor of the picture ("resize", "resizebg"; 1 for the slider).
    double factor = 1.0;
    // The control's horizontal zoom.
    double scaleX = 1.0;
    // The width the picture is chosen for when corner.x is 0.
    int32_t controlWidth = 0;
    uint8_t alpha = 255;
};

// Draws the chosen set's picture into dest; returns the corner scale the drawing used divided
// by (nominal width / picture width), 1 when the set is empty. Allocates only when the set makes
// its half-size copy (once).
double PaintImageFrame(RDrawer& drawer, const RRect& dest, RImageList& set, const RImageFramePaint& paint);
