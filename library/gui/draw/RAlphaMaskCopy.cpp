/*
 * Paints a mask into a bitmap in one colour; the plain case goes to the bitmap's own mask copy,
 * while the inverted one is looped here and replaces the target pixels.
 */
#include "gui/draw/RAlphaMaskCopy.h"

#include "gui/draw/RDrawingMode.h"

void AlphaMaskCopy(RBitmap& target, RRect& dest, const RAlphaMask& mask, RPoint origin, const RColor& colour,
                   bool inverted)
{
    if (!inverted) {
        target.AlphaMask<DrawingMode::Copy>(dest, mask, origin, colour);
        return;
    }
    const uint8_t* bytes = mask.GetBytes();
    if (target.GetPixels() == nullptr || bytes == nullptr || target.ClipBlitRect(dest, mask, origin))
        return;
    const uint32_t alpha = uint32_t(colour.alpha) + 1;
    for (int32_t y = dest.top; y <= dest.bottom; ++y) {
        const uint8_t* m = bytes + int64_t(origin.y + y - dest.top) * mask.GetWidth() + origin.x;
        RColor* d = target.GetRow(y) + dest.left;
        for (int32_t i = 0; i <= dest.right - dest.left; ++i) {
            d[i] = colour;
            // Inverts the coverage: alpha 255 with mask byte 55 gives 200, and byte 255 gives 0.
            d[i].alpha = uint8_t((alpha * uint32_t(255 - m[i])) >> 8);
        }
    }
}
