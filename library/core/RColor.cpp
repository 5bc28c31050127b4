/*
 * Converts colours between bytes, hexadecimal text and HSV, and builds tinting and category
 * colours on top of that. The 8-bit paths use integer arithmetic in which a shift by 8 stands in
 * for a division by 255, so results can be off by a step or more. Colorize takes the target apart
 * with RGBToHSV, mixes saturation and value, and goes back through HSVToRGB before blending.
 * Category lookup tries whole names before it searches for words.
 */
#include "core/RColor.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RStringCompare.h"

namespace {

struct NamedColor
{
    const char* name;
    uint8_t red, green, blue;
};

// Whole names, compared folded (case and accents).
const NamedColor kCategoryNames[] = {
    {"Dynamics", 127, 93, 0},      {"Distortion", 127, 0, 0},   {"Modulation", 0, 73, 127},
    {"Stereo", 0, 127, 125},       {"Spectral", 127, 0, 50},    {"Special", 127, 0, 0},
    {"Synthesis", 127, 42, 110},   {"Instrument", 127, 42, 110}, {"RDrumMachine", 0, 73, 127},
    {"Studio", 0, 73, 127},        {"Guitar", 127, 0, 0},       {"Stomps Main", 0, 127, 27},
    {"Stomps FX", 127, 93, 0},
};

// Words looked for inside the name, first found wins.
const NamedColor kCategoryWords[] = {
    {"Reverb", 114, 127, 0},    {"Delay", 114, 127, 0}, {"EQ", 0, 127, 27},    {"Generator", 127, 42, 110},
    {"Filter", 0, 127, 27},     {"Saturation", 127, 0, 0}, {"Limit", 127, 0, 0}, {"Time", 127, 42, 110},
    {"Pitch", 127, 0, 50},      {"FX", 127, 0, 0},
};

int32_t Saturation8(int32_t maximum, int32_t minimum)
{
    const int32_t d = maximum - minimum;
    // The test for 0 also covers black, where `maximum` is 0 and the division would fail.
    return d == 0 ? 0 : d * 255 / maximum;
}

uint8_t FloatComponent(float v)
{
    // Rounds to the nearest byte in the default rounding mode: 0.5 gives 127.5 and then 128.
    const float scaled = std::nearbyint(255.0f * v);
    // Values outside [0, 1] are the caller's mistake; keep the byte conversion defined.
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

RString FormatColorHex(RColor color)
{
    RFormatter formatter("{0x;02}{1x;02}{2x;02}{3x;02}");
    formatter.AddUnsigned(color.red).AddUnsigned(color.green).AddUnsigned(color.blue).AddUnsigned(color.alpha);
    return formatter.GetText();
}

uint64_t ReadLeadingHex(RTextRef text)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < text.length; ++i)
    {
        const char16_t c = text[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            break;
        // Beyond 16 digits the oldest ones are shifted out at the top.
        v = (v << 4) | digit;
    }
    return v;
}

RColor ParseHex(const RString& text)
{
    const RTextRef ref(text);
    const uint64_t v = ReadLeadingHex(ref);
    // The length of the whole text decides, not the number of digits read. "FF8000" gives 255,
    // 128, 0 with alpha 255, while "FF80ZZZZ" reads as 0x0000FF80: red 0, green 0, blue 255, alpha
    // 128.
    if (ref.length == 8)
        return RColor::FromRGB(static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    return RColor::FromRGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255);
}

void RGBToHSV(RColor color, uint8_t& hue, uint8_t& saturation, uint8_t& value)
{
    const int32_t r = color.red, g = color.green, b = color.blue;
    const int32_t v = std::max({r, g, b});
    const int32_t m = std::min({r, g, b});
    const int32_t d = v - m;
    value = static_cast<uint8_t>(v);
    // Greys have no hue, and leaving here keeps `d` and `v` out of the divisions below as zeros.
    if (d == 0)
    {
        hue = 0;
        saturation = 0;
        return;
    }
    saturation = static_cast<uint8_t>(d * 255 / v);
    int32_t h;
    // Each sector is centred on its primary colour and reaches 42 steps to either side. For 127,
    // 0, 50 the hue is -50 * 255 / 762 = -16, stored as 240. When red ties with another component
    // the red sector wins.
    if (r == v)
        h = (g - b) * 255 / (6 * d);
    else if (g == v)
        h = 85 + (b - r) * 255 / (6 * d);
    else
        h = 170 + (r - g) * 255 / (6 * d);
    hue = static_cast<uint8_t>(h);  // modulo 256: a negative red-sector hue wraps to the top
}

void HSVToRGB(RColor& out, uint8_t hue, uint8_t saturation, uint8_t value)
{
    const int32_t v = value, s = saturation;
    if (s == 0)
    {
        out.red = out.green = out.blue = value;
        return;
    }
    const int32_t h6 = 6 * hue;
    // Six times the hue is at most 1530, so the sector is 0 to 5 and `f` is the position within it
    // in 256ths. Hue 170 gives 1020, which is sector 3 with f = 252, so pure blue comes back from
    // HSV as 0, 3, 255.
    const int32_t sector = h6 >> 8;
    const int32_t f = h6 & 255;
    // Multiplying by v + 1 before the shift keeps the ends exact: with s = 0 the result would be
    // `v`, with s = 255 it is 0.
    const int32_t p = ((255 - s) * (v + 1)) >> 8;
    const int32_t q = ((255 - (((s + 1) * f) >> 8)) * (v + 1)) >> 8;
    const int32_t t = ((255 - (((s + 1) * (255 - f)) >> 8)) * (v + 1)) >> 8;
    int32_t r, g, b;
    switch (sector)
    {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    out.red = static_cast<uint8_t>(r);
    out.green = static_cast<uint8_t>(g);
    out.blue = static_cast<uint8_t>(b);
}

void HSVToRGBFloat(RColor& out, float hue, float saturation, float value)
{
    if (saturation == 0.0f || std::isnan(saturation))
    {
        // Grey is truncated while FloatComponent rounds, so a value of 0.5 gives 127 here and 128
        // for a coloured component.
        const float grey = std::clamp(std::trunc(255.0f * value), 0.0f, 255.0f);
        // A value that is not a number passes through clamp unchanged and must be caught before
        // the cast, which would be undefined for it.
        out.red = out.green = out.blue = std::isnan(grey) ? 0 : static_cast<uint8_t>(grey);
        return;
    }
    const float a = 6.0f * hue;
    // A hue of 1 or more (or below 0, or not a number) falls outside the sectors: nothing is written.
    if (!(a >= 0.0f && a < 6.0f))
        return;
    const int32_t sector = static_cast<int32_t>(a);
    const float f = a - static_cast<float>(sector);
    const float p = (1.0f - saturation) * value;
    const float q = (1.0f - f * saturation) * value;
    const float t = (1.0f - (1.0f - f) * saturation) * value;
    float r, g, b;
    switch (sector)
    {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    default: r = value, g = p, b = q; break;
    }
    out.red = FloatComponent(r);
    out.green = FloatComponent(g);
    out.blue = FloatComponent(b);
}

// Only the brightness and saturation of this colour survive into the tint; its hue comes back
// solely through the final blend when target's alpha is below 255.
void RColor::Colorize(RColor target, bool keepTargetSaturation, bool changeBrightness, int32_t mode)
{
    const int32_t vx = std::max({red, green, blue});
    const int32_t sx = Saturation8(vx, std::min({red, green, blue}));
    uint8_t ht, st8, vt8;
    RGBToHSV(target, ht, st8, vt8);
    const int32_t st = st8, vt = vt8;

    int32_t v = vx;
    if (changeBrightness)
    {
        switch (mode)
        {
        case 0:
            // Target values 127 and 128 both leave the brightness unchanged; lower ones multiply
            // it down, higher ones screen it up. With vx = 100, vt = 64 gives 101 * 129 >> 8 = 50
            // and vt = 192 gives 255 - (156 * 127 >> 8) = 178.
            v = vt < 128 ? ((vx + 1) * (2 * vt + 1)) >> 8 : 255 - (((256 - vx) * (511 - 2 * vt)) >> 8);
            break;
        // Clamping before 128 is subtracted gives the same as limiting vx + vt - 128 to 0..255.
        case 1: v = std::clamp(vx + vt, 128, 383) - 128; break;
        // The shift grows with the square of this colour's saturation: greys keep their
        // brightness, while sx = 255 with vt = 192 adds 127.
        case 2: v = std::clamp(vx + (sx * sx * (vt - 128)) / 32768, 0, 255); break;
        default: break;
        }
    }
    // Adding 1 lets a fully saturated colour take `st` exactly, while a grey gets 0 and stays
    // grey.
    const int32_t s = keepTargetSaturation ? st : ((sx + 1) * st) >> 8;

    RColor tint;
    HSVToRGB(tint, ht, static_cast<uint8_t>(s), static_cast<uint8_t>(v));
    const int32_t a = target.alpha;
    if (a == 0)
        return;
    // A full tint needs its own path, since the blend below would turn 255 into 255 * 255 >> 8 =
    // 254.
    if (a == 255)
    {
        red = tint.red;
        green = tint.green;
        blue = tint.blue;
        return;
    }
    // The weights add up to 255 but the shift divides by 256, so blending 200 with 200 gives 199.
    red = static_cast<uint8_t>((red * (255 - a) + tint.red * a) >> 8);
    green = static_cast<uint8_t>((green * (255 - a) + tint.green * a) >> 8);
    blue = static_cast<uint8_t>((blue * (255 - a) + tint.blue * a) >> 8);
}

RColor GetCategoryColor(const RString& name)
{
    // Whole names go first so that "Stomps FX" gets its own colour and not that of the word "FX".
    for (const NamedColor& entry : kCategoryNames)
        if (CompareFolded(name, entry.name) == 0)
            return RColor::FromRGB(entry.red, entry.green, entry.blue);
    // Table order decides, not the position in the name: "Filter Delay" takes the colour of
    // "Delay".
    for (const NamedColor& entry : kCategoryWords)
        if (name.FindNoCase(entry.name) >= 0)
            return RColor::FromRGB(entry.red, entry.green, entry.blue);
    return kDefaultCategoryColor;
}
