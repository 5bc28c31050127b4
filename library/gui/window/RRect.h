#pragma once

#include <cstdint>

// A pixel rectangle with inclusive edges: a rectangle one pixel wide has left == right. The
// empty rectangle is (0, 0, -1, -1).
struct RRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    int32_t GetWidth() const { return right - left + 1; }
    int32_t GetHeight() const { return bottom - top + 1; }
};
