#pragma once

// The mask copy of the software drawer and the skinned controls' text: every covered pixel of the
// target is replaced by the colour with alpha ((A + 1) x m) >> 8 for the mask byte m under it.
// Not inverted it is AlphaMask<DrawingMode::Copy> (a mask with a span list writes only inside its
// spans); inverted, m becomes 255 - m and every pixel of the rectangle cut to the clip and the mask
// is written, spans or not. dest is the caller's copy and is cut in place. One thread at a time,
// as the bitmap.

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"

void AlphaMaskCopy(RBitmap& target, RRect& dest, const RAlphaMask& mask, RPoint origin, const RColor& colour,
                   bool inverted);
