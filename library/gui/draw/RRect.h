#pragma once

// RRect and RPoint: integer rectangles and points of the drawing code. A rectangle's edges are
// inclusive: (0, 0, 9, 9) covers 10 x 10 pixels; right < left or bottom < top is empty, and
// (0, 0, -1, -1) is the canonical empty rectangle.

#include <algorithm>
#include <cstdint>

struct RPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

struct RRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    bool IsEmpty() const { return right < left || bottom < top; }
    int32_t GetWidth() const { return right - left + 1; }
    int32_t GetHeight() const { return bottom - top + 1; }

    // The part of this rectangle inside other (may be empty).
    RRect Intersected(const RRect& other) const
    {
        return RRect{std::max(left, other.left), std::max(top, other.top),
                     std::min(right, other.right), std::min(bottom, other.bottom)};
    }

    friend bool operator==(const RRect& a, const RRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};
