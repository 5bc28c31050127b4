/*
 * Lays colours onto pixels of a bitmap in two ways: kernels that blend a single pixel, and members
 * of the bitmap that blend a whole column or row. Both fold alpha and coverage into one effective
 * alpha and leave the channel arithmetic to BlendStep. The saturation and value copies run the
 * other way: BlendStep calls them, and they return through the shared mix. The single-pixel
 * kernels take coordinates already clipped, while the column and row members clip for themselves
 * and mark the bitmap changed.
 */
#include "gui/draw/RBlendKernels.h"

#include <cstddef>

namespace {

// Steps 2 to 4 of the HSV copies: hue of the pixel, then the saturation and value that
// pick() chooses from the pixel's and the target's; the pixel is mixed towards the result.
template <class Pick>
void CopyHSV(RColor* pixel, RColor* target, Pick pick)
{
    const uint32_t a = target->alpha;
    if (a == 0)
        return;
    uint8_t hue, sat, val, targetHue, targetSat, targetVal;
    RGBToHSV(*pixel, hue, sat, val);
    // The target must be taken apart before HSVToRGB below, which reuses it as the output for the
    // mixed-towards colour.
    RGBToHSV(*target, targetHue, targetSat, targetVal);
    pick(sat, val, targetSat, targetVal);
    HSVToRGB(*target, hue, sat, val);
    RBlendDetail::MixTowards(*pixel, *target, a);
}

template <DrawingMode Mode>
void BlendSpan(RColor* p, ptrdiff_t step, int32_t count, const RColor* color)
{
    // A copy, so the loop keeps one colour even if the pointer refers to a pixel inside the span
    // being painted.
    const RColor c = *color;
    // At coverage 255 the effective alpha is the colour's alpha itself.
    const uint32_t a = c.alpha;
    for (int32_t i = 0; i < count; ++i, p += step)
        BlendStep<Mode>(*p, c, a);
}

// A span at position at (inside atLow .. atHigh) from one end to the other, in either order, cut
// to low .. high. False when nothing of it is left.
bool ClipSpan(int32_t at, int32_t atLow, int32_t atHigh, int32_t end1, int32_t end2, int32_t low,
              int32_t high, int32_t& first, int32_t& last)
{
    if (at < atLow || at > atHigh)
        return false;
    // Both ends are inclusive: ends 9 and -3 within 0 .. 5 give first 0 and last 5, six pixels.
    // Ends 7 and 9 give first 7 and last 5, which the final comparison reports as empty.
    first = std::max(std::min(end1, end2), low);
    last = std::min(std::max(end1, end2), high);
    return first <= last;
}

}  // namespace

void BlendColorCopyS(RColor* pixel, RColor* target)
{
    CopyHSV(pixel, target, [](uint8_t& sat, uint8_t&, uint8_t targetSat, uint8_t) { sat = targetSat; });
}

void BlendColorCopyV(RColor* pixel, RColor* target)
{
    CopyHSV(pixel, target, [](uint8_t&, uint8_t& val, uint8_t, uint8_t targetVal) { val = targetVal; });
}

template <DrawingMode Mode>
void BlendPixel(const RColor& colour, RBitmap& bitmap, int32_t x, int32_t y, uint32_t coverage)
{
    // Alpha 200 at coverage 128 gives (201 * 128) >> 8 = 100.
    BlendStep<Mode>(bitmap.PixelAt(x, y), colour, EffectiveAlpha(colour.alpha, coverage));
}

template <DrawingMode Mode>
void BlendSourcePixel(const RColor& modulation, RBitmap& bitmap, int32_t x, int32_t y, RColor* source)
{
    // The source is changed by the call, so each blend needs a freshly loaded pixel: alpha 127 at
    // opacity 128 becomes 64, and a second call with the same source would fold the opacity in
    // again and give 32.
    const uint32_t a = EffectiveAlpha(source->alpha, modulation.alpha);
    source->alpha = static_cast<uint8_t>(a);
    BlendStep<Mode>(bitmap.PixelAt(x, y), *source, a);
}

template <DrawingMode Mode>
void RBitmap::BlendColumn(int32_t x, int32_t y1, int32_t y2, const RColor* color)
{
    int32_t first, last;
    if (GetPixels() == nullptr ||
        !ClipSpan(x, clip.left, clip.right, y1, y2, clip.top, clip.bottom, first, last))
        return;
    // The address is formed only after clipping, when first is known to be a valid row. A step of
    // width pixels moves down one row.
    BlendSpan<Mode>(&PixelAt(x, first), width, last - first + 1, color);
    SetChanged();
}

void RBitmap::BlendRowDecContrast(int32_t x1, int32_t y, int32_t x2, const RColor* color)
{
    int32_t first, last;
    if (GetPixels() == nullptr ||
        !ClipSpan(y, clip.top, clip.bottom, x1, x2, clip.left, clip.right, first, last))
        return;
    // Same clipping with the axes exchanged, and a step of one pixel. An opaque colour channel of
    // 128 takes a pixel channel of 227 to 127 + 100 * 128 / 255 = 177.
    BlendSpan<DrawingMode::DecContrast>(&PixelAt(first, y), 1, last - first + 1, color);
    SetChanged();
}

// The template bodies are visible only in this source, so a mode missing from the list below
// compiles for callers elsewhere but fails to link.
#define R_BLEND_MODE(Mode)                                                                            \
    template void BlendPixel<DrawingMode::Mode>(const RColor&, RBitmap&, int32_t, int32_t, uint32_t); \
    template void BlendSourcePixel<DrawingMode::Mode>(const RColor&, RBitmap&, int32_t, int32_t, RColor*);
R_BLEND_MODE(AlphaBlend)
R_BLEND_MODE(Combine)
R_BLEND_MODE(Modulate)
R_BLEND_MODE(Screen)
R_BLEND_MODE(ModulateScreen)
R_BLEND_MODE(ScreenModulate)
R_BLEND_MODE(Color)
R_BLEND_MODE(ColorWithSaturation)
R_BLEND_MODE(ColorMulSaturation)
R_BLEND_MODE(CopyS)
R_BLEND_MODE(CopyV)
R_BLEND_MODE(Copy)
R_BLEND_MODE(Overlay)
R_BLEND_MODE(Invert)
R_BLEND_MODE(Add)
R_BLEND_MODE(Subtract)
R_BLEND_MODE(Average)
R_BLEND_MODE(Min)
R_BLEND_MODE(Max)
R_BLEND_MODE(Lighten)
R_BLEND_MODE(Darken)
R_BLEND_MODE(Difference)
R_BLEND_MODE(IncContrast)
R_BLEND_MODE(DecContrast)
R_BLEND_MODE(LightenByContrast)
R_BLEND_MODE(DarkenByContrast)
#undef R_BLEND_MODE

template void RBitmap::BlendColumn<DrawingMode::Modulate>(int32_t, int32_t, int32_t, const RColor*);
// Column spans have instances for fewer modes than the pixel kernels; a caller needing another
// mode must have it added here.
template void RBitmap::BlendColumn<DrawingMode::Invert>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::Average>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::Min>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::Max>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::Difference>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::DecContrast>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::LightenByContrast>(int32_t, int32_t, int32_t, const RColor*);
template void RBitmap::BlendColumn<DrawingMode::DarkenByContrast>(int32_t, int32_t, int32_t, const RColor*);
