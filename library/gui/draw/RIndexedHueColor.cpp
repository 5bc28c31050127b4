/*
 * Turns an index into an opaque colour through a hue that wraps modulo 256.
 */
#include "gui/draw/RIndexedHueColor.h"

#include <algorithm>

RColor MakeIndexedHueColor(int32_t index, uint8_t saturation, uint8_t value)
{
    const uint8_t hue = uint8_t(~uint8_t(47 * std::max(index, 0)));
    RColor out;
    HSVToRGB(out, hue, saturation, value);
    out.alpha = 255;
    return out;
}
