#pragma once

// RRect and RPoint: integer rectangles and points of the drawing code. A rectangle's edges are
// inclusive: (0, 0, 9, 9) covers 10 x 10 pixels; right < left or bottom < top is empty, and
// (0, 0, -1, -1) is the canonical empty rectangle.

#include <algorithm>
#include <cstdint>

#include "core/RSaturated.h"

struct RPoint
{
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const RPoint& a, const RPoint& b) { return a.x == b.x && a.y == b.y; }
};

// A point at a sub-pixel position: integer coordinates (i, j) lie on the centre of pixel (i, j).
struct RPointF
{
    double x = 0;
    double y = 0;
};

struct RRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    bool IsEmpty() const { return right < left || bottom < top; }
    // Held to the int32 range: a rectangle may span more than int32 pixels (a content measured
    // without a width limit, placed at a negative left).
    int32_t GetWidth() const { return SaturateToInt32(int64_t(right) - left + 1); }
    int32_t GetHeight() const { return SaturateToInt32(int64_t(bottom) - top + 1); }

    // The part of this rectangle inside other (may be empty).
    RRect Intersected(const RRect& other) const
    {
        return RRect{std::max(left, other.left), std::max(top, other.top),
                     std::min(right, other.right), std::min(bottom, other.bottom)};
    }

    // Clips the integer segment first-second to this rectangle (edges inclusive). Puts the ends in
    // x order first (the swap is visible to the caller), then moves ends that lie outside onto
    // the edges. False when nothing is left; the points may then already be reordered or moved.
    // Products are formed in 64 bits, so any int32 coordinates are safe.
    bool ClipLine(RPoint& first, RPoint& second) const;

    friend bool operator==(const RRect& a, const RRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

// The floating-point form of RRect::ClipLine over the rectangle left..right x top..bottom
// (doubles, edges inclusive): false at once when the rectangle is 1e-10 wide or high or less,
// so a clip one pixel wide (left == right) clips every segment away. Callers pass copies.
bool ClipLineToRect(double left, double top, double right, double bottom, RPointF& first, RPointF& second);
