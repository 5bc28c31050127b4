#pragma once

// RHistorySnapshot: the display copy of one or two history rings (a meter history's levels),
// unrolled oldest first so that the painter walks plain arrays. A ring's element at its write
// position is its oldest.
//
// Update runs on the user-interface thread under whatever lock guards the rings; it allocates only
// when a ring has grown past the display array's capacity.

#include <cstdint>

#include "core/RInlineArray.h"

// A history ring as its owner keeps it: `count` values, the oldest at `writePosition`.
struct RHistoryRing
{
    const float* values = nullptr;
    int32_t count = 0;
    int32_t writePosition = 0;
};

class RHistorySnapshot
{
public:
    // Copies ring a into First and, when b is given, ring b into Second, both oldest first. An
    // empty ring gives one element holding 0; without b, Second is left as it is.
    void Update(const RHistoryRing& a, const RHistoryRing* b);

    RAlignedArray<float> First;
    RAlignedArray<float> Second;
};
