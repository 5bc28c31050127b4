/*
 * Tests the single-precision vector kernels by a chain of comparisons. A table pairs each call
 * with its settings and, for most entries, a formula in double precision; one suite holds the
 * levels to the generic body and another holds the generic body to the formulas. Runs being
 * compared are built from the same seed, so differences come from the kernels alone. Edge tests
 * with hand-worked values cover NaN, empty counts, long ramps and extreme pans, and numpy checks
 * convolution, matrix product and moving average.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

constexpr int32_t kHistory = 16;  // readable samples in front of every input (direct convolution)
// Also the factor by which input buffers are longer than outputs, so a larger factor makes them
// grow with it.
constexpr int32_t kDecimation = 4;

// Inputs a to d and outputs o and p of one run; every input holds kHistory samples in front and
// kDecimation times count samples, every output count samples plus one for the odd tails.
struct RIo {
    int32_t count = 0;
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    float* d = nullptr;
    float* o = nullptr;
    float* p = nullptr;
    // A double destination for the entry that accumulates floats into doubles; the other entries
    // leave it alone.
    double* od = nullptr;
    // Holds what a ramp returns for its next value, or 0 and 1 for the entries that answer yes or
    // no.
    double result = 0.0;
};

// Expected outputs of element i, in double precision, from the state before the run.
struct RExpected {
    double o;
    double p;
};

using RRun = void (*)(const RPrimitiveBodies&, RIo&);
using RReference = RExpected (*)(const RIo& before, int32_t i);

// A row of the table below. A lambda without captures converts to a plain function pointer, so run
// and reference can use nothing but their arguments and constants.
struct REntryCase {
    const char* name;
    RRun run;
    RReference reference;  // null where a dedicated test checks the formula
    // The formula check looks at p only when this is set, so a reference with a single output may
    // put 0 there.
    bool twoOutputs;
    bool inPlace;  // the entry may run with o being the same array as a
};

// Multiplies instead of adding step by step, so the reference gathers no rounding error over a
// long ramp.
double Ramp(double start, double step, int32_t i)
{
    return start + i * step;
}
// Rounds to float and widens again. A kernel that takes a float gain works with the rounded 0.8,
// not with 0.8 itself, and the formula has to start from the same number.
double F(double x)
{
    return static_cast<float>(x);
}

// The first letter names the input side and the second the output side: rl is the share of the
// right input that goes to the left output.
struct RPan {
    double ll, rl, lr, rr;
};

// Panning moves one channel across and leaves the other at full gain. For g = 0.8 and p = 0.25 the
// left input splits into 0.6 left and 0.2 right, while the right input keeps 0.8. A negative p
// does the same from right to left, and at 0 both branches agree.
RPan PanMatrix(double g, double p)
{
    if (p >= 0)
        return {(1 - p) * g, 0, p * g, g};
    return {g, -p * g, 0, (1 + p) * g};
}

RExpected ApplyPan(const RPan& m, const RIo& s, int32_t i, bool accumulate, bool envelope)
{
    const double e = envelope ? s.c[i] : 1.0;
    const double l = s.a[i] * e, r = s.b[i] * e;
    RExpected x = {l * m.ll + r * m.rl, l * m.lr + r * m.rr};
    if (accumulate) {
        x.o += s.o[i];
        x.p += s.p[i];
    }
    return x;
}

// Applies a pan law by scaling all four coefficients alike, which leaves the balance between the
// sides as it was.
RPan Scale(RPan m, double f)
{
    return {m.ll * f, m.rl * f, m.lr * f, m.rr * f};
}

// Gains that float cannot hold exactly appear as double(0.3f) or F(0.8) in the formulas, while
// values such as 0.5 or 1.75 are exact and stand as they are. The deinterleave entry passes an odd
// length so that the last sample has no partner. The matrix entry uses the whole square root of
// the count, at most 10, so its n * n results fit in o. inPlace is set only where the kernel may
// write over input a.
const REntryCase kCases[] = {
    {"VectorNegateInPlace", [](const RPrimitiveBodies& b, RIo& io) { b.VectorNegateInPlace(io.o, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{-s.o[i], 0}; }, false, false},
    {"FillLinearRamp", [](const RPrimitiveBodies& b, RIo& io) { io.result = b.FillLinearRamp(io.o, io.count, 0.25, 0.003); },
     [](const RIo&, int32_t i) { return RExpected{Ramp(0.25, 0.003, i), 0}; }, false, false},
    {"FillLinearRampClamped",
     [](const RPrimitiveBodies& b, RIo& io) { io.result = b.FillLinearRampClamped(io.o, io.count, -0.5, 0.01, 0.3); },
     [](const RIo&, int32_t i) { return RExpected{i == 0 ? -0.5 : std::min(Ramp(-0.5, 0.01, i), 0.3), 0}; }, false, false},
    {"VectorFractionalPart", [](const RPrimitiveBodies& b, RIo& io) { b.VectorFractionalPart(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] - std::floor(static_cast<double>(s.a[i])), 0}; }, false, true},
    {"VectorSubtractFromScalar", [](const RPrimitiveBodies& b, RIo& io) { b.VectorSubtractFromScalar(io.o, io.a, io.count, 0.75f); },
     [](const RIo& s, int32_t i) { return RExpected{0.75 - s.a[i], 0}; }, false, true},
    {"VectorClamp", [](const RPrimitiveBodies& b, RIo& io) { b.VectorClamp(io.o, io.a, io.count, -0.5f, 0.7f); },
     [](const RIo& s, int32_t i) { return RExpected{std::clamp<double>(s.a[i], -0.5, 0.7), 0}; }, false, true},
    {"DeinterleaveStereo", [](const RPrimitiveBodies& b, RIo& io) { b.DeinterleaveStereo(io.o, io.p, io.a, 2 * io.count + 1); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[2 * i], s.a[2 * i + 1]}; }, true, false},
    {"DecimateByPowerOfTwo", [](const RPrimitiveBodies& b, RIo& io) { b.DecimateByPowerOfTwo(io.o, io.a, io.count, kDecimation); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[kDecimation * i], 0}; }, false, true},
    {"DecimateByPowerOfTwo factor 1", [](const RPrimitiveBodies& b, RIo& io) { b.DecimateByPowerOfTwo(io.o, io.a, io.count, 1); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i], 0}; }, false, true},
    {"DecimateByPowerOfTwoAccumulate",
     [](const RPrimitiveBodies& b, RIo& io) { b.DecimateByPowerOfTwoAccumulate(io.o, io.a, io.count, kDecimation); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[kDecimation * i], 0}; }, false, false},
    {"DecimateByPowerOfTwoAccumulate factor 1",
     [](const RPrimitiveBodies& b, RIo& io) { b.DecimateByPowerOfTwoAccumulate(io.o, io.a, io.count, 1); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[i], 0}; }, false, false},
    {"VectorMultiplyByRamp",
     [](const RPrimitiveBodies& b, RIo& io) { io.result = b.VectorMultiplyByRamp(io.o, io.a, io.count, 1.5, -0.002); },
     [](const RIo& s, int32_t i) { return RExpected{F(Ramp(1.5, -0.002, i)) * s.a[i], 0}; }, false, true},
    {"VectorMultiplyAccumulate", [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyAccumulate(io.o, io.a, io.count, 0.3f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[i] * double(0.3f), 0}; }, false, false},
    {"VectorMultiplyAccumulateFour",
     [](const RPrimitiveBodies& b, RIo& io) {
         // Four different gains on four different inputs, so a kernel that mixes up the pairing
         // gives a wrong sum.
         const float* sources[4] = {io.a, io.b, io.c, io.d};
         const float gains[4] = {0.3f, -0.5f, 0.7f, 1.1f};
         b.VectorMultiplyAccumulateFour(io.o, sources, gains, io.count);
     },
     [](const RIo& s, int32_t i) {
         return RExpected{s.o[i] + s.a[i] * double(0.3f) + s.b[i] * double(-0.5f) + s.c[i] * double(0.7f) +
                              s.d[i] * double(1.1f),
                          0};
     },
     false, false},
    {"VectorMultiplyAccumulateRamp",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyAccumulateRamp(io.o, io.a, io.count, -0.25, 0.004); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + F(Ramp(-0.25, 0.004, i)) * s.a[i], 0}; }, false, false},
    {"VectorAddThenMultiply", [](const RPrimitiveBodies& b, RIo& io) { b.VectorAddThenMultiply(io.o, io.a, io.count, 0.5f, -1.25f); },
     [](const RIo& s, int32_t i) { return RExpected{(s.a[i] + 0.5) * -1.25, 0}; }, false, true},
    {"VectorAddMultiplyClamp",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorAddMultiplyClamp(io.o, io.a, io.count, 0.5f, 1.5f, -1.0f, 2.0f); },
     [](const RIo& s, int32_t i) { return RExpected{std::clamp((s.a[i] + 0.5) * 1.5, -1.0, 2.0), 0}; }, false, true},
    {"VectorMultiplyAdd", [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyAdd(io.o, io.a, io.count, 0.7f, -0.2f); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] * double(0.7f) + double(-0.2f), 0}; }, false, true},
    {"VectorScaleToTwo", [](const RPrimitiveBodies& b, RIo& io) { b.VectorScaleToTwo(io.o, io.p, io.a, io.count, 1.75f); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] * 1.75, s.a[i] * 1.75}; }, true, true},
    {"VectorScaleAccumulateToTwo",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorScaleAccumulateToTwo(io.o, io.p, io.a, io.count, 1.75f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[i] * 1.75, s.p[i] + s.a[i] * 1.75}; }, true, false},
    {"VectorMultiplyToTwo", [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyToTwo(io.o, io.p, io.a, io.b, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{double(s.a[i]) * s.b[i], double(s.a[i]) * s.b[i]}; }, true, true},
    {"VectorMultiplyAccumulateToTwo",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyAccumulateToTwo(io.o, io.p, io.a, io.b, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + double(s.a[i]) * s.b[i], s.p[i] + double(s.a[i]) * s.b[i]}; }, true,
     false},
    {"VectorMultiplyScaled", [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyScaled(io.o, io.a, io.b, io.count, 0.6f); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] * double(0.6f) * s.b[i], 0}; }, false, true},
    {"VectorMultiplyScaledAccumulate",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyScaledAccumulate(io.o, io.a, io.b, io.count, 0.6f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[i] * double(0.6f) * s.b[i], 0}; }, false, false},
    {"VectorWeightedSum", [](const RPrimitiveBodies& b, RIo& io) { b.VectorWeightedSum(io.o, io.a, io.b, io.count, 0.25f, -3.0f); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] * 0.25 + s.b[i] * -3.0, 0}; }, false, true},
    {"VectorMixInPlace", [](const RPrimitiveBodies& b, RIo& io) { b.VectorMixInPlace(io.o, io.a, io.count, 0.5f, 2.0f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] * 0.5 + s.a[i] * 2.0, 0}; }, false, false},
    {"VectorWeightedSumBuffers",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorWeightedSumBuffers(io.o, io.a, io.b, io.count, io.c, io.d); },
     [](const RIo& s, int32_t i) { return RExpected{double(s.a[i]) * s.c[i] + double(s.b[i]) * s.d[i], 0}; }, false, true},
    {"VectorMixInPlaceBuffers",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMixInPlaceBuffers(io.o, io.a, io.count, io.c, io.d); },
     [](const RIo& s, int32_t i) { return RExpected{double(s.o[i]) * s.c[i] + double(s.a[i]) * s.d[i], 0}; }, false, false},
    {"VectorWeightedSumRamps",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorWeightedSumRamps(io.o, io.a, io.b, io.count, 1.0, -0.001, 0.0, 0.002); },
     [](const RIo& s, int32_t i) {
         // Each gain is rounded to float before it is multiplied, and the two ramps are worked out
         // separately for the sample.
         return RExpected{s.a[i] * F(Ramp(1.0, -0.001, i)) + s.b[i] * F(Ramp(0.0, 0.002, i)), 0};
     },
     false, true},
    {"VectorLerpBuffers", [](const RPrimitiveBodies& b, RIo& io) { b.VectorLerpBuffers(io.o, io.a, io.b, io.count, io.c); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] + (double(s.b[i]) - s.a[i]) * s.c[i], 0}; }, false, true},
    {"ComplexMultiplyConjugate",
     [](const RPrimitiveBodies& b, RIo& io) { b.ComplexMultiplyConjugate(io.o, io.a, io.b, io.count / 2); },
     [](const RIo& s, int32_t i) {
         // Finds the start of the pair that holds element i. With count 7, element 6 gives k + 1 =
         // 7, which is outside the data.
         const int32_t k = i & ~1;
         if (k + 1 >= s.count)
             return RExpected{s.o[i], 0};  // the odd last value is not part of a complex number
         const double ar = s.a[k], ai = s.a[k + 1], br = s.b[k], bi = s.b[k + 1];
         // a times the conjugate of b: even elements hold the real part ar * br + ai * bi, odd
         // ones the imaginary part ai * br - ar * bi.
         return RExpected{(i & 1) ? ai * br - ar * bi : ar * br + ai * bi, 0};
     },
     false, true},
    {"VectorFourthPower", [](const RPrimitiveBodies& b, RIo& io) { b.VectorFourthPower(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{std::pow(double(s.a[i]), 4), 0}; }, false, true},
    {"SumOfChannelSquares 1",
     [](const RPrimitiveBodies& b, RIo& io) {
         // The channel list lives on the stack for the length of the call. In the in-place run
         // io.a is also the output, so channel 0 is read and overwritten.
         const float* channels[] = {io.a};
         b.SumOfChannelSquares(io.o, channels, 1, io.count);
     },
     [](const RIo& s, int32_t i) { return RExpected{double(s.a[i]) * s.a[i], 0}; }, false, true},
    {"SumOfChannelSquares 2",
     [](const RPrimitiveBodies& b, RIo& io) {
         const float* channels[] = {io.a, io.b};
         b.SumOfChannelSquares(io.o, channels, 2, io.count);
     },
     [](const RIo& s, int32_t i) { return RExpected{double(s.a[i]) * s.a[i] + double(s.b[i]) * s.b[i], 0}; }, false, true},
    {"SumOfChannelSquares 4",
     [](const RPrimitiveBodies& b, RIo& io) {
         // Channel counts of 1, 2 and 4 are all in the table, because a kernel may treat small
         // counts in separate loops.
         const float* channels[] = {io.a, io.b, io.c, io.d};
         b.SumOfChannelSquares(io.o, channels, 4, io.count);
     },
     [](const RIo& s, int32_t i) {
         return RExpected{double(s.a[i]) * s.a[i] + double(s.b[i]) * s.b[i] + double(s.c[i]) * s.c[i] + double(s.d[i]) * s.d[i], 0};
     },
     false, true},
    {"SumOfChannelSquaresScaled 2",
     [](const RPrimitiveBodies& b, RIo& io) {
         const float* channels[] = {io.a, io.b};
         b.SumOfChannelSquaresScaled(io.o, channels, 2, io.count, 0.5f);
     },
     [](const RIo& s, int32_t i) { return RExpected{0.5 * (double(s.a[i]) * s.a[i] + double(s.b[i]) * s.b[i]), 0}; }, false, true},
    {"SumOfChannelSquaresScaled 3",
     [](const RPrimitiveBodies& b, RIo& io) {
         // Three channels, an odd number, so a kernel that takes channels in twos is left with one
         // over.
         const float* channels[] = {io.a, io.b, io.c};
         b.SumOfChannelSquaresScaled(io.o, channels, 3, io.count, 0.25f);
     },
     [](const RIo& s, int32_t i) {
         return RExpected{0.25 * (double(s.a[i]) * s.a[i] + double(s.b[i]) * s.b[i] + double(s.c[i]) * s.c[i]), 0};
     },
     false, true},
    {"VectorAdd", [](const RPrimitiveBodies& b, RIo& io) { b.VectorAdd(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{double(s.o[i]) + s.a[i], 0}; }, false, false},
    {"AccumulateFloatToDouble", [](const RPrimitiveBodies& b, RIo& io) { b.AccumulateFloatToDouble(io.od, io.a, io.count); },
     nullptr, false, false},
    {"StereoToMidSide", [](const RPrimitiveBodies& b, RIo& io) { b.StereoToMidSide(io.o, io.p, io.a, io.b, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{(double(s.a[i]) + s.b[i]) * 0.5, (double(s.a[i]) - s.b[i]) * 0.5}; }, true, true},
    {"MidSideToStereo", [](const RPrimitiveBodies& b, RIo& io) { b.MidSideToStereo(io.o, io.p, io.a, io.b, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{double(s.a[i]) + s.b[i], double(s.a[i]) - s.b[i]}; }, true, true},
    {"StereoPanGain",
     [](const RPrimitiveBodies& b, RIo& io) { b.StereoPanGain(io.o, io.p, io.a, io.b, io.count, 0.8f, 0.25f, false, nullptr); },
     [](const RIo& s, int32_t i) { return ApplyPan(PanMatrix(F(0.8), 0.25), s, i, false, false); }, true, true},
    {"StereoPanGain left, accumulated, envelope",
     [](const RPrimitiveBodies& b, RIo& io) { b.StereoPanGain(io.o, io.p, io.a, io.b, io.count, 1.25f, -0.5f, true, io.c); },
     [](const RIo& s, int32_t i) { return ApplyPan(PanMatrix(1.25, -0.5), s, i, true, true); }, true, false},
    {"StereoPanGainRamped",
     [](const RPrimitiveBodies& b, RIo& io) {
         // The pan climbs from -1 by 0.002 a sample and changes sign near sample 500, so the two
         // longest sizes run both halves of the pan matrix within a single call.
         b.StereoPanGainRamped(io.o, io.p, io.a, io.b, io.count, 0.5f, 0.001f, -1.0f, 0.002f, false, io.c);
     },
     [](const RIo& s, int32_t i) {
         // The ramps are formed in float as start + i * step, not as a running sum, so the
         // expected gain carries float rounding but no drift.
         return ApplyPan(PanMatrix(F(0.5f + float(i) * 0.001f), F(-1.0f + float(i) * 0.002f)), s, i, false, true);
     },
     true, true},
    {"StereoPanGainLaw",
     [](const RPrimitiveBodies& b, RIo& io) { b.StereoPanGainLaw(io.o, io.p, io.a, io.b, io.count, 0.9f, -0.75f, 0.5f, true, nullptr); },
     [](const RIo& s, int32_t i) {
         // The law factor is 1 + (law - 1) * |pan|, here 1 - 0.5 * 0.75 = 0.625. It is 1 at the
         // centre and equals the law at full pan.
         return ApplyPan(Scale(PanMatrix(F(0.9), -0.75), 1 + (0.5 - 1) * 0.75), s, i, true, false);
     },
     true, false},
    {"StereoPanGainLawRamped",
     [](const RPrimitiveBodies& b, RIo& io) {
         // The gain has a step of 0, so just pan and law move. The pan falls from 0.5 through zero
         // near sample 500, where its absolute value turns round.
         b.StereoPanGainLawRamped(io.o, io.p, io.a, io.b, io.count, 1.0f, 0.0f, 0.5f, -0.001f, 0.25f, 0.0005f, false, nullptr);
     },
     [](const RIo& s, int32_t i) {
         // Pan and law are both rounded to float first, and the law factor is then built from the
         // pan of the same sample.
         const double pan = F(0.5f + float(i) * -0.001f);
         const double law = F(0.25f + float(i) * 0.0005f);
         return ApplyPan(Scale(PanMatrix(1.0, pan), 1 + (law - 1) * std::fabs(pan)), s, i, false, false);
     },
     true, true},
    {"StereoPanGainWidth",
     [](const RPrimitiveBodies& b, RIo& io) { b.StereoPanGainWidth(io.o, io.p, io.a, io.b, io.count, 0.7f, 0.5f, 1.5f, false, nullptr); },
     [](const RIo& s, int32_t i) {
         // k normalises the width so that a * a + b * b = 1. For w = 1.5 it is 0.5 / sqrt(1.625) =
         // 0.392, giving a = -0.196 and b = 0.981.
         const double w = 1.5, k = 0.5 / std::sqrt((1 + w * w) / 2), a = k * (1 - w), b = k * (1 + w);
         const double l = s.a[i] * b + s.b[i] * a, r = s.b[i] * b + s.a[i] * a;
         // Width comes first and the pan matrix is applied to the widened pair; the other order
         // would give different outputs.
         const RPan m = PanMatrix(F(0.7), 0.5);
         return RExpected{l * m.ll + r * m.rl, l * m.lr + r * m.rr};
     },
     true, true},
    {"StereoWidth", [](const RPrimitiveBodies& b, RIo& io) { b.StereoWidth(io.o, io.p, io.a, io.b, io.count, 0.4f, false); },
     [](const RIo& s, int32_t i) {
         // Without normalising, a + b is 1 for any width: w = 0.4 gives a = 0.3 and b = 0.7, which
         // narrows the image by mixing in the other side.
         const double w = F(0.4), a = 0.5 * (1 - w), b = 0.5 * (1 + w);
         return RExpected{s.a[i] * b + s.b[i] * a, s.b[i] * b + s.a[i] * a};
     },
     true, true},
    {"StereoWidth normalised", [](const RPrimitiveBodies& b, RIo& io) { b.StereoWidth(io.o, io.p, io.a, io.b, io.count, 2.0f, true); },
     [](const RIo& s, int32_t i) {
         // w = 2 gives k = 0.5 / sqrt(2.5) = 0.316, a = -0.316 and b = 0.949. Above width 1 the
         // other side is subtracted.
         const double w = 2.0, k = 0.5 / std::sqrt((1 + w * w) / 2), a = k * (1 - w), b = k * (1 + w);
         return RExpected{s.a[i] * b + s.b[i] * a, s.b[i] * b + s.a[i] * a};
     },
     true, true},
    {"StereoWidthRamped",
     [](const RPrimitiveBodies& b, RIo& io) { b.StereoWidthRamped(io.o, io.p, io.a, io.b, io.count, 0.0, 0.002, true); },
     [](const RIo& s, int32_t i) {
         // The width starts at 0, where a and b are both 0.707, and passes 1 at sample 500, where
         // a changes sign. k has to be worked out anew for each sample.
         const double w = Ramp(0.0, 0.002, i), k = 0.5 / std::sqrt(0.5 * w * w + 0.5), a = k * (1 - w), b = k * (1 + w);
         return RExpected{s.a[i] * b + s.b[i] * a, s.b[i] * b + s.a[i] * a};
     },
     true, true},
    {"VectorSwap", [](const RPrimitiveBodies& b, RIo& io) { b.VectorSwap(io.o, io.p, io.count); },
     [](const RIo& s, int32_t i) { return RExpected{s.p[i], s.o[i]}; }, true, false},
    {"VectorMultiplyByGeometric",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyByGeometric(io.o, io.a, io.count, 0.999); },
     [](const RIo& s, int32_t i) { return RExpected{s.a[i] * std::pow(0.999, i), 0}; }, false, true},
    {"CombineAddScalar", [](const RPrimitiveBodies& b, RIo& io) { b.CombineAddScalar(io.o, io.count, 0.6f, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + F(0.6) * 0.5, 0}; }, false, false},
    {"CombineSubtractScalar", [](const RPrimitiveBodies& b, RIo& io) { b.CombineSubtractScalar(io.o, io.count, 0.6f, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] - F(0.6) * 0.5, 0}; }, false, false},
    {"CombineMaxScalar", [](const RPrimitiveBodies& b, RIo& io) { b.CombineMaxScalar(io.o, io.count, 0.25f, 0.75f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + (std::max<double>(0.25, s.o[i]) - s.o[i]) * 0.75, 0}; }, false, false},
    {"CombineMinScalar", [](const RPrimitiveBodies& b, RIo& io) { b.CombineMinScalar(io.o, io.count, 0.25f, 0.75f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + (std::min<double>(0.25, s.o[i]) - s.o[i]) * 0.75, 0}; }, false, false},
    {"CombineMultiplyBuffer", [](const RPrimitiveBodies& b, RIo& io) { b.CombineMultiplyBuffer(io.o, io.a, io.count, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + (double(s.o[i]) * s.a[i] - s.o[i]) * 0.5, 0}; }, false, false},
    {"CombineAddBuffer", [](const RPrimitiveBodies& b, RIo& io) { b.CombineAddBuffer(io.o, io.a, io.count, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + s.a[i] * 0.5, 0}; }, false, false},
    {"CombineSubtractBuffer", [](const RPrimitiveBodies& b, RIo& io) { b.CombineSubtractBuffer(io.o, io.a, io.count, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] - s.a[i] * 0.5, 0}; }, false, false},
    {"CombineMaxBuffer", [](const RPrimitiveBodies& b, RIo& io) { b.CombineMaxBuffer(io.o, io.a, io.count, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + (std::max<double>(s.a[i], s.o[i]) - s.o[i]) * 0.5, 0}; }, false, false},
    {"CombineMinBuffer", [](const RPrimitiveBodies& b, RIo& io) { b.CombineMinBuffer(io.o, io.a, io.count, 0.5f); },
     [](const RIo& s, int32_t i) { return RExpected{s.o[i] + (std::min<double>(s.a[i], s.o[i]) - s.o[i]) * 0.5, 0}; }, false, false},
    {"ConvolveDirectAccumulate",
     [](const RPrimitiveBodies& b, RIo& io) { b.ConvolveDirectAccumulate(io.a, io.o, io.count, io.b - kHistory, 7); }, nullptr,
     false, false},
    {"MatrixMultiplySquare", [](const RPrimitiveBodies& b, RIo& io) { b.MatrixMultiplySquare(io.o, io.a, io.b, static_cast<int32_t>(std::sqrt(std::min(io.count, 100)))); },
     nullptr, false, false},
    {"MovingAverageCentered", [](const RPrimitiveBodies& b, RIo& io) { b.MovingAverageCentered(io.o, io.a, io.count, 6, true); },
     nullptr, false, false},
    {"AnyAtOrAbove", [](const RPrimitiveBodies& b, RIo& io) { io.result = b.AnyAtOrAbove(io.a, io.count, 1.999f); }, nullptr, false,
     false},
    {"AnyAbsAtOrAbove", [](const RPrimitiveBodies& b, RIo& io) { io.result = b.AnyAbsAtOrAbove(io.a, io.count, 1.998f); }, nullptr,
     false, false},
};

struct RSizeCase {
    int32_t count;
    int32_t misalign;
};

// Counts on and around multiples of 8 and 16, each with a start offset: 63 and 64 sit either side
// of a full block, and 4099 is 256 * 16 + 3, a long run that still leaves a remainder.
const RSizeCase kSizes[] = {{0, 0},  {1, 0},  {3, 1},  {7, 1},    {16, 0},
                            {17, 3}, {63, 1}, {64, 0}, {1000, 2}, {4099, 5}};

// The buffers of one run, filled from a seed so that two runs see identical data.
struct RRunBuffers {
    RTest::RGuardedBuffer<float> a, b, c, d, o, p;
    RTest::RGuardedBuffer<double> od;
    RIo io;

    // Inputs are created with kHistory readable samples in front, outputs without. The extra
    // output element is there to show a write just past count.
    RRunBuffers(const RSizeCase& size, uint32_t seed)
        : a(InputLength(size.count), size.misalign, kHistory),
          b(InputLength(size.count), size.misalign, kHistory),
          c(InputLength(size.count), size.misalign, kHistory),
          d(InputLength(size.count), size.misalign, kHistory),
          o(size.count + 1, size.misalign),
          p(size.count + 1, size.misalign),
          od(size.count + 1, size.misalign)
    {
        // Each buffer gets its own seed, so swapped inputs or outputs cannot give the right result
        // by chance.
        Fill(a, seed, kHistory);
        Fill(b, seed + 1, kHistory);
        Fill(c, seed + 2, kHistory);
        Fill(d, seed + 3, kHistory);
        Fill(o, seed + 4, 0);
        Fill(p, seed + 5, 0);
        const std::vector<double> values =
            RTest::RandomValues<double>(seed + 6, static_cast<size_t>(od.size()));
        std::copy(values.begin(), values.end(), od.data());
        // io holds bare pointers into the buffers of this object and is usable only while it
        // lives. A test may redirect a copy of io without disturbing the buffers.
        io.count = size.count;
        io.a = a.data();
        io.b = b.data();
        io.c = c.data();
        io.d = d.data();
        io.o = o.data();
        io.p = p.data();
        io.od = od.data();
    }

    // Decimation by 4 reads as far as 4 * (count - 1) and the odd deinterleave length is 2 * count
    // + 1, so both fit. Count 1000 gives 4002 samples; count 3 needs 14 and gets the lower limit
    // of 256.
    static int32_t InputLength(int32_t count) { return std::max(kDecimation * count + 2, 256); }

    // Writes before samples ahead of data() as well. The caller must pass 0 for a buffer created
    // without history, or the copy would run into memory in front of the samples.
    static void Fill(RTest::RGuardedBuffer<float>& buffer, uint32_t seed, int32_t before)
    {
        const std::vector<float> values =
            RTest::RandomValues<float>(seed, static_cast<size_t>(buffer.size() + before));
        std::copy(values.begin(), values.end(), buffer.data() - before);
    }

    // Inputs are checked along with outputs, since a kernel could just as well write around a
    // buffer it should only read.
    bool Intact() const
    {
        return a.Intact() && b.Intact() && c.Intact() && d.Intact() && o.Intact() && p.Intact() &&
               od.Intact();
    }
};

// The convolution and the matrix product add up many products, and summing them in another order
// rounds differently, so they get ten times the room. The choice goes by the entry's name: a
// rename in the table has to be repeated here.
double Tolerance(const REntryCase& entry, double expected)
{
    const std::string name = entry.name;
    const double scale = name == "ConvolveDirectAccumulate" || name == "MatrixMultiplySquare" ? 1e-4 : 1e-5;
    return scale * (1.0 + std::fabs(expected));
}

// Compares all three output buffers for each entry, also those it does not use, so a write to the
// wrong one is found. A failed ASSERT leaves only this helper, and the caller goes on with the
// in-place run.
void ExpectOutputsClose(const REntryCase& entry, const RRunBuffers& actual, const RRunBuffers& expected,
                        int32_t level)
{
    // Takes in the extra element behind count.
    const int32_t n = actual.io.count + 1;
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(actual.io.o[i], expected.io.o[i], Tolerance(entry, expected.io.o[i]))
            << "o[" << i << "] level " << level;
        ASSERT_NEAR(actual.io.p[i], expected.io.p[i], Tolerance(entry, expected.io.p[i]))
            << "p[" << i << "] level " << level;
        // od is compared at double precision, since a float tolerance would hide an accumulation
        // done in float.
        ASSERT_NEAR(actual.io.od[i], expected.io.od[i], 1e-12 * (1 + std::fabs(expected.io.od[i])))
            << "od[" << i << "]";
    }
    EXPECT_NEAR(actual.io.result, expected.io.result, 1e-9 * (1 + std::fabs(expected.io.result)))
        << "result, level " << level;
}

class RVectorFloatLevelTest : public testing::TestWithParam<std::tuple<int32_t, RSizeCase>> {};

// Each entry runs once on the level under test and once on the generic body, from equal buffers.
// The generic result with separate buffers is then the yardstick for the in-place run too.
TEST_P(RVectorFloatLevelTest, MatchesGenericBody)
{
    const auto [level, size] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const RPrimitiveBodies& generic = GetPrimitiveBodiesForLevel(0);
    const uint32_t seed = 1000u + static_cast<uint32_t>(size.count);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", count " << size.count << ", misalign "
                                    << size.misalign);
    for (const REntryCase& entry : kCases) {
        SCOPED_TRACE(entry.name);
        // Both are built afresh for each entry, because the entry before has changed its outputs.
        RRunBuffers actual(size, seed), expected(size, seed);
        entry.run(bodies, actual.io);
        entry.run(generic, expected.io);
        // Checked before the values, as a stray write makes the comparison that follows
        // meaningless.
        ASSERT_TRUE(actual.Intact()) << "level " << level << " wrote outside its buffers";
        ExpectOutputsClose(entry, actual, expected, level);

        if (!entry.inPlace)
            continue;
        // In place: the output starts as a copy of input a and is passed as both.
        RRunBuffers inPlace(size, seed);
        RIo io = inPlace.io;
        // Sized like an input and not like an output: a decimating entry reads far beyond count
        // even though it writes only count samples.
        RTest::RGuardedBuffer<float> shared(RRunBuffers::InputLength(size.count), size.misalign, kHistory);
        // The samples in front are copied too, so the shared array holds all that input a held.
        std::copy(io.a - kHistory, io.a + RRunBuffers::InputLength(size.count), shared.data() - kHistory);
        io.a = shared.data();
        // Only the first output is shared. Entries with two outputs still write the second to
        // io.p, and the comparison below looks at o alone.
        io.o = shared.data();
        entry.run(bodies, io);
        ASSERT_TRUE(shared.Intact());
        // A complex product covers pairs of values; an odd last value is left alone.
        const bool pairs = std::string(entry.name) == "ComplexMultiplyConjugate";
        // Count 7 gives 6 here. The seventh value still holds the input, while the expected buffer
        // holds the old output there.
        const int32_t written = pairs ? size.count & ~1 : size.count;
        for (int32_t i = 0; i < written; ++i)
            ASSERT_NEAR(shared[i], expected.io.o[i], Tolerance(entry, expected.io.o[i]))
                << "in place, o[" << i << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RVectorFloatLevelTest,
                         testing::Combine(testing::ValuesIn(RTest::kPrimitiveLevels),
                                          testing::ValuesIn(kSizes)));

class RVectorFloatFormulaTest : public testing::TestWithParam<RSizeCase> {};

// Ties the generic body to the formulas. The other levels need no such check of their own, because
// MatchesGenericBody holds them to this body.
TEST_P(RVectorFloatFormulaTest, GenericBodyFollowsTheFormula)
{
    const RSizeCase size = GetParam();
    const RPrimitiveBodies& generic = GetPrimitiveBodiesForLevel(0);
    const uint32_t seed = 7u + static_cast<uint32_t>(size.count);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", count " << size.count);
    for (const REntryCase& entry : kCases) {
        // These entries have no closed form for a single element, or return just a result.
        if (!entry.reference)
            continue;
        SCOPED_TRACE(entry.name);
        // The kernel changes run, so the formula reads the untouched twin, which started with the
        // same data.
        RRunBuffers before(size, seed), run(size, seed);
        entry.run(generic, run.io);
        for (int32_t i = 0; i < size.count; ++i) {
            const RExpected x = entry.reference(before.io, i);
            // The formula works in double and the kernel in float, so the allowance covers several
            // float roundings: about 4e-6 near zero and growing with the value.
            ASSERT_NEAR(run.io.o[i], x.o, 4e-6 * (1 + std::fabs(x.o))) << "o[" << i << "]";
            if (entry.twoOutputs) {
                ASSERT_NEAR(run.io.p[i], x.p, 4e-6 * (1 + std::fabs(x.p))) << "p[" << i << "]";
            }
        }
        // Nothing is written past count (count 0 writes nothing at all).
        ASSERT_EQ(run.io.o[size.count], before.io.o[size.count]);
        ASSERT_EQ(run.io.p[size.count], before.io.p[size.count]);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RVectorFloatFormulaTest, testing::ValuesIn(kSizes));

// Results and edge rules that a table of random data does not reach, checked at every level.
class RVectorFloatEdgeTest : public testing::TestWithParam<int32_t> {
protected:
    // Places the level requirement ahead of each test body, so the tests can call Bodies()
    // directly.
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RVectorFloatEdgeTest, RampsReturnTheNextValue)
{
    // The filler 9 shows that the empty call below stores nothing, while it still returns its
    // start value.
    float v[3] = {9, 9, 9};
    EXPECT_EQ(Bodies().FillLinearRamp(v, 0, 1.0, 0.5), 1.0);
    EXPECT_EQ(v[0], 9.0f);
    // Three values 1, 1.5 and 2 are written and the next one, 2.5, is returned, ready to start the
    // following block.
    EXPECT_EQ(Bodies().FillLinearRamp(v, 3, 1.0, 0.5), 2.5);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1.0f, 1.5f, 2.0f}));
    // The first sample is written as given, even above the limit; the clamp begins with the
    // second. So start 2 with limit 1.5 gives 2, 1.5, 1.5.
    EXPECT_EQ(Bodies().FillLinearRampClamped(v, 3, 2.0, 1.0, 1.5), 1.5);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{2.0f, 1.5f, 1.5f}));
    // Nothing is written for a negative count, and the start comes back without being clamped.
    EXPECT_EQ(Bodies().FillLinearRampClamped(v, -4, 2.0, 1.0, 1.5), 2.0);
    float src[40], dst[40];
    // With a source of ones the output is the gain ramp itself.
    std::fill(src, src + 40, 1.0f);
    // 40 steps of 0.25 bring the ramp to 10, and the last sample used 39 * 0.25 = 9.75.
    EXPECT_NEAR(Bodies().VectorMultiplyByRamp(dst, src, 40, 0.0, 0.25), 10.0, 1e-12);
    EXPECT_EQ(dst[39], 9.75f);
    EXPECT_EQ(Bodies().VectorMultiplyByRamp(dst, src, 0, 3.0, 0.25), 3.0);
}

TEST_P(RVectorFloatEdgeTest, LongRampsStayWithinAFewUlpsOfTheDoubleRamp)
{
    // Long fades, a ramp too slow for float steps to register and one through zero: the wider
    // bodies step the ramp in float, so only their re-anchoring keeps these from drifting.
    struct RampCase {
        int32_t count;
        double start, step;
    };
    // A step of 1e-9 is far below the spacing of floats near 0.5, about 6e-8, so adding it in
    // float would leave the ramp standing still. The third case passes through zero half way
    // along.
    const RampCase kRampCases[] = {{48000, 1.0, -1.0 / 48000}, {100000, 0.5, 1e-9}, {4099, -1.0, 2.0 / 4096},
                                   {200000, 1e-3, 3e-5}};
    for (const RampCase& ramp : kRampCases) {
        SCOPED_TRACE(testing::Message() << "start " << ramp.start << " step " << ramp.step);
        std::vector<float> src(static_cast<size_t>(ramp.count), 1.0f), dst(src.size());
        const double next = Bodies().VectorMultiplyByRamp(dst.data(), src.data(), ramp.count, ramp.start, ramp.step);
        // The returned position is compared at double precision, so it must not come from the
        // float lanes.
        EXPECT_NEAR(next, ramp.start + ramp.count * ramp.step, 1e-9);
        for (int32_t i = 0; i < ramp.count; ++i) {
            const double exact = ramp.start + i * ramp.step;
            // Allows 8 * 2^-24 of the value, about 4.8e-7 at 1. Near a zero crossing that would
            // shrink to nothing, so the magnitude is taken as at least 64 steps: for a step of 2 /
            // 4096 that is 0.03125, a bound of about 1.5e-8.
            const double bound = 8.0 * std::ldexp(std::max(std::fabs(exact), 64.0 * std::fabs(ramp.step)), -24);
            ASSERT_NEAR(dst[static_cast<size_t>(i)], exact, bound) << "sample " << i;
        }
    }
}

TEST_P(RVectorFloatEdgeTest, ClampAppliesTheUpperBoundFirst)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 21 samples leave a remainder for 8 or 16 lanes. Index 3 lies in the first vector and index
    // 18 in the remainder, so both loops have to treat NaN alike.
    std::vector<float> src(21, 0.5f);
    src[3] = nan;
    src[18] = nan;
    std::vector<float> dst(21);
    Bodies().VectorClamp(dst.data(), src.data(), 21, -1.0f, 0.25f);
    EXPECT_EQ(dst[3], 0.25f);  // a NaN gives hi
    EXPECT_EQ(dst[18], 0.25f);
    EXPECT_EQ(dst[0], 0.25f);
    Bodies().VectorClamp(dst.data(), src.data(), 21, 1.0f, 0.0f);  // lo above hi: lo everywhere
    for (float value : dst)
        EXPECT_EQ(value, 1.0f);
    // An offset of 0 and a factor of 1 leave just the clamp, with lo again above hi. The NaN
    // samples become hi first and are then raised to lo, so they end at 1 as well.
    Bodies().VectorAddMultiplyClamp(dst.data(), src.data(), 21, 0.0f, 1.0f, 1.0f, 0.0f);
    for (float value : dst)
        EXPECT_EQ(value, 1.0f);
}

// A NaN counts as a hit for the signed test and not for the absolute one. The signed form behaves
// like not (x < threshold), the absolute form like |x| >= threshold, and a vector version has to
// pick its comparison to match.
TEST_P(RVectorFloatEdgeTest, AnyTestsTreatNaNAsTheFormulaSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first element, one inside the first vector, the start of the third group of eight, and
    // the last element, which lies in the remainder.
    for (int32_t where : {0, 5, 16, 33}) {
        std::vector<float> v(34, 0.1f);
        v[where] = nan;
        EXPECT_TRUE(Bodies().AnyAtOrAbove(v.data(), 34, 0.5f)) << where;
        EXPECT_FALSE(Bodies().AnyAbsAtOrAbove(v.data(), 34, 0.5f)) << where;
        v[where] = -0.75f;
        EXPECT_FALSE(Bodies().AnyAtOrAbove(v.data(), 34, 0.5f)) << where;
        EXPECT_TRUE(Bodies().AnyAbsAtOrAbove(v.data(), 34, 0.5f)) << where;
        // A value equal to the threshold counts as reaching it in both tests.
        v[where] = 0.5f;
        EXPECT_TRUE(Bodies().AnyAtOrAbove(v.data(), 34, 0.5f)) << where;
        EXPECT_TRUE(Bodies().AnyAbsAtOrAbove(v.data(), 34, 0.5f)) << where;
        EXPECT_FALSE(Bodies().AnyAtOrAbove(v.data(), where, 0.5f)) << where;  // stops before it
    }
    // An empty or negative count has to answer false before the pointer is read, as it is null
    // here.
    EXPECT_FALSE(Bodies().AnyAtOrAbove(nullptr, 0, 0.0f));
    EXPECT_FALSE(Bodies().AnyAbsAtOrAbove(nullptr, -3, 0.0f));
}

// Subtracting from zero would turn 0 into +0 and need not change the sign of a NaN, so the sign
// bit itself has to be flipped.
TEST_P(RVectorFloatEdgeTest, NegateFlipsTheSignBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v[5] = {0.0f, -0.0f, 1.5f, nan, -2.0f};
    Bodies().VectorNegateInPlace(v, 5);
    EXPECT_TRUE(std::signbit(v[0]));
    EXPECT_FALSE(std::signbit(v[1]));
    EXPECT_EQ(v[2], -1.5f);
    EXPECT_TRUE(std::isnan(v[3]) && std::signbit(v[3]));
    EXPECT_EQ(v[4], 2.0f);
}

// Four taps in one pass give each sample the very sum of four single passes (an echo pattern's
// output does not change with how its taps are grouped), over every vector remainder.
TEST_P(RVectorFloatEdgeTest, FourSourcesRoundAsFourSinglePasses)
{
    const int32_t length = 83;
    std::vector<float> sources(4 * length);
    // Sine values with a slowly growing size fill the mantissa, so a different order of additions
    // shows up in the last bits.
    for (int32_t i = 0; i < 4 * length; ++i)
        sources[static_cast<size_t>(i)] = std::sin(0.91f * i) * (1.0f + 0.01f * i);
    const float gains[4] = {0.37f, -0.61f, 0.0031f, 1.7f};
    const float* s[4] = {&sources[0], &sources[length], &sources[2 * length], &sources[3 * length]};
    for (int32_t count : {1, 7, 16, 33, length}) {
        std::vector<float> together(static_cast<size_t>(count)), apart(static_cast<size_t>(count));
        // Both destinations start from the same content, because the two kernels add to what is
        // there.
        for (int32_t i = 0; i < count; ++i)
            together[static_cast<size_t>(i)] = apart[static_cast<size_t>(i)] = std::cos(0.3f * i);
        Bodies().VectorMultiplyAccumulateFour(together.data(), s, gains, count);
        // The single passes go in source order 0 to 3. Float addition depends on order, so the
        // combined kernel has to add its products in this same order, one after the other.
        for (int32_t k = 0; k < 4; ++k)
            Bodies().VectorMultiplyAccumulate(apart.data(), s[k], count, gains[k]);
        // Exact equality: a tolerance here would let a regrouped sum through.
        EXPECT_EQ(together, apart) << count << " samples";
    }
}

TEST_P(RVectorFloatEdgeTest, StereoMatricesAtTheirExtremes)
{
    const float inL[3] = {1.0f, 2.0f, -1.0f}, inR[3] = {0.5f, -4.0f, 3.0f};
    float outL[3], outR[3];
    // At full right pan the left output is silent and the right one holds the plain sum of both
    // inputs.
    Bodies().StereoPanGain(outL, outR, inL, inR, 3, 1.0f, 1.0f, false, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outL[i], 0.0f);
        EXPECT_EQ(outR[i], inL[i] + inR[i]);
    }
    // Half left moves half of the right input across. Sample 1 with inputs 2 and -4 gives 2 - 2 =
    // 0 on the left and -2 on the right.
    Bodies().StereoPanGain(outL, outR, inL, inR, 3, 1.0f, -0.5f, false, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outL[i], inL[i] + 0.5f * inR[i]);
        EXPECT_EQ(outR[i], 0.5f * inR[i]);
    }
    // A law of 0.5 halves all four coefficients at either extreme and does nothing at the centre.
    Bodies().StereoPanGainLaw(outL, outR, inL, inR, 3, 1.0f, 1.0f, 0.5f, false, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outR[i], 0.5f * (inL[i] + inR[i]));
    // At pan 0 the law factor is 1 + (0.5 - 1) * 0 = 1, so only the gain of 2 is left.
    Bodies().StereoPanGainLaw(outL, outR, inL, inR, 3, 2.0f, 0.0f, 0.5f, false, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outL[i], 2.0f * inL[i]);
        EXPECT_EQ(outR[i], 2.0f * inR[i]);
    }
    // Width 1 leaves the signal alone, also in place; width 0 gives the mono sum on both sides.
    float l[3] = {1.0f, 2.0f, 3.0f}, r[3] = {-1.0f, 0.25f, 8.0f};
    // Both outputs are also the inputs here, so the kernel has to read left and right before it
    // stores either.
    Bodies().StereoWidth(l, r, l, r, 3, 1.0f, false);
    EXPECT_EQ(std::vector<float>(l, l + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(std::vector<float>(r, r + 3), (std::vector<float>{-1.0f, 0.25f, 8.0f}));
    // Width 0 makes both mixing factors 0.5.
    Bodies().StereoWidth(outL, outR, l, r, 3, 0.0f, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outL[i], (l[i] + r[i]) / 2);
        EXPECT_EQ(outR[i], (l[i] + r[i]) / 2);
    }
}

TEST_P(RVectorFloatEdgeTest, SmallFixedCases)
{
    // Five values hold two pairs and a lone 5. That last value goes to neither side, so index 2
    // keeps its filler on both.
    const float interleaved[5] = {1, 2, 3, 4, 5};
    float left[3] = {9, 9, 9}, right[3] = {9, 9, 9};
    Bodies().DeinterleaveStereo(left, right, interleaved, 5);
    EXPECT_EQ(std::vector<float>(left, left + 3), (std::vector<float>{1, 3, 9}));
    EXPECT_EQ(std::vector<float>(right, right + 3), (std::vector<float>{2, 4, 9}));

    // (1 + 2i) times (3 - 4i) is 11 + 2i; without the conjugate it would be -5 + 10i.
    const float a[2] = {1, 2}, b[2] = {3, 4};
    float product[2];
    Bodies().ComplexMultiplyConjugate(product, a, b, 1);
    EXPECT_EQ(product[0], 11.0f);
    EXPECT_EQ(product[1], 2.0f);

    // The larger of 0 and 1 is 1, and an amount of 0.5 goes half way there from 0.
    float v[1] = {0.0f};
    const float one[1] = {1.0f};
    Bodies().CombineMaxBuffer(v, one, 1, 0.5f);
    EXPECT_EQ(v[0], 0.5f);
    // An amount of 1 gives the full product, 3 * 0.5 = 1.5.
    float w[1] = {3.0f};
    const float other[1] = {0.5f};
    Bodies().CombineMultiplyBuffer(w, other, 1, 1.0f);
    EXPECT_EQ(w[0], 1.5f);

    struct MovingCase {
        std::vector<float> src;
        int32_t width;
        std::vector<float> expected;
    };
    // Samples outside the source count as zero but the divisor stays the full width, so width 3
    // over threes gives (0 + 3 + 3) / 3 = 2 at the ends. An even width reaches one sample further
    // back than ahead, which is why width 4 gives 2, 3, 4, 3. The window may be wider than the
    // data.
    const MovingCase cases[] = {
        {{3, 3, 3, 3}, 3, {2, 3, 3, 2}}, {{4, 4, 4, 4}, 4, {2, 3, 4, 3}}, {{5, 5}, 5, {2, 2}}};
    for (const MovingCase& c : cases) {
        std::vector<float> out(c.src.size());
        Bodies().MovingAverageCentered(out.data(), c.src.data(), static_cast<int32_t>(c.src.size()), c.width,
                                       false);
        EXPECT_EQ(out, c.expected) << "width " << c.width;
    }

    // A one-tap kernel [1] adds src to dst; a five-tap kernel gives every output all five taps.
    const float history[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float unit[1] = {1.0f};
    float dst[5] = {10, 10, 10, 10, 10};
    Bodies().ConvolveDirectAccumulate(history + 4, dst, 5, unit, 1);
    EXPECT_EQ(std::vector<float>(dst, dst + 5), (std::vector<float>{15, 16, 17, 18, 19}));
    const float taps[5] = {1, 1, 1, 1, 1};
    float sums[5] = {0, 0, 0, 0, 0};
    // The first sum takes 1 to 5 and gives 15, the last takes 5 to 9 and gives 35.
    Bodies().ConvolveDirectAccumulate(history + 4, sums, 5, taps, 5);
    EXPECT_EQ(std::vector<float>(sums, sums + 5), (std::vector<float>{15, 20, 25, 30, 35}));
}

INSTANTIATE_TEST_SUITE_P(Levels, RVectorFloatEdgeTest, testing::ValuesIn(RTest::kPrimitiveLevels));

// Outside oracles for the entries whose formulas run over windows, kernels and matrices.
TEST(RVectorFloatOracleTest, ConvolutionMatrixAndMovingAverageMatchNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    const RPrimitiveBodies& generic = GetPrimitiveBodiesForLevel(0);
    // The script repeats these numbers as slice bounds: 300 + 36 = 336 signal samples, then 37
    // taps up to 373, then two blocks of 81 that end at 454 and 535. Changing one of them means
    // changing the script.
    const int32_t count = 300, taps = 37, n = 9, width = 7;
    // The first taps - 1 samples are history, so that the first output already has a full set of
    // taps.
    const std::vector<float> signal = RTest::RandomValues<float>(11, count + taps - 1);
    const std::vector<float> kernel = RTest::RandomValues<float>(12, taps);
    const std::vector<float> a = RTest::RandomValues<float>(13, n * n),
                             b = RTest::RandomValues<float>(14, n * n);

    // Packed in the order in which the script cuts it apart: signal, kernel, a, b.
    std::vector<double> input;
    input.insert(input.end(), signal.begin(), signal.end());
    input.insert(input.end(), kernel.begin(), kernel.end());
    input.insert(input.end(), a.begin(), a.end());
    input.insert(input.end(), b.begin(), b.end());
    // The valid mode keeps only places with full overlap, 336 - 37 + 1 = 300 of them. For the
    // average, s[36:] drops the history and three zeros on each side stand for the samples outside
    // the source, so the kernel must not use the history it could reach.
    const std::vector<double> expected = RTest::RunNumpy(
        "s = x[:336]; k = x[336:373]; a = x[373:454].reshape(9, 9); b = x[454:535].reshape(9, 9)\n"
        "conv = np.convolve(s, k, mode='valid')\n"
        "pad = np.concatenate([np.zeros(3), s[36:], np.zeros(3)])\n"
        "avg = np.convolve(pad, np.ones(7), mode='valid') / 7\n"
        "emit(np.concatenate([conv, (a @ b).ravel(), avg]))\n",
        input);
    ASSERT_EQ(expected.size(), static_cast<size_t>(count + n * n + count));

    // Starts at zero because the convolution adds to its destination.
    std::vector<float> out(count, 0.0f);
    generic.ConvolveDirectAccumulate(signal.data() + taps - 1, out.data(), count, kernel.data(), taps);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_NEAR(out[i], expected[i], 2e-5) << "convolution " << i;

    std::vector<float> product(n * n);
    generic.MatrixMultiplySquare(product.data(), a.data(), b.data(), n);
    // The results come back in one array: count convolution values, then the n * n matrix in row
    // order, then the averages.
    for (int32_t i = 0; i < n * n; ++i)
        ASSERT_NEAR(product[i], expected[count + i], 1e-5) << "matrix " << i;

    std::vector<float> average(count);
    // The source pointer skips the history, which matches s[36:] in the script.
    generic.MovingAverageCentered(average.data(), signal.data() + taps - 1, count, width, false);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_NEAR(average[i], expected[count + n * n + i], 1e-6) << "moving average " << i;
}

// The floor applies to the finished average and not to the samples: index 1 averages -1 and 2 to
// 0.5 in both runs. With width 2 the window holds the sample before and the current one, so index
// 3 is (-4 - 1) / 2 = -2.5, which the floor turns into 0.
TEST(RVectorFloatOracleTest, MovingAverageFloorsNegativeOutputsAtZero)
{
    const float src[4] = {-1.0f, 2.0f, -4.0f, -1.0f};
    float plain[4], floored[4];
    GetPrimitiveBodiesForLevel(0).MovingAverageCentered(plain, src, 4, 2, false);
    GetPrimitiveBodiesForLevel(0).MovingAverageCentered(floored, src, 4, 2, true);
    EXPECT_EQ(std::vector<float>(plain, plain + 4), (std::vector<float>{-0.5f, 0.5f, -1.0f, -2.5f}));
    EXPECT_EQ(std::vector<float>(floored, floored + 4), (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f}));
}

}  // namespace
