#pragma once

// Stable sorts of the algorithm network's integer and gain lists. Without scratch a long list may
// take a temporary copy from the heap; the forms with `scratch` never
// allocate, so the reverb's pattern can be built on the audio thread.

#include <cstdint>

// Ascending, stable.
void SortIntegersAscending(int32_t* values, int32_t count);

// Ordered by compare(first, second): a negative result puts first before second; equal values
// keep their order.
void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second));

// By absolute value, stable; magnitudes within 1e-10 of each other count as equal.
void SortByMagnitudeAscending(float* values, int32_t count);
void SortByMagnitudeDescending(float* values, int32_t count);

// The same orders, merging through `scratch` (at least (count + 1) / 2 values) instead of the
// heap; equal to the forms above value for value.
void SortIntegersAscending(int32_t* values, int32_t count, int32_t* scratch);
void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second),
                  int32_t* scratch);
void SortByMagnitudeAscending(float* values, int32_t count, float* scratch);
void SortByMagnitudeDescending(float* values, int32_t count, float* scratch);
