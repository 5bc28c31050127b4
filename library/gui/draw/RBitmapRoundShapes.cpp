// The round shape families of the software drawer. Geometry is single precision (square roots in
// float, coverage rounded ties to even), so every coverage is reproducible byte for byte from a
// float32 model; squares and offsets are formed in 64 bits so that no radius or centre overflows.

#include <algorithm>
#include <cmath>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RModeStep.h"

namespace {

// 255 up to distance r from the centre, falling linearly to 0 at r + 1.
uint32_t CircleCoverage(int64_t dx, int64_t dy, int32_t radius)
{
    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    const float c = std::min(static_cast<float>(static_cast<float>(radius) - distance) + 1.0f, 1.0f);
    if (c < 0)
        return 0;
    const float scaled = c * 255.0f;
    return static_cast<uint32_t>(std::nearbyint(scaled));
}

// The half-width of row dy: the circle's width at |dy| - 0.5, rounded half up.
int64_t CircleHalfWidth(int64_t dy, int32_t radius)
{
    const double r2 = static_cast<double>(static_cast<int64_t>(radius) * radius);
    const double d = static_cast<double>(static_cast<float>(std::llabs(dy))) - 0.5;
    const float radicand = static_cast<float>(r2 - d * d);
    return static_cast<int64_t>(std::sqrt(radicand) + 0.5f);
}

// One column of the ring's arc at offset v from the axis: the ring's exact distance from the
// axis s, its outer pixel at u (the inner one at u - 1) and the outer pixel's coverage, 255
// times the fractional part of s; the inner pixel gets the complement.
struct ArcStep {
    int64_t u;
    uint32_t coverage;
};

ArcStep ArcAt(int64_t v, int64_t radius)
{
    const float s = std::sqrt(static_cast<float>((radius - v) * (radius + v)));
    const float outer = s + 1.0f;
    const int64_t u = static_cast<int64_t>(outer);
    const float f = std::fabs(static_cast<float>(u) - s);
    const float scaled = 255.0f * f;
    const float c = 255.0f - scaled;
    return {u, static_cast<uint32_t>(static_cast<int32_t>(c)) & 0xFF};
}

// The anti-aliased arcs of four quarter circles of radius r >= 1 around the corner centres
// (xl, yt), (xr, yt), (xl, yb) and (xr, yb), from the axis points (not drawn here) to the
// diagonals: at each step v the outer pixel at offset u and the inner one at u - 1 share 255,
// eight pixels each (one on each side of every corner's diagonal). At the diagonal the mirrored
// pixels coincide and are handed out once. A circle is the four corners around one centre; a
// rounded rectangle's corners lie apart. draw(x, y, coverage) must clip.
template <typename Draw>
void WalkCornerArcs(int64_t xl, int64_t xr, int64_t yt, int64_t yb, int64_t r, Draw&& draw)
{
    const auto four = [&](int64_t v, int64_t u, uint32_t coverage) {
        draw(xr + v, yb + u, coverage);
        draw(xr + v, yt - u, coverage);
        draw(xl - v, yb + u, coverage);
        draw(xl - v, yt - u, coverage);
    };
    const auto eight = [&](int64_t v, int64_t u, uint32_t coverage) {
        four(v, u, coverage);
        draw(xr + u, yb + v, coverage);
        draw(xr + u, yt - v, coverage);
        draw(xl - u, yb + v, coverage);
        draw(xl - u, yt - v, coverage);
    };
    int64_t v = 1;
    ArcStep arc = ArcAt(v, r);
    for (; v + 1 < arc.u; arc = ArcAt(++v, r)) {
        eight(v, arc.u, arc.coverage);
        eight(v, arc.u - 1, 255 - arc.coverage);
    }
    if (v < arc.u) {
        eight(v, arc.u, arc.coverage);
        four(v, arc.u - 1, 255 - arc.coverage);
    } else {
        four(v, arc.u, arc.coverage);
    }
}

// How far a corner row at vertical distance dy from its corner centre reaches out from the
// centre column.
int64_t CornerExtent(int64_t dy, int64_t radius)
{
    const float t = static_cast<float>(std::llabs(dy)) - 0.5f;
    const float radicand = static_cast<float>(radius * radius) - t * t;
    return static_cast<int64_t>(std::sqrt(radicand) + 0.99f);
}

// The mode's step applied to pixels of the bitmap inside its clip rectangle: single pixels tested
// one by one, bands clipped as a whole.
template <DrawingMode Mode>
struct ClippedPainter {
    RBitmap& bitmap;
    RRect c;
    ModeStep<Mode> step;

    bool Inside(int64_t x, int64_t y) const
    {
        return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
    }
    void operator()(int64_t x, int64_t y, uint32_t coverage) const
    {
        if (Inside(x, y))
            step(bitmap.PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y)), coverage);
    }
    void Full(int64_t x, int64_t y) const
    {
        if (Inside(x, y))
            step.Full(bitmap.PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y)));
    }
    // Rows y0 .. y1, columns x0 .. x1 at full coverage.
    void Band(int64_t y0, int64_t y1, int64_t x0, int64_t x1) const
    {
        y0 = std::max<int64_t>(y0, c.top), y1 = std::min<int64_t>(y1, c.bottom);
        x0 = std::max<int64_t>(x0, c.left), x1 = std::min<int64_t>(x1, c.right);
        for (int64_t y = y0; y <= y1; ++y) {
            RColor* row = bitmap.GetRow(static_cast<int32_t>(y));
            for (int64_t x = x0; x <= x1; ++x)
                step.Full(row[x]);
        }
    }
};

}  // namespace

template <DrawingMode Mode>
void RBitmap::FillRoundRectangle(const RRect& rect, int32_t radius, const RColor& colour)
{
    if (GetPixels() == nullptr)
        return;
    const RRect c = clip;
    const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const int64_t r = std::min<int64_t>({radius, (right - left) / 2, (bottom - top) / 2});
    const ClippedPainter<Mode> paint{*this, c, ModeStep<Mode>{colour}};
    if (r <= 0) {
        paint.Band(top, bottom, left, right);
        return;
    }
    const int64_t cxL = left + r, cxR = right - r, cyT = top + r, cyB = bottom - r;
    const int32_t rr = static_cast<int32_t>(r);
    const auto endRow = [&](int64_t y) {
        if (y < c.top || y > c.bottom)
            return;
        const int64_t n = CornerExtent(r, r);
        for (int64_t dx = -n; dx <= -1; ++dx)
            paint(cxL + dx, y, CircleCoverage(dx, r, rr));
        for (int64_t dx = 0; dx <= n; ++dx)
            paint(cxR + dx, y, CircleCoverage(dx, r, rr));
    };
    const auto cornerRow = [&](int64_t y, int64_t dy) {
        if (y < c.top || y > c.bottom)
            return;
        const int64_t n = CornerExtent(dy, r);
        const uint32_t edge = CircleCoverage(n, dy, rr);
        paint(cxL - n, y, edge);
        for (int64_t x = cxL - n + 1; x <= cxL - 1; ++x)
            paint.Full(x, y);
        for (int64_t x = cxR; x <= cxR + n - 1; ++x)
            paint.Full(x, y);
        paint(cxR + n, y, edge);
    };
    paint.Band(top, top + r - 1, cxL, cxR - 1);
    paint.Band(cyB, bottom, cxL, cxR - 1);
    paint.Band(cyT, cyB - 1, left, right);
    endRow(top);
    for (int64_t dy = 1 - r; dy <= -1; ++dy)
        cornerRow(cyT + dy, dy);
    for (int64_t dy = 0; dy <= r - 1; ++dy)
        cornerRow(cyB + dy, dy);
    endRow(bottom);
}

template <DrawingMode Mode>
void RBitmap::RoundRectangle(const RRect& rect, int32_t radius, const RColor& colour)
{
    if (GetPixels() == nullptr)
        return;
    const RRect c = clip;
    const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const int64_t r = std::min<int64_t>({radius, (right - left) / 2, (bottom - top) / 2});
    const ClippedPainter<Mode> paint{*this, c, ModeStep<Mode>{colour}};
    if (r <= 0) {
        // No rounding left: the plain border, each pixel once (a blend applied twice at the
        // corners would show, an Invert would undo itself there).
        paint.Band(top, top, left, right);
        if (bottom != top)
            paint.Band(bottom, bottom, left, right);
        paint.Band(top + 1, bottom - 1, left, left);
        if (right != left)
            paint.Band(top + 1, bottom - 1, right, right);
        return;
    }
    const int64_t xl = left + r, xr = right - r, yt = top + r, yb = bottom - r;
    // The edges run from tangent point to tangent point: the runs stop one short, the closing
    // pixels (where a circle has its axis points) finish them.
    paint.Band(top, top, xl, xr - 1);
    paint.Band(bottom, bottom, xl, xr - 1);
    paint.Band(yt, yb - 1, left, left);
    paint.Band(yt, yb - 1, right, right);
    paint(xr, bottom, 255);
    paint(xr, top, 255);
    paint(right, yb, 255);
    paint(left, yb, 255);
    WalkCornerArcs(xl, xr, yt, yb, r, paint);
}

template <DrawingMode Mode>
void RBitmap::Circle(const RPoint& centre, int32_t radius, const RColor& colour)
{
    const RRect c = clip;
    const int64_t x = centre.x, y = centre.y, r = radius;
    if (GetPixels() == nullptr || radius < 0 || c.right < x - r || x + r < c.left || c.bottom < y - r ||
        y + r < c.top)
        return;
    const ClippedPainter<Mode> paint{*this, c, ModeStep<Mode>{colour}};
    // Radius 0 hands the centre the full-coverage operation four times.
    paint(x, y + r, 255);
    paint(x, y - r, 255);
    paint(x + r, y, 255);
    paint(x - r, y, 255);
    if (r == 0)
        return;
    WalkCornerArcs(x, x, y, y, r, paint);
}

template <DrawingMode Mode>
void RBitmap::FillCircle(const RPoint& centre, int32_t radius, const RColor& colour)
{
    const RRect c = clip;
    const int64_t cx = centre.x, cy = centre.y, r = radius;
    if (GetPixels() == nullptr || radius <= 0 || cx - r > c.right || cx + r < c.left || cy - r > c.bottom ||
        cy + r < c.top)
        return;
    const int64_t y0 = std::max(-r, c.top - cy), y1 = std::min(r, c.bottom - cy);
    const ModeStep<Mode> step{colour};
    for (int64_t dy = y0; dy <= y1; ++dy) {
        const int64_t h = CircleHalfWidth(dy, radius);
        const int64_t xa = std::max(-h, c.left - cx), xb = std::min(h, c.right - cx);
        if (xa > xb)
            continue;
        RColor* line = GetRow(static_cast<int32_t>(cy + dy));
        const auto row = [&](int64_t dx) -> RColor& { return line[cx + dx]; };
        if ((dy == y0 && y0 < 0) || dy == y1) {
            for (int64_t dx = xa; dx <= xb; ++dx)
                step(row(dx), CircleCoverage(dx, dy, radius));
            continue;
        }
        step(row(xa), CircleCoverage(xa, dy, radius));
        for (int64_t dx = xa + 1; dx < xb; ++dx)
            step.Full(row(dx));
        if (xb > xa)
            step(row(xb), CircleCoverage(xb, dy, radius));
    }
}

#define R_ROUND_SHAPE_MODE(Mode)                                                                        \
    template void RBitmap::Circle<DrawingMode::Mode>(const RPoint&, int32_t, const RColor&);            \
    template void RBitmap::RoundRectangle<DrawingMode::Mode>(const RRect&, int32_t, const RColor&);     \
    template void RBitmap::FillRoundRectangle<DrawingMode::Mode>(const RRect&, int32_t, const RColor&); \
    template void RBitmap::FillCircle<DrawingMode::Mode>(const RPoint&, int32_t, const RColor&);
R_ROUND_SHAPE_MODE(AlphaBlend)
R_ROUND_SHAPE_MODE(Combine)
R_ROUND_SHAPE_MODE(Modulate)
R_ROUND_SHAPE_MODE(Screen)
R_ROUND_SHAPE_MODE(ModulateScreen)
R_ROUND_SHAPE_MODE(ScreenModulate)
R_ROUND_SHAPE_MODE(Color)
R_ROUND_SHAPE_MODE(ColorWithSaturation)
R_ROUND_SHAPE_MODE(ColorMulSaturation)
R_ROUND_SHAPE_MODE(CopyS)
R_ROUND_SHAPE_MODE(CopyV)
R_ROUND_SHAPE_MODE(Copy)
R_ROUND_SHAPE_MODE(Overlay)
R_ROUND_SHAPE_MODE(Invert)
R_ROUND_SHAPE_MODE(Add)
R_ROUND_SHAPE_MODE(Subtract)
R_ROUND_SHAPE_MODE(Average)
R_ROUND_SHAPE_MODE(Min)
R_ROUND_SHAPE_MODE(Max)
R_ROUND_SHAPE_MODE(Lighten)
R_ROUND_SHAPE_MODE(Darken)
R_ROUND_SHAPE_MODE(Difference)
R_ROUND_SHAPE_MODE(IncContrast)
R_ROUND_SHAPE_MODE(DecContrast)
R_ROUND_SHAPE_MODE(LightenByContrast)
R_ROUND_SHAPE_MODE(DarkenByContrast)
