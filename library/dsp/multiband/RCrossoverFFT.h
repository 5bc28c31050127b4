#pragma once

// RCrossoverFFT: the real FFT set-up that the bands of a linear-phase crossover share, sized by
// its owner. SetSize makes the transform for the largest power of two not above the size and
// says how many bytes of work buffer it needs; the owner allocates that buffer itself (the set-up
// frees a buffer it finds when the size changes) and keeps a pointer-sized field of its own in
// the record, which the set-up leaves alone.
//
// Threads: set-up (it allocates and may wait for the FFT planner); the transforms run on the one
// thread that owns the crossover.

#include <cstdint>
#include <memory>

#include "dsp/spectral/RFFT.h"

struct RCrossoverFFT
{
    RCrossoverFFT() = default;
    RCrossoverFFT(const RCrossoverFFT&) = delete;
    RCrossoverFFT& operator=(const RCrossoverFFT&) = delete;
    ~RCrossoverFFT();

    // Nothing when size is the current one. Otherwise the work buffer (and its size) and the
    // transform go; order = floor(log2(size)), 0 below 2; a transform for 2^order values
    // is made (the inverse divided by 2^order when divideInverse is set), the work buffer size
    // its transform needs is stored, and size is remembered.
    static void SetSize(RCrossoverFFT& fft, int32_t size);

    int32_t size = 0;
    int32_t order = 0;
    bool divideInverse = true;
    void* ownerField = nullptr;  // the owner's; never touched by the set-up
    void* workBuffer = nullptr;  // allocated by the owner (std::malloc) with workBufferSize bytes
    int32_t workBufferSize = 0;  // bytes
    std::unique_ptr<RFFTDouble> transform;
};
