#pragma once

// RColor: the framework's colour value, four bytes in memory order blue, green, red, alpha (the
// layout of a 32-bit pixel 0xAARRGGBB on this processor), and the colour functions that
// settings, layouts, styles and editors share: the hexadecimal text form, 8-bit and float HSV
// conversions, tinting (Colorize) and the fixed colours of category names. Plain values, no
// state, any thread.

#include <cstdint>

#include "core/RString.h"

struct RColor
{
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 0;

    static constexpr RColor FromRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        RColor c;
        c.red = r;
        c.green = g;
        c.blue = b;
        c.alpha = a;
        return c;
    }
    // Alpha in the top byte, then red, green, blue.
    constexpr uint32_t ToARGB() const
    {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) |
               (static_cast<uint32_t>(green) << 8) | blue;
    }

    // Tints this colour towards target by target's alpha (0 leaves it, 255 is a full tint): the
    // result takes target's hue; its saturation is target's (keepTargetSaturation) or this
    // colour's scaled by target's; with changeBrightness its value is brightened or darkened
    // by target's value in one of three modes (0 screen/multiply-like, 1 additive around 128,
    // 2 by target's value weighted with this colour's saturation). This colour's alpha stays.
    void Colorize(RColor target, bool keepTargetSaturation, bool changeBrightness, int32_t mode);

    friend constexpr bool operator==(RColor a, RColor b)
    {
        return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
    }
};

static_assert(sizeof(RColor) == 4);

// 'RRGGBBAA' in upper-case hexadecimal.
RString FormatColorHex(RColor color);
// The hexadecimal digits at the start of the text up to the first other character, as a number
// (its low 64 bits); no digits read 0. No prefix ("#", "0x") is understood.
uint64_t ReadLeadingHex(RTextRef text);
// The leading hexadecimal digits of the text as 'RRGGBBAA' when the whole text is exactly eight
// characters long, else as 'RRGGBB' with alpha 255. No digits read as 0.
RColor ParseHex(const RString& text);

// 8-bit HSV: hue 0..255 for a full turn (85 green, 170 blue), saturation and value 0..255.
void RGBToHSV(RColor color, uint8_t& hue, uint8_t& saturation, uint8_t& value);
// Sets red, green and blue; alpha stays as it was.
void HSVToRGB(RColor& out, uint8_t hue, uint8_t saturation, uint8_t value);
// Hue in [0, 1), saturation and value in [0, 1]. A hue outside [0, 1) writes nothing; alpha
// stays as it was.
void HSVToRGBFloat(RColor& out, float hue, float saturation, float value);

// The colour a module category or group is shown in (alpha 255); kDefaultCategoryColor for a
// name the tables do not know.
RColor GetCategoryColor(const RString& name);

inline constexpr RColor kDefaultCategoryColor = RColor::FromRGB(79, 108, 127);
