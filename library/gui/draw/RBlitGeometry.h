#pragma once

// The clipping of one stretched axis of a blit, shared by the stretched, strip and arc blit loops
// and the alpha mask's stretch. Single-precision, each operation rounded in the order written;
// differences of edges are formed in 64 bits and float-to-integer truncations saturate, so
// rectangles near the int32 limits stay defined.

#include <algorithm>
#include <cstdint>

namespace RBlitGeometry {

// Truncation toward zero into 64 bits, saturating far outside the int32 range; NaN gives 0.
inline int64_t Truncate(float value)
{
    constexpr float kLimit = 1e12f;
    if (!(value > -kLimit))
        return value != value ? 0 : -static_cast<int64_t>(kLimit);
    if (value > kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(value);
}

// A position kept inside 0 .. last; NaN gives 0.
inline float KeepInside(float position, float last)
{
    return position >= 0.0f ? (position < last ? position : last) : 0.0f;
}

inline int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One axis of a stretch: destination pixels first .. last sample start + (i - first) x step.
struct StretchAxis {
    int64_t first = 0;
    int64_t last = -1;
    float start = 0.0f;
    float step = 0.0f;
};

// Maps destination lo .. hi onto source positions s0 .. s1, cut to clipLo .. clipHi and to a
// source of size pixels: the step comes from the unclipped edges; the low clip advances the
// source start; columns whose position lies before 0 are dropped (the truncated count, so the
// new first pixel samples 0 exactly); the high clip pulls the end back; when the end reaches the
// size, the span ends at the last pixel whose position does not pass size - 1, never further
// out than it already was. Empty when last < first.
inline StretchAxis MapStretchAxis(int32_t lo, int32_t hi, float s0, float s1, int32_t clipLo, int32_t clipHi,
                                  int32_t size)
{
    StretchAxis axis;
    axis.step = hi == lo ? 0.0f : (s1 - s0) / static_cast<float>(int64_t(hi) - lo);
    const float inverse = axis.step != 0.0f ? 1.0f / axis.step : 0.0f;
    axis.first = lo;
    axis.last = hi;
    axis.start = s0;
    float end = s1;
    if (axis.first < clipLo) {
        axis.start = axis.start + static_cast<float>(clipLo - axis.first) * axis.step;
        axis.first = clipLo;
    }
    if (!(axis.start >= 0.0f)) {
        axis.first = axis.first - Truncate(axis.start * inverse);
        axis.start = 0.0f;
    }
    if (axis.last > clipHi) {
        end = end - static_cast<float>(axis.last - clipHi) * axis.step;
        axis.last = clipHi;
    }
    if (end >= static_cast<float>(size))
        axis.last = std::min(axis.last, axis.first + Truncate((static_cast<float>(size - 1) - axis.start) * inverse));
    return axis;
}

}  // namespace RBlitGeometry
