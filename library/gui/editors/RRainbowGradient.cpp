/*
 * Blends neighbouring entries of a stored colour table by position, and can fade that table in
 * place for later look-ups.
 */
#include "gui/editors/RRainbowGradient.h"

#include <algorithm>
#include <cmath>

RRainbowGradient::RRainbowGradient()
    : Colours{RColor::FromRGB(0x50, 0x00, 0x00, 255), RColor::FromRGB(0xFF, 0x00, 0x00, 255),
              RColor::FromRGB(0xFF, 0x76, 0x00, 255), RColor::FromRGB(0xFF, 0xE6, 0x00, 255),
              RColor::FromRGB(0x17, 0xB8, 0x2F, 255), RColor::FromRGB(0x02, 0xDC, 0xF8, 255),
              RColor::FromRGB(0x1D, 0x02, 0x98, 255), RColor::FromRGB(0x8F, 0x2F, 0xE6, 255),
              RColor::FromRGB(0xB4, 0x0A, 0xEE, 255)}
{
}

RColor& RRainbowGradient::GetColorAt(RColor& out, float position)
{
    const double a = std::clamp(9.0 * double(position), 0.0, 8.0);
    // The cap at 7 keeps i + 1 inside the array: position 1 gives a = 8, i = 7 and f = 255, which
    // returns Colours[8].
    const int32_t i = std::min(int32_t(a), 7);
    const int32_t f = int32_t(uint8_t(std::lrint((a - i) * 255.0)));
    if (f == 255)
        return out = Colours[i + 1];
    if (f == 0)
        return out = Colours[i];
    const RColor& c0 = Colours[i];
    const RColor& c1 = Colours[i + 1];
    // The weights sum to 255 but the divisor is 256, so two values of 255 mix to 254; the early
    // returns above hand out the stored colours unchanged.
    auto mix = [f](uint8_t hi, uint8_t lo) { return uint8_t((hi * f + lo * (255 - f)) / 256); };
    out = RColor::FromRGB(mix(c1.red, c0.red), mix(c1.green, c0.green), mix(c1.blue, c0.blue),
                          mix(c1.alpha, c0.alpha));
    return out;
}

// Repeated calls multiply: a factor of 0.5 applied twice takes an alpha of 255 to 127 and then 63.
void RRainbowGradient::ScaleAlpha(float factor)
{
    for (RColor& c : Colours)
        c.alpha = uint8_t(std::min(255.0f, std::max(0.0f, float(c.alpha) * factor)));
}
