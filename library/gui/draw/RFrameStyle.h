#pragma once

// Frames: a rectangle with a fill (plain or a two-colour gradient) and a border of some width in
// one of eleven shapes, painted through an RDrawer; and the gradient fills they use.
// FillGradientStrips is also what a back end without its own gradient draws with. Plain
// functions over the drawer interface, GUI thread.

#include <cstdint>

#include "gui/draw/RDrawer.h"

struct RFrameStyle
{
    RRect rect;
    DrawingMode borderMode = DrawingMode::AlphaBlend;
    DrawingMode fillMode = DrawingMode::AlphaBlend;
    int32_t borderWidth = 0;
    int32_t cornerRadius = 0;
    // The border is drawn only when its alpha is not 0.
    RColor borderColor;
    // The fill is drawn only when its alpha is not 0.
    RColor fillColor;
    // Equal to fillColor: a plain fill; otherwise a gradient of gradientType.
    RColor fillColor2;
    // 0 .. 7: vertical A to B, B to A, mirrored A-B-A, mirrored B-A-B, then the same four
    // horizontally; others fill nothing.
    int32_t gradientType = 0;
    // 0 square, 1 rounded, 2 round outer corners, 3 left, 4 right, 5 left and right, 6 top,
    // 7 bottom, 8 top and bottom, 9 chamfered, 10 bevelled.
    int32_t shape = 0;
};

void PaintFrame(RDrawer& drawer, const RFrameStyle& frame);
// Border-coloured strips of the frame's border width down the left and/or right side, inset
// from the top and bottom.
void PaintFrameSidesLeftRight(RDrawer& drawer, const RFrameStyle& frame, int32_t inset, bool left, bool right);
// The same along the top and/or bottom, inset from the left and right.
void PaintFrameSidesTopBottom(RDrawer& drawer, const RFrameStyle& frame, int32_t inset, bool top, bool bottom);
// A gradient of the frame's gradient types 0 .. 7 (others draw nothing).
void FillRectangleGradientTyped(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t type,
                                DrawingMode mode);
// direction 2: top half A to B, bottom half B to A; other directions the same from left to right
// (the direction is passed to the drawer).
void FillRectangleGradientMirrored(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t direction,
                                   DrawingMode mode);
// The gradient as one-pixel columns (direction 1) or rows (any other) inside the drawer's clip:
// RDrawer::FillRectangleGradientLines, so it agrees with the software drawer's gradient.
void FillGradientStrips(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t direction,
                        DrawingMode mode);
