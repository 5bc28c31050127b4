/*
 * Sorts integers and gains stably and in place, in two forms. The overloads without scratch call
 * std::stable_sort, which may allocate; those with scratch run the merge sort written out here,
 * using only the caller's buffer. It sorts each half as short runs merged to and fro through that
 * buffer, then joins the halves. Both forms use the same comparisons, so a change to one belongs
 * in the other too.
 */
#include "dsp/network/RNetworkSort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The stable sort of the standard library with its buffer at hand (runs of 7 sorted by insertion,
// merged back and forth through the buffer, then the two halves merged), step for step: the
// magnitude orders count values within 1e-10 as equal without that being transitive, so another
// stable sort could order such gains otherwise and change the reverb's patterns.
template <typename T, typename Less>
void InsertionSort(T* first, T* last, Less less)
{
    if (first == last)
        return;
    for (T* i = first + 1; i < last; ++i) {
        const T value = *i;
        if (less(value, *first)) {
            std::copy_backward(first, i, i + 1);
            *first = value;
        } else {
            // Needs no bounds check: value is not less than *first, so the walk back stops there
            // at the latest.
            T* hole = i;
            for (T* next = i - 1; less(value, *next); --next)
                *hole-- = *next;
            *hole = value;
        }
    }
}

template <typename T, typename Less>
T* MoveMerge(const T* first1, const T* last1, const T* first2, const T* last2, T* result, Less less)
{
    // On a tie the first range wins, which keeps the sort stable.
    while (first1 != last1 && first2 != last2)
        *result++ = less(*first2, *first1) ? *first2++ : *first1++;
    result = std::copy(first1, last1, result);
    return std::copy(first2, last2, result);
}

template <typename T, typename Less>
void MergeSortLoop(const T* first, const T* last, T* result, std::ptrdiff_t step, Less less)
{
    const std::ptrdiff_t twoSteps = 2 * step;
    while (last - first >= twoSteps) {
        result = MoveMerge(first, first + step, first + step, first + twoSteps, result, less);
        first += twoSteps;
    }
    // With at most one run left the second range is empty and the merge is a plain copy: 17 values
    // at step 7 merge 14, then copy 3.
    step = std::min<std::ptrdiff_t>(last - first, step);
    MoveMerge(first, first + step, first + step, last, result, less);
}

template <typename T, typename Less>
void MergeSortWithBuffer(T* first, T* last, T* buffer, Less less)
{
    const std::ptrdiff_t length = last - first;
    constexpr std::ptrdiff_t kChunk = 7;
    T* chunk = first;
    while (last - chunk >= kChunk) {
        InsertionSort(chunk, chunk + kChunk, less);
        chunk += kChunk;
    }
    InsertionSort(chunk, last, less);
    // Passes come in pairs so that the result ends in the values, not the buffer. For 10 values
    // the first pass merges runs of 7 and 3 into the buffer and the second, at step 14, only
    // copies them back.
    for (std::ptrdiff_t step = kChunk; step < length;) {
        MergeSortLoop(first, last, buffer, step, less);
        step *= 2;
        MergeSortLoop(buffer, buffer + length, first, step, less);
        step *= 2;
    }
}

// `scratch` holds (count + 1) / 2 values.
template <typename T, typename Less>
void MergeSort(T* values, int32_t count, T* scratch, Less less)
{
    if (count < 2)
        return;
    T* first = values;
    T* last = values + count;
    // An odd count gives the extra value to the first half (5 splits into 3 and 2), so scratch has
    // room for either half.
    T* middle = first + (count + 1) / 2;
    MergeSortWithBuffer(first, middle, scratch, less);
    MergeSortWithBuffer(middle, last, scratch, less);
    if (middle - first <= last - middle) {
        // Equal halves: the first through the buffer, merged forwards.
        const T* end = std::copy(first, middle, scratch);
        const T* from = scratch;
        T* result = first;
        T* second = middle;
        // Writing forwards cannot overrun second: the gap between them equals the number of values
        // still waiting in scratch.
        while (from != end && second != last)
            *result++ = less(*second, *from) ? *second++ : *from++;
        std::copy(from, end, result);
        return;
    }
    // The second half through the buffer, merged backwards.
    T* bufferEnd = std::copy(middle, last, scratch);
    T* last1 = middle - 1;
    T* last2 = bufferEnd - 1;
    T* result = last;
    for (;;) {
        // The largest values go to the back first; on a tie the second half's value is placed
        // last, as stability requires.
        if (less(*last2, *last1)) {
            *--result = *last1;
            if (last1 == first) {
                std::copy_backward(scratch, last2 + 1, result);
                return;
            }
            --last1;
        } else {
            *--result = *last2;
            if (last2 == scratch)
                return;
            --last2;
        }
    }
}

bool MagnitudeBelow(float a, float b)
{
    // Double precision keeps the tolerance from vanishing: near 1.0, adding 1e-10 in float changes
    // nothing. Magnitudes 0, 0.8e-10 and 1.6e-10 tie as neighbours, yet the first ranks below the
    // third.
    return static_cast<double>(std::fabs(a)) + 1e-10 < static_cast<double>(std::fabs(b));
}

bool MagnitudeAbove(float a, float b)
{
    return static_cast<double>(std::fabs(a)) > static_cast<double>(std::fabs(b)) + 1e-10;
}

}  // namespace

void SortIntegersAscending(int32_t* values, int32_t count)
{
    if (count > 1)
        std::stable_sort(values, values + count);
}

void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second))
{
    // Only a negative result puts the first argument ahead; zero is a tie and keeps the input
    // order.
    if (count > 1)
        std::stable_sort(values, values + count,
                         [compare](int32_t a, int32_t b) { return compare(a, b) < 0; });
}

void SortByMagnitudeAscending(float* values, int32_t count)
{
    if (count > 1)
        std::stable_sort(values, values + count, [](float a, float b) {
            return static_cast<double>(std::fabs(a)) + 1e-10 < static_cast<double>(std::fabs(b));
        });
}

void SortByMagnitudeDescending(float* values, int32_t count)
{
    // This is not the ascending result reversed: 1 and -1 tie, and both orders leave them as they
    // came.
    if (count > 1)
        std::stable_sort(values, values + count, [](float a, float b) {
            return static_cast<double>(std::fabs(a)) > static_cast<double>(std::fabs(b)) + 1e-10;
        });
}

void SortIntegersAscending(int32_t* values, int32_t count, int32_t* scratch)
{
    // Five integers need room for 3 in scratch, which must not overlap values because the merges
    // write to both.
    MergeSort(values, count, scratch, [](int32_t a, int32_t b) { return a < b; });
}

void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second),
                  int32_t* scratch)
{
    MergeSort(values, count, scratch, [compare](int32_t a, int32_t b) { return compare(a, b) < 0; });
}

void SortByMagnitudeAscending(float* values, int32_t count, float* scratch)
{
    MergeSort(values, count, scratch, &MagnitudeBelow);
}

void SortByMagnitudeDescending(float* values, int32_t count, float* scratch)
{
    MergeSort(values, count, scratch, &MagnitudeAbove);
}
