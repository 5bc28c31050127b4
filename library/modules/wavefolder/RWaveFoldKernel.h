#pragma once

// The folding transfer function of the wave folder and its specialised sample loops.
//
// Per sample, in double precision, with u the sample and the Symmetry, NonLinearity and
// Character values y, n and c of that sample:
//   x = u + y; with the non-linearity stage x += n (R(x) - x), R the signed square root;
//   s = sin(x pi / 2); T(x) = a triangle wave of period 4 through T(0) = 0, T(1) = 1;
//   the output blends T (c = 0), s (c = 1) and R(s) (c = 2) piecewise linearly in c.
// The loops are chosen once per block and channel, so the per-sample loop tests no switch; only
// the shape that serves a moving Character picks its formula per sample.
// Audio thread; allocates nothing.

#include <cstdint>

// The per-block kernel settings of the block path: each value is start + j x step at kernel
// sample j (per oversampled sample when oversampling).
struct WaveFoldSettings
{
    double characterStart = 1.0;
    double characterStep = 0.0;
    double symmetryStart = 0.0;
    double symmetryStep = 0.0;
    double nonLinearityStart = 0.0;
    double nonLinearityStep = 0.0;
};

// The kernel selection of a block. Shape mode 0, 1 and 2 are the pure triangle, sine and
// root-sine folds; mode 3 blends with the triangle term, the root term or both switched on.
struct RWaveFoldSelection
{
    int32_t shapeMode = 1;
    bool triangle = false;
    bool root = false;
    bool nonLinearity = false;
    bool ramp = false;

    // The selection of a block path block: Character's start value c (ramping or not), whether
    // NonLinearity ramps or exceeds 1e-10, whether any of the three parameters ramps.
    static RWaveFoldSelection ForBlock(double character, bool characterRamps, double nonLinearity,
                                       bool nonLinearityRamps, bool anyRamps);
    // The selection from the value sources of the state path: a Character buffer always takes mode
    // 3 with both terms; a single value c (a float) selects as a constant Character.
    static RWaveFoldSelection ForSources(bool characterVaries, float character, bool nonLinearityVaries,
                                         float nonLinearity);
};

// A parameter's values for the kernel on the state path: the value at kernel sample j is
// values[(j >> shift) & mask]; a single value has mask 0, a buffer at the block rate serving an
// oversampled kernel has shift log2(factor).
struct RWaveFoldSource
{
    const float* values = nullptr;
    int32_t shift = 0;
    int32_t mask = 0;
};

namespace WaveFold {
// T(x): t = (x + 400001) mod 4 taken into [0, 4), then 3 - t above 2, else t - 1.
double Triangle(double x);
// -sqrt(-v) below 0, else sqrt(v).
double SignedRoot(double v);
// One sample of the transfer function, by the formulas above.
double Fold(double u, double character, double symmetry, double nonLinearity, bool nonLinearityStage);
}  // namespace WaveFold

// Folds count samples in place with the block path's settings; samples[0] is kernel sample
// `first` (a block folded in pieces passes each piece's start).
void WaveFoldBlock(const RWaveFoldSelection& selection, const WaveFoldSettings& settings, float* samples,
                   int32_t count, int32_t first = 0);
// Folds count samples in place with values read from the three sources; samples[0] is kernel
// sample `first`.
void WaveFoldSources(const RWaveFoldSelection& selection, const RWaveFoldSource& character,
                     const RWaveFoldSource& symmetry, const RWaveFoldSource& nonLinearity, float* samples,
                     int32_t count, int32_t first = 0);
