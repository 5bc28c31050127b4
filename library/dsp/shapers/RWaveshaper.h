#pragma once

// RWaveshaper: the framework's saturation stage. A memoryless curve out of nine shapes ("Soft 1"
// to "Soft 4", "Clip 1" to "Clip 3", "Folder 1", "Folder 2"), linear below an optional threshold,
// optionally folded above full scale, optionally anti-aliased by the first-order antiderivative
// method, mixed with the input and given an even-harmonic term.
//
// Owner and thread: each owner keeps its records and one WaveshaperState per channel. Setup and
// both processing calls run on the owner's audio thread (Setup between blocks); nothing here
// locks or allocates. The block kernels come from the dispatched entry SelectWaveshaperKernel;
// while mix or evenWeight ramp, the per-sample function runs instead and computes, for one
// sample, what the kernel computes, so kernel blocks and ramped blocks may follow each other.

#include <cstdint>

#include "dsp/primitives/RPrimitives.h"

// Per-channel state of the anti-aliased forms: the last scaled input, the antiderivative there,
// and the last divided difference (the shaped sample before the output gain). Zero at the start of
// a stream, which matches a silent past; the other forms ignore it.
struct WaveshaperState {
    double lastArgument;
    double lastIntegral;
    double lastSlope;
};

using WaveshaperAntialiasState = WaveshaperState;

// The process-wide "SaturationAntialiasing" switch: allows the anti-aliased forms for the whole
// program. On until the GUI's global settings, which store it, turn it off. Any thread may set
// or read it without a lock; a record picks a change up at its next Setup.
void SetSaturationAntialiasing(bool on);
bool GetSaturationAntialiasing();

struct RWaveshaper {
    using PerSampleFunction = float (*)(RWaveshaper& shaper, WaveshaperState& state, float x);

    float mix;             // weight of the shaped difference: 0 passes the input, 1 is fully shaped
    float threshold;       // input level below which the curve is linear
    float evenWeight;      // weight of the even-harmonic term
    int32_t shape;         // 0 to 8; -1 in a new record
    bool antialiased;      // the antiderivative form is in use
    bool normalize;        // full scale maps to 1
    float fullScaleCurve;  // the scaled curve at full scale, g(1 - threshold)
    float outputGain;      // gain of the shaped magnitude (carries outputScale in the antiderivative form)
    float fullScaleValue;  // output magnitude for inputs of magnitude 1 or more (unfolded forms)
    float inputScale;      // input level to curve argument
    float outputScale;     // curve value to output level
    float foldFactor;      // 1 / (1 - threshold), at most 100000; 1 without a threshold
    PerSampleFunction perSample;
    WaveshaperKernel kernel;

    // mix 1, threshold 0, evenWeight 0, shape -1, antialiased and normalize set, derived values 0.
    // Until the first Setup (the owner calls Setup(0, 0, true, false)) the record passes its input.
    RWaveshaper();

    // Configures the record; does nothing when the shape, the resulting anti-aliasing decision and
    // normalize are unchanged and the stored threshold is within 1e-10 of the new one (as float).
    // The anti-aliased form needs antialias, a shape below 7, a threshold of 1e-8 or less and the
    // process-wide "SaturationAntialiasing" switch. A shape outside 0 to 8 passes its input.
    void Setup(int32_t shapeType, double thresholdLevel, bool normalizeOutput, bool antialias);

    // Processes a block with mix ramped from mixStart by mixStep per sample; a step below 1e-10
    // in magnitude runs the block kernel at mixStart. in and out may be the same buffer.
    void ProcessRamped(WaveshaperState& state, const float* in, float* out, int32_t count, double mixStart,
                       double mixStep);

    // As ProcessRamped with evenWeight ramped alongside; the kernel runs only when both steps are
    // below 1e-10 in magnitude.
    void ProcessRamped2(WaveshaperState& state, const float* in, float* out, int32_t count, double mixStart,
                        double mixStep, double evenStart, double evenStep);
};
