#pragma once

// RMovingMaximum: the largest of the last L values of a float stream (a sliding-window maximum),
// kept with a monotonic queue of ring positions so that each value costs amortised constant time.
// The dynamics detector's true peak hold runs one per channel.
//
// SetLength allocates (set-up); Process allocates nothing. One thread uses an instance at a time.

#include <cstdint>

#include "core/RInlineArray.h"

class RMovingMaximum
{
public:
    RMovingMaximum() = default;
    RMovingMaximum(const RMovingMaximum&) = delete;
    RMovingMaximum& operator=(const RMovingMaximum&) = delete;

    // L = max(length, 1). An unchanged L without force keeps the window; otherwise the rings are
    // sized for L and the window is emptied (Reset).
    void SetLength(int32_t length, bool force);
    // Makes room for lengths up to n and keeps it: later SetLength calls up to n allocate
    // nothing, shorter ones give no storage back. Allocates when the room grows (window emptied
    // then); set-up or the user-interface thread.
    void Reserve(int32_t n);
    // Whether SetLength(length, force) would touch the heap (allocate, or give storage back).
    bool SetLengthAllocates(int32_t length, bool force) const;
    // Empties the window: ring zeroed, one kept entry (position 0) whose value counts as -3.4e38,
    // so that the first value pushed replaces it.
    void Reset();
    // Exchanges everything with `other` (rings, room, window): a maximum given room on another
    // thread takes the place of this one without allocating or freeing.
    void Swap(RMovingMaximum& other) noexcept;
    // Replaces each value by the maximum of itself and the L - 1 values before it.
    void Process(float* values, int32_t count);

    int32_t GetLength() const { return length; }
    // Elements the value ring holds room for (a power of two from 3 on; at least its inline 8).
    int32_t GetCapacity() const { return ring.GetCapacity(); }

private:
    RAlignedArray<float> ring;        // the last L values, by position
    RAlignedArray<int32_t> kept;      // ring positions of the candidates, oldest first (circular)
    int32_t length = 0;
    int32_t writePosition = 0;
    int32_t keptFirst = 0;
    int32_t keptCount = 0;
    float newestKept = -3.4e38f;
    bool keepStorage = false;  // set by Reserve: shorter lengths keep the room
};
