#pragma once

// The framed picture of the image controls (slider track, arrow selector, XY pad background): a
// picture of an image set spread over a rectangle as nine parts, its corners given in the
// picture's nominal pixels and scaled with the zoom.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/draw/RDrawer.h"
#include "gui/draw/RImage.h"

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
