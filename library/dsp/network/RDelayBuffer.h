#pragma once
// RDelayBuffer: a float ring buffer of a power-of-two size with interpolated reads, the modulated
// delay of the vibrato node, the chorus, the modulation effects and the double tracker.
//
// Owners write one sample at the write position and advance it (masked with size - 1), so a
// later position holds a newer sample. SetSize allocates (set-up); the reads allocate nothing
// and run on the audio thread. One thread uses a buffer at a time.

#include <cstdint>

struct RDelayBuffer
{
    RDelayBuffer() = default;
    RDelayBuffer(const RDelayBuffer&) = delete;
    RDelayBuffer& operator=(const RDelayBuffer&) = delete;
    ~RDelayBuffer();

    // Sizes the ring to max(length, 1) samples (callers pass powers of two: the reads mask with
    // size - 1). Returns false and changes nothing when the size is already that; otherwise the
    // write position becomes 0, the old samples are kept and new room is not cleared (the owner
    // clears the buffer when this returns true).
    bool SetSize(int32_t length);
    // SetSize within the storage the ring already has, allocating nothing: false, and nothing
    // changed, when that storage is smaller than length (a power of two from 2 on). The write
    // position becomes 0; the owner clears the buffer.
    bool SetSizeInRoom(int32_t length);

    // Grows the ring to newSize samples (a power of two above the current size) keeping every
    // recorded sample at its delay from the write position; the older room is silent. Allocates;
    // false (and nothing changed) when newSize is not larger or the allocation fails.
    bool GrowKeepingDelays(int32_t newSize) noexcept;

    // Zeroes the used part of the storage.
    void Clear();
    // Frees the storage; size, requested length and write position become 0 until the next
    // SetSize.
    void Release();
    // As Release, but the storage stays: the next SetSize within it allocates nothing (and
    // returns true, so its owner clears what it uses). Frees nothing.
    void Empty();

    // The band-limited value at buffer position index + fraction (fraction in 0 .. 1): a 37-tap
    // windowed sinc with the kernel interpolated linearly between 128 phases per sample.
    static float ReadSinc(const RDelayBuffer& buffer, int32_t index, double fraction);

    // The same kernel over 36 taps, 18 on each side of index + fraction: samples index - 17 to
    // index + 18 (ReadSinc also reads index - 18, whose weight is at most about 1e-5). The chorus's read.
    static float ReadSinc36(const RDelayBuffer& buffer, int32_t index, double fraction);

    // The kernel table ReadSinc interpolates: kSincKernelSize entries, 128 per sample of distance.
    static constexpr int32_t kSincKernelSize = 2464;
    static const double* GetSincKernel();

    // ReadSinc at write position + trunc(delay + baseReadOffset), with the fraction as fraction.
    static float ReadSincDelayed(const RDelayBuffer& buffer, double delay);
    // Four-point Catmull-Rom read around write position + (delay + baseReadOffset), in float.
    // Inline: the per-sample kernels that call it keep their state in registers.
    static float ReadCubic(const RDelayBuffer& buffer, double delay)
    {
        const double x = delay + buffer.baseReadOffset;
        const int32_t whole = static_cast<int32_t>(x);
        const int32_t i = buffer.writePosition + whole;
        const float t = static_cast<float>(x - whole);
        const int32_t mask = buffer.size - 1;
        const float p0 = buffer.storage[(i - 1) & mask];
        const float p1 = buffer.storage[i & mask];
        const float p2 = buffer.storage[(i + 1) & mask];
        const float p3 = buffer.storage[(i + 2) & mask];
        return p1 + t * ((p2 - p0) * 0.5f +
                         t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
    }

    float* storage = nullptr;   // 32-byte aligned
    int32_t capacity = 0;       // floats allocated
    int32_t count = 0;          // floats in use
    int32_t size = 0;           // ring size, a power of two once set
    int32_t requestedLength = 0;
    int32_t writePosition = 0;
    int32_t maximumDelay = 0;        // set by the owner
    int32_t interpolationMargin = 0; // set by the owner
    bool flag = false;
    double sizeAsDouble = 0.0;
    double baseReadOffset = 0.0; // added to every delay handed to the delayed reads
};
