#pragma once
// RDelayLine: delays a mono float stream by a whole number of samples (latency compensation,
// measurement alignment). The history survives a length change: it is stretched or squeezed to
// the new length by linear interpolation instead of being cleared.
//
// SetDelay allocates when the line grows past its storage (set-up, or the UI thread under the
// owner's lock); Process allocates nothing. One thread uses a line at a time.

#include <cstdint>

class RDelayLine
{
public:
    RDelayLine() = default;
    RDelayLine(const RDelayLine&) = delete;
    RDelayLine& operator=(const RDelayLine&) = delete;
    virtual ~RDelayLine();

    // Requests a delay; the applied length is max(samples, 1), and a request of 0 or less makes
    // the processing a plain copy. Returns true when the applied length changed.
    bool SetDelay(int32_t samples);
    // Whether SetDelay(samples) would have to allocate (a longer line than the storage holds,
    // or a long line given back storage): the audio thread asks before it changes a length.
    bool SetDelayAllocates(int32_t samples) const;
    // The floats of storage SetDelay(samples) works in (the rotation first, then the new length;
    // 0 when the length stays): with that capacity it allocates nothing, unless it gives a long
    // line's storage back.
    int32_t GetRoomFor(int32_t samples) const;
    // Writes src delayed by the line's length to dst (src may equal dst) and feeds src in.
    void Process(const float* src, float* dst, int32_t count);
    void ProcessInPlace(float* block, int32_t count);
    // One sample through the line: returns the sample stored `length` steps ago and stores x in
    // its place. Unlike Process this follows the applied length only, so a line set to 0 delays
    // by one sample. The line must have a length (SetDelay once). Audio thread; no allocation.
    float ProcessSample(float x)
    {
        const float y = storage[position];
        storage[position] = x;
        if (++position >= length)
            position = 0;
        return y;
    }
    // Rotates the ring so that the oldest sample is at index 0.
    void Linearize();
    // Zeroes the history.
    void Clear();

    int32_t GetLength() const { return length; }
    int32_t GetRequestedDelay() const { return requested; }
    // Floats the storage holds room for.
    int32_t GetCapacity() const { return capacity; }

    // Makes room for n floats so that later length changes up to n samples allocate nothing.
    // A length change rotates the ring through the storage first and so may touch up to twice
    // the old length: reserve 2 x the longest length to keep SetDelay allocation-free.
    // Allocates; call it at set-up.
    void Reserve(int32_t n);
    // Takes over `block` (from AllocateStorage, `blockCapacity` floats, at least the current
    // capacity) as the storage, keeping the content; returns the previous storage (or null) for
    // the caller to free with FreeStorage, on another thread if it likes. Allocates nothing.
    float* Adopt(float* block, int32_t blockCapacity);
    // 32-byte aligned blocks of floats as the lines keep them.
    // The capacity a line's storage takes for n floats (the power of two at or above n; n itself
    // below 3): what Reserve allocates, and what room made for a line elsewhere must match.
    static int32_t CapacityFor(int32_t n);
    static float* AllocateStorage(int32_t floats);
    static void FreeStorage(float* block);

    // Direct access for owners that run their own reads and writes on the ring (taps with
    // interpolation): the ring is GetBuffer()[0 .. length - 1]; the write position is where the
    // next sample goes.
    float* GetBuffer() { return storage; }
    int32_t GetPosition() const { return position; }
    void SetPosition(int32_t p) { position = p; }

private:
    // Moves n samples through the ring at the current position: the delayed samples go to out,
    // the new ones come from in (n <= length; in and out must not overlap).
    void Exchange(const float* in, float* out, int32_t n);

protected:
    // Derived lines (the network's split-read line) work on the ring directly.
    float* storage = nullptr; // 32-byte aligned; the ring is its first `length` floats
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t length = 0;
    int32_t requested = 0;
    int32_t position = 0; // oldest sample, and where the next sample is written
};

// Resamples the first oldLength floats of data in place to newLength floats by linear
// interpolation; the first and last samples keep their values.
void StretchBufferLinear(float* data, int32_t oldLength, int32_t newLength);
