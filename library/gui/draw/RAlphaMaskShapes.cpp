// The anti-aliased strokes of masks drawn at run time (the curve-type icons): lines and filled
// discs that add their coverage to what the mask holds.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RRect.h"

namespace {

// Caps at 255 so that overlapping strokes saturate instead of wrapping: 200 plus 100 gives 255,
// not 44.
inline void AddCoverage(uint8_t& byte, int32_t amount)
{
    byte = uint8_t(std::min(255, int32_t(byte) + amount));
}

}  // namespace

void RAlphaMask::DrawLine(double fromX, double fromY, double toX, double toY, uint8_t alpha)
{
    const RRect& c = GetClip();
    if (!bytes || c.right < c.left || c.bottom < c.top)
        return;
    RPointF from{fromX, fromY}, to{toX, toY};
    if (!ClipLineToRect(c.left, c.top, c.right, c.bottom, from, to))
        return;
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // When both ends fall on one point, the preset sx of 1.0 sends the line into the x loop, which
    // draws one sample and stops; a step of 0 would never end.
    double sx = 1.0, sy = dy;
    if (length != 0.0) {
        sx = dx / length;
        sy = dy / length;
    }
    const int32_t a = alpha + 1;
    const int32_t stride = GetWidth();
    auto splat = [&](double x, double y) {
        const int32_t ix = int32_t(x), iy = int32_t(y);
        // The fractions become 0 to 255 and the four weights share out at most 255. At (10.5, 20)
        // fx is 127 and fy is 0, so pixel 11 gets (128 * 255) >> 8 = 127 and pixel 10 gets 128.
        const int32_t fx = uint8_t(int32_t((x - ix) * 255.0)), fy = uint8_t(int32_t((y - iy) * 255.0));
        const struct {
            int32_t px, py, weight;
        } corners[4] = {{ix + 1, iy + 1, (fx + 1) * fy},
                        {ix + 1, iy, (fx + 1) * (255 - fy)},
                        {ix, iy + 1, (256 - fx) * fy},
                        {ix, iy, (256 - fx) * (255 - fy)}};
        for (const auto& k : corners) {
            const int32_t h = k.weight >> 8;
            // A sample on the right or bottom clip edge also reaches the next column or row, so
            // each corner is tested by itself.
            if (h == 0 || k.px < c.left || k.px > c.right || k.py < c.top || k.py > c.bottom)
                continue;
            AddCoverage(bytes[size_t(k.py) * size_t(stride) + size_t(k.px)], (a * h) >> 8);
        }
    };
    constexpr double kSlack = 1.2e-38;
    // This loop ends on x, so it needs from to be the left end. Near vertical x hardly moves, and
    // the other loop ends on y instead.
    if (std::fabs(sx) >= 0.001) {
        double x = from.x, y = from.y;
        while (x <= to.x + kSlack) {
            splat(x, y);
            x += sx;
            y += sy;
        }
    } else {
        double x = from.x;
        double y = std::min(from.y, to.y);
        const double last = std::max(from.y, to.y);
        const double step = std::fabs(sy);
        while (y <= last + kSlack) {
            splat(x, y);
            x += sx;
            y += step;
        }
    }
    // Copy writes only inside a mask's spans, so a span list kept from before would hide the new
    // pixels.
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
    SetChanged();
}

void RAlphaMask::FillDisk(int32_t cx, int32_t cy, int32_t r, uint8_t alpha)
{
    const RRect& c = GetClip();
    if (!bytes || r < 0 || cx + r < c.left || cx - r > c.right || cy + r < c.top || cy - r > c.bottom)
        return;
    const int32_t a = alpha + 1;
    const int32_t full = (a * 255) >> 8;
    const int32_t stride = GetWidth();
    const int32_t firstRow = std::max(-r, c.top - cy), lastRow = std::min(r, c.bottom - cy);
    auto coverage = [&](int32_t dx, int32_t dy) {
        float cover = std::min(1.0f, float(r) - std::sqrt(float(dx * dx + dy * dy)) + 1.0f);
        if (cover < 0.0f)
            cover = 0.0f;
        const int32_t q = int32_t(std::nearbyint(cover * 255.0f));
        return (q * a) >> 8;
    };
    for (int32_t dy = firstRow; dy <= lastRow; ++dy) {
        const float rim = float(std::abs(dy)) - 0.5f;
        // The half-width is taken half a pixel nearer the centre. For r 3 and dy 3, sqrt(9 - 6.25)
        // + 0.5 gives 2, and pixel (2, 3) gets cover 0.394, which is 101 at alpha 255.
        const int32_t half = int32_t(std::sqrt(float(r * r) - rim * rim) + 0.5f);
        const int32_t first = std::max(-half, c.left - cx), last = std::min(half, c.right - cx);
        if (first > last)
            continue;
        uint8_t* row = bytes + size_t(cy + dy) * size_t(stride) + size_t(cx);
        // In the outermost rows, partly covered pixels also lie between the two ends, so the whole
        // row is computed.
        const bool everyPixel = (dy == firstRow && dy < 0) || dy == lastRow;
        for (int32_t dx = first; dx <= last; ++dx)
            AddCoverage(row[dx], everyPixel || dx == first || dx == last ? coverage(dx, dy) : full);
    }
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
    SetChanged();
}
