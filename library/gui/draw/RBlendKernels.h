#pragma once

// The per-pixel arithmetic of every drawing mode of the software drawer: a solid colour laid onto
// one pixel with an 8-bit coverage (the shapes), and a source pixel laid onto a destination pixel
// with the operation's opacity (the blits). Everything here runs on the painting thread, keeps
// no state, allocates nothing and uses integer arithmetic only.
//
// Channels are 8-bit values in 32-bit integers; ">> 8" stands for the division by 255 in every
// product and mix. The effective alpha of a step is a = ((alpha + 1) * coverage) >> 8 with the
// colour's (or source pixel's) alpha and the coverage (or opacity). A mixing mode writes d at
// a = 0, its target value t at a = 255 and (d * (255 - a) + t * a) >> 8 in between: the two
// weights add up to 255, so mixing a value towards itself loses one step whenever 0 < a < 255.
// That loss is part of the pixels every drawer operation produces; do not "fix" it.
//
// BlendStep<Mode> is the one definition of each mode. The out-of-line kernels below and every
// loop that carries a mode inline call it, so all of them give identical pixels.
//
// No kernel checks its coordinates: callers clip to the bitmap's clip rectangle first. The
// per-pixel kernels do not set the bitmap's changed bit; the operation that calls them does.

#include <algorithm>
#include <cstdint>

#include "core/RColor.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawingMode.h"

// The hue-preserving copies of modes 10 and 11. target's alpha byte holds the effective alpha
// (coverage and opacity already folded in); its blue, green and red are overwritten with the
// colour the pixel is mixed towards: (hue, value of the pixel; saturation of target) for CopyS,
// (hue, saturation of the pixel; value of target) for CopyV. The pixel's alpha stays. At alpha 0
// nothing is done, target included.
void BlendColorCopyS(RColor* pixel, RColor* target);
void BlendColorCopyV(RColor* pixel, RColor* target);

// a = ((alpha + 1) * coverage) >> 8; only the low byte of coverage counts. Full coverage gives
// alpha exactly, an opaque colour gives coverage exactly.
inline uint32_t EffectiveAlpha(uint32_t alpha, uint32_t coverage)
{
    return ((alpha + 1) * (coverage & 0xFF)) >> 8;
}

namespace RBlendDetail {

// Only for 0 < a < 255; the ends are exact and handled by the callers.
inline uint8_t Mix(uint32_t d, uint32_t t, uint32_t a)
{
    return static_cast<uint8_t>((d * (255 - a) + t * a) >> 8);
}

// Mixes blue, green and red towards target(s, d) of the colour's and the pixel's channel.
template <class Target>
inline void MixChannels(RColor& p, const RColor& c, uint32_t a, Target target)
{
    if (a == 0)
        return;
    const uint32_t tb = target(c.blue, p.blue), tg = target(c.green, p.green), tr = target(c.red, p.red);
    if (a == 255) {
        p.blue = static_cast<uint8_t>(tb);
        p.green = static_cast<uint8_t>(tg);
        p.red = static_cast<uint8_t>(tr);
        return;
    }
    p.blue = Mix(p.blue, tb, a);
    p.green = Mix(p.green, tg, a);
    p.red = Mix(p.red, tr, a);
}

// Mixes blue, green and red towards the colour t (the HSV modes), 0 < a.
inline void MixTowards(RColor& p, const RColor& t, uint32_t a)
{
    MixChannels(p, t, a, [](uint32_t s, uint32_t) { return s; });
}

// Applies step(d) to blue, green and red: the modes without a mix step.
template <class Step>
inline void MapChannels(RColor& p, Step step)
{
    p.blue = static_cast<uint8_t>(step(p.blue));
    p.green = static_cast<uint8_t>(step(p.green));
    p.red = static_cast<uint8_t>(step(p.red));
}

inline uint32_t Modulated(uint32_t s, uint32_t d)
{
    return ((d + 1) * s) >> 8;
}
inline uint32_t Screened(uint32_t s, uint32_t d)
{
    return 255 - (((256 - d) * (255 - s)) >> 8);
}
inline uint32_t MaxChannel(const RColor& c)
{
    return std::max({c.blue, c.green, c.red});
}

// Lighten and Darken: the brightest channel becomes nv, the others keep their proportions; a
// black pixel becomes the grey nv.
inline void ScaleBrightness(RColor& p, uint32_t v, uint32_t nv)
{
    if (v == 0) {
        p.blue = p.green = p.red = static_cast<uint8_t>(nv);
        return;
    }
    MapChannels(p, [=](uint32_t d) { return d * nv / v; });
}

inline RColor WithAlpha(const RColor& c, uint32_t a)
{
    RColor t = c;
    t.alpha = static_cast<uint8_t>(a);
    return t;
}

}  // namespace RBlendDetail

// The step of one mode: pixel p under the colour (or source pixel) c at effective alpha a. Only
// c's blue, green and red are read; a stands for its alpha.
template <DrawingMode Mode>
inline void BlendStep(RColor& p, const RColor& c, uint32_t a)
{
    using namespace RBlendDetail;
    if constexpr (Mode == DrawingMode::AlphaBlend)
        MixTowards(p, c, a);
    else if constexpr (Mode == DrawingMode::Combine)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) {
            return d < 128 ? 2 * (((d + 1) * s) >> 8) : 255 - (((255 - s) * 2 * (256 - d)) >> 8);
        });
    else if constexpr (Mode == DrawingMode::Modulate)
        MixChannels(p, c, a, Modulated);
    else if constexpr (Mode == DrawingMode::Screen)
        MixChannels(p, c, a, Screened);
    else if constexpr (Mode == DrawingMode::ModulateScreen)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) {
            const uint32_t m = Modulated(s, d), k = Screened(s, d);
            return d == 0 ? m : d == 255 ? k : (m * (255 - d) + k * d) >> 8;
        });
    else if constexpr (Mode == DrawingMode::ScreenModulate)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) {
            const uint32_t m = Modulated(s, d), k = Screened(s, d);
            return d == 0 ? k : d == 255 ? m : (m * d + k * (255 - d)) >> 8;
        });
    else if constexpr (Mode == DrawingMode::Color || Mode == DrawingMode::ColorWithSaturation ||
                       Mode == DrawingMode::ColorMulSaturation) {
        if (a == 0)
            return;
        uint8_t hue, sat, val, pixelHue, pixelSat, pixelVal;
        RGBToHSV(c, hue, sat, val);
        RGBToHSV(p, pixelHue, pixelSat, pixelVal);
        if constexpr (Mode == DrawingMode::Color)
            sat = pixelSat;
        else if constexpr (Mode == DrawingMode::ColorMulSaturation)
            sat = static_cast<uint8_t>(((sat + 1u) * pixelSat) >> 8);
        RColor t = WithAlpha(c, a);
        HSVToRGB(t, hue, sat, pixelVal);
        MixTowards(p, t, a);
    } else if constexpr (Mode == DrawingMode::CopyS || Mode == DrawingMode::CopyV) {
        RColor t = WithAlpha(c, a);
        if constexpr (Mode == DrawingMode::CopyS)
            BlendColorCopyS(&p, &t);
        else
            BlendColorCopyV(&p, &t);
    } else if constexpr (Mode == DrawingMode::Copy)
        p = WithAlpha(c, a);
    else if constexpr (Mode == DrawingMode::Overlay || Mode == DrawingMode::Average) {
        // A transparent pixel takes the colour outright, even at a = 0: there is nothing under it
        // to mix with, and its alpha becomes a.
        if (p.alpha == 0) {
            p = WithAlpha(c, a);
            return;
        }
        if constexpr (Mode == DrawingMode::Overlay) {
            MixTowards(p, c, a);
            p.alpha = static_cast<uint8_t>(std::min(p.alpha + a, 255u));
        } else
            MixChannels(p, c, a, [](uint32_t s, uint32_t d) { return (s + d) >> 1; });
    } else if constexpr (Mode == DrawingMode::Invert)
        MixChannels(p, c, a, [](uint32_t, uint32_t d) { return 255 - d; });
    else if constexpr (Mode == DrawingMode::Add || Mode == DrawingMode::Subtract) {
        if (a == 0)
            return;
        const uint32_t kb = ((c.blue + 1u) * a) >> 8, kg = ((c.green + 1u) * a) >> 8,
                       kr = ((c.red + 1u) * a) >> 8;
        if constexpr (Mode == DrawingMode::Add) {
            p.blue = static_cast<uint8_t>(std::min(p.blue + kb, 255u));
            p.green = static_cast<uint8_t>(std::min(p.green + kg, 255u));
            p.red = static_cast<uint8_t>(std::min(p.red + kr, 255u));
        } else {
            p.blue = static_cast<uint8_t>(p.blue > kb ? p.blue - kb : 0);
            p.green = static_cast<uint8_t>(p.green > kg ? p.green - kg : 0);
            p.red = static_cast<uint8_t>(p.red > kr ? p.red - kr : 0);
        }
    } else if constexpr (Mode == DrawingMode::Min)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) { return std::min(s, d); });
    else if constexpr (Mode == DrawingMode::Max)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) { return std::max(s, d); });
    else if constexpr (Mode == DrawingMode::Lighten) {
        if (a == 0)
            return;
        const uint32_t k = ((MaxChannel(c) + 1) * a) >> 8, v = MaxChannel(p);
        ScaleBrightness(p, v, std::min(v + k, 255u));
    } else if constexpr (Mode == DrawingMode::Darken) {
        if (a == 0)
            return;
        const uint32_t k = ((256 - MaxChannel(c)) * a) >> 8, v = MaxChannel(p);
        ScaleBrightness(p, v, v > k ? v - k : 0);
    } else if constexpr (Mode == DrawingMode::Difference)
        // One-sided: a colour darker than the pixel gives 0, not the absolute difference.
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) { return s > d ? s - d : 0; });
    else if constexpr (Mode == DrawingMode::IncContrast)
        // 4335 = 17 * 255: colour 0 multiplies the distance from 127 by 17, colour 255 by 1.
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) {
            const int32_t q = (4335 - 16 * static_cast<int32_t>(s)) * (static_cast<int32_t>(d) - 127) / 255;
            return static_cast<uint32_t>(std::clamp(q, -127, 128) + 127);
        });
    else if constexpr (Mode == DrawingMode::DecContrast)
        MixChannels(p, c, a, [](uint32_t s, uint32_t d) {
            return static_cast<uint32_t>(127 +
                                         (static_cast<int32_t>(d) - 127) * static_cast<int32_t>(s) / 255);
        });
    else if constexpr (Mode == DrawingMode::LightenByContrast) {
        if (a == 0)
            return;
        const auto dodge = [](uint32_t d, uint32_t k) {
            return k == 255 ? 255u : std::min(255 * d / (255 - k), 255u);
        };
        p.blue = static_cast<uint8_t>(dodge(p.blue, ((c.blue + 1u) * a) >> 8));
        p.green = static_cast<uint8_t>(dodge(p.green, ((c.green + 1u) * a) >> 8));
        p.red = static_cast<uint8_t>(dodge(p.red, ((c.red + 1u) * a) >> 8));
    } else if constexpr (Mode == DrawingMode::DarkenByContrast) {
        if (a == 0)
            return;
        const auto burn = [](int32_t d, int32_t k) {
            return k == 255 ? 0 : std::clamp((d - k) * 255 / (255 - k), 0, 255);
        };
        p.blue = static_cast<uint8_t>(burn(p.blue, ((256 - c.blue) * static_cast<int32_t>(a)) >> 8));
        p.green = static_cast<uint8_t>(burn(p.green, ((256 - c.green) * static_cast<int32_t>(a)) >> 8));
        p.red = static_cast<uint8_t>(burn(p.red, ((256 - c.red) * static_cast<int32_t>(a)) >> 8));
    } else
        static_assert(Mode != Mode, "DrawingMode::None paints nothing");
}

// The colour kernel of a mode (BlendPixelAlphaBlend is BlendPixel<DrawingMode::AlphaBlend>, and
// so on): lays colour onto pixel (x, y) of bitmap with the coverage. Instances exist for modes
// 1 .. 26; the Copy instance writes the colour's blue, green and red with alpha a, the rule every
// Copy shape follows. (x, y) must lie inside the bitmap's clip rectangle. The pixel's index is
// formed in pointer width, so bitmaps of 2^31 pixels and more are addressed correctly.
template <DrawingMode Mode>
void BlendPixel(const RColor& colour, RBitmap& bitmap, int32_t x, int32_t y, uint32_t coverage);

// The blit step of a mode: lays *source onto pixel (x, y) of bitmap with the opacity in
// modulation's alpha byte (only that byte is read), and stores the effective alpha
// ((source alpha + 1) * opacity) >> 8 into source's alpha byte, keeping its other bytes. The
// pixel becomes what BlendPixel<Mode> gives for the source as the colour at that opacity as the
// coverage. Instances exist for modes 1 .. 26; the blit loops call those of Combine, Screen,
// ModulateScreen, ScreenModulate and the three HSV colour modes, and carry the others inline
// through BlendStep (CopyS and CopyV through BlendColorCopyS and BlendColorCopyV).
template <DrawingMode Mode>
void BlendSourcePixel(const RColor& modulation, RBitmap& bitmap, int32_t x, int32_t y, RColor* source);
