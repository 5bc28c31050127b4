#pragma once

// The Sweeper's block dispatcher: turns one filter run (RSweeperFilterBlockState) into the
// cheapest per-sample work. It adapts the record to the filter type, finds the values that stay
// constant over the block and computes them once, makes the filter slot hold a block of the type,
// prepares per-sample value buffers where needed, and hands the block to the one kernel instance
// made for exactly that combination of range movement, refresh interval, channel layout and
// constant values.
//
// Owned by the Sweeper module; ProcessFilterBlock runs on the audio thread, one call at a time per
// processor. Reserve runs at set-up.

#include "core/RInlineArray.h"
#include "modules/filtermodulation/RSweeperFilterBlockState.h"

#include <cstdint>

class RSweeperFilterProcessor
{
public:
    RSweeperFilterProcessor() = default;
    RSweeperFilterProcessor(const RSweeperFilterProcessor&) = delete;
    RSweeperFilterProcessor& operator=(const RSweeperFilterProcessor&) = delete;
    ~RSweeperFilterProcessor();

    // Set-up (allocates): sizes the three scratch arrays for blocks of up to maximumSampleCount
    // samples, so that ProcessFilterBlock allocates nothing. A longer block still works: the
    // arrays then grow on the audio thread.
    void Reserve(int32_t maximumSampleCount);

    // Filters one block. Expects the caller's fields of the record filled, the three value
    // buffers null, shape holding sampleCount values, and filterSlot and channelStates serving
    // channelCount channels. On return the constant flags and settings are set and the outputs
    // hold the filtered block. A refreshInterval below 1 counts as 1. When the slot holds no
    // block (a type outside 0..118 on a new slot) the audio passes unfiltered.
    void ProcessFilterBlock(RSweeperFilterBlockState& state);

    // A scratch array of floats with 32-byte aligned storage that never shrinks: capacity n for
    // blocks below 3 samples (inline), else the smallest power of two not below the block.
    using RScratchArray = RInlineArray<float, 2, 32>;
    const RScratchArray& GetScratch(int32_t index) const { return scratch[index]; }

    // Kernel selection, exposed for tests: the instance index (0..959 over the seven axes) and
    // the number of distinct instances behind them.
    using Kernel = void (*)(RSweeperFilterProcessor& processor, RSweeperFilterBlockState& state);
    static Kernel SelectKernel(bool movingRange, int32_t refreshInterval, int32_t channelCount, int32_t combination);
    static int32_t CountDistinctKernels();

private:
    // Makes array hold count floats; false when the storage could not be had.
    static bool Grow(RScratchArray& array, int32_t count) noexcept;

    RScratchArray scratch[3]; // resonance, gain, character
};
