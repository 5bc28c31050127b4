#pragma once
// The per-band steps of the multiband engine's band split that do not belong to one crossover:
// split values to frequencies and axis positions, the band gain stage that folds band gain,
// input gain and dry/wet into one ramp, and the band panorama. The multiband plug-in reads its
// parameters and passes plain values; everything here runs on the audio thread and allocates
// nothing.

#include <cstdint>

// A split value (base-10 logarithm of Hz) as a frequency limited to 20 Hz .. 20 kHz.
double SplitFrequencyFromLog(double logFrequency);

// A split value's position on the 20 Hz .. 20 kHz decade axis: 0 at 20 Hz, 1 at 20 kHz.
double SplitAxisPosition(double logFrequency);

// A gain ramp in single precision: sample i is multiplied by start + i step.
struct RGainRamp
{
    float start = 1.0f;
    float step = 0.0f;
};

// What the band gain stage folds together, as the block's start and end values.
struct RBandGainInputs
{
    double bandGainStartDb = 0.0;
    double bandGainEndDb = 0.0;
    // The context's input gain; (1, 1) for every band after the first of a serial arrangement, so
    // that the input gain reaches the chain once.
    double inputGainStart = 1.0;
    double inputGainEnd = 1.0;
    // A dry/wet parameter is present and "DryWetAffectsInputGain" is on.
    bool dryWetAffectsInputGain = false;
    // "MBDryWetAffectsInputGain": the wet share scales band and input gain together.
    bool multibandDryWetAffectsInputGain = false;
    double wetStart = 1.0;
    double wetEnd = 1.0;
};

// G = a i (a the band gain as a factor, i the input gain), or with dry/wet folded in
// 1 - w + w a i (multiband option) or i (1 - w + w a); start G_s and step (G_e - G_s) / count.
RGainRamp ComputeBandGainRamp(const RBandGainInputs& inputs, int32_t count);

// dst = src (start + i step): a ramp when |step| >= 1e-10, else a constant multiply when
// |start - 1| >= 1e-10, else a copy (nothing when dst is src).
void ApplyGainStage(float* dst, const float* src, int32_t count, float start, float step);

// The band panorama's ramp over a block: start p_s and step (p_e - p_s) / count, or with dry/wet
// ("DryWetAffectsInputPan") start p_s w_s and step (p_e - p_s) (w_s / count).
struct RPanRamp
{
    double start = 0.0;
    double step = 0.0;
};
RPanRamp ComputeBandPanRamp(double panStart, double panEnd, bool dryWetAffectsPan, double wetStart, int32_t count);

// Moves signal between the channels so that their sum stays: for p >= 0 L' = (1 - p) L and
// R' = R + p L, for p < 0 L' = L - p R and R' = (1 + p) R, with p = start + i step. Nothing
// happens when start and step are both below 1e-10 in magnitude.
void ApplyBandPanorama(float* left, float* right, int32_t count, double start, double step);
