#pragma once
// RChebyshevHarmonics: adds weighted harmonics 1 to 5 to a signal, the harmonics stage of the
// saturator, the band equalizer and the amp. Every sample goes through a weighted sum of
// Chebyshev polynomials of the first kind, so a full-scale sine comes out as a mix of its first
// five harmonics. With y the input sample, s = g y and x = s clamped to -1 .. 1:
//   out = w1 s + w2 (2x^2) + w3 T3(x) + w4 (T4(x) - 1) + w5 T5(x),
// the terms above the highest weight above 1e-8 left out. The even terms are shifted to be 0 at
// x = 0, so silence stays silence for any weights; the fundamental uses the unclamped sample,
// and nothing limits the sum.
//
// A plain record the caller owns (as a member or built per block). Process runs on the audio
// thread, in place, with no work space at all: every sample goes through its terms in registers,
// a vector of samples at a time, with the body of the processor's instruction set.

#include <cstdint>

struct RChebyshevHarmonics
{
    double inputGain = 1.0; // g, a linear factor applied before the polynomials
    double w1 = 1.0;        // fundamental
    double w2 = 0.0;        // second harmonic term 2x^2
    double w3 = 0.0;        // T3
    double w4 = 0.0;        // fourth harmonic term T4 - 1
    double w5 = 0.0;        // T5

    // The highest k in 1 .. 5 with |wk| > 1e-8, 0 when there is none (g plays no part).
    int32_t Order() const;

    // Replaces count samples of buffer with the generator's output. Order 0 writes zeros and
    // order 1 is one multiply by w1 g; above that every step is single precision, each weight
    // (converted to float) entering the sum once, also a weight of 0 below the order.
    static void Process(const RChebyshevHarmonics& record, float* buffer, int32_t count);
};
