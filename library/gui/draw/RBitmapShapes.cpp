// The shape families of the software drawer: integer and sub-pixel lines, rectangle outlines
// and fills. Each family is one template over the mode: the walk and the clipping are written
// once and the mode's step (BlendStep, the same arithmetic the BlendPixel kernels use) is fixed
// at compile time, so no pixel ever tests the mode.

#include <cmath>
#include <cstdlib>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RModeStep.h"

namespace {

bool Inside(const RRect& clip, int64_t x, int64_t y)
{
    return x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
}

int32_t Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// The midpoint walk between two clipped ends (from.x <= to.x), handing plot(x, y, coverage) the
// pixels in drawing order: at each major step the pixel, then its neighbour across the line,
// and the end pixel last. B is the signed distance from the drawn pixel to the exact line in
// 1/256 pixel, taken from the error term.
template <typename Plot>
void WalkLine(RPoint from, RPoint to, Plot&& plot)
{
    // The ends lie inside a clip within the bitmap, but 256 x the extent of a very wide bitmap
    // still needs more than 32 bits.
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const int64_t adx = std::abs(dx), ady = std::abs(dy);
    const int32_t sx = Sign(dx), sy = Sign(dy);
    int32_t x = from.x, y = from.y;
    if (adx > ady) {
        int64_t e = -adx;
        while (x != to.x) {
            const int32_t b = static_cast<int32_t>(256 * (e + adx) / (2 * adx));
            plot(x, y, 255 - std::abs(b));
            if (b > 0)
                plot(x, y + sy, b);
            else if (b < 0)
                plot(x, y - sy, -b);
            e += 2 * ady;
            x += sx;
            if (e >= 0) {
                y += sy;
                e -= 2 * adx;
            }
        }
    } else if (ady > 0) {
        int64_t e = -ady;
        while (y != to.y) {
            const int32_t b = static_cast<int32_t>(256 * (e + ady) / (2 * ady));
            plot(x, y, 255 - std::abs(b));
            if (b > 0)
                plot(x + sx, y, b);
            else if (b < 0)
                plot(x - sx, y, -b);
            e += 2 * adx;
            y += sy;
            if (e >= 0) {
                x += sx;
                e -= 2 * ady;
            }
        }
    }
    plot(to.x, to.y, 255);
}

}  // namespace

template <DrawingMode Mode>
void RBitmap::Line(RPoint from, RPoint to, const RColor& colour)
{
    if (GetPixels() == nullptr || !clip.ClipLine(from, to))
        return;
    const ModeStep<Mode> step{colour};
    WalkLine(from, to, [&](int32_t x, int32_t y, int32_t coverage) {
        if (Inside(clip, x, y))
            step(PixelAt(x, y), static_cast<uint32_t>(coverage));
    });
}

template <DrawingMode Mode>
void RBitmap::LineF(RPointF& from, RPointF& to, const RColor& colour)
{
    // A coordinate that is not finite would give the walk no end.
    if (GetPixels() == nullptr || !std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
        !std::isfinite(to.y))
        return;
    const double left = clip.left, top = clip.top, right = clip.right, bottom = clip.bottom;
    if (!ClipLineToRect(left, top, right, bottom, from, to))
        return;
    // The clip's arithmetic is inexact for huge inputs; an end it left well outside (more than a
    // pixel) is dropped rather than walked, which also keeps the int32 conversions below defined.
    const auto near = [&](const RPointF& p) {
        return p.x >= left - 1 && p.x <= right + 1 && p.y >= top - 1 && p.y <= bottom + 1;
    };
    if (!near(from) || !near(to))
        return;

    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double ux = 1, uy = dy;
    if (length != 0) {
        const double reciprocal = 1 / length;
        ux = dx * reciprocal;
        uy = dy * reciprocal;
    }
    // The end tolerance is the single-precision constant widened, not a double 1.2e-38.
    const double epsilon = static_cast<double>(1.2e-38f);

    const ModeStep<Mode> step{colour};
    // Spreads one sample over its 2 x 2 pixels. The x weights add up to 257 and the y weights to
    // 255; a pixel is drawn when its weight reaches 256, with coverage weight >> 8.
    const auto sample = [&](double x, double y) {
        const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
        const int32_t fx = static_cast<int32_t>((x - ix) * 255) & 0xFF;
        const int32_t fy = static_cast<int32_t>((y - iy) * 255) & 0xFF;
        const auto draw = [&](int32_t px, int32_t py, int32_t weight) {
            if (weight >= 256 && Inside(clip, px, py))
                step(PixelAt(px, py), static_cast<uint32_t>(weight >> 8));
        };
        draw(ix + 1, iy + 1, (fx + 1) * fy);
        draw(ix + 1, iy, (fx + 1) * (255 - fy));
        draw(ix, iy + 1, (256 - fx) * fy);
        draw(ix, iy, (256 - fx) * (255 - fy));
    };

    if (std::fabs(ux) >= 0.001) {
        for (double x = from.x, y = from.y; x <= to.x + epsilon; x += ux, y += uy)
            sample(x, y);
    } else if (to.y >= from.y) {
        for (double x = from.x, y = from.y; y <= to.y + epsilon; x += ux, y += uy)
            sample(x, y);
    } else {
        // Steep and rising: walked from the upper end down.
        for (double x = to.x, y = to.y; y <= from.y + epsilon; x -= ux, y -= uy)
            sample(x, y);
    }
}

void RBitmap::AddLineAntialiased(RPointF& from, RPointF& to, const RColor& colour)
{
    LineF<DrawingMode::Add>(from, to, colour);
}

template <DrawingMode Mode>
void RBitmap::Rectangle(const RRect& rect, const RColor& colour)
{
    if (GetPixels() == nullptr)
        return;
    const ModeStep<Mode> step{colour};
    const int32_t x1 = std::max(rect.left, clip.left), x2 = std::min(rect.right, clip.right);
    const auto row = [&](int32_t y) {
        if (y < clip.top || y > clip.bottom)
            return;
        RColor* p = GetRow(y);
        for (int32_t x = x1; x <= x2; ++x)
            step.Full(p[x]);
    };
    row(rect.top);
    row(rect.bottom);
    // The corners belong to the rows; the columns hold only the rows strictly between them.
    if (static_cast<int64_t>(rect.bottom) - rect.top < 2)
        return;
    const int32_t y1 = std::max(rect.top + 1, clip.top), y2 = std::min(rect.bottom - 1, clip.bottom);
    const auto column = [&](int32_t x) {
        if (x < clip.left || x > clip.right)
            return;
        for (int32_t y = y1; y <= y2; ++y)
            step.Full(PixelAt(x, y));
    };
    column(rect.left);
    column(rect.right);
}

template <DrawingMode Mode>
void RBitmap::FillRectangle(RRect& rect, const RColor& colour)
{
    if (GetPixels() == nullptr || ClipRect(rect))
        return;
    const ModeStep<Mode> step{colour};
    for (int32_t y = rect.top; y <= rect.bottom; ++y) {
        RColor* p = GetRow(y);
        for (int32_t x = rect.left; x <= rect.right; ++x)
            step.Full(p[x]);
    }
}

#define R_SHAPE_MODE(Mode)                                                              \
    template void RBitmap::Line<DrawingMode::Mode>(RPoint, RPoint, const RColor&);      \
    template void RBitmap::LineF<DrawingMode::Mode>(RPointF&, RPointF&, const RColor&); \
    template void RBitmap::Rectangle<DrawingMode::Mode>(const RRect&, const RColor&);   \
    template void RBitmap::FillRectangle<DrawingMode::Mode>(RRect&, const RColor&);
R_SHAPE_MODE(AlphaBlend)
R_SHAPE_MODE(Combine)
R_SHAPE_MODE(Modulate)
R_SHAPE_MODE(Screen)
R_SHAPE_MODE(ModulateScreen)
R_SHAPE_MODE(ScreenModulate)
R_SHAPE_MODE(Color)
R_SHAPE_MODE(ColorWithSaturation)
R_SHAPE_MODE(ColorMulSaturation)
R_SHAPE_MODE(CopyS)
R_SHAPE_MODE(CopyV)
R_SHAPE_MODE(Copy)
R_SHAPE_MODE(Overlay)
R_SHAPE_MODE(Invert)
R_SHAPE_MODE(Add)
R_SHAPE_MODE(Subtract)
R_SHAPE_MODE(Average)
R_SHAPE_MODE(Min)
R_SHAPE_MODE(Max)
R_SHAPE_MODE(Lighten)
R_SHAPE_MODE(Darken)
R_SHAPE_MODE(Difference)
R_SHAPE_MODE(IncContrast)
R_SHAPE_MODE(DecContrast)
R_SHAPE_MODE(LightenByContrast)
R_SHAPE_MODE(DarkenByContrast)
#undef R_SHAPE_MODE
