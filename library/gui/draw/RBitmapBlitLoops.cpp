// The stretched, strip, rotated and arc blit loops of RBitmap, one member per drawing mode. Each
// family has one geometry; the mode is a template argument and the sampler is picked once per
// call, so no pixel tests either. Built with -ffp-contract=off: the positions must round exactly
// as written, operation by operation.

#include <cmath>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RBlitGeometry.h"

using namespace RBlitGeometry;

namespace {

bool HasPixels(const RBitmap& bitmap)
{
    return !bitmap.IsEmpty() && bitmap.GetPixels() != nullptr;
}

bool AllFinite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Visits rect row by row; rowSampler(y) gives the row's sampler, which tells for column x whether
// the pixel is drawn and with which sample.
template <DrawingMode Mode, class RowSampler>
void BlendRows(RBitmap& target, const RRect& rect, uint32_t opacity, RowSampler rowSampler)
{
    for (int32_t y = rect.top; y <= rect.bottom; ++y) {
        RColor* row = target.GetRow(y);
        const auto sample = rowSampler(y);
        for (int32_t x = rect.left; x <= rect.right; ++x) {
            RColor s;
            if (sample(x, s))
                BlendStep<Mode>(row[x], s, EffectiveAlpha(s.alpha, opacity));
        }
    }
}

// The samplers: positions already at or past 0; nearest and bilinear keep them inside the
// bitmap, the bicubic sampler clamps its own indices.
struct NearestSampler {
    const RBitmap& source;
    float lastX, lastY;
    RColor operator()(float x, float y) const
    {
        const int32_t column = static_cast<int32_t>(std::nearbyintf(KeepInside(x, lastX)));
        const int32_t row = static_cast<int32_t>(std::nearbyintf(KeepInside(y, lastY)));
        return source.GetRow(row)[column];
    }
};

struct BilinearSampler {
    const RBitmap& source;
    float lastX, lastY;
    RColor operator()(float x, float y) const
    {
        return source.SampleBilinear(KeepInside(x, lastX), KeepInside(y, lastY));
    }
};

struct BicubicSampler {
    const RBitmap& source;
    float lastX, lastY;
    RColor operator()(float x, float y) const { return source.SampleBilinearWrapped(x, y); }
};

// Calls body(sampler) with the sampler of the call: nearest for kNearest or a source one pixel
// wide or high, else bilinear or bicubic.
template <class Body>
void WithSampler(const RBitmap& source, int32_t sampling, Body body)
{
    const float lastX = static_cast<float>(source.GetWidth() - 1);
    const float lastY = static_cast<float>(source.GetHeight() - 1);
    if (sampling == RBitmap::kNearest || source.GetWidth() < 2 || source.GetHeight() < 2)
        body(NearestSampler{source, lastX, lastY});
    else if (sampling == RBitmap::kBicubic)
        body(BicubicSampler{source, lastX, lastY});
    else
        body(BilinearSampler{source, lastX, lastY});
}

RRect ToRect(const StretchAxis& x, const StretchAxis& y)
{
    return RRect{Saturate(x.first), Saturate(y.first), Saturate(x.last), Saturate(y.last)};
}

// The first row (column) of a repeated band cut to a source of size rows, and the band's count;
// count < 1 when the band misses the source.
struct RepeatBand {
    int64_t first;
    int64_t count;
};

RepeatBand MakeRepeatBand(int32_t lo, int32_t hi, int32_t size)
{
    const int64_t first = std::max<int64_t>(lo, 0);
    return RepeatBand{first, std::min<int64_t>(hi, size - 1) - first + 1};
}

// The two strip families in one: the source is scaled along one axis (x, or y when Vertical)
// and its band of whole rows (columns) across the other is repeated from the destination's
// unclipped edge, so a clipped edge keeps the pattern in place.
template <DrawingMode Mode, bool Vertical>
void BlendStrip(RBitmap& target, RRect& rect, const RBitmap& source, float s0, float s1, int32_t band0,
                int32_t band1, const RColor& modulation)
{
    const RRect& clip = target.GetClip();
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    const StretchAxis along = Vertical
        ? MapStretchAxis(rect.top, rect.bottom, s0, s1, clip.top, clip.bottom, height)
        : MapStretchAxis(rect.left, rect.right, s0, s1, clip.left, clip.right, width);
    const int64_t anchor = Vertical ? rect.left : rect.top;
    StretchAxis across;
    across.first = Vertical ? std::max(rect.left, clip.left) : std::max(rect.top, clip.top);
    across.last = Vertical ? std::min(rect.right, clip.right) : std::min(rect.bottom, clip.bottom);
    rect = Vertical ? ToRect(across, along) : ToRect(along, across);
    const RepeatBand band = MakeRepeatBand(band0, band1, Vertical ? width : height);
    if (rect.IsEmpty() || band.count < 1)
        return;
    const int64_t first = along.first;
    // Positions along the scaled axis, whole rows (columns) across it.
    auto scaled = [&](int32_t i) { return static_cast<float>(i - first) * along.step + along.start; };
    auto repeated = [&](int32_t i) { return static_cast<float>(band.first + (i - anchor) % band.count); };
    WithSampler(source, RBitmap::kBilinear, [&](auto sampler) {
        BlendRows<Mode>(target, rect, modulation.alpha, [&](int32_t y) {
            const float py = Vertical ? scaled(y) : repeated(y);
            return [&, py](int32_t x, RColor& s) {
                s = sampler(Vertical ? repeated(x) : scaled(x), py);
                return true;
            };
        });
    });
}

}  // namespace

template <DrawingMode Mode>
void RBitmap::StretchBltLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                             float srcBottom, const RColor& modulation, int32_t sampling)
{
    if (rect.IsEmpty() || !(srcLeft <= srcRight) || !(srcTop <= srcBottom) || !HasPixels(*this) ||
        !HasPixels(source) || !AllFinite(srcLeft, srcTop, srcRight, srcBottom))
        return;
    const StretchAxis ax = MapStretchAxis(rect.left, rect.right, srcLeft, srcRight, clip.left, clip.right, source.width);
    const StretchAxis ay = MapStretchAxis(rect.top, rect.bottom, srcTop, srcBottom, clip.top, clip.bottom, source.height);
    rect = ToRect(ax, ay);
    if (ax.last < ax.first || ay.last < ay.first)
        return;
    const int32_t left = rect.left, top = rect.top;
    WithSampler(source, sampling, [&](auto sampler) {
        BlendRows<Mode>(*this, rect, modulation.alpha, [&](int32_t y) {
            const float py = static_cast<float>(y - top) * ay.step + ay.start;
            return [&, py](int32_t x, RColor& s) {
                s = sampler(static_cast<float>(x - left) * ax.step + ax.start, py);
                return true;
            };
        });
    });
}

template <DrawingMode Mode>
void RBitmap::StretchBltHLoop(RRect& rect, const RBitmap& source, float srcLeft, int32_t srcTop, float srcRight,
                              int32_t srcBottom, const RColor& modulation)
{
    if (!rect.IsEmpty() && srcLeft <= srcRight && srcTop <= srcBottom && HasPixels(*this) && HasPixels(source) &&
        AllFinite(srcLeft, srcRight, 0.0f, 0.0f))
        BlendStrip<Mode, false>(*this, rect, source, srcLeft, srcRight, srcTop, srcBottom, modulation);
}

template <DrawingMode Mode>
void RBitmap::StretchBltVLoop(RRect& rect, const RBitmap& source, int32_t srcLeft, float srcTop, int32_t srcRight,
                              float srcBottom, const RColor& modulation)
{
    if (!rect.IsEmpty() && srcLeft <= srcRight && srcTop <= srcBottom && HasPixels(*this) && HasPixels(source) &&
        AllFinite(srcTop, srcBottom, 0.0f, 0.0f))
        BlendStrip<Mode, true>(*this, rect, source, srcTop, srcBottom, srcLeft, srcRight, modulation);
}

template <DrawingMode Mode>
void RBitmap::RotatedBltLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                             float srcBottom, float angle, const RColor& modulation)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const int64_t left0 = rect.left, top0 = rect.top, right0 = rect.right, bottom0 = rect.bottom;
    if (ClipRect(rect) || !HasPixels(*this) || !HasPixels(source))
        return;
    const float cx = (srcRight + srcLeft) * 0.5f;
    const float cy = (srcBottom + srcTop) * 0.5f;
    const float ox = srcLeft - cx;
    const float oy = srcTop - cy;
    const float spanX = srcRight - srcLeft;
    const float spanY = srcBottom - srcTop;
    // A zero span gives an infinite inverse and positions that are not numbers: nothing is drawn.
    const float ix = 1.0f / static_cast<float>(right0 - left0);
    const float iy = 1.0f / static_cast<float>(bottom0 - top0);
    // Positions inside the source rectangle are also kept inside the bitmap, for callers whose
    // rectangle reaches past it.
    const float lastX = static_cast<float>(source.width - 1);
    const float lastY = static_cast<float>(source.height - 1);
    BlendRows<Mode>(*this, rect, modulation.alpha, [&](int32_t y) {
        const float v = ((static_cast<float>(y - top0) * spanY) * iy) + oy;
        const float vs = v * s, vc = v * c;
        return [&, vs, vc](int32_t x, RColor& sample) {
            const float u = ((static_cast<float>(x - left0) * spanX) * ix) + ox;
            const float sx = ((u * c) + cx) - vs;
            if (!(sx >= srcLeft && sx <= srcRight))
                return false;
            const float sy = vc + ((u * s) + cy);
            if (!(sy >= srcTop && sy <= srcBottom))
                return false;
            sample = source.SampleBilinear(KeepInside(sx, lastX), KeepInside(sy, lastY));
            return true;
        };
    });
}

template <DrawingMode Mode>
void RBitmap::StretchBltArcLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                                float srcBottom, double angle1, double angle2, const RColor& modulation)
{
    if (rect.IsEmpty() || !(srcLeft <= srcRight) || !(srcTop <= srcBottom) || !HasPixels(*this) ||
        !HasPixels(source) || !AllFinite(srcLeft, srcTop, srcRight, srcBottom))
        return;
    // The centre of the rectangle as passed: clipping and the source limits never move it.
    const double cx = static_cast<double>(int64_t(rect.left) + rect.right) * 0.5;
    const double cy = static_cast<double>(int64_t(rect.top) + rect.bottom) * 0.5;
    const StretchAxis ax = MapStretchAxis(rect.left, rect.right, srcLeft, srcRight, clip.left, clip.right, source.width);
    const StretchAxis ay = MapStretchAxis(rect.top, rect.bottom, srcTop, srcBottom, clip.top, clip.bottom, source.height);
    rect = ToRect(ax, ay);
    if (ax.last < ax.first || ay.last < ay.first)
        return;
    const double lo = std::min(angle1, angle2), hi = std::max(angle1, angle2);
    const int32_t left = rect.left, top = rect.top;
    const float lastX = static_cast<float>(source.width - 1);
    const float lastY = static_cast<float>(source.height - 1);
    BlendRows<Mode>(*this, rect, modulation.alpha, [&](int32_t y) {
        const double dy = y - cy;
        const RColor* row = source.GetRow(static_cast<int32_t>(KeepInside(static_cast<float>(y - top) * ay.step + ay.start, lastY)));
        return [&, dy, row](int32_t x, RColor& s) {
            const double dx = x - cx;
            const double direction = std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10 ? 0.0 : std::atan2(dy, dx);
            // Clockwise from straight down; straight down itself is 2 pi, not 0.
            double theta = direction + 4.71238898038469;
            if (theta > 6.283185307179586)
                theta = direction + -1.5707963267948966;
            if (!(lo <= theta && theta <= hi))
                return false;
            s = row[static_cast<int32_t>(KeepInside(static_cast<float>(x - left) * ax.step + ax.start, lastX))];
            return true;
        };
    });
}

void RBitmap::StretchCopy(RRect& rect, const RBitmap& source, const RRectF& sourceRect, const RColor* color,
                          int32_t mode)
{
    if (mode >= kNearest && mode <= kBicubic)
        StretchBltLoop<DrawingMode::Copy>(rect, source, sourceRect.left, sourceRect.top, sourceRect.right,
                                          sourceRect.bottom, *color, mode);
}

void RBitmap::RotatedBltCopy(RRect& rect, const RBitmap& source, const RRectF& sourceRect, float angle,
                             const RColor* color)
{
    RotatedBltLoop<DrawingMode::Copy>(rect, source, sourceRect.left, sourceRect.top, sourceRect.right,
                                      sourceRect.bottom, angle, *color);
}

#define R_BLIT_LOOPS(Name)                                                                                        \
    template void RBitmap::StretchBltLoop<DrawingMode::Name>(RRect&, const RBitmap&, float, float, float, float,  \
                                                             const RColor&, int32_t);                             \
    template void RBitmap::StretchBltHLoop<DrawingMode::Name>(RRect&, const RBitmap&, float, int32_t, float,      \
                                                              int32_t, const RColor&);                            \
    template void RBitmap::StretchBltVLoop<DrawingMode::Name>(RRect&, const RBitmap&, int32_t, float, int32_t,    \
                                                              float, const RColor&);                              \
    template void RBitmap::RotatedBltLoop<DrawingMode::Name>(RRect&, const RBitmap&, float, float, float, float,  \
                                                             float, const RColor&);                               \
    template void RBitmap::StretchBltArcLoop<DrawingMode::Name>(RRect&, const RBitmap&, float, float, float,      \
                                                                float, double, double, const RColor&);
R_BLIT_LOOPS(AlphaBlend)
R_BLIT_LOOPS(Combine)
R_BLIT_LOOPS(Modulate)
R_BLIT_LOOPS(Screen)
R_BLIT_LOOPS(ModulateScreen)
R_BLIT_LOOPS(ScreenModulate)
R_BLIT_LOOPS(Color)
R_BLIT_LOOPS(ColorWithSaturation)
R_BLIT_LOOPS(ColorMulSaturation)
R_BLIT_LOOPS(CopyS)
R_BLIT_LOOPS(CopyV)
R_BLIT_LOOPS(Copy)
R_BLIT_LOOPS(Overlay)
R_BLIT_LOOPS(Invert)
R_BLIT_LOOPS(Add)
R_BLIT_LOOPS(Subtract)
R_BLIT_LOOPS(Average)
R_BLIT_LOOPS(Min)
R_BLIT_LOOPS(Max)
R_BLIT_LOOPS(Lighten)
R_BLIT_LOOPS(Darken)
R_BLIT_LOOPS(Difference)
R_BLIT_LOOPS(IncContrast)
R_BLIT_LOOPS(DecContrast)
R_BLIT_LOOPS(LightenByContrast)
R_BLIT_LOOPS(DarkenByContrast)
#undef R_BLIT_LOOPS
