#pragma once

// The merge laws of the ratio mixer: from a ratio r (0: only the main input, 1: only the
// side-chain) a side gain that rises with r and a main gain that falls with it, so that
// output = main x gainMain + side x gainSide. Laws 0 .. 7 ("Squared", "Linear", "Constant power",
// "Transition", "Fade", "Fade smooth", "Cut", "Cut smooth"); each is symmetric,
// gainSide(r) = gainMain(1 - r).
//
// Two forms: one value (double precision, each gain rounded to single precision) for a ratio
// that holds over a block, and a ramp that fills one gain per sample in single precision for a
// ratio that moves. Both agree up to single-precision rounding. Neither allocates; audio thread.

#include <cstdint>

// The gains at position x. Any other law leaves both gains untouched.
void ComputeCrossfadeGains(int32_t law, double x, float& gainA, float& gainB);

// gainSide[i] and gainMain[i] for r_i = start + i step, i = 0 .. count - 1, built from whole-buffer
// steps. A law outside 0 .. 7 runs the one-value form per sample (which writes nothing); a count
// below 1 writes nothing. The two buffers must be distinct.
void ComputeRatioGainRamp(int32_t law, double start, double step, int32_t count, float* gainSide, float* gainMain);
