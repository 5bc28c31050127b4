// Colour adjustment of RBitmap: colourising, contrast and brightness, hue, saturation and value,
// saturation scaling and brightness inversion. An indexed bitmap changes its palette; alpha
// never changes.

#include <algorithm>
#include <cmath>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageAdjustSettings.h"

namespace {

// Calls change(colour) for every pixel, or every palette entry of an indexed bitmap.
template <typename Change>
void ForEachColor(RBitmap& bitmap, Change change)
{
    // Both lookups must agree on the same mode, since the palette has 256 entries and the pixel
    // count is the area, multiplied in 64 bits. A null pointer ends the loop before its first
    // step, so a bitmap without storage is left alone.
    RColor* colors = bitmap.IsIndexed() ? bitmap.GetPalette() : bitmap.GetPixels();
    const int64_t count = bitmap.IsIndexed() ? 256 : static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight();
    for (int64_t i = 0; colors && i < count; ++i)
        change(colors[i]);
}

// x x 255 rounded to nearest, kept in a range where the integer formulas cannot overflow.
int32_t ScaledTo255(double value)
{
    // The limit keeps the product within 255 million in size, which fits an int32_t.
    const double scaled = std::clamp(value, -1e6, 1e6) * 255.0;
    return static_cast<int32_t>(std::lrint(scaled));
}

uint8_t ClampChannel(int64_t value)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

uint8_t MixChannel(uint8_t p, uint8_t t, int32_t a)
{
    // The weights add up to 255 but the shift divides by 256, so mixing 200 with 200 at a = 128
    // gives 199. AdjustColors handles alpha 0 and 255 without this function, which keeps those two
    // cases exact.
    return static_cast<uint8_t>((p * (255 - a) + t * a) >> 8);
}

}  // namespace

void RBitmap::AdjustColors(const RImageAdjustSettings& settings)
{
    if (!settings.IsActive())
        return;
    const RColor q = settings.color;
    const int32_t a = q.alpha;
    uint8_t qHue, qSaturation, qValue;
    RGBToHSV(q, qHue, qSaturation, qValue);
    ForEachColor(*this, [&](RColor& p) {
        if (settings.colorizeBrightness)
        {
            // This return leaves the lambda for one colour; the adjustments after the loop still
            // run.
            p.Colorize(q, settings.colorizeSaturation, true, settings.algorithm);
            return;
        }
        uint8_t hue, saturation, value;
        RGBToHSV(p, hue, saturation, value);
        RColor t = p;
        HSVToRGB(t, qHue, settings.colorizeSaturation ? qSaturation : saturation, value);
        if (a == 255)
        {
            p.blue = t.blue;
            p.green = t.green;
            p.red = t.red;
        }
        else if (a != 0)
        {
            p.blue = MixChannel(p.blue, t.blue, a);
            p.green = MixChannel(p.green, t.green, a);
            p.red = MixChannel(p.red, t.red, a);
        }
    });
    // These work on the tinted colours, so the order matters. Both return early on neutral
    // settings, and SetChanged below still reports the tint in that case.
    AdjustContrastBrightness(settings.contrast, settings.brightness);
    AdjustHSV(settings.hue, settings.saturation, 0);
    SetChanged();
}

void RBitmap::AdjustContrastBrightness(double contrast, double brightness)
{
    const int64_t k = ScaledTo255(contrast);
    const int64_t b = ScaledTo255(brightness);
    if (k == 255 && b == 0)
        return;
    // Contrast pivots on 127. With contrast 2, k is 510, so 100 becomes -27 * 2 + 127 = 73, and
    // 200 becomes 273, which is clamped to 255.
    auto adjust = [&](uint8_t c) { return ClampChannel((static_cast<int64_t>(c) - 127) * k / 255 + b + 127); };
    ForEachColor(*this, [&](RColor& p) {
        p.blue = adjust(p.blue);
        p.green = adjust(p.green);
        p.red = adjust(p.red);
    });
    SetChanged();
}

void RBitmap::AdjustHSV(double hue, double saturation, double value)
{
    const int64_t h = ScaledTo255(hue);
    const int64_t s = ScaledTo255(saturation);
    const int64_t v = ScaledTo255(value);
    if (h == 0 && s == 0 && v == 0)
        return;
    ForEachColor(*this, [&](RColor& p) {
        uint8_t H, S, V;
        RGBToHSV(p, H, S, V);
        // The remainder of a negative number is negative in C++, hence the second step: H = 10
        // with h = -20 gives -10, then 246.
        H = static_cast<uint8_t>(((H + h) % 256 + 256) % 256);
        // s = 0 leaves S as it is, s = -255 brings it to 0, and s = 255 turns 100 into 199.
        S = ClampChannel(S * (s + 256) / 256);
        V = ClampChannel(V + v);
        HSVToRGB(p, H, S, V);
    });
    SetChanged();
}

void RBitmap::ScaleSaturation(int32_t offset, float factor)
{
    ForEachColor(*this, [&](RColor& p) {
        uint8_t H, S, V;
        RGBToHSV(p, H, S, V);
        // Converting a float outside the integer's range is undefined, so it is limited first. The
        // factor applies before the offset: S = 100, factor 0.5 and offset 20 give 70.
        const float scaled = std::clamp(static_cast<float>(S) * factor, -1e9f, 1e9f);
        HSVToRGB(p, H, ClampChannel(static_cast<int64_t>(offset) + static_cast<int64_t>(scaled)), V);
    });
    SetChanged();
}

void RBitmap::InvertBrightness()
{
    ForEachColor(*this, [](RColor& p) {
        // The largest channel m becomes 255 - m and the others shrink or grow in proportion, so
        // 200, 100, 50 turn into 55, 27, 13. Black has no proportions and would divide by zero, so
        // it becomes white.
        const int32_t m = std::max({p.blue, p.green, p.red});
        if (m == 0)
        {
            p.blue = p.green = p.red = 255;
            return;
        }
        p.blue = static_cast<uint8_t>(p.blue * (255 - m) / m);
        p.green = static_cast<uint8_t>(p.green * (255 - m) / m);
        p.red = static_cast<uint8_t>(p.red * (255 - m) / m);
    });
    SetChanged();
}
