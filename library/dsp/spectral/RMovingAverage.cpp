/*
 * Keeps a ring of the last N samples and their sum, so each new sample costs one addition and one
 * subtraction whatever N is. writeIndex marks the oldest sample, which is the next to be replaced.
 * capacity, not length, decides whether the ring lies in the object or on the heap, so code that
 * changes capacity must set heap with it and clear the history. SetLength must give a length
 * before the processing calls do anything.
 */
#include "dsp/spectral/RMovingAverage.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/RPointerArray.h"

namespace
{
// Small rings get their exact size and larger ones a power of two from 16 up: 5 gives 5, 9 gives
// 16 and 100 gives 128.
int32_t RingCapacityFor(int32_t n)
{
    if (n <= 8)
        return n;
    int32_t capacity = 16;
    while (capacity < n)
        capacity <<= 1;
    return capacity;
}

// A 32-byte-aligned ring of `wanted` floats.
float* AllocateRing(int32_t wanted)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
    // up to 32.
    auto* block = static_cast<float*>(std::aligned_alloc(32, ((static_cast<size_t>(wanted) * 4 + 31) / 32) * 32));
    if (!block)
        throw std::bad_alloc();
    return block;
}

int32_t LengthFor(double requested)
{
    // Written as a negated comparison so that NaN also gives 1. Fractions are cut off: 2.9 gives
    // 2.
    if (!(requested >= 2.0))
        return 1;
    return requested >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(requested);
}
} // namespace

bool RMovingAverage::SetLengthAllocates(double requested) const
{
    const int32_t n = LengthFor(requested);
    if (n == length)
        return false;
    const int32_t wanted = RingCapacityFor(n);
    // The same test as in SetLength; the two must change together. Going from 100 to 20 wants 32
    // against a capacity of 128: that reallocates normally, but not once keepStorage is set. After
    // Empty, length is 0, so any new length counts as growth and a larger ring is kept.
    const bool reallocate = n > length || keepStorage ? capacity < wanted : capacity != wanted;
    // Rings that fit inside the object take no heap block.
    return reallocate && (wanted > kInline || capacity > kInline);
}

void RMovingAverage::Reserve(double requested)
{
    // Set even when the room already suffices, so that later shorter lengths do not give it back.
    keepStorage = true;
    const int32_t wanted = RingCapacityFor(LengthFor(requested));
    if (wanted <= capacity || wanted <= kInline)
        return;
    float* block = AllocateRing(wanted);
    if (capacity > kInline)
        std::free(heap);
    heap = block;
    capacity = wanted;
    Reset();
}

void RMovingAverage::SetLength(double requested)
{
    const int32_t n = LengthFor(requested);
    if (n == length)
        return;
    const int32_t wanted = RingCapacityFor(n);
    const bool reallocate = n > length || keepStorage ? capacity < wanted : capacity != wanted;
    if (reallocate)
    {
        // Allocated before the old ring is freed: if this throws, the object still holds its old
        // ring and length.
        float* block = wanted > kInline ? AllocateRing(wanted) : nullptr;
        if (capacity > kInline)
            std::free(heap);
        heap = block;
        capacity = wanted;
    }
    length = n;
    inverseLength = 1.0 / n;
    Reset();
}

void RMovingAverage::Reset()
{
    writeIndex = 0;
    runningSum = 0;
    // Only the first length values are cleared; the processing calls do not reach the rest of the
    // ring.
    if (length > 0)
        std::memset(Ring(), 0, static_cast<size_t>(length) * sizeof(float));
}

void RMovingAverage::Empty()
{
    writeIndex = 0;
    runningSum = 0;
    length = 0;
}

void RMovingAverage::Free()
{
    writeIndex = 0;
    runningSum = 0;
    if (capacity > kInline)
        std::free(heap);
    heap = nullptr;
    capacity = 0;
    length = 0;
}

void RMovingAverage::Swap(RMovingAverage& other) noexcept
{
    std::swap(writeIndex, other.writeIndex);
    std::swap(runningSum, other.runningSum);
    std::swap(inverseLength, other.inverseLength);
    // Short rings live inside the object, so their samples must be exchanged as well as the heap
    // pointer.
    std::swap(inlineValues, other.inlineValues);
    std::swap(heap, other.heap);
    std::swap(capacity, other.capacity);
    std::swap(length, other.length);
    std::swap(keepStorage, other.keepStorage);
}

void RMovingAverage::ProcessBlock(const float* input, int32_t count)
{
    if (count <= 0 || length <= 0)
        return;
    float* ring = Ring();
    if (count >= length)
    {
        // Only the last N samples matter: with N 4 and a block of 10, input[6] to input[9] fill
        // the ring. The oldest then lies at index 0, which is why writeIndex restarts there.
        std::memcpy(ring, input + (count - length), static_cast<size_t>(length) * sizeof(float));
        double total = 0;
        for (int32_t i = 0; i < length; ++i)
            total += ring[i];
        runningSum = static_cast<float>(total);
        writeIndex = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = input[i];
        const float old = ring[writeIndex];
        ring[writeIndex] = x;
        runningSum += static_cast<double>(x) - old;
        if (++writeIndex == length)
            writeIndex = 0;
    }
}

void RMovingAverage::ProcessZeros(int32_t count)
{
    if (count <= 0 || length <= 0)
        return;
    float* ring = Ring();
    if (count >= length) {
        // As ProcessBlock lays out a ring of N samples or more.
        std::fill(ring, ring + length, 0.0f);
        runningSum = 0.0;
        writeIndex = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        runningSum -= ring[writeIndex];
        ring[writeIndex] = 0.0f;
        if (++writeIndex == length)
            writeIndex = 0;
    }
}

void RMovingAverage::Process(const float* input, float* output, int32_t count)
{
    if (count <= 0 || length <= 0)
        return;
    float* ring = Ring();
    for (int32_t i = 0; i < count; ++i)
    {
        // The input is read before output[i] is written, which lets both be the same buffer.
        const float x = input[i];
        const float old = ring[writeIndex];
        ring[writeIndex] = x;
        runningSum = x + (runningSum - old);
        output[i] = static_cast<float>(runningSum);
        if (++writeIndex == length)
            writeIndex = 0;
    }
    const auto factor = static_cast<float>(inverseLength);
    // The first pass left plain sums in output; this one turns them into means. Rounding in the
    // running sum can leave a value slightly below zero, hence the floor.
    for (int32_t i = 0; i < count; ++i)
    {
        const float v = factor == 1.0f ? output[i] : output[i] * factor;
        output[i] = v < 0.0f ? 0.0f : v;
    }
}

void ResizeMovingAverages(RPointerArray<RMovingAverage>& averages, int32_t count, bool shrink)
{
    const int32_t current = averages.GetCount();
    if (count < current)
    {
        if (shrink)
            averages.Truncate(count);
        return;
    }
    for (int32_t i = current; i < count; ++i)
    {
        auto average = std::make_unique<RMovingAverage>();
        // A new average has length 0, and Process would then leave its output unwritten.
        average->SetLength(1.0);
        // Ownership is released only after Append returns, so the average is still freed if Append
        // throws.
        averages.Append(average.get());
        average.release();
    }
}
