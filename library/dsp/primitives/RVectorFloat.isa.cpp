// Single-precision block primitives, compiled once per instruction-set level. The generic build
// is the reference: it follows each formula as written, without fused multiply-adds.

#include <algorithm>
#include <cstring>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

// Runs a ramp over count samples: vectorStep(i, lanes) for whole groups of lanes and
// scalarStep(i, value) for single samples, each value start + i step rounded to float. Returns the
// value the next sample would have. The generic build sums the ramp by repeated addition in
// double; the wider builds add float offsets to a value rounded from double every 64 samples, so
// their values agree with it to a few float ulps of the ramp.
template <typename VectorStep, typename ScalarStep>
inline double RunRamp(int32_t count, double start, double step, [[maybe_unused]] VectorStep vectorStep,
                      ScalarStep scalarStep)
{
#if R_ISA_LEVEL == 0
    // The sum is kept in double and narrowed only for use, so float rounding never feeds back into
    // the ramp. With a count of zero or less the loop is skipped and start comes back unchanged.
    double value = start;
    for (int32_t i = 0; i < count; ++i) {
        scalarStep(i, static_cast<float>(value));
        value += step;
    }
    return value;
#else
    // Without this exit the closing formula would move backwards for a negative count: -4 samples
    // at step 0.5 would return start - 2.
    if (count <= 0)
        return start;
    // Converting every group from double costs more than the multiply it feeds, so each block of
    // 64 samples rounds one double value to float and adds fixed float offsets to it. The offsets
    // are independent (no chain of additions), so each value is within two float ulps of the
    // double ramp and the error never grows along the ramp.
    constexpr int32_t kBlock = 64;
    // Eight lanes give 8 groups per block and four lanes give 16. The lane count has to divide 64,
    // or the groups would not cover the block.
    constexpr int32_t kGroups = kBlock / kLanesF;
    // Offsets of the lanes inside the first group, measured from zero: 0, step, 2 step and so on.
    // The start value comes in later through base.
    const VF laneOffsets = RampF(0.0, step, RRampIndex());
    const VF groupStep = Like(VF(), static_cast<float>(kLanesF * step));
    VF offsets[kGroups];
    // Lane l of group k holds (k * kLanesF + l) * step. With eight lanes and step 0.5, groupStep
    // is 4, so group 2 holds 8, 8.5, up to 11.5.
    for (int32_t k = 0; k < kGroups; ++k)
        offsets[k] = MulAdd(Like(VF(), static_cast<float>(k)), groupStep, laneOffsets);
    int32_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        // The base comes from the sample index, not from the previous base. With start 1 and step
        // 0.25, the block at i = 128 starts from 33.
        const VF base = Like(VF(), static_cast<float>(MulAdd(static_cast<double>(i), step, start)));
#pragma GCC unroll 16
        for (int32_t k = 0; k < kGroups; ++k)
            vectorStep(i + k * kLanesF, Add(base, offsets[k]));
    }
    // Fewer than 64 samples remain, so k stays below kGroups and one base serves the remaining
    // groups. With eight lanes and count 90, the base is taken at 64, the groups start at 64, 72
    // and 80, and samples 88 and 89 go to the scalar loop.
    if (i + kLanesF <= count) {
        const VF base = Like(VF(), static_cast<float>(MulAdd(static_cast<double>(i), step, start)));
        for (int32_t k = 0; i + kLanesF <= count; ++k, i += kLanesF)
            vectorStep(i, Add(base, offsets[k]));
    }
    for (; i < count; ++i)
        scalarStep(i, static_cast<float>(MulAdd(static_cast<double>(i), step, start)));
    // Computed from count in double, so a caller that passes the result as the next start
    // continues the ramp without picking up the float rounding of the samples.
    return MulAdd(static_cast<double>(count), step, start);
#endif
}

// The pan and gain matrix: outL = inL ll + inR rl, outR = inL lr + inR rr.
struct RPanMatrix {
    // The first letter is the input and the second the output, so lr carries the left input into
    // the right output. The order of the fields matters, because the matrices below are built by
    // position.
    float ll, rl, lr, rr;
};

// Panning moves part of the far channel into the near one instead of discarding it: the two gains
// leaving an input add up to gain. Gain 2 and pan 0.25 give ll 1.5, rl 0, lr 0.5 and rr 2. The
// range of pan is -1 to 1; beyond it one coefficient changes sign, such as ll = -0.5 times gain at
// pan 1.5.
inline RPanMatrix PanGainMatrix(float gain, float pan)
{
    if (pan >= 0.0f)
        return {(1.0f - pan) * gain, 0.0f, pan * gain, gain};
    // Here pan is negative, so -pan is the positive share of the right input that moves left. Gain
    // 2 and pan -0.25 give ll 2, rl 0.5, lr 0 and rr 1.5.
    return {gain, -pan * gain, 0.0f, (1.0f + pan) * gain};
}

inline RPanMatrix ScaleMatrix(RPanMatrix m, float factor)
{
    return {m.ll * factor, m.rl * factor, m.lr * factor, m.rr * factor};
}

inline float PanLawFactor(float pan, float law)
{
    return 1.0f + (law - 1.0f) * __builtin_fabsf(pan);
}

// One stereo frame through a matrix, with the optional gain envelope and accumulation.
inline void ApplyPanMatrix(const RPanMatrix& m, float* outL, float* outR, const float* inL, const float* inR,
                           int32_t i, bool accumulate, const float* gainEnvelope)
{
    // Both inputs are read before either output is written, so the outputs may be the input
    // buffers themselves.
    float l = inL[i];
    float r = inR[i];
    // A null envelope means unity gain. The envelope scales the inputs, so both outputs and the
    // part that crosses between channels receive it.
    if (gainEnvelope) {
        l = l * gainEnvelope[i];
        r = r * gainEnvelope[i];
    }
    // The right-channel product is rounded first and the left one is added to it, the same order
    // as in the vector loop of ApplyConstantPanMatrix, which hands its last frames to this
    // function.
    const float left = MulAdd(l, m.ll, r * m.rl);
    const float right = MulAdd(l, m.lr, r * m.rr);
    if (accumulate) {
        outL[i] += left;
        outR[i] += right;
    } else {
        outL[i] = left;
        outR[i] = right;
    }
}

// Runs one fixed matrix over the block in whole vectors and leaves the remainder to
// ApplyPanMatrix. With eight lanes and 19 frames, 16 are done as vectors and 3 singly.
inline void ApplyConstantPanMatrix(const RPanMatrix& m, float* outL, float* outR, const float* inL,
                                   const float* inR, int32_t count, bool accumulate,
                                   const float* gainEnvelope)
{
    const VF ll = Like(VF(), m.ll), rl = Like(VF(), m.rl), lr = Like(VF(), m.lr), rr = Like(VF(), m.rr);
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        VF l = LoadF(inL + i);
        VF r = LoadF(inR + i);
        if (gainEnvelope) {
            const VF e = LoadF(gainEnvelope + i);
            l = Mul(l, e);
            r = Mul(r, e);
        }
        VF left = MulAdd(l, ll, Mul(r, rl));
        VF right = MulAdd(l, lr, Mul(r, rr));
        // Both outputs are loaded before either is stored, so outL and outR have to be different
        // buffers when accumulating.
        if (accumulate) {
            left = Add(LoadF(outL + i), left);
            right = Add(LoadF(outR + i), right);
        }
        StoreF(outL + i, left);
        StoreF(outR + i, right);
    }
    for (; i < count; ++i)
        ApplyPanMatrix(m, outL, outR, inL, inR, i, accumulate, gainEnvelope);
}

// The width coefficients: outL = inL b + inR a, outR = inR b + inL a.
inline void WidthCoefficients(float width, bool normalize, float& a, float& b)
{
    // The normalized factor makes a * a + b * b equal 1 at any width, up to rounding. Width 0
    // gives k = 0.7071 and a = b = 0.7071, while the plain factor gives a = b = 0.5. At width 1
    // both forms give a = 0 and b = 1.
    const float k = normalize ? 0.5f / __builtin_sqrtf((1.0f + width * width) / 2.0f) : 0.5f;
    // The sum of the channels is scaled by a + b = 2k and their difference by b - a = 2k * width,
    // so width sets the difference relative to the sum. Above 1, a turns negative: width 2 with k
    // = 0.5 gives a = -0.5 and b = 1.5.
    a = k * (1.0f - width);
    b = k * (1.0f + width);
}

}  // namespace

// Adds to dst[j] the sum of kernel[k] * src[j - k]. The caller must provide kernelLength - 1
// readable samples before src, and dst must not overlap src, because later outputs still read
// earlier input. With kernel {1, 0.5}, src[-1] = 2 and src[0] = 4, dst[0] grows by 4 + 1 = 5.
void ConvolveDirectAccumulate(const float* src, float* dst, int32_t count, const float* kernel,
                              int32_t kernelLength)
{
    // Each output sums its taps in kernel order, in the vector part and the tail alike.
    int32_t j = 0;
#if R_ISA_LEVEL > 0
    // One chain of fused multiply-adds per vector waits on its own latency at every tap; several
    // vectors of outputs side by side keep the unit busy (AVX-512 runs out of load bandwidth past
    // four: its unaligned loads cross cache lines). Every output still sums in kernel order, so
    // the results are those of the one-vector loop below.
    constexpr int32_t kChains = R_ISA_LEVEL >= 9 ? 4 : 8;
    // Runs while a full set of kChains vectors fits. What is left goes through the one-vector loop
    // and then the scalar tail.
    for (; j + kChains * kLanesF <= count; j += kChains * kLanesF) {
        VF sums[kChains];
#pragma GCC unroll 8
        for (int32_t v = 0; v < kChains; ++v)
            sums[v] = Like(VF(), 0.0f);
        const float* x = src + j;
        // The taps are the outer loop, so one broadcast coefficient serves every chain, and the
        // load address moves back by one sample per tap.
        for (int32_t k = 0; k < kernelLength; ++k) {
            const VF h = Like(VF(), kernel[k]);
#pragma GCC unroll 8
            for (int32_t v = 0; v < kChains; ++v)
                sums[v] = MulAdd(h, LoadF(x - k + v * kLanesF), sums[v]);
        }
#pragma GCC unroll 8
        // The sums start from zero and meet dst once at the end. Starting them from dst would
        // change the rounding order and no longer match the loops below.
        for (int32_t v = 0; v < kChains; ++v)
            StoreF(dst + j + v * kLanesF, Add(LoadF(dst + j + v * kLanesF), sums[v]));
    }
#endif
    for (; j + kLanesF <= count; j += kLanesF) {
        VF sum = Like(VF(), 0.0f);
        for (int32_t k = 0; k < kernelLength; ++k)
            sum = MulAdd(Like(VF(), kernel[k]), LoadF(src + j - k), sum);
        StoreF(dst + j, Add(LoadF(dst + j), sum));
    }
    // The last outputs, fewer than one vector, use the same start from zero, the same tap order
    // and the same late addition to dst.
    for (; j < count; ++j) {
        float sum = 0.0f;
        for (int32_t k = 0; k < kernelLength; ++k)
            sum = MulAdd(kernel[k], src[j - k], sum);
        dst[j] = dst[j] + sum;
    }
}

// The test is written as "not less than", so a NaN sample counts as a hit. The scan stops at the
// first hit, and an empty block returns false.
bool AnyAtOrAbove(const float* v, int32_t count, float threshold)
{
    int32_t i = 0;
    const VF t = Like(VF(), threshold);
    for (; i + kLanesF <= count; i += kLanesF)
        if (AnyNotLess(LoadF(v + i), t))
            return true;
    for (; i < count; ++i)
        if (!(v[i] < threshold))
            return true;
    return false;
}

// Unlike AnyAtOrAbove, this compares with greater-or-equal, which is false for NaN, so a NaN
// sample is not reported here. The two tests are not interchangeable when NaN matters.
bool AnyAbsAtOrAbove(const float* v, int32_t count, float threshold)
{
    int32_t i = 0;
    const VF t = Like(VF(), threshold);
    for (; i + kLanesF <= count; i += kLanesF)
        if (AnyGreaterEqual(Abs(LoadF(v + i)), t))
            return true;
    for (; i < count; ++i)
        if (Abs(v[i]) >= threshold)
            return true;
    return false;
}

void VectorNegateInPlace(float* v, int32_t count)
{
    Map1(v, v, count, [](auto x) { return FlipSign(x); });
}

// Start 1, step 0.5 and count 4 write 1, 1.5, 2 and 2.5 and return 3, the start for the next
// block.
double FillLinearRamp(float* v, int32_t count, double start, double step)
{
    return RunRamp(
        count, start, step, [&](int32_t i, VF r) { StoreF(v + i, r); },
        [&](int32_t i, float r) { v[i] = r; });
}

double FillLinearRampClamped(float* v, int32_t count, double start, double step, double ceiling)
{
    // Each value depends on the clamped one before it, so this stays a scalar recurrence.
    double value = start;
    // The stored value is the one from before the step, so start itself is written unclamped even
    // if it lies above the ceiling. Start 0.8, step 0.15 and ceiling 1 write 0.8, 0.95, 1, 1.
    for (int32_t i = 0; i < count; ++i) {
        v[i] = static_cast<float>(value);
        const double next = value + step;
        // There is no lower limit, so a negative step keeps falling. A NaN fails the comparison
        // and is replaced by the ceiling.
        value = next < ceiling ? next : ceiling;
    }
    return value;
}

// Measured from the floor, so negative input wraps upwards: -0.25 gives 0.75. A tiny negative
// input such as -1e-9 rounds to exactly 1, so readers that use the result as a table position must
// allow for 1.
void VectorFractionalPart(float* dst, const float* src, int32_t count)
{
#if R_ISA_LEVEL == 0
    for (int32_t i = 0; i < count; ++i)
        dst[i] = src[i] - Floor(src[i]);
#else
    Map1(dst, src, count, [](auto x) { return Sub(x, Floor(x)); });
#endif
}

void VectorSubtractFromScalar(float* dst, const float* src, int32_t count, float s)
{
    Map1(dst, src, count, [s](auto x) { return Sub(Like(x, s), x); });
}

// The upper limit is applied first and the lower one last, so lo wins if the limits are crossed.
void VectorClamp(float* dst, const float* src, int32_t count, float lo, float hi)
{
    Map1(dst, src, count, [lo, hi](auto x) { return Max(Min(x, Like(x, hi)), Like(x, lo)); });
}

void DeinterleaveStereo(float* left, float* right, const float* interleaved, int32_t valueCount)
{
    // valueCount counts floats, not frames. An odd last value is ignored: 7 values give 3 frames.
    const int32_t frames = valueCount / 2;
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

// The count is in output samples: count 4 and factor 8 read src at 0, 8, 16 and 24. Samples are
// picked without filtering, so any band limiting has to happen before this call.
void DecimateByPowerOfTwo(float* dst, const float* src, int32_t count, int32_t factor)
{
    if (count <= 0)
        return;
    if (factor == 1) {
        // memmove allows the two ranges to overlap, and identical pointers need no copy at all.
        if (dst != src)
            std::memmove(dst, src, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // Reading index i * factor >= i: a forward loop is also safe in place.
    for (int32_t i = 0; i < count; ++i)
        dst[i] = src[static_cast<int64_t>(i) * factor];
}

void DecimateByPowerOfTwoAccumulate(float* dst, const float* src, int32_t count, int32_t factor)
{
    // Factor 1 reads consecutive samples, which can be added as vectors; the strided reads below
    // are done one at a time. The index there is widened to 64 bits so that i * factor cannot
    // overflow.
    if (factor == 1) {
        Map2(dst, dst, src, count, [](auto d, auto s) { return Add(d, s); });
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] + src[static_cast<int64_t>(i) * factor];
}

// Returns the gain for the sample after the block. Start 0 and step 0.25 over four ones write 0,
// 0.25, 0.5 and 0.75 and return 1.
double VectorMultiplyByRamp(float* dst, const float* src, int32_t count, double start, double step)
{
    return RunRamp(
        count, start, step, [&](int32_t i, VF r) { StoreF(dst + i, Mul(r, LoadF(src + i))); },
        [&](int32_t i, float r) { dst[i] = r * src[i]; });
}

void VectorMultiplyAccumulate(float* dst, const float* src, int32_t count, float gain)
{
    Map2(dst, dst, src, count, [gain](auto d, auto s) { return MulAdd(s, Like(s, gain), d); });
}

void VectorMultiplyAccumulateFour(float* dst, const float* const* sources, const float* gains, int32_t count)
{
    // Exactly four sources and four gains are read, so callers with fewer need another route or
    // must fill the spare entries.
    const float *const a = sources[0], *const b = sources[1], *const c = sources[2], *const d = sources[3];
    const float ga = gains[0], gb = gains[1], gc = gains[2], gd = gains[3];
    // Source by source, as four VectorMultiplyAccumulate calls round it.
    const auto f = [=](auto y, auto xa, auto xb, auto xc, auto xd) {
        // Like gives the gain the type of its first argument, so this one body serves both the
        // vector loop and the scalar tail and keeps their order of operations the same.
        y = MulAdd(xa, Like(xa, ga), y);
        y = MulAdd(xb, Like(xb, gb), y);
        y = MulAdd(xc, Like(xc, gc), y);
        return MulAdd(xd, Like(xd, gd), y);
    };
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, f(LoadF(dst + i), LoadF(a + i), LoadF(b + i), LoadF(c + i), LoadF(d + i)));
    for (; i < count; ++i)
        dst[i] = f(dst[i], a[i], b[i], c[i], d[i]);
}

// The end value of the ramp is dropped here, unlike in VectorMultiplyByRamp, so a caller that
// continues the ramp has to advance start by count * step itself.
void VectorMultiplyAccumulateRamp(float* dst, const float* src, int32_t count, double start, double step)
{
    RunRamp(
        count, start, step,
        [&](int32_t i, VF r) { StoreF(dst + i, MulAdd(r, LoadF(src + i), LoadF(dst + i))); },
        [&](int32_t i, float r) { dst[i] = MulAdd(r, src[i], dst[i]); });
}

// The offset is added before the gain: x = 2, offset 1 and gain 3 give 9. VectorMultiplyAdd with
// the same numbers gives 2 * 3 + 1 = 7.
void VectorAddThenMultiply(float* dst, const float* src, int32_t count, float offset, float gain)
{
    Map1(dst, src, count, [offset, gain](auto x) { return Mul(Add(x, Like(x, offset)), Like(x, gain)); });
}

void VectorAddMultiplyClamp(float* dst, const float* src, int32_t count, float offset, float gain, float lo,
                            float hi)
{
    // The limits apply to the scaled result, not to the input: x = 2, offset 1, gain 3 and hi 5
    // give 9, clamped to 5.
    Map1(dst, src, count, [=](auto x) {
        const auto y = Mul(Add(x, Like(x, offset)), Like(x, gain));
        return Max(Min(y, Like(x, hi)), Like(x, lo));
    });
}

void VectorMultiplyAdd(float* dst, const float* src, int32_t count, float gain, float offset)
{
    Map1(dst, src, count, [gain, offset](auto x) { return MulAdd(x, Like(x, gain), Like(x, offset)); });
}

void VectorScaleToTwo(float* dstA, float* dstB, const float* src, int32_t count, float gain)
{
    int32_t i = 0;
    const VF g = Like(VF(), gain);
    for (; i + kLanesF <= count; i += kLanesF) {
        // The product is held before either store, so either destination may be src itself.
        const VF t = Mul(LoadF(src + i), g);
        StoreF(dstA + i, t);
        StoreF(dstB + i, t);
    }
    for (; i < count; ++i) {
        const float t = src[i] * gain;
        dstA[i] = t;
        dstB[i] = t;
    }
}

void VectorScaleAccumulateToTwo(float* dstA, float* dstB, const float* src, int32_t count, float gain)
{
    // dstB is loaded after dstA is stored, so equal outputs receive the term twice in every build.
    int32_t i = 0;
    const VF g = Like(VF(), gain);
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF t = Mul(LoadF(src + i), g);
        // With equal outputs holding 1 and a term of 2, this store leaves 3 and the next one 5.
        // Loading both before storing would leave 3.
        StoreF(dstA + i, Add(LoadF(dstA + i), t));
        StoreF(dstB + i, Add(LoadF(dstB + i), t));
    }
    for (; i < count; ++i) {
        const float t = src[i] * gain;
        dstA[i] = dstA[i] + t;
        dstB[i] = dstB[i] + t;
    }
}

void VectorMultiplyToTwo(float* dstA, float* dstB, const float* a, const float* b, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF t = Mul(LoadF(a + i), LoadF(b + i));
        StoreF(dstA + i, t);
        StoreF(dstB + i, t);
    }
    for (; i < count; ++i) {
        const float t = a[i] * b[i];
        dstA[i] = t;
        dstB[i] = t;
    }
}

void VectorMultiplyAccumulateToTwo(float* dstA, float* dstB, const float* a, const float* b, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF t = Mul(LoadF(a + i), LoadF(b + i));
        // Same order as in VectorScaleAccumulateToTwo: dstB is loaded after this store, so equal
        // outputs receive the product twice. Keep the load and store pairs in sequence.
        StoreF(dstA + i, Add(LoadF(dstA + i), t));
        StoreF(dstB + i, Add(LoadF(dstB + i), t));
    }
    for (; i < count; ++i) {
        const float t = a[i] * b[i];
        dstA[i] = dstA[i] + t;
        dstB[i] = dstB[i] + t;
    }
}

void VectorMultiplyScaled(float* dst, const float* a, const float* b, int32_t count, float gain)
{
    Map2(dst, a, b, count, [gain](auto x, auto y) { return Mul(Mul(x, Like(x, gain)), y); });
}

void VectorMultiplyScaledAccumulate(float* dst, const float* a, const float* b, int32_t count, float gain)
{
    // The gain goes onto the first factor before the second one is multiplied in, as in
    // VectorMultiplyScaled. Regrouping the product can change the last bits.
    Map3(dst, dst, a, b, count,
         [gain](auto d, auto x, auto y) { return MulAdd(Mul(x, Like(x, gain)), y, d); });
}

void VectorWeightedSum(float* dst, const float* a, const float* b, int32_t count, float gainA, float gainB)
{
    // The second product is rounded by itself, then the first is added through MulAdd. Where
    // MulAdd is fused, exchanging a and b can therefore change the last bit.
    Map2(dst, a, b, count,
         [gainA, gainB](auto x, auto y) { return MulAdd(x, Like(x, gainA), Mul(y, Like(y, gainB))); });
}

void VectorMixInPlace(float* dst, const float* src, int32_t count, float dstGain, float srcGain)
{
    // The weighted sum with dst as its first input: dst 4, dstGain 0.5, src 2 and srcGain 0.25
    // give 2 + 0.5 = 2.5.
    Map2(dst, dst, src, count, [dstGain, srcGain](auto d, auto s) {
        return MulAdd(d, Like(d, dstGain), Mul(s, Like(s, srcGain)));
    });
}

void VectorWeightedSumBuffers(float* dst, const float* a, const float* b, int32_t count, const float* weightA,
                              const float* weightB)
{
    Map4(dst, a, b, weightA, weightB, count,
         [](auto x, auto y, auto wa, auto wb) { return MulAdd(x, wa, Mul(y, wb)); });
}

void VectorMixInPlaceBuffers(float* dst, const float* src, int32_t count, const float* dstWeight,
                             const float* srcWeight)
{
    Map4(dst, dst, src, dstWeight, srcWeight, count,
         [](auto d, auto s, auto wd, auto ws) { return MulAdd(d, wd, Mul(s, ws)); });
}

// Fades between two inputs with independent linear gains. With A from 1 by -0.25 and B from 0 by
// 0.25, inputs 4 and 8 at i = 1 give 3 + 2 = 5. No end values are returned, so the caller tracks
// both ramps.
void VectorWeightedSumRamps(float* dst, const float* a, const float* b, int32_t count, double startA,
                            double stepA, double startB, double stepB)
{
#if R_ISA_LEVEL == 0
    double rampA = startA;
    double rampB = startB;
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = a[i] * static_cast<float>(rampA) + b[i] * static_cast<float>(rampB);
        rampA += stepA;
        rampB += stepB;
    }
#else
    int32_t i = 0;
    RRampIndex index;
    // The ramp index has to advance together with i; otherwise later groups would repeat the gains
    // of the first one.
    for (; i + kLanesF <= count; i += kLanesF, index.Advance()) {
        const VF ra = RampF(startA, stepA, index);
        const VF rb = RampF(startB, stepB, index);
        StoreF(dst + i, MulAdd(LoadF(a + i), ra, Mul(LoadF(b + i), rb)));
    }
    // The tail takes its gains directly from the sample index, so it does not depend on the state
    // of the vector index.
    for (; i < count; ++i) {
        const float ra = static_cast<float>(MulAdd(static_cast<double>(i), stepA, startA));
        const float rb = static_cast<float>(MulAdd(static_cast<double>(i), stepB, startB));
        dst[i] = MulAdd(a[i], ra, b[i] * rb);
    }
#endif
}

void VectorLerpBuffers(float* dst, const float* a, const float* b, int32_t count, const float* t)
{
    // A weight of 0 returns a exactly, while a weight of 1 returns b only up to the rounding of b
    // - a. For a = 2, b = 6 and t = 0.25 the result is 3.
    Map3(dst, a, b, t, count, [](auto x, auto y, auto w) { return MulAdd(Sub(y, x), w, x); });
}

// Multiplies a by the conjugate of b over interleaved pairs: (1 + 2i) times the conjugate of (3 +
// 4i) gives 11 + 2i. The first pair is an ordinary complex value here, unlike in the packed
// spectrum products, which hold two real values there.
void ComplexMultiplyConjugate(float* dst, const float* a, const float* b, int32_t complexCount)
{
    // With x = (ai bi, ai br) and y = (ar, ar) * (br, -bi): re = ar br + ai bi, im = ai br - ar bi,
    // the same products and sums, in the same order, as the scalar pairs below.
    const int32_t count = 2 * complexCount;
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF va = LoadF(a + i);
        const VF vb = LoadF(b + i);
        const VF x = Mul(DuplicateImaginary(va), SwapPairs(vb));
        StoreF(dst + i, MulAdd(DuplicateReal(va), Mul(vb, PlusMinus()), x));
    }
    // The counter runs over floats, so the tail advances by two to keep real and imaginary parts
    // together. Both values of a pair are read before the stores, so dst may be a or b.
    for (; i < count; i += 2) {
        const float ar = a[i], ai = a[i + 1];
        const float br = b[i], bi = b[i + 1];
        dst[i] = MulAdd(ar, br, ai * bi);
        dst[i + 1] = NegMulAdd(ar, bi, ai * br);
    }
}

void VectorFourthPower(float* dst, const float* src, int32_t count)
{
    Map1(dst, src, count, [](auto x) {
        const auto square = Mul(x, x);
        return Mul(square, square);
    });
}

void SumOfChannelSquares(float* dst, const float* const* channels, int32_t channelCount, int32_t count)
{
    if (count <= 0)
        return;
    // Zero channels still define the output, so the block is cleared rather than left with old
    // contents.
    if (channelCount <= 0) {
        // A sum over no channels.
        std::memset(dst, 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (channelCount == 1) {
        Map1(dst, channels[0], count, [](auto x) { return Mul(x, x); });
        return;
    }
    // One pass does what the general path below needs two for, with the same operations in the
    // same order.
    if (channelCount == 2) {
        Map2(dst, channels[0], channels[1], count,
             [](auto c0, auto c1) { return MulAdd(c1, c1, Mul(c0, c0)); });
        return;
    }
    // The first channel overwrites dst and the others add to it. With three or more channels, dst
    // may therefore be channels[0] but no later channel, whose samples would be lost before they
    // are read.
    Map1(dst, channels[0], count, [](auto x) { return Mul(x, x); });
    for (int32_t c = 1; c < channelCount; ++c)
        Map2(dst, dst, channels[c], count, [](auto d, auto x) { return MulAdd(x, x, d); });
}

void SumOfChannelSquaresScaled(float* dst, const float* const* channels, int32_t channelCount, int32_t count,
                               float gain)
{
    if (count <= 0)
        return;
    if (channelCount == 1) {
        Map1(dst, channels[0], count, [gain](auto x) { return Mul(Mul(x, x), Like(x, gain)); });
        return;
    }
    // One and two channels fold the gain into the single pass: samples 3 and 4 with gain 0.5 give
    // 25 * 0.5 = 12.5.
    if (channelCount == 2) {
        Map2(dst, channels[0], channels[1], count,
             [gain](auto c0, auto c1) { return Mul(MulAdd(c1, c1, Mul(c0, c0)), Like(c0, gain)); });
        return;
    }
    // Three or more channels, and none, take the plain sum first; the extra scaling pass is
    // skipped at unity gain.
    SumOfChannelSquares(dst, channels, channelCount, count);
    if (gain != 1.0f)
        Map1(dst, dst, count, [gain](auto x) { return Mul(x, Like(x, gain)); });
}

void VectorAdd(float* dst, const float* src, int32_t count)
{
    Map2(dst, dst, src, count, [](auto d, auto s) { return Add(d, s); });
}

void AccumulateFloatToDouble(double* dst, const float* src, int32_t count)
{
    // The sample is widened before the addition, so the total keeps double precision: 1 plus 1e-9
    // is retained, where a float sum would stay at 1.
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] + static_cast<double>(src[i]);
}

void StereoToMidSide(float* mid, float* side, const float* left, const float* right, int32_t count)
{
    int32_t i = 0;
    const VF half = Like(VF(), 0.5f);
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF l = LoadF(left + i);
        const VF r = LoadF(right + i);
        StoreF(mid + i, Mul(Add(l, r), half));
        StoreF(side + i, Mul(Sub(l, r), half));
    }
    for (; i < count; ++i) {
        const float l = left[i];
        const float r = right[i];
        mid[i] = (l + r) * 0.5f;
        side[i] = (l - r) * 0.5f;
    }
}

void MidSideToStereo(float* left, float* right, const float* mid, const float* side, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        // Both inputs are loaded before the stores, so the conversion can run in place on the same
        // two buffers.
        const VF m = LoadF(mid + i);
        const VF s = LoadF(side + i);
        StoreF(left + i, Add(m, s));
        StoreF(right + i, Sub(m, s));
    }
    for (; i < count; ++i) {
        const float m = mid[i];
        const float s = side[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

void StereoPanGain(float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain,
                   float pan, bool accumulate, const float* gainEnvelope)
{
    ApplyConstantPanMatrix(PanGainMatrix(gain, pan), outL, outR, inL, inR, count, accumulate, gainEnvelope);
}

void StereoPanGainRamped(float* outL, float* outR, const float* inL, const float* inR, int32_t count,
                         float gainStart, float gainStep, float panStart, float panStep, bool accumulate,
                         const float* gainEnvelope)
{
    for (int32_t i = 0; i < count; ++i) {
        // Gain and pan come from the frame index, so no rounding builds up along the block. Frame
        // 0 uses the start values, and start + count * step belongs to the frame after the block.
        const float index = static_cast<float>(i);
        const float gain = gainStart + index * gainStep;
        const float pan = panStart + index * panStep;
        // The matrix is rebuilt for every frame because pan may cross zero inside the block, which
        // switches the branch in PanGainMatrix.
        ApplyPanMatrix(PanGainMatrix(gain, pan), outL, outR, inL, inR, i, accumulate, gainEnvelope);
    }
}

void StereoPanGainLaw(float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain,
                      float pan, float law, bool accumulate, const float* gainEnvelope)
{
    // The law factor scales all four coefficients. Gain 1, pan 0.5 and law 0.5 give a factor of
    // 0.75, so ll and lr become 0.375, rl stays 0 and rr becomes 0.75.
    const RPanMatrix m = ScaleMatrix(PanGainMatrix(gain, pan), PanLawFactor(pan, law));
    ApplyConstantPanMatrix(m, outL, outR, inL, inR, count, accumulate, gainEnvelope);
}

void StereoPanGainLawRamped(float* outL, float* outR, const float* inL, const float* inR, int32_t count,
                            float gainStart, float gainStep, float panStart, float panStep, float lawStart,
                            float lawStep, bool accumulate, const float* gainEnvelope)
{
    for (int32_t i = 0; i < count; ++i) {
        const float index = static_cast<float>(i);
        const float gain = gainStart + index * gainStep;
        const float pan = panStart + index * panStep;
        const float law = lawStart + index * lawStep;
        // All three controls move per frame, and the law factor must use the same pan as the
        // matrix it scales.
        const RPanMatrix m = ScaleMatrix(PanGainMatrix(gain, pan), PanLawFactor(pan, law));
        ApplyPanMatrix(m, outL, outR, inL, inR, i, accumulate, gainEnvelope);
    }
}

void StereoPanGainWidth(float* outL, float* outR, const float* inL, const float* inR, int32_t count,
                        float gain, float pan, float width, bool accumulate, const float* gainEnvelope)
{
    // The width matrix [[b, a], [a, b]] first, then the pan matrix: one matrix P W.
    float a = 0.0f, b = 0.0f;
    // This path uses the normalized coefficients without offering a choice, unlike StereoWidth.
    WidthCoefficients(width, true, a, b);
    const RPanMatrix p = PanGainMatrix(gain, pan);
    // Substituting the widened channels l b + r a and r b + l a into the pan equations gives these
    // four terms. The order matters, since panning before widening would give another matrix.
    // Width 0 with centre pan and gain 1 gives 0.7071 in all four places.
    const RPanMatrix m = {p.ll * b + p.rl * a, p.ll * a + p.rl * b, p.lr * b + p.rr * a, p.lr * a + p.rr * b};
    ApplyConstantPanMatrix(m, outL, outR, inL, inR, count, accumulate, gainEnvelope);
}

void StereoWidth(float* outL, float* outR, const float* inL, const float* inR, int32_t count, float width,
                 bool normalize)
{
    if (count <= 0)
        return;
    // Width 1 means a = 0 and b = 1, so the input is copied bit for bit. The tolerance is finer
    // than the spacing of floats next to 1, so only a width of exactly 1 gets here.
    if (__builtin_fabsf(width - 1.0f) < 1e-10f) {
        if (outL != inL)
            std::memmove(outL, inL, sizeof(float) * static_cast<size_t>(count));
        if (outR != inR)
            std::memmove(outR, inR, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    float a = 0.0f, b = 0.0f;
    WidthCoefficients(width, normalize, a, b);
    int32_t i = 0;
    const VF va = Like(VF(), a), vb = Like(VF(), b);
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF l = LoadF(inL + i);
        const VF r = LoadF(inR + i);
        StoreF(outL + i, MulAdd(l, vb, Mul(r, va)));
        StoreF(outR + i, MulAdd(r, vb, Mul(l, va)));
    }
    for (; i < count; ++i) {
        const float l = inL[i];
        const float r = inR[i];
        outL[i] = MulAdd(l, b, r * a);
        outR[i] = MulAdd(r, b, l * a);
    }
}

void StereoWidthRamped(float* outL, float* outR, const float* inL, const float* inR, int32_t count,
                       double widthStart, double widthStep, bool normalize)
{
    double width = widthStart;
    for (int32_t i = 0; i < count; ++i) {
        // The normalizing factor is rounded to float and widened again, while the products with
        // width stay in double until a and b are narrowed. At width 1 the factor is exactly 0.5,
        // so the frame passes through unchanged.
        const double k =
            normalize
                ? static_cast<double>(static_cast<float>(0.5 / __builtin_sqrt(0.5 * width * width + 0.5)))
                : 0.5;
        const float a = static_cast<float>(k * (1.0 - width));
        const float b = static_cast<float>(k * (1.0 + width));
        const float l = inL[i];
        const float r = inR[i];
        outL[i] = MulAdd(l, b, r * a);
        outR[i] = MulAdd(r, b, l * a);
        // The width is summed in double from frame to frame, so the result depends on frames being
        // processed in order.
        width += widthStep;
    }
}

void VectorSwap(float* a, float* b, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF x = LoadF(a + i);
        StoreF(a + i, LoadF(b + i));
        StoreF(b + i, x);
    }
    for (; i < count; ++i) {
        const float x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

// Matrices are stored row by row. dst must be separate from a and b, whose rows and columns are
// read again after the first results are written. For {1, 2, 3, 4} times {5, 6, 7, 8} the first
// element is 1 * 5 + 2 * 7 = 19.
void MatrixMultiplySquare(float* dst, const float* a, const float* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < n; ++k)
                sum = MulAdd(a[i * n + k], b[k * n + j], sum);
            dst[i * n + j] = sum;
        }
}

// Keeps two running sums, the samples before i and those from i onwards, so the cost per sample
// does not grow with width. dst must not be src: samples are read again after the output at their
// index is written.
void MovingAverageCentered(float* dst, const float* src, int32_t count, int32_t width, bool floorAtZero)
{
    if (count <= 0)
        return;
    // A window narrower than one sample averages each sample with itself.
    if (width < 1)
        width = 1;
    // Width 3 covers i - 1 to i + 1. An even width leans backwards: width 4 covers i - 2 to i + 1.
    const int32_t behindCount = width / 2;
    const int32_t aheadCount = width - behindCount;
    double behind = 0.0;
    double ahead = 0.0;
    // A block shorter than the forward half of the window limits the first sum to the samples that
    // exist.
    const int32_t firstAhead = aheadCount < count ? aheadCount : count;
    for (int32_t i = 0; i < firstAhead; ++i)
        ahead += static_cast<double>(src[i]);
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = static_cast<float>(behind + ahead);
        // The current sample moves from the forward sum to the backward one, and the oldest leaves
        // once the backward half is full. With width 1, behindCount is 0, so a finite sample is
        // added and removed at once and behind stays 0.
        behind += static_cast<double>(src[i]);
        if (i >= behindCount)
            behind -= static_cast<double>(src[i - behindCount]);
        ahead -= static_cast<double>(src[i]);
        if (i + aheadCount < count)
            ahead += static_cast<double>(src[i + aheadCount]);
    }
    // The divisor stays at the full width near the ends, where missing samples count as zero.
    // Input 3, 3, 3 with width 3 gives 2, 3, 2.
    const float scale = static_cast<float>(1.0 / width);
    for (int32_t i = 0; i < count; ++i) {
        const float value = dst[i] * scale;
        // The floor also removes small negative residues that rounding in the running sums can
        // leave for non-negative input.
        dst[i] = floorAtZero && value < 0.0f ? 0.0f : value;
    }
}

void VectorMultiplyByGeometric(float* dst, const float* src, int32_t count, double ratio)
{
    // The first sample is multiplied by 1, not by ratio: three ones with ratio 0.5 give 1, 0.5 and
    // 0.25. The factor restarts on each call, so a longer decay cannot simply be split across
    // calls.
    double factor = 1.0;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const double odd = factor * ratio;
        dst[i] = static_cast<float>(static_cast<double>(src[i]) * factor);
        dst[i + 1] = static_cast<float>(static_cast<double>(src[i + 1]) * odd);
        factor = odd * ratio;
    }
    // An odd count leaves one sample, and factor already holds the power of ratio that belongs to
    // it.
    if (i < count)
        dst[i] = static_cast<float>(static_cast<double>(src[i]) * factor);
}

void CombineAddScalar(float* v, int32_t count, float value, float amount)
{
    // Value and amount are constant over the block, so their product is taken once and the loop is
    // a plain addition.
    const float term = value * amount;
    Map1(v, v, count, [term](auto x) { return Add(x, Like(x, term)); });
}

void CombineSubtractScalar(float* v, int32_t count, float value, float amount)
{
    const float term = value * amount;
    Map1(v, v, count, [term](auto x) { return Sub(x, Like(x, term)); });
}

// Moves x towards the larger of x and value by the fraction amount: x = 0.2, value 1 and amount
// 0.5 give 0.6. Samples already above value have a zero difference and keep their value.
void CombineMaxScalar(float* v, int32_t count, float value, float amount)
{
    Map1(v, v, count,
         [value, amount](auto x) { return MulAdd(Sub(Max(Like(x, value), x), x), Like(x, amount), x); });
}

// The mirror case: x = 1, value 0.2 and amount 0.5 give 0.6, and samples already below value stay
// as they are.
void CombineMinScalar(float* v, int32_t count, float value, float amount)
{
    Map1(v, v, count,
         [value, amount](auto x) { return MulAdd(Sub(Min(Like(x, value), x), x), Like(x, amount), x); });
}

// Blends between x and x * other. For x = 2, other 3 and amount 0.5 the difference is 4, so the
// result is 2 + 2 = 4. Amount 0 leaves finite products without effect.
void CombineMultiplyBuffer(float* v, const float* other, int32_t count, float amount)
{
    Map2(v, v, other, count,
         [amount](auto x, auto o) { return MulAdd(Sub(Mul(x, o), x), Like(x, amount), x); });
}

void CombineAddBuffer(float* v, const float* other, int32_t count, float amount)
{
    VectorMultiplyAccumulate(v, other, count, amount);
}

void CombineSubtractBuffer(float* v, const float* other, int32_t count, float amount)
{
    // Here amount scales the other buffer, not a difference: x = 2, other 3 and amount 0.5 give
    // 0.5.
    Map2(v, v, other, count, [amount](auto x, auto o) { return NegMulAdd(o, Like(o, amount), x); });
}

void CombineMaxBuffer(float* v, const float* other, int32_t count, float amount)
{
    // The blend of CombineMaxScalar with a limit per sample: x = 1, other 3 and amount 0.25 give
    // 1.5.
    Map2(v, v, other, count,
         [amount](auto x, auto o) { return MulAdd(Sub(Max(o, x), x), Like(x, amount), x); });
}

void CombineMinBuffer(float* v, const float* other, int32_t count, float amount)
{
    // Where other is not below x the difference is zero and x is kept; x = 3, other 1 and amount
    // 0.25 give 2.5.
    Map2(v, v, other, count,
         [amount](auto x, auto o) { return MulAdd(Sub(Min(o, x), x), Like(x, amount), x); });
}

}  // namespace RPrimitives::R_ISA_NS
