#pragma once

// Stable sorts of the algorithm network's integer and gain lists. They run at set-up, never on
// the audio thread: a long list may take a temporary copy from the heap.

#include <cstdint>

// Ascending, stable.
void SortIntegersAscending(int32_t* values, int32_t count);

// Ordered by compare(first, second): a negative result puts first before second; equal values
// keep their order.
void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second));

// By absolute value, stable; magnitudes within 1e-10 of each other count as equal.
void SortByMagnitudeAscending(float* values, int32_t count);
void SortByMagnitudeDescending(float* values, int32_t count);
