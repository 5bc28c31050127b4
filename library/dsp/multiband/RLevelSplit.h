#pragma once
// RLevelSplit: the band gains of a split by level (the "Level" crossover, and the per-bin gains
// of the spectral splitter). From split levels in dB and a slope (dB of attenuation per dB of
// level) each split k has an upper edge u_k = split + 6 / slope and a lower edge
// l_k = split - 6 / slope. Band b keeps 0 dB while the level lies between the upper edge of the
// split below it and the lower edge of the split above it and loses slope dB per dB outside:
//   D_b(L) = sum over k < b of min((L - u_k) slope, 0) + sum over k >= b of min((l_k - L) slope, 0),
// so the two bands next to a split meet at -6 dB each on its level.
//
// The multiband engine sets it up again before every block while the level crossover is in use
// (SetFromSplits): setting up reuses the edge arrays and allocates nothing for up to eight bands
// or for a band count that was set before. The gain routines run on the audio thread.

#include <cstdint>

#include "core/RInlineArray.h"

class RLevelSplit
{
public:
    // Stores the band count and |slope| and sizes both edge arrays to bandCount entries, zero;
    // with 2 or more bands fills entries 0 .. bandCount - 2 from the split levels (bandCount - 1
    // of them). A slope of 0 (no attenuation) puts both edges on the split level; a null
    // splitLevels leaves the edges at 0.
    void Set(int32_t bandCount, const double* splitLevels, double slope);

    // The level crossover's set-up from its split values (base-10 logarithms of Hz, bandCount - 1
    // of them) and its slope parameter s (0 .. 1): each split's position on the 20 Hz .. 20 kHz
    // axis x = v / 3 - log10(20) / 3 becomes the threshold 20 log10(max(x^2, 0.0001)) dB (never
    // below -80 dB) and the slope is s^3 10 + 0.1 (1.35 for the default 0.5).
    void SetFromSplits(int32_t bandCount, const double* logFrequencies, double slopeParameter);

    // Band b's gain in dB at a level in dB (0 with fewer than two bands).
    double BandGainDb(int32_t band, double level) const;

    // The level gain of a band over a block, in place: one factor from level[0] for the whole
    // block when count is 1 or the first two level values are equal (the level curve is constant
    // or a linear ramp), else ApplyVaryingLevel.
    void ApplyLevel(int32_t band, float* samples, int32_t count, const float* level) const;
    // out[i] = in[i] 10^(D_b(level[i]) / 20); a single band is copied unchanged.
    void ApplyVaryingLevel(int32_t band, const float* in, float* out, int32_t count, const float* level) const;

    int32_t bandCount = 0;
    RAlignedArray<double> upperEdges;
    RAlignedArray<double> lowerEdges;
    double slope = 0;
};
