#pragma once

#include <cstdint>

// Stretches the first oldLength values of values in place to newLength values by linear
// interpolation: the ends stay, value i becomes the old curve at i (oldLength - 1) /
// (newLength - 1). One old value fills every new one; newLength below 2, oldLength 0 or equal
// lengths change nothing. values must hold max(oldLength, newLength) floats.
void StretchBufferLinear(float* values, int32_t oldLength, int32_t newLength);
