#pragma once
// Oversamplers: raise a block to a multiple of the host rate, let a processor run there, and
// bring the result back down.
//
// ROversampler serves the plug-in core's global oversampling: a standard mode (a 20th-order
// Butterworth low-pass of ten biquad sections run as five combined pairs, no latency) and an HQ
// mode (a linear-phase windowed-sinc low-pass by FFT convolution, with latency). The plug-in core
// owns it and one ROversamplerChannel per channel slot; Setup and ResetChannel run under the
// core's processing lock, Upsample / PrepareSilentChannel / Downsample on the audio thread.
//
// RLightOversampler is what a module embeds for its own oversampling: linear interpolation up,
// a Butterworth low-pass of selectable order fixed at 20 kHz down, no latency.

#include <cstdint>

#include "dsp/filters/RBiquad.h"
#include "dsp/multiband/RFFTFilter.h"
#include "dsp/spectral/RSignalBuffer.h"

// Pole-pair Q values of Butterworth low-passes of order 2n, row n - 1 for n = 1 .. 10 sections.
struct RButterworthRow
{
    int32_t sectionCount;
    double q[10];
};
extern const RButterworthRow kButterworthQ[10];

// One channel slot of an ROversampler, owned by the plug-in core.
struct ROversamplerChannel
{
    RFFTFilterState upFIR;
    RFFTFilterState downFIR;
    BiquadState upIIR[10];
    BiquadState downIIR[10];
    RSignalBuffer upsampled; // the raised input of the current block
    RSignalBuffer output;    // the processor's raised output, read by Downsample
};

class ROversampler
{
public:
    ROversampler();

    // Returns false and changes nothing when rate (within 1e-10), factor and mode are as they
    // were; otherwise stores them, designs the filters and returns true. Allocates in HQ mode.
    bool Setup(double baseRate, int32_t factor, bool hq);
    void DesignFilters();
    // Clears a channel's history for the current mode (nothing while the factor is below 2).
    void ResetChannel(ROversamplerChannel& channel);
    // Base-rate samples by which one pass up and down delays the signal (HQ mode only).
    int32_t GetLatency() const;
    // Base-rate samples of tail the filters add.
    int32_t GetTailLength() const;

    // Fills the channel's upsampled buffer with count x factor samples (zero-stuffed with gain
    // factor, then low-passed) and zeroes its output buffer. A null input (a slot beyond the
    // inputs) gives a silent output buffer and leaves the filter history alone.
    void Upsample(ROversamplerChannel& channel, const float* in, int32_t count);
    // Sets only the output buffer to count x factor zeros (a plug-in without inputs).
    void PrepareSilentChannel(ROversamplerChannel& channel, int32_t count);
    // Low-passes the channel's output buffer in place and writes every factor-th sample to out,
    // or adds it with accumulate set.
    void Downsample(ROversamplerChannel& channel, float* out, int32_t count, bool accumulate);

    RFFTFilter filter;    // HQ low-pass
    RBiquad sections[10]; // standard-mode low-pass
    int32_t sectionCount = 10;
    double baseRate = 0.0;
    int32_t factor = 1;
    bool hq = true;
};

// One channel of an RLightOversampler, owned by the module.
struct RLightOversamplerChannel
{
    float previous = 0.0f; // the last input sample of the previous block
    BiquadState states[10];
};

class RLightOversampler
{
public:
    // Stores factor and rate; a factor below 2 returns false and leaves the filter as it was.
    // Otherwise designs the decimation low-pass at 20 kHz: order 0 none, 1 a one-pole, k >= 2
    // k - 1 Butterworth sections (at most 10). Returns true.
    bool Setup(double baseRate, int32_t factor, int32_t order);
    // Writes count x factor samples to out: input sample i lands on position factor i + factor - 1,
    // the samples between are linear interpolation (from the previous block's last sample first).
    void Upsample(RLightOversamplerChannel& channel, const float* in, float* out, int32_t count);
    // Upsample of a block of `total` samples in pieces: writes the count x factor samples that
    // Upsample writes for input samples [first, first + count) of the block, bit for bit, so a
    // block can be raised, processed and brought down piece by piece through a bounded buffer
    // (Downsample then takes each piece in turn). `in` is the whole block; `before` stands for
    // in[first - 1], which the caller keeps because bringing the previous piece down may have
    // written over it. The pieces of a channel run in order from first = 0: the first reads the
    // previous block's last sample, the last stores this block's. The factor must be a power of
    // two (the positions Upsample accumulates are then exact multiples of 1 / factor).
    void UpsamplePiece(RLightOversamplerChannel& channel, const float* in, float before, float* out, int32_t first,
                       int32_t count, int32_t total);
    // Filters in (count x factor samples) in place and writes the samples at the positions where
    // Upsample placed the input to out.
    void Downsample(RLightOversamplerChannel& channel, float* in, float* out, int32_t count);

    int32_t factor = 1;
    RBiquad sections[10];
    int32_t sectionCount = 10;
    double baseRate = 0.0;
};
