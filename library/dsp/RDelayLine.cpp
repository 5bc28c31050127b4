/*
 * Keeps the history in a ring over the first `length` floats of one heap block, where the oldest
 * sample sits at the index the next one overwrites. Process and ProcessInPlace cut blocks into
 * pieces no longer than the ring and pass them to Exchange. SetDelay first unrolls the ring with
 * Linearize and then resamples it, because interpolation needs the samples in time order.
 * Throughout, `count` marks how many floats are initialised, so length <= count <= capacity.
 */
#include "dsp/RDelayLine.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kShrinkReleaseBound = 1250000;

float* AllocateFloats(int32_t n)
{
    // The size is rounded up because aligned_alloc wants a multiple of the alignment: 9 floats are
    // 36 bytes and take 64.
    const size_t bytes = ((static_cast<size_t>(n) * sizeof(float) + 31) / 32) * 32;
    auto* block = static_cast<float*>(std::aligned_alloc(32, bytes > 0 ? bytes : 32));
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace

int32_t RDelayLine::CapacityFor(int32_t n)
{
    if (n < 3)
        return n;
    int32_t c = 1;
    while (c < n)
        c <<= 1;
    return c;
}

void StretchBufferLinear(float* data, int32_t m, int32_t n)
{
    if (n < 2 || m == n)
        return;
    // Maps the new end points onto the old ones. From 5 samples to 3 the scale is 2, so new index
    // 1 reads old index 2.
    const double scale = static_cast<double>(m - 1) * (1.0 / (n - 1));
    auto value = [&](int32_t i) {
        const double a = i * scale;
        const int32_t k = static_cast<int32_t>(a);
        const double f = a - k;
        const double lo = data[k];
        // The last source sample has no right neighbour, so it stands in for its own.
        const double hi = k + 1 < m ? data[k + 1] : data[k];
        return static_cast<float>(lo + (hi - lo) * f);
    };
    if (m > n)
    {
        // Sources lie at or ahead of their destinations: ascending order reads before overwriting.
        if (n > 2)
            for (int32_t i = 1; i <= n - 2; ++i)
                data[i] = value(i);
        // Written last, since the loop may still read the old value at n - 1.
        data[n - 1] = data[m - 1];
        return;
    }
    // With no history to stretch, the floats stay as the caller prepared them; SetDelay has had
    // Reserve zero them.
    if (m == 0)
        return;
    if (m == 1)
    {
        for (int32_t i = 1; i < n; ++i)
            data[i] = data[0];
        return;
    }
    // Growing: sources lie at or behind their destinations, so fill from the end.
    data[n - 1] = data[m - 1];
    for (int32_t i = n - 2; i >= 1; --i)
        data[i] = value(i);
}

RDelayLine::~RDelayLine()
{
    std::free(storage);
    storage = nullptr;
    capacity = 0;
    count = 0;
}

void RDelayLine::Reserve(int32_t n)
{
    if (count >= n)
        return;
    if (n > capacity)
    {
        const int32_t c = CapacityFor(n);
        float* block = AllocateFloats(c);
        if (storage && count > 0)
            std::memcpy(block, storage, static_cast<size_t>(count) * sizeof(float));
        std::free(storage);
        storage = block;
        capacity = c;
    }
    // Only the newly counted floats are zeroed; the history below `count` is kept.
    std::memset(storage + count, 0, static_cast<size_t>(n - count) * sizeof(float));
    count = n;
}

// Length, position and `count` stay as they are, so the ring carries on unchanged. The block's
// floats above `count` may be uninitialised, because Reserve zeroes them before they count.
float* RDelayLine::Adopt(float* block, int32_t blockCapacity)
{
    if (storage && count > 0)
        std::memcpy(block, storage, static_cast<size_t>(count) * sizeof(float));
    float* previous = storage;
    storage = block;
    capacity = blockCapacity;
    return previous;
}

float* RDelayLine::AllocateStorage(int32_t floats)
{
    return AllocateFloats(floats);
}

void RDelayLine::FreeStorage(float* block)
{
    std::free(block);
}

// Mirrors the steps of SetDelay and must change with them. Even a shorter line can allocate: with
// length 1000, position 600 and capacity 1024, the rotation alone needs 1600 floats.
bool RDelayLine::SetDelayAllocates(int32_t samples) const
{
    const int32_t target = samples >= 2 ? samples : 1;
    if (target == length)
        return false;
    // The rotation first, then the growth or the release of SetDelay.
    if (position > 0 && length + position > capacity)
        return true;
    if (target > length)
        return target > capacity;
    return target >= kShrinkReleaseBound && CapacityFor(target) != capacity;
}

int32_t RDelayLine::GetRoomFor(int32_t samples) const
{
    const int32_t target = samples >= 2 ? samples : 1;
    if (target == length)
        return 0;
    const int32_t rotation = position > 0 ? length + position : 0;
    return target > length && target > rotation ? target : rotation;
}

bool RDelayLine::SetDelay(int32_t samples)
{
    // Kept unclamped, because Process tells a plain copy from a one-sample delay by it.
    requested = samples;
    const int32_t target = samples >= 2 ? samples : 1;
    if (target == length)
        return false;
    Linearize();
    if (target > length)
    {
        Reserve(target);
        StretchBufferLinear(storage, length, target);
    }
    else
    {
        StretchBufferLinear(storage, length, target);
        if (target >= kShrinkReleaseBound)
        {
            // Lowered before the capacity can drop, so that `count` never exceeds the smaller
            // block. A line cut to 1500000 samples ends with a capacity of 2097152.
            count = target;
            const int32_t c = CapacityFor(target);
            if (c != capacity)
            {
                float* block = AllocateFloats(c);
                std::memcpy(block, storage, static_cast<size_t>(target) * sizeof(float));
                std::free(storage);
                storage = block;
                capacity = c;
            }
        }
    }
    length = target;
    return true;
}

void RDelayLine::Linearize()
{
    if (position <= 0)
        return;
    const int32_t L = length;
    const int32_t p = position;
    // The p newest samples are parked behind the ring, then everything slides down by p. With
    // length 4 and position 1, [e b c d] becomes [e b c d e] and then [b c d e]. The slide
    // overlaps itself, hence memmove.
    Reserve(L + p);
    std::memcpy(storage + L, storage, static_cast<size_t>(p) * sizeof(float));
    std::memmove(storage, storage + p, static_cast<size_t>(L) * sizeof(float));
    position = 0;
}

void RDelayLine::Clear()
{
    if (storage && count > 0)
        std::memset(storage, 0, static_cast<size_t>(count) * sizeof(float));
    position = 0;
}

void RDelayLine::Exchange(const float* in, float* out, int32_t n)
{
    // The run up to the ring's end; the rest wraps to index 0. With length 5, position 3 and n =
    // 4, two samples come from each side and the position ends at 2. Old samples are copied out
    // before new ones overwrite them.
    const int32_t first = length - position < n ? length - position : n;
    std::memcpy(out, storage + position, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(out + first, storage, static_cast<size_t>(n - first) * sizeof(float));
    if (n == length)
    {
        // A piece as long as the line replaces the whole ring, now oldest first.
        std::memcpy(storage, in, static_cast<size_t>(n) * sizeof(float));
        position = 0;
        return;
    }
    std::memcpy(storage + position, in, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(storage, in + first, static_cast<size_t>(n - first) * sizeof(float));
    position += n;
    if (position >= length)
        position -= length;
}

void RDelayLine::Process(const float* src, float* dst, int32_t n)
{
    if (n <= 0)
        return;
    // The copy bypasses the ring, so its history stands still meanwhile.
    if (requested <= 0 || length <= 0)
    {
        if (src != dst)
            std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    if (src == dst)
    {
        ProcessInPlace(dst, n);
        return;
    }
    for (int32_t done = 0; done < n;)
    {
        const int32_t piece = n - done < length ? n - done : length;
        Exchange(src + done, dst + done, piece);
        done += piece;
    }
}

void RDelayLine::ProcessInPlace(float* block, int32_t n)
{
    if (n <= 0 || requested <= 0 || length <= 0)
        return;
    // Exchange writes its output before it reads all its input, so working in place needs a
    // separate buffer. Its fixed size also caps the pieces for long lines.
    alignas(64) float scratch[128];
    const int32_t most = length < 128 ? length : 128;
    for (int32_t done = 0; done < n;)
    {
        const int32_t piece = n - done < most ? n - done : most;
        Exchange(block + done, scratch, piece);
        std::memcpy(block + done, scratch, static_cast<size_t>(piece) * sizeof(float));
        done += piece;
    }
}
