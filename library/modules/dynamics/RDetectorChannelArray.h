#pragma once

// RDetectorChannelArray: the per-channel detector states of a dynamics processor, with room for
// two channels inside the owner (mono and stereo allocate no array) and a heap block beyond,
// whose capacity is the next power of two of the channel count.
//
// A channel state keeps inline rings that point into itself, so states are never relocated: the
// array holds them by pointer and only the pointers move when it grows or shrinks. A state keeps
// its address for its whole life, which also lets the owner hand it to the audio thread.
//
// Resize and Clear allocate or free (set-up, under the owner's lock); indexing allocates nothing.

#include <cstdint>

#include "core/RInlineArray.h"
#include "dsp/dynamics/RDynamicsProcessor.h"

class RDetectorChannelArray
{
public:
    RDetectorChannelArray() = default;
    RDetectorChannelArray(const RDetectorChannelArray&) = delete;
    RDetectorChannelArray& operator=(const RDetectorChannelArray&) = delete;
    ~RDetectorChannelArray() { Clear(false, true); }

    // Makes exactly n channels (n below 0 counts as 0). New channels are reset by `processor`
    // when given; channels from n on are freed. The capacity follows the count: n below 3, else
    // the next power of two; two or fewer live inline.
    void Resize(int32_t n, const RDynamicsCore* processor = nullptr);
    // Drops every channel: unless keepItems, the states are freed (with keepItems the owner
    // keeps them elsewhere); with freeStorage the heap block goes too. The count becomes 0.
    void Clear(bool keepItems, bool freeStorage);

    int32_t GetCount() const { return channels.GetCount(); }
    int32_t GetCapacity() const { return channels.GetCapacity(); }
    bool IsInline() const { return channels.IsInline(); }
    RDynamicsChannelState& operator[](int32_t index) { return *channels[index]; }

private:
    RInlineArray<RDynamicsChannelState*, 2> channels;
};
