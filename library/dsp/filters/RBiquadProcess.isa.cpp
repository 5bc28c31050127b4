// Bodies of the biquad, fourth-order and filter-cascade entries of the primitive table, compiled
// once per instruction set (namespace R_ISA_NS). The generic body takes two samples per step from
// the expanded recurrence; the wider bodies apply the four-sample block matrices with fused
// multiply-adds. All bodies compute the sample-by-sample recurrence apart from rounding.
//
// Everything here runs on the caller's thread (normally the audio thread) and allocates nothing,
// except the one-time combined record of a section pair (RBiquad::GetCombinedSection).

#include <cmath>
#include <cstring>

#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS
{
namespace
{
void BuildBiquadMatrix(RBiquad& s);
void BuildFourthOrderMatrix(FourthOrderCoefficients& c);

constexpr double kOutputLimit = 100000.0;
constexpr double kTightLimit = 10.0;
constexpr int kChunk = 256;
// Work buffers carry two spare doubles in front of the data (for the history that
// BiquadProcessDoubleSecond may keep there) and start the data on a 64-byte boundary.
constexpr int kWorkLead = 8;

inline double Limit(double y, double limit)
{
    return y < -limit ? -limit : (y > limit ? limit : y);
}

// One section's coefficients and history in registers.
struct SectionRun
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    SectionRun() = default;
    SectionRun(const RBiquad& s, const BiquadState& st)
        : b0(s.b0), b1(s.b1), b2(s.b2), a1(s.negA1), a2(s.negA2), x1(st.x1), x2(st.x2), y1(st.y1), y2(st.y2)
    {
    }
    void Store(BiquadState& st) const
    {
        st.y1 = y1;
        st.x1 = x1;
        st.y2 = y2;
        st.x2 = x2;
    }
    double Step(double x, double limit)
    {
        const double y = Limit(b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2, limit);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A combined pair in registers; its history is the pair view of the two sections' states.
struct PairRun
{
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    double x1 = 0, x2 = 0, x3 = 0, x4 = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0;

    PairRun() = default;
    PairRun(const FourthOrderCoefficients& c, const FourthOrderState& st)
        : b0(c.b0), b1(c.b1), b2(c.b2), b3(c.b3), b4(c.b4), a1(c.negA1), a2(c.negA2), a3(c.negA3), a4(c.negA4),
          x1(st.x1), x2(st.x2), x3(st.x3), x4(st.x4), y1(st.y1), y2(st.y2), y3(st.y3), y4(st.y4)
    {
    }
    void Store(FourthOrderState& st) const
    {
        st = FourthOrderState{x1, x2, x3, x4, y1, y2, y3, y4};
    }
    double Step(double x)
    {
        const double y = Limit(b0 * x + b1 * x1 + b2 * x2 + b3 * x3 + b4 * x4 + a1 * y1 + a2 * y2 + a3 * y3 + a4 * y4,
                               kOutputLimit);
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

FourthOrderState ReadPairView(const BiquadState& s, const BiquadState& t)
{
    return FourthOrderState{s.x1, s.x2, t.x1, t.x2, s.y1, s.y2, t.y1, t.y2};
}

void WritePairView(const FourthOrderState& p, BiquadState& s, BiquadState& t)
{
    s = BiquadState{p.y1, p.x1, p.y2, p.x2};
    t = BiquadState{p.y3, p.x3, p.y4, p.x4};
}

// Two samples per step from the expanded recurrence; an odd count ends with one single step.
// Both inputs of a step are read before its outputs are written, so in place is fine.
template <class In, class Out>
void ProcessPairwise(const RBiquad& s, BiquadState& st, const In* in, Out* out, int count, double limit)
{
    SectionRun r(s, st);
    const double c1 = r.b1 + r.a1 * r.b0;
    const double c2 = r.b2 + r.a1 * r.b1;
    const double c3 = r.a1 * r.b2;
    const double d1 = r.a1 * r.a1 + r.a2;
    const double d2 = r.a1 * r.a2;
    int i = 0;
    for (; i + 1 < count; i += 2)
    {
        const double xa = in[i];
        const double xb = in[i + 1];
        const double ya = r.b0 * xa + r.b1 * r.x1 + r.b2 * r.x2 + r.a1 * r.y1 + r.a2 * r.y2;
        const double yb = r.b0 * xb + c1 * xa + c2 * r.x1 + c3 * r.x2 + d1 * r.y1 + d2 * r.y2;
        r.x2 = xa;
        r.x1 = xb;
        r.y2 = Limit(ya, limit);
        r.y1 = Limit(yb, limit);
        out[i] = static_cast<Out>(r.y2);
        out[i + 1] = static_cast<Out>(r.y1);
    }
    if (i < count)
        out[i] = static_cast<Out>(r.Step(in[i], limit));
    r.Store(st);
}

#if R_ISA_LEVEL >= 8
// sign(v) * min(|v|, limit), as Limit computes it: a NaN stays NaN (the minimum takes its second
// operand when either is NaN) and -0 stays -0.
inline __m256d Clamp4(__m256d v, double limit)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d magnitude = _mm256_min_pd(_mm256_set1_pd(limit), _mm256_andnot_pd(sign, v));
    return _mm256_or_pd(magnitude, _mm256_and_pd(sign, v));
}

#if R_ISA_LEVEL >= 9
// Whether every value is within +-kSafeMagnitude (a NaN is not). With every input, coefficient
// and history of a recurrence within it, no product or sum of a step can overflow, so no NaN can
// arise and the range instruction clamps as Limit does.
constexpr double kSafeMagnitude = 1e150;
inline __mmask8 Outside(__m512d v)
{
    return static_cast<__mmask8>(~(_mm512_cmp_pd_mask(v, _mm512_set1_pd(kSafeMagnitude), _CMP_LE_OQ) &
                                   _mm512_cmp_pd_mask(v, _mm512_set1_pd(-kSafeMagnitude), _CMP_GE_OQ)));
}
inline __m512d Load8(const float* p)
{
    return simd::WidenF(p);
}
inline __m512d Load8(const double* p)
{
    return simd::LoadD(p);
}
template <class In>
bool AllSafe(const In* in, int count)
{
    __mmask8 outside = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8)
        outside |= Outside(Load8(in + i));
    for (; i < count; ++i)
        outside |= Outside(_mm512_set1_pd(static_cast<double>(in[i])));
    return outside == 0;
}

// Clamp4 by the range instruction (smaller magnitude, sign of the first operand), for values
// where no NaN can arise: it would give a NaN the limit with its sign.
inline __m256d ClampWithoutNaN4(__m256d v, double limit)
{
    return _mm256_range_pd(v, _mm256_set1_pd(limit), 0x2);
}
#endif

// Four outputs per step from the section's block matrix, over the largest multiple of four
// samples in chunks of at most 256; the remaining samples take single steps.
template <class In, class Out>
void ProcessBlockMatrix(const RBiquad& cs, BiquadState& st, const In* in, Out* out, int count, double limit)
{
    RBiquad& s = const_cast<RBiquad&>(cs); // the block matrix is lazily built data of the section
    if (!s.blockMatrix || s.changed)
        BuildBiquadMatrix(s);
    const double* m = s.matrixStorage;
    const __m256d r0 = _mm256_load_pd(m + 0);
    const __m256d r1 = _mm256_load_pd(m + 4);
    const __m256d r2 = _mm256_load_pd(m + 8);
    const __m256d r3 = _mm256_load_pd(m + 12);
    const __m256d r4 = _mm256_load_pd(m + 16);
    const __m256d r5 = _mm256_load_pd(m + 20);
    SectionRun r(s, st);
    // The chunk's inputs after the two before it, then its feed-forward parts.
    alignas(32) double x[2 + kChunk];
    alignas(32) double v[kChunk];
    alignas(32) double y[4];
    const int blocked = count & ~3;
    for (int start = 0; start < blocked; start += kChunk)
    {
        const int n = blocked - start < kChunk ? blocked - start : kChunk;
        // The whole chunk is read before any output of it is written.
        x[0] = r.x2;
        x[1] = r.x1;
        for (int k = 0; k < n; ++k)
            x[2 + k] = in[start + k];
        for (int k = 0; k < n; ++k)
            v[k] = r.b0 * x[2 + k] + r.b1 * x[1 + k] + r.b2 * x[k];
        r.x2 = x[n];
        r.x1 = x[n + 1];
        Out* o = out + start;
        // The recursion runs through the last two outputs kept in a vector register; the
        // feed-forward part of each step does not wait for them, and they come in last.
        const __m256d yStart = _mm256_set_pd(r.y1, r.y2, 0.0, 0.0);
        __m256d yv = yStart;
        // Returns whether a sum before the clamp was NaN.
        auto recursion = [&]<bool KeepNaN>() __attribute__((always_inline)) {
            bool sawNaN = false;
            for (int k = 0; k < n; k += 4)
            {
                __m256d acc = _mm256_mul_pd(r2, _mm256_broadcast_sd(v + k));
                acc = _mm256_fmadd_pd(r3, _mm256_broadcast_sd(v + k + 1), acc);
                acc = _mm256_fmadd_pd(r4, _mm256_broadcast_sd(v + k + 2), acc);
                acc = _mm256_fmadd_pd(r5, _mm256_broadcast_sd(v + k + 3), acc);
                acc = _mm256_fmadd_pd(r0, _mm256_permute4x64_pd(yv, 0xAA), acc);
                acc = _mm256_fmadd_pd(r1, _mm256_permute4x64_pd(yv, 0xFF), acc);
#if R_ISA_LEVEL >= 9
                if constexpr (!KeepNaN)
                {
                    sawNaN |= _mm256_cmp_pd_mask(acc, acc, _CMP_UNORD_Q) != 0;
                    yv = ClampWithoutNaN4(acc, limit);
                }
                else
#endif
                    yv = Clamp4(acc, limit);
                _mm256_store_pd(y, yv);
                o[k] = static_cast<Out>(y[0]);
                o[k + 1] = static_cast<Out>(y[1]);
                o[k + 2] = static_cast<Out>(y[2]);
                o[k + 3] = static_cast<Out>(y[3]);
            }
            return sawNaN;
        };
#if R_ISA_LEVEL >= 9
        // The range clamp is exact unless a sum is NaN; the chunk's inputs are all in v, so such a
        // chunk is simply run again with the clamp that keeps NaN.
        if (recursion.template operator()<false>())
        {
            yv = yStart;
            recursion.template operator()<true>();
        }
#else
        recursion.template operator()<true>();
#endif
        _mm256_store_pd(y, yv);
        r.y2 = y[2];
        r.y1 = y[3];
    }
    for (int i = blocked; i < count; ++i)
        out[i] = static_cast<Out>(r.Step(in[i], limit));
    r.Store(st);
}
#endif

template <class In, class Out>
void ProcessSection(const RBiquad& s, BiquadState& st, const In* in, Out* out, int count, double limit)
{
    if (count <= 0)
        return;
#if R_ISA_LEVEL >= 8
    if (count >= 8)
    {
        ProcessBlockMatrix(s, st, in, out, count, limit);
        return;
    }
#endif
    ProcessPairwise(s, st, in, out, count, limit);
}

void FourthOrderPlain(const FourthOrderCoefficients& c, FourthOrderState& st, double* v, int from, int count)
{
    PairRun r(c, st);
    for (int i = from; i < count; ++i)
        v[i] = r.Step(v[i]);
    r.Store(st);
}

// Access to the sections and states of a cascade given as arrays or as arrays of pointers.
struct DirectAccess
{
    const RBiquad* sections;
    BiquadState* states;
    RBiquad& Section(int i) const { return const_cast<RBiquad&>(sections[i]); }
    BiquadState& State(int i) const { return states[i]; }
};

struct IndirectAccess
{
    RBiquad* const* sections;
    BiquadState* const* states;
    RBiquad& Section(int i) const { return *sections[i]; }
    BiquadState& State(int i) const { return *states[i]; }
};

// Up to four sections per sample, one after another in double precision; with pairing, sections
// (0, 1) and (2, 3) of the group run as their combined fourth-order sections.
template <class Access, class In, class Out>
void ProcessGroupOfFour(const Access& a, int first, int n, const In* in, Out* out, int count, bool pairing)
{
    if (n == 1)
    {
        ProcessSection(a.Section(first), a.State(first), in, out, count, kOutputLimit);
        return;
    }
    const int pairs = pairing ? n / 2 : 0;
    PairRun pairRuns[2];
    for (int p = 0; p < pairs; ++p)
    {
        const int i = first + 2 * p;
        FourthOrderCoefficients* c =
            RBiquad::GetCombinedSection(a.Section(i), a.Section(i + 1), &a.State(i), &a.State(i + 1));
        pairRuns[p] = PairRun(*c, ReadPairView(a.State(i), a.State(i + 1)));
    }
    const int singlesFrom = 2 * pairs;
    const int singles = n - singlesFrom;
    SectionRun singleRuns[4];
    for (int k = 0; k < singles; ++k)
    {
        const int i = first + singlesFrom + k;
        singleRuns[k] = SectionRun(a.Section(i), a.State(i));
    }
    for (int j = 0; j < count; ++j)
    {
        double x = in[j];
        for (int p = 0; p < pairs; ++p)
            x = pairRuns[p].Step(x);
        for (int k = 0; k < singles; ++k)
            x = singleRuns[k].Step(x, kOutputLimit);
        out[j] = static_cast<Out>(x);
    }
    for (int p = 0; p < pairs; ++p)
    {
        const int i = first + 2 * p;
        FourthOrderState st;
        pairRuns[p].Store(st);
        WritePairView(st, a.State(i), a.State(i + 1));
    }
    for (int k = 0; k < singles; ++k)
        singleRuns[k].Store(a.State(first + singlesFrom + k));
}

// The per-sample group routine behind the cascades: groups of up to four sections, the first from
// in to out, the following ones from out to out. Groups start at multiples of four, so they never
// split a pair.
template <class Access, class In, class Out>
void ProcessSectionGroup(const Access& a, int sectionCount, const In* in, Out* out, int count, bool pairing)
{
    if (count <= 0 || sectionCount <= 0)
        return;
    for (int first = 0; first < sectionCount; first += 4)
    {
        const int n = sectionCount - first < 4 ? sectionCount - first : 4;
        if (first == 0)
            ProcessGroupOfFour(a, first, n, in, out, count, pairing);
        else
            ProcessGroupOfFour(a, first, n, static_cast<const Out*>(out), out, count, pairing);
    }
}

#if R_ISA_LEVEL >= 8
// The coefficients and histories of up to `Lanes` sections, one lane each, for the pipelined
// cascades; lanes past the last section pass their input (b0 = 1) and are never stored back.
template <int Lanes>
struct PipelineLanes
{
    alignas(64) double b0[Lanes], b1[Lanes], b2[Lanes], a1[Lanes], a2[Lanes];
    alignas(64) double x1[Lanes], x2[Lanes], y1[Lanes], y2[Lanes];

    template <class Access>
    PipelineLanes(const Access& a, int first, int n)
    {
        for (int k = 0; k < Lanes; ++k)
        {
            const bool used = k < n;
            b0[k] = used ? a.Section(first + k).b0 : 1.0;
            b1[k] = used ? a.Section(first + k).b1 : 0.0;
            b2[k] = used ? a.Section(first + k).b2 : 0.0;
            a1[k] = used ? a.Section(first + k).negA1 : 0.0;
            a2[k] = used ? a.Section(first + k).negA2 : 0.0;
            x1[k] = used ? a.State(first + k).x1 : 0.0;
            x2[k] = used ? a.State(first + k).x2 : 0.0;
            y1[k] = used ? a.State(first + k).y1 : 0.0;
            y2[k] = used ? a.State(first + k).y2 : 0.0;
        }
    }
    template <class Access>
    void Store(const Access& a, int first, int n) const
    {
        for (int k = 0; k < n; ++k)
            a.State(first + k) = BiquadState{y1[k], x1[k], y2[k], x2[k]};
    }
};
#endif

#if R_ISA_LEVEL == 8
// The pipeline below in two four-lane registers, low (lanes 0-3) and high (4-7): lane k runs
// section first + k on sample t - k. The two halves' recurrences are independent within a step, so
// they overlap and eight sections cost about what four did. The histories stay in named registers
// and the coefficients are read from the lanes record, so nothing of the serial chain goes through
// memory. Steps where every lane is busy skip the masks, which would otherwise lengthen the chain.
struct Pipeline4x2
{
    static constexpr int kSkew = 1;
    const PipelineLanes<8>* c;
    __m256d x1L, x2L, y1L, y2L, x1H, x2H, y1H, y2H;

    // The lanes whose output exceeded the limit in unlimited steps.
    using Over = __m256d;
    static Over NoneOver() { return _mm256_setzero_pd(); }
    static bool Any(Over over) { return _mm256_movemask_pd(over) != 0; }

    static Pipeline4x2 Make(const PipelineLanes<8>& l, int)
    {
        return Pipeline4x2{&l,
                           _mm256_load_pd(l.x1),     _mm256_load_pd(l.x2),     _mm256_load_pd(l.y1),
                           _mm256_load_pd(l.y2),     _mm256_load_pd(l.x1 + 4), _mm256_load_pd(l.x2 + 4),
                           _mm256_load_pd(l.y1 + 4), _mm256_load_pd(l.y2 + 4)};
    }
    void StoreTo(PipelineLanes<8>& l) const
    {
        _mm256_store_pd(l.x1, x1L);
        _mm256_store_pd(l.x2, x2L);
        _mm256_store_pd(l.y1, y1L);
        _mm256_store_pd(l.y2, y2L);
        _mm256_store_pd(l.x1 + 4, x1H);
        _mm256_store_pd(l.x2 + 4, x2H);
        _mm256_store_pd(l.y1 + 4, y1H);
        _mm256_store_pd(l.y2 + 4, y2H);
    }

    // The terms of older history first, then the previous output's feedback, then the input; before
    // the clamp.
    __attribute__((always_inline)) __m256d Recurrence(int half, __m256d x, __m256d x1, __m256d x2, __m256d y1,
                                                      __m256d y2) const
    {
        const int o = 4 * half;
        __m256d acc = _mm256_fmadd_pd(_mm256_load_pd(c->b2 + o), x2, _mm256_mul_pd(_mm256_load_pd(c->a2 + o), y2));
        acc = _mm256_fmadd_pd(_mm256_load_pd(c->b1 + o), x1, acc);
        acc = _mm256_fmadd_pd(_mm256_load_pd(c->a1 + o), y1, acc);
        return _mm256_fmadd_pd(_mm256_load_pd(c->b0 + o), x, acc);
    }

    template <bool Masked, bool Limited, class Out>
    __attribute__((always_inline)) void Advance(int t, int n, double in, Out* out, int count, Over& over)
    {
        const int last = n - 1;
        const __m256d input = _mm256_set1_pd(in);
        // [in[t], y0, y1, y2] and [y3, y4, y5, y6] of the previous step.
        const __m256d xL = _mm256_blend_pd(_mm256_permute4x64_pd(y1L, 0x90), input, 0x1);
        const __m256d xH = _mm256_blend_pd(_mm256_permute4x64_pd(y1H, 0x90), _mm256_permute4x64_pd(y1L, 0xFF), 0x1);
        __m256d yL = Recurrence(0, xL, x1L, x2L, y1L, y2L);
        __m256d yH = Recurrence(1, xH, x1H, x2H, y1H, y2H);
        if constexpr (Limited)
        {
            yL = Clamp4(yL, kOutputLimit);
            yH = Clamp4(yH, kOutputLimit);
        }
        else
        {
            const __m256d sign = _mm256_set1_pd(-0.0), limit = _mm256_set1_pd(kOutputLimit);
            over = _mm256_or_pd(over, _mm256_cmp_pd(_mm256_andnot_pd(sign, yL), limit, _CMP_GT_OQ));
            over = _mm256_or_pd(over, _mm256_cmp_pd(_mm256_andnot_pd(sign, yH), limit, _CMP_GT_OQ));
        }
        if constexpr (Masked)
        {
            const __m256d from = _mm256_set1_pd(t >= count ? t - count + 1 : 0), to = _mm256_set1_pd(t + 1);
            const __m256d laneL = _mm256_set_pd(3, 2, 1, 0), laneH = _mm256_set_pd(7, 6, 5, 4);
            const __m256d activeL =
                _mm256_and_pd(_mm256_cmp_pd(laneL, from, _CMP_GE_OQ), _mm256_cmp_pd(laneL, to, _CMP_LT_OQ));
            const __m256d activeH =
                _mm256_and_pd(_mm256_cmp_pd(laneH, from, _CMP_GE_OQ), _mm256_cmp_pd(laneH, to, _CMP_LT_OQ));
            x2L = _mm256_blendv_pd(x2L, x1L, activeL);
            x1L = _mm256_blendv_pd(x1L, xL, activeL);
            y2L = _mm256_blendv_pd(y2L, y1L, activeL);
            y1L = _mm256_blendv_pd(y1L, yL, activeL);
            x2H = _mm256_blendv_pd(x2H, x1H, activeH);
            x1H = _mm256_blendv_pd(x1H, xH, activeH);
            y2H = _mm256_blendv_pd(y2H, y1H, activeH);
            y1H = _mm256_blendv_pd(y1H, yH, activeH);
        }
        else
        {
            x2L = x1L;
            x1L = xL;
            y2L = y1L;
            y1L = yL;
            x2H = x1H;
            x1H = xH;
            y2H = y1H;
            y1H = yH;
        }
        if (t >= last)
        {
            alignas(32) double y[4];
            _mm256_store_pd(y, last < 4 ? yL : yH);
            out[t - last] = static_cast<Out>(y[last % 4]);
        }
    }

    // A step with the clamp (the AVX2 clamp keeps NaN, whatever KeepNaN says).
    template <bool Masked, bool KeepNaN, class Out>
    __attribute__((always_inline)) void Step(int t, int n, double input, Out* out, int count)
    {
        Over unused = NoneOver();
        Advance<Masked, true>(t, n, input, out, count, unused);
    }

    // An unmasked step without the clamp, the clamp off the serial chain: `over` collects the lanes
    // whose output exceeded the limit (where the clamp would have acted).
    template <class Out>
    __attribute__((always_inline)) void StepUnlimited(int t, int n, double input, Out* out, Over& over)
    {
        Advance<false, false>(t, n, input, out, 0, over);
    }
};
using Pipeline = Pipeline4x2;
#elif R_ISA_LEVEL >= 9
// Clamp4 in eight lanes. Without NaN, sign(v) * min(|v|, limit) is one range instruction
// (smaller magnitude, sign of the first operand), but that gives a NaN the limit with its sign; the
// pipeline takes it when no NaN can arise (see ProcessPipelined) and the three-instruction form
// otherwise.
template <bool KeepNaN>
inline __m512d Clamp8(__m512d v)
{
    const __m512d limit = _mm512_set1_pd(kOutputLimit);
    if constexpr (!KeepNaN)
        return _mm512_range_pd(v, limit, 0x2);
    const __m512d sign = _mm512_set1_pd(-0.0);
    return _mm512_or_pd(_mm512_min_pd(limit, _mm512_andnot_pd(sign, v)), _mm512_and_pd(sign, v));
}

// Up to eight unpaired sections pipelined across one register: lane k runs section first + k on
// sample t - k, taking as input what lane k - 1 produced one step earlier. Each step is one
// recurrence for all lanes, so the serial chain is one section deep instead of eight: the terms of
// older history are summed first, then the previous output's feedback, then the shifted input,
// then the clamp. Lanes that have not reached their first sample yet, or are past their last, keep
// their history (masked); steps where every lane is busy skip the masks (lanes past the last
// section pass their input and are never stored back).
// In place is fine: step t reads its input before it writes out[t - n + 1].
// One channel takes the skewed pipeline below; two channels side by side (ProcessPipelinedTwo) take
// this one, whose chain-bound steps leave room for the other channel's.
struct Pipeline8
{
    static constexpr int kSkew = 1;
    __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    __m512i lastLane;

    // The lanes whose output exceeded the limit in unlimited steps.
    using Over = __mmask8;
    static Over NoneOver() { return 0; }
    static bool Any(Over over) { return over != 0; }

    static Pipeline8 Make(const PipelineLanes<8>& l, int n)
    {
        return Pipeline8{_mm512_load_pd(l.b0), _mm512_load_pd(l.b1), _mm512_load_pd(l.b2),
                         _mm512_load_pd(l.a1), _mm512_load_pd(l.a2), _mm512_load_pd(l.x1),
                         _mm512_load_pd(l.x2), _mm512_load_pd(l.y1), _mm512_load_pd(l.y2), _mm512_set1_epi64(n - 1)};
    }
    void StoreTo(PipelineLanes<8>& l) const
    {
        _mm512_store_pd(l.x1, x1);
        _mm512_store_pd(l.x2, x2);
        _mm512_store_pd(l.y1, y1);
        _mm512_store_pd(l.y2, y2);
    }

    // The step's outputs before the clamp, and the history moved on by them (all lanes).
    __attribute__((always_inline)) __m512d Recurrence(double input)
    {
        // [input, y0, y1, ..., y6] of the previous step, by one lane alignment (shorter on the
        // serial chain than a two-source permute).
        const __m512d xv = _mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(y1), _mm512_castpd_si512(_mm512_set1_pd(input)), 7));
        __m512d acc = _mm512_fmadd_pd(b2, x2, _mm512_mul_pd(a2, y2));
        acc = _mm512_fmadd_pd(b1, x1, acc);
        acc = _mm512_fmadd_pd(a1, y1, acc);
        x2 = x1;
        x1 = xv;
        return _mm512_fmadd_pd(b0, xv, acc);
    }

    template <class Out>
    __attribute__((always_inline)) void Emit(int t, int n, __m512d yv, Out* out)
    {
        if (t >= n - 1)
            out[t - n + 1] = static_cast<Out>(_mm512_cvtsd_f64(_mm512_permutex2var_pd(yv, lastLane, yv)));
    }

    template <bool Masked, bool KeepNaN, class Out>
    __attribute__((always_inline)) void Step(int t, int n, double input, Out* out, int count)
    {
        const __m512d oldX1 = x1, oldX2 = x2;
        const __m512d yv = Clamp8<KeepNaN>(Recurrence(input));
        if constexpr (Masked)
        {
            // Active lanes: k <= t and t - k < count.
            __mmask8 active = t + 1 >= 8 ? __mmask8(0xFF) : __mmask8((1u << (t + 1)) - 1);
            if (t >= count)
                active &= __mmask8(~((1u << (t - count + 1)) - 1));
            x2 = _mm512_mask_mov_pd(oldX2, active, oldX1);
            x1 = _mm512_mask_mov_pd(oldX1, active, x1);
            y2 = _mm512_mask_mov_pd(y2, active, y1);
            y1 = _mm512_mask_mov_pd(y1, active, yv);
        }
        else
        {
            y2 = y1;
            y1 = yv;
        }
        Emit(t, n, yv, out);
    }

    // An unmasked step without the clamp, the clamp's one instruction off the serial chain: `over`
    // collects the lanes whose output exceeded the limit (where the clamp would have acted).
    template <class Out>
    __attribute__((always_inline)) void StepUnlimited(int t, int n, double input, Out* out, __mmask8& over)
    {
        const __m512d yv = Recurrence(input);
        over |= _mm512_cmp_pd_mask(_mm512_andnot_pd(_mm512_set1_pd(-0.0), yv), _mm512_set1_pd(kOutputLimit),
                                   _CMP_GT_OQ);
        y2 = y1;
        y1 = yv;
        Emit(t, n, yv, out);
    }
};

using Pipeline = Pipeline8;
#endif

#if R_ISA_LEVEL >= 8
// The vector operations of the skewed pipeline below, over four lanes (one ymm register) and, at
// AVX-512, eight (one zmm register).
struct FourLanes
{
    using V = __m256d;
    using Over = __m256d;
    using Active = __m256d;
    static constexpr int kLanes = 4;
    static V Load(const double* p) { return _mm256_load_pd(p); }
    static void Store(double* p, V v) { _mm256_store_pd(p, v); }
    static V Zero() { return _mm256_setzero_pd(); }
    static V MultiplyAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V Multiply(V a, V b) { return _mm256_mul_pd(a, b); }
    // [input, lanes 0-2 of p].
    static V Shifted(V p, double input)
    {
#if R_ISA_LEVEL >= 9
        return _mm256_castsi256_pd(
            _mm256_alignr_epi64(_mm256_castpd_si256(p), _mm256_castpd_si256(_mm256_set1_pd(input)), 3));
#else
        return _mm256_blend_pd(_mm256_permute4x64_pd(p, 0x90), _mm256_set1_pd(input), 0x1);
#endif
    }
    static V Clamp(V v) { return Clamp4(v, kOutputLimit); }
    static Over NoneOver() { return _mm256_setzero_pd(); }
    static bool Any(Over over) { return _mm256_movemask_pd(over) != 0; }
    static void AddOver(Over& over, V v)
    {
        over = _mm256_or_pd(
            over, _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), _mm256_set1_pd(kOutputLimit), _CMP_GT_OQ));
    }
    // Lanes k with 0 <= t - skew * k < count.
    static Active ActiveLanes(int t, int count, int skew)
    {
        const __m256d lane = _mm256_set_pd(3 * skew, 2 * skew, skew, 0);
        const __m256d from = _mm256_set1_pd(t >= count ? t - count + 1 : 0), to = _mm256_set1_pd(t + 1);
        return _mm256_and_pd(_mm256_cmp_pd(lane, from, _CMP_GE_OQ), _mm256_cmp_pd(lane, to, _CMP_LT_OQ));
    }
    static V Select(V old, V fresh, Active active) { return _mm256_blendv_pd(old, fresh, active); }
    template <int Lane>
    static double LaneOf(V v)
    {
        const __m128d half = Lane >= 2 ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
        return _mm_cvtsd_f64(Lane % 2 ? _mm_unpackhi_pd(half, half) : half);
    }
};

#if R_ISA_LEVEL >= 9
struct EightLanes
{
    using V = __m512d;
    using Over = __mmask8;
    using Active = __mmask8;
    static constexpr int kLanes = 8;
    static V Load(const double* p) { return _mm512_load_pd(p); }
    static void Store(double* p, V v) { _mm512_store_pd(p, v); }
    static V Zero() { return _mm512_setzero_pd(); }
    static V MultiplyAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V Multiply(V a, V b) { return _mm512_mul_pd(a, b); }
    // [input, lanes 0-6 of p].
    static V Shifted(V p, double input)
    {
        return _mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(p), _mm512_castpd_si512(_mm512_set1_pd(input)), 7));
    }
    static V Clamp(V v) { return Clamp8<true>(v); }
    static Over NoneOver() { return 0; }
    static bool Any(Over over) { return over != 0; }
    static void AddOver(Over& over, V v)
    {
        over |= _mm512_cmp_pd_mask(_mm512_andnot_pd(_mm512_set1_pd(-0.0), v), _mm512_set1_pd(kOutputLimit),
                                   _CMP_GT_OQ);
    }
    static Active ActiveLanes(int t, int count, int skew)
    {
        __mmask8 active = 0;
        for (int k = 0; k < 8; ++k)
            if (t - skew * k >= 0 && t - skew * k < count)
                active |= __mmask8(1u << k);
        return active;
    }
    static V Select(V old, V fresh, Active active) { return _mm512_mask_mov_pd(old, active, fresh); }
    template <int Lane>
    static double LaneOf(V v)
    {
        return FourLanes::LaneOf<Lane % 4>(Lane >= 4 ? _mm512_extractf64x4_pd(v, 1) : _mm512_castpd512_pd256(v));
    }
};
#endif

// Up to four unpaired sections in one four-lane register (at AVX-512 also five to eight in eight
// lanes), lane k running section first + k on sample t - kSkew * k: a lane's input is what the
// lane before produced kSkew steps earlier, not one step earlier as in the pipelines above. The
// lane shift and the input's multiply-add then sit kSkew steps ahead of their use, and the one-step
// serial chain is the feedback's multiply-add alone (older history first, then the input, then y2,
// then y1), where the pipelines above chain two multiply-adds. A section sees the same samples in
// the same order; only the order of its four sums differs, so the outputs agree apart from double
// rounding.
// `y1`, `y2`, `x1`, `x2` are each lane's own history (kept in masked steps where the lane is
// idle); `p2` .. `p4` are the values `y1` held two to four steps ago, the lane shift's source.
template <int N, class L>
struct PipelineSkewed
{
    static_assert(N >= 1 && N <= L::kLanes);
    using V = typename L::V;
    static constexpr int kSkew = 4;
    V b0, b1, b2, a1, a2, x1, x2, y1, y2, p2, p3, p4;

    using Over = typename L::Over;
    static Over NoneOver() { return L::NoneOver(); }
    static bool Any(Over over) { return L::Any(over); }

    static PipelineSkewed Make(const PipelineLanes<8>& l, int)
    {
        return PipelineSkewed{L::Load(l.b0), L::Load(l.b1), L::Load(l.b2), L::Load(l.a1), L::Load(l.a2), L::Load(l.x1),
                              L::Load(l.x2), L::Load(l.y1), L::Load(l.y2), L::Zero(),     L::Zero(),     L::Zero()};
    }
    void StoreTo(PipelineLanes<8>& l) const
    {
        L::Store(l.x1, x1);
        L::Store(l.x2, x2);
        L::Store(l.y1, y1);
        L::Store(l.y2, y2);
    }

    template <bool Masked, bool Limited, class Out>
    __attribute__((always_inline)) void Advance(int t, double input, Out* out, int count, Over& over)
    {
        const V xv = L::Shifted(p4, input);
        V acc = L::MultiplyAdd(b0, xv, L::MultiplyAdd(b1, x1, L::Multiply(b2, x2)));
        acc = L::MultiplyAdd(a2, y2, acc);
        V yv = L::MultiplyAdd(a1, y1, acc);
        if constexpr (Limited)
            yv = L::Clamp(yv);
        else
            L::AddOver(over, yv);
        p4 = p3;
        p3 = p2;
        p2 = y1;
        if constexpr (Masked)
        {
            const typename L::Active active = L::ActiveLanes(t, count, kSkew);
            x2 = L::Select(x2, x1, active);
            x1 = L::Select(x1, xv, active);
            y2 = L::Select(y2, y1, active);
            y1 = L::Select(y1, yv, active);
        }
        else
        {
            x2 = x1;
            x1 = xv;
            y2 = y1;
            y1 = yv;
        }
        constexpr int lead = kSkew * (N - 1);
        if (t >= lead)
            out[t - lead] = static_cast<Out>(L::template LaneOf<N - 1>(yv));
    }

    template <bool Masked, bool KeepNaN, class Out>
    __attribute__((always_inline)) void Step(int t, int, double input, Out* out, int count)
    {
        Over unused = NoneOver();
        Advance<Masked, true>(t, input, out, count, unused);
    }

    template <class Out>
    __attribute__((always_inline)) void StepUnlimited(int t, int, double input, Out* out, Over& over)
    {
        Advance<false, false>(t, input, out, 0, over);
    }
};

constexpr int kPipelineLanes = 8;

// Steps every lane is busy with run in chunks without the clamp: where no output of a chunk
// exceeded the limit the clamp would have changed nothing (a NaN passes it as it is), so the chunk
// stands; otherwise it runs again from its start with the clamp, from a copy of its inputs (the
// first run may have written over them in place).
constexpr int kUnlimitedChunk = 64;

template <class Pipeline, class Access, class In, class Out>
void ProcessPipelinedWith(const Access& a, int first, int n, const In* in, Out* out, int count)
{
    PipelineLanes<8> lanes(a, first, n);
    Pipeline p = Pipeline::Make(lanes, n);
    auto input = [&](int t) __attribute__((always_inline)) { return t < count ? static_cast<double>(in[t]) : 0.0; };
    // Lane k runs sample t - kSkew * k at step t.
    const int lead = Pipeline::kSkew * (n - 1);
    const int steps = count + lead;
    // Every lane up to the last section is busy from step lead to step count - 1; lanes past it
    // hold b0 = 1 and zero coefficients, and are never stored back, so they may run unmasked.
    int t = 0;
    for (; t < steps && t < lead; ++t)
        p.template Step<true, true>(t, n, input(t), out, count);
    alignas(64) double chunkIn[kUnlimitedChunk];
    while (t < count)
    {
        const int end = count - t < kUnlimitedChunk ? count : t + kUnlimitedChunk;
        for (int k = t; k < end; ++k)
            chunkIn[k - t] = static_cast<double>(in[k]);
        const Pipeline start = p;
        typename Pipeline::Over over = Pipeline::NoneOver();
#pragma GCC unroll 4
        for (int k = t; k < end; ++k)
            p.StepUnlimited(k, n, chunkIn[k - t], out, over);
        if (Pipeline::Any(over))
        {
            p = start;
            for (int k = t; k < end; ++k)
                p.template Step<false, true>(k, n, chunkIn[k - t], out, count);
        }
        t = end;
    }
    for (; t < steps; ++t)
        p.template Step<true, true>(t, n, input(t), out, count);
    p.StoreTo(lanes);
    lanes.Store(a, first, n);
}

template <class Access, class In, class Out>
void ProcessPipelined(const Access& a, int first, int n, const In* in, Out* out, int count)
{
    switch (n)
    {
    case 1:
        ProcessPipelinedWith<PipelineSkewed<1, FourLanes>>(a, first, n, in, out, count);
        return;
    case 2:
        ProcessPipelinedWith<PipelineSkewed<2, FourLanes>>(a, first, n, in, out, count);
        return;
    case 3:
        ProcessPipelinedWith<PipelineSkewed<3, FourLanes>>(a, first, n, in, out, count);
        return;
    case 4:
        ProcessPipelinedWith<PipelineSkewed<4, FourLanes>>(a, first, n, in, out, count);
        return;
#if R_ISA_LEVEL >= 9
    case 5:
        ProcessPipelinedWith<PipelineSkewed<5, EightLanes>>(a, first, n, in, out, count);
        return;
    case 6:
        ProcessPipelinedWith<PipelineSkewed<6, EightLanes>>(a, first, n, in, out, count);
        return;
    case 7:
        ProcessPipelinedWith<PipelineSkewed<7, EightLanes>>(a, first, n, in, out, count);
        return;
    case 8:
        ProcessPipelinedWith<PipelineSkewed<8, EightLanes>>(a, first, n, in, out, count);
        return;
#endif
    default:
        break;
    }
    ProcessPipelinedWith<Pipeline>(a, first, n, in, out, count);
}

#if R_ISA_LEVEL >= 9
// Two channels a and b in place, each through its own pipeline of the same n <= 8 sections, the
// two stepped side by side: their serial chains are independent, so the pair costs little more
// than one channel. Each channel computes what ProcessPipelined computes for it.
template <class Access>
void ProcessPipelinedTwo(const Access& channelA, const Access& channelB, int n, float* a, float* b, int count)
{
    PipelineLanes<8> lanesA(channelA, 0, n), lanesB(channelB, 0, n);
    Pipeline pa = Pipeline::Make(lanesA, n), pb = Pipeline::Make(lanesB, n);
    const int steps = count + n - 1;
    int t = 0;
    for (; t < steps && t < n - 1; ++t)
    {
        pa.template Step<true, true>(t, n, t < count ? static_cast<double>(a[t]) : 0.0, a, count);
        pb.template Step<true, true>(t, n, t < count ? static_cast<double>(b[t]) : 0.0, b, count);
    }
    alignas(64) double chunkA[kUnlimitedChunk], chunkB[kUnlimitedChunk];
    while (t < count)
    {
        const int end = count - t < kUnlimitedChunk ? count : t + kUnlimitedChunk;
        for (int k = t; k < end; ++k)
        {
            chunkA[k - t] = static_cast<double>(a[k]);
            chunkB[k - t] = static_cast<double>(b[k]);
        }
        const Pipeline startA = pa, startB = pb;
        typename Pipeline::Over overA = Pipeline::NoneOver(), overB = Pipeline::NoneOver();
        for (int k = t; k < end; ++k)
        {
            pa.StepUnlimited(k, n, chunkA[k - t], a, overA);
            pb.StepUnlimited(k, n, chunkB[k - t], b, overB);
        }
        if (Pipeline::Any(overA))
        {
            pa = startA;
            for (int k = t; k < end; ++k)
                pa.template Step<false, true>(k, n, chunkA[k - t], a, count);
        }
        if (Pipeline::Any(overB))
        {
            pb = startB;
            for (int k = t; k < end; ++k)
                pb.template Step<false, true>(k, n, chunkB[k - t], b, count);
        }
        t = end;
    }
    for (; t < steps; ++t)
    {
        pa.template Step<true, true>(t, n, 0.0, a, count);
        pb.template Step<true, true>(t, n, 0.0, b, count);
    }
    pa.StoreTo(lanesA);
    pb.StoreTo(lanesB);
    lanesA.Store(channelA, 0, n);
    lanesB.Store(channelB, 0, n);
}
#endif
#endif

#if R_ISA_LEVEL >= 9
// The pipeline above for two channels through the same one to four sections: lanes 0-3 run the
// sections for channel A and lanes 4-7 for channel B, lane 4 taking B's input as lane 0 takes A's.
// The two channels share each step's one recurrence, so the pair costs about what one channel did.
struct PipelinePair
{
    __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    __m512i shiftIn;
    int n;

    template <bool Masked, bool KeepNaN>
    __attribute__((always_inline)) void Step(int t, float* a, float* b, int count)
    {
        const bool inside = t < count;
        const __m512d input = _mm512_set_pd(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, inside ? static_cast<double>(b[t]) : 0.0,
                                            inside ? static_cast<double>(a[t]) : 0.0);
        // [a[t], y0, y1, y2, b[t], y4, y5, y6] of the previous step.
        const __m512d xv = _mm512_permutex2var_pd(input, shiftIn, y1);
        __m512d acc = _mm512_fmadd_pd(b2, x2, _mm512_mul_pd(a2, y2));
        acc = _mm512_fmadd_pd(b1, x1, acc);
        acc = _mm512_fmadd_pd(a1, y1, acc);
        const __m512d yv = Clamp8<KeepNaN>(_mm512_fmadd_pd(b0, xv, acc));
        if constexpr (Masked)
        {
            // Active lanes of each half: k <= t and t - k < count.
            unsigned half = t + 1 >= 4 ? 0xFu : (1u << (t + 1)) - 1;
            if (t >= count)
                half &= ~((1u << (t - count + 1)) - 1);
            const __mmask8 active = static_cast<__mmask8>(half | (half << 4));
            x2 = _mm512_mask_mov_pd(x2, active, x1);
            x1 = _mm512_mask_mov_pd(x1, active, xv);
            y2 = _mm512_mask_mov_pd(y2, active, y1);
            y1 = _mm512_mask_mov_pd(y1, active, yv);
        }
        else
        {
            x2 = x1;
            x1 = xv;
            y2 = y1;
            y1 = yv;
        }
        if (t >= n - 1)
        {
            alignas(64) double y[8];
            _mm512_store_pd(y, yv);
            a[t - n + 1] = static_cast<float>(y[n - 1]);
            b[t - n + 1] = static_cast<float>(y[n + 3]);
        }
    }
};

// n <= 4 sections, in place over a and b.
void ProcessPipelinedPair(RBiquad* const* sections, BiquadState* const* statesA, BiquadState* const* statesB, int n,
                          float* a, float* b, int count)
{
    alignas(64) double c[5][8], h[4][8];
    for (int k = 0; k < 8; ++k)
    {
        const int section = k % 4;
        const bool used = section < n;
        const RBiquad* s = used ? sections[section] : nullptr;
        const BiquadState* st = used ? (k < 4 ? statesA : statesB)[section] : nullptr;
        c[0][k] = used ? s->b0 : 1.0;
        c[1][k] = used ? s->b1 : 0.0;
        c[2][k] = used ? s->b2 : 0.0;
        c[3][k] = used ? s->negA1 : 0.0;
        c[4][k] = used ? s->negA2 : 0.0;
        h[0][k] = used ? st->x1 : 0.0;
        h[1][k] = used ? st->x2 : 0.0;
        h[2][k] = used ? st->y1 : 0.0;
        h[3][k] = used ? st->y2 : 0.0;
    }
    PipelinePair p{_mm512_load_pd(c[0]), _mm512_load_pd(c[1]), _mm512_load_pd(c[2]), _mm512_load_pd(c[3]),
                   _mm512_load_pd(c[4]), _mm512_load_pd(h[0]), _mm512_load_pd(h[1]), _mm512_load_pd(h[2]),
                   _mm512_load_pd(h[3]), _mm512_set_epi64(14, 13, 12, 1, 10, 9, 8, 0), n};
    const int steps = count + n - 1;
    int t = 0;
    for (; t < steps && t < n - 1; ++t)
        p.Step<true, true>(t, a, b, count);
    bool safe = AllSafe(a, count) && AllSafe(b, count);
    for (int k = 0; k < 5; ++k)
        safe = safe && AllSafe(c[k], 8);
    for (int k = 0; k < 4; ++k)
        safe = safe && AllSafe(h[k], 8);
    if (safe)
        for (; t < count; ++t)
            p.Step<false, false>(t, a, b, count);
    else
        for (; t < count; ++t)
            p.Step<false, true>(t, a, b, count);
    for (; t < steps; ++t)
        p.Step<true, true>(t, a, b, count);
    _mm512_store_pd(h[0], p.x1);
    _mm512_store_pd(h[1], p.x2);
    _mm512_store_pd(h[2], p.y1);
    _mm512_store_pd(h[3], p.y2);
    for (int k = 0; k < n; ++k)
    {
        *statesA[k] = BiquadState{h[2][k], h[0][k], h[3][k], h[1][k]};
        *statesB[k] = BiquadState{h[2][k + 4], h[0][k + 4], h[3][k + 4], h[1][k + 4]};
    }
}
#endif

#if R_ISA_LEVEL >= 8
// Up to four combined pairs over one work buffer of whole four-sample blocks, in a wavefront: at
// step t pair p applies its block matrix to block t - p in place, reading what pair p - 1 wrote one
// step earlier. The pairs' recurrences then overlap instead of running one after another; each
// pair computes exactly what FourthOrderProcessDouble computes with its matrix. Returns false,
// having changed nothing, when another thread holds a pair's matrix. Unlimited, the clamp is left
// off the pairs' serial chains and `over` is set where an output exceeded the limit (the block is
// then what the clamp would have given only if `over` stays clear).
constexpr int kWavefrontPairs = 4;
template <bool Limited, class Access>
bool ProcessPairWavefront(const Access& a, int first, int pairs, double* v, int count, bool& over)
{
    FourthOrderCoefficients* c[kWavefrontPairs];
    for (int p = 0; p < pairs; ++p)
    {
        const int i = first + 2 * p;
        c[p] = RBiquad::GetCombinedSection(a.Section(i), a.Section(i + 1), &a.State(i), &a.State(i + 1));
        if (!c[p]->TryLock())
            return false;
        if (!c[p]->blockMatrix || c[p]->changed)
            BuildFourthOrderMatrix(*c[p]);
        c[p]->Unlock();
    }
    // Per pair: the previous block's input terms (its inputs through the matrix rows 0-3), and
    // its outputs [y4, y3, y2, y1].
    __m256d older[kWavefrontPairs], y[kWavefrontPairs];
    // Per pair: the inputs of its last block, for the state it leaves.
    alignas(32) double lastIn[kWavefrontPairs][4];
    auto olderTerms = [&](const double* m, __m256d x1, __m256d x2, __m256d x3, __m256d x4)
                          __attribute__((always_inline)) {
                              const __m256d t = _mm256_fmadd_pd(_mm256_load_pd(m + 4), x2, _mm256_mul_pd(_mm256_load_pd(m), x1));
                              return _mm256_fmadd_pd(_mm256_load_pd(m + 12), x4, _mm256_fmadd_pd(_mm256_load_pd(m + 8), x3, t));
                          };
    for (int p = 0; p < pairs; ++p)
    {
        const FourthOrderState st = ReadPairView(a.State(first + 2 * p), a.State(first + 2 * p + 1));
        older[p] = olderTerms(c[p]->matrixStorage, _mm256_set1_pd(st.x1), _mm256_set1_pd(st.x2),
                              _mm256_set1_pd(st.x3), _mm256_set1_pd(st.x4));
        y[p] = _mm256_set_pd(st.y1, st.y2, st.y3, st.y4);
        lastIn[p][0] = st.x4;
        lastIn[p][1] = st.x3;
        lastIn[p][2] = st.x2;
        lastIn[p][3] = st.x1;
    }
    const int blocks = count / 4;
    __m256d exceeded = _mm256_setzero_pd();
    auto block = [&](int p, int b) __attribute__((always_inline)) {
        const double* m = c[p]->matrixStorage;
        double* u = v + 4 * b;
        const __m256d u0 = _mm256_broadcast_sd(u), u1 = _mm256_broadcast_sd(u + 1);
        const __m256d u2 = _mm256_broadcast_sd(u + 2), u3 = _mm256_broadcast_sd(u + 3);
        // Two chains: the older inputs' terms, then this block's inputs (written by the previous
        // pair one step earlier), then the pair's own last outputs; summed at the end.
        __m256d accA = _mm256_fmadd_pd(_mm256_load_pd(m + 16), u0, older[p]);
        __m256d accB = _mm256_mul_pd(_mm256_load_pd(m + 20), u1);
        accA = _mm256_fmadd_pd(_mm256_load_pd(m + 24), u2, accA);
        accB = _mm256_fmadd_pd(_mm256_load_pd(m + 28), u3, accB);
        accA = _mm256_fmadd_pd(_mm256_load_pd(m + 32), _mm256_permute4x64_pd(y[p], 0xFF), accA);
        accB = _mm256_fmadd_pd(_mm256_load_pd(m + 36), _mm256_permute4x64_pd(y[p], 0xAA), accB);
        accA = _mm256_fmadd_pd(_mm256_load_pd(m + 40), _mm256_permute4x64_pd(y[p], 0x55), accA);
        accB = _mm256_fmadd_pd(_mm256_load_pd(m + 44), _mm256_permute4x64_pd(y[p], 0x00), accB);
        if constexpr (Limited)
            y[p] = Clamp4(_mm256_add_pd(accA, accB), kOutputLimit);
        else
        {
            y[p] = _mm256_add_pd(accA, accB);
            exceeded = _mm256_or_pd(exceeded, _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), y[p]),
                                                            _mm256_set1_pd(kOutputLimit), _CMP_GT_OQ));
        }
        if (b == blocks - 1)
            _mm256_store_pd(lastIn[p], _mm256_loadu_pd(u));
        _mm256_storeu_pd(u, y[p]);
        older[p] = olderTerms(m, u3, u2, u1, u0);
    };
    const int steps = blocks + pairs - 1;
    for (int t = 0; t < steps; ++t)
    {
        if (t >= pairs - 1 && t < blocks)
        {
            // Every pair busy.
#pragma GCC unroll 4
            for (int p = 0; p < kWavefrontPairs; ++p)
                if (p < pairs)
                    block(p, t - p);
        }
        else
        {
            for (int p = 0; p < pairs; ++p)
                if (t - p >= 0 && t - p < blocks)
                    block(p, t - p);
        }
    }
    over = over || _mm256_movemask_pd(exceeded) != 0;
    for (int p = 0; p < pairs; ++p)
    {
        alignas(32) double ys[4];
        _mm256_store_pd(ys, y[p]);
        const double* x = lastIn[p];
        const FourthOrderState st{x[3], x[2], x[1], x[0], ys[3], ys[2], ys[1], ys[0]};
        WritePairView(st, a.State(first + 2 * p), a.State(first + 2 * p + 1));
    }
    return true;
}
#endif

template <class Access, class Sample>
void ProcessCascade(const Access& a, int sectionCount, const Sample* in, Sample* out, int count, bool blockMode)
{
    if (count <= 0)
        return;
    if (sectionCount <= 0)
    {
        if (in != out)
            std::memmove(out, in, sizeof(Sample) * static_cast<size_t>(count));
        return;
    }
    const bool pairing = blockMode && a.Section(0).pairing;
#if R_ISA_LEVEL >= 8
    if (!pairing && sectionCount > 1)
    {
        for (int first = 0; first < sectionCount; first += kPipelineLanes)
        {
            const int n = sectionCount - first < kPipelineLanes ? sectionCount - first : kPipelineLanes;
            if (first == 0)
                ProcessPipelined(a, first, n, in, out, count);
            else
                ProcessPipelined(a, first, n, static_cast<const Sample*>(out), out, count);
        }
        return;
    }
#endif
    int done = 0;
    if (count >= 8)
    {
        const int blocked = count - (count % 4);
        alignas(64) double bufferA[kWorkLead + kChunk];
        alignas(64) double bufferB[kWorkLead + kChunk];
        double* const workA = bufferA + kWorkLead;
        double* const workB = bufferB + kWorkLead;
#if R_ISA_LEVEL >= 8
        // Paired chunks of fewer than four pairs, whose wavefront is bound by its chains, first run
        // with the clamp off the chains; a chunk where an output exceeded the limit runs again from
        // its saved states with the clamp. The input is still whole then: the chunk's output is
        // written after it has run. With four pairs side by side the vector ports bound the
        // wavefront, and the clamp costs about what the check would.
        const bool unlimited = pairing && sectionCount < 2 * kWavefrontPairs;
        BiquadState saved[2 * kWavefrontPairs];
        if (unlimited)
            for (int i = 0; i + 1 < sectionCount; i += 2)
                RBiquad::GetCombinedSection(a.Section(i), a.Section(i + 1), &a.State(i), &a.State(i + 1));
#endif
        for (int start = 0; start < blocked; start += kChunk)
        {
            const int n = blocked - start < kChunk ? blocked - start : kChunk;
            double* cur = workA;
            auto run = [&]<bool Limited>() {
                for (int k = 0; k < n; ++k)
                    workA[k] = in[start + k];
                cur = workA;
                double* other = workB;
                bool over = false;
                int i = 0;
                if (pairing)
                {
#if R_ISA_LEVEL >= 8
                    while (i + 1 < sectionCount)
                    {
                        const int left = (sectionCount - i) / 2;
                        const int pairs = left < kWavefrontPairs ? left : kWavefrontPairs;
                        if (!ProcessPairWavefront<Limited>(a, i, pairs, cur, n, over))
                            break;
                        i += 2 * pairs;
                    }
#endif
                    for (; i + 1 < sectionCount; i += 2)
                    {
                        BiquadState& s = a.State(i);
                        BiquadState& t = a.State(i + 1);
                        FourthOrderCoefficients* c =
                            RBiquad::GetCombinedSection(a.Section(i), a.Section(i + 1), &s, &t);
                        FourthOrderState pair = ReadPairView(s, t);
                        RPrimitives::R_ISA_NS::FourthOrderProcessDouble(*c, pair, cur, n);
                        WritePairView(pair, s, t);
                    }
                }
                for (; i < sectionCount; ++i)
                {
                    RPrimitives::R_ISA_NS::BiquadProcessDoubleSecond(a.Section(i), a.State(i), cur, other, n);
                    double* swap = cur;
                    cur = other;
                    other = swap;
                }
                return over;
            };
#if R_ISA_LEVEL >= 8
            if (unlimited)
            {
                for (int i = 0; i < sectionCount; ++i)
                    saved[i] = a.State(i);
                if (run.template operator()<false>())
                {
                    for (int i = 0; i < sectionCount; ++i)
                        a.State(i) = saved[i];
                    run.template operator()<true>();
                }
            }
            else
#endif
                run.template operator()<true>();
            for (int k = 0; k < n; ++k)
                out[start + k] = static_cast<Sample>(cur[k]);
        }
        done = blocked;
    }
    ProcessSectionGroup(a, sectionCount, in + done, out + done, count - done, pairing);
}
} // namespace

void BiquadProcessDouble(const RBiquad& s, BiquadState& st, const double* in, double* out, int count)
{
    ProcessSection(s, st, in, out, count, kOutputLimit);
}

void BiquadProcessDoubleSecond(const RBiquad& s, BiquadState& st, const double* in, double* out, int count)
{
    ProcessSection(s, st, in, out, count, kOutputLimit);
}

void BiquadProcess(const RBiquad& s, BiquadState& st, const float* in, float* out, int count)
{
    ProcessSection(s, st, in, out, count, kOutputLimit);
}

void BiquadProcessLimited(const RBiquad& s, BiquadState& st, const float* in, float* out, int count)
{
    ProcessSection(s, st, in, out, count, kTightLimit);
}

void BiquadProcessWithSaturation(const RBiquad& s, BiquadState& st, const float* in, float* out, int count,
                                 double mix)
{
    if (count <= 0)
        return;
    SectionRun r(s, st);
    for (int i = 0; i < count; ++i)
    {
        const double x = in[i];
        const double y = Limit(r.b0 * x + r.b1 * r.x1 + r.b2 * r.x2 + r.a1 * r.y1 + r.a2 * r.y2, kOutputLimit);
        out[i] = static_cast<float>(y);
        // The feedback path carries a soft-saturated copy of the output: it tames resonance
        // without distorting the output itself.
        const double t = y < 0.0 ? -y : y;
        double sat;
        if (t < 2.65)
            sat = t * (0.9987566805102688 +
                       t * (0.04239076087833382 +
                            t * (-0.5168815521901706 +
                                 t * (0.3059115174837643 + t * (-0.07531478194505326 + t * 0.006991251452063807)))));
        else
            sat = 0.016643047382363805 * t + 0.9461024711289657;
        const double z0 = y < 0.0 ? -sat : sat;
        const double z = y + (z0 - y) * mix;
        r.x2 = r.x1;
        r.x1 = x;
        r.y2 = r.y1;
        r.y1 = z;
    }
    r.Store(st);
}

double OnePoleProcess(float* out, const float* in, int count, double gain, double feedback, double state)
{
    if (count <= 0)
        return state;
    double y = state;
    const double fg = feedback * gain;
    const double ff = feedback * feedback;
    int i = 0;
    for (; i + 1 < count; i += 2)
    {
        const double xa = in[i];
        const double xb = in[i + 1];
        const double ya = gain * xa + feedback * y;
        const double yb = gain * xb + fg * xa + ff * y;
        out[i] = static_cast<float>(ya);
        out[i + 1] = static_cast<float>(yb);
        y = yb;
    }
    if (i < count)
    {
        y = gain * in[i] + feedback * y;
        out[i] = static_cast<float>(y);
    }
    return y;
}

void FourthOrderProcessDouble(FourthOrderCoefficients& c, FourthOrderState& st, double* v, int count)
{
    if (count <= 0)
        return;
#if R_ISA_LEVEL >= 8
    bool haveMatrix = false;
    if (c.TryLock())
    {
        if (!c.blockMatrix || c.changed)
            BuildFourthOrderMatrix(c);
        c.Unlock();
        haveMatrix = true;
    }
    // The lock is never contended while one thread owns the section; should another thread be
    // rebuilding the matrix, this call runs the plain recurrence instead of waiting.
    if (haveMatrix)
    {
        const double* m = c.matrixStorage;
        __m256d rows[12];
        for (int r = 0; r < 12; ++r)
            rows[r] = _mm256_load_pd(m + 4 * r);
        double x1 = st.x1, x2 = st.x2, x3 = st.x3, x4 = st.x4;
        double y1 = st.y1, y2 = st.y2, y3 = st.y3, y4 = st.y4;
        alignas(32) double y[4];
        const int blocked = count & ~3;
        for (int k = 0; k < blocked; k += 4)
        {
            const double u0 = v[k], u1 = v[k + 1], u2 = v[k + 2], u3 = v[k + 3];
            __m256d acc = _mm256_mul_pd(rows[0], _mm256_set1_pd(x1));
            acc = _mm256_fmadd_pd(rows[1], _mm256_set1_pd(x2), acc);
            acc = _mm256_fmadd_pd(rows[2], _mm256_set1_pd(x3), acc);
            acc = _mm256_fmadd_pd(rows[3], _mm256_set1_pd(x4), acc);
            acc = _mm256_fmadd_pd(rows[4], _mm256_set1_pd(u0), acc);
            acc = _mm256_fmadd_pd(rows[5], _mm256_set1_pd(u1), acc);
            acc = _mm256_fmadd_pd(rows[6], _mm256_set1_pd(u2), acc);
            acc = _mm256_fmadd_pd(rows[7], _mm256_set1_pd(u3), acc);
            acc = _mm256_fmadd_pd(rows[8], _mm256_set1_pd(y1), acc);
            acc = _mm256_fmadd_pd(rows[9], _mm256_set1_pd(y2), acc);
            acc = _mm256_fmadd_pd(rows[10], _mm256_set1_pd(y3), acc);
            acc = _mm256_fmadd_pd(rows[11], _mm256_set1_pd(y4), acc);
            _mm256_store_pd(y, Clamp4(acc, kOutputLimit));
            v[k] = y[0];
            v[k + 1] = y[1];
            v[k + 2] = y[2];
            v[k + 3] = y[3];
            x1 = u3;
            x2 = u2;
            x3 = u1;
            x4 = u0;
            y1 = y[3];
            y2 = y[2];
            y3 = y[1];
            y4 = y[0];
        }
        st = FourthOrderState{x1, x2, x3, x4, y1, y2, y3, y4};
        FourthOrderPlain(c, st, v, blocked, count);
        return;
    }
#endif
    FourthOrderPlain(c, st, v, 0, count);
}

void CombineBiquadsToFourthOrder(FourthOrderCoefficients& out, const RBiquad& f, const RBiquad& s)
{
    out.b0 = f.b0 * s.b0;
    out.b1 = f.b0 * s.b1 + s.b0 * f.b1;
    out.b2 = f.b0 * s.b2 + s.b0 * f.b2 + s.b1 * f.b1;
    out.b3 = s.b1 * f.b2 + f.b1 * s.b2;
    out.b4 = s.b2 * f.b2;
    out.negA1 = s.negA1 + f.negA1;
    out.negA2 = s.negA2 + f.negA2 - s.negA1 * f.negA1;
    out.negA3 = -(f.negA1 * s.negA2 + s.negA1 * f.negA2);
    out.negA4 = -f.negA2 * s.negA2;
    out.changed = true;
}

namespace
{
void BuildBiquadMatrix(RBiquad& s)
{
    const double A1 = s.negA1;
    const double A2 = s.negA2;
    const double h1 = A1;
    const double h2 = A1 * A1 + A2;
    const double h3 = A1 * (A1 * A1 + 2.0 * A2);
    const double h4 = A1 * A1 * A1 * A1 + 3.0 * A1 * A1 * A2 + A2 * A2;
    const double m[24] = {A2 * 1.0, A2 * h1, A2 * h2, A2 * h3, //
                          h1,       h2,      h3,      h4,      //
                          1.0,      h1,      h2,      h3,      //
                          0.0,      1.0,     h1,      h2,      //
                          0.0,      0.0,     1.0,     h1,      //
                          0.0,      0.0,     0.0,     1.0};
    std::memcpy(s.matrixStorage, m, sizeof(m));
    s.blockMatrix = s.matrixStorage;
    s.changed = false;
}

void BuildFourthOrderMatrix(FourthOrderCoefficients& c)
{
    // Each value as weights over the basis x[n-1..n-4] (0..3), x[n..n+3] (4..7), y[n-1..n-4] (8..11).
    const double b[5] = {c.b0, c.b1, c.b2, c.b3, c.b4};
    const double a[5] = {0.0, c.negA1, c.negA2, c.negA3, c.negA4};
    double w[4][12] = {};
    for (int k = 0; k < 4; ++k)
    {
        for (int j = 0; j <= 4; ++j)
        {
            const int m = k - j; // x[n + m]
            const int idx = m >= 0 ? 4 + m : -m - 1;
            w[k][idx] += b[j];
        }
        for (int j = 1; j <= 4; ++j)
        {
            const int m = k - j; // y[n + m]
            if (m < 0)
                w[k][8 + (-m - 1)] += a[j];
            else
                for (int r = 0; r < 12; ++r)
                    w[k][r] += a[j] * w[m][r];
        }
    }
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 4; ++k)
            c.matrixStorage[4 * r + k] = w[k][r];
    c.blockMatrix = c.matrixStorage;
    c.changed = false;
}
} // namespace

#if R_ISA_LEVEL != 9
// The AVX-512 processors run the AVX2 body of this entry.
void PrepareBiquadBlockMatrix(RBiquad& s)
{
    BuildBiquadMatrix(s);
}
#endif

void PrepareFourthOrderBlockMatrix(FourthOrderCoefficients& c)
{
    BuildFourthOrderMatrix(c);
}

void FilterCascadeProcess(const RBiquad* sections, BiquadState* states, int sectionCount, const float* in, float* out,
                          int count, bool blockMode)
{
    ProcessCascade(DirectAccess{sections, states}, sectionCount, in, out, count, blockMode);
}

void FilterCascadeProcessIndirect(RBiquad* const* sections, BiquadState* const* states, int sectionCount,
                                  const float* in, float* out, int count, bool blockMode)
{
    ProcessCascade(IndirectAccess{sections, states}, sectionCount, in, out, count, blockMode);
}

void FilterCascadePairProcessIndirect(RBiquad* const* sections, BiquadState* const* statesA,
                                      BiquadState* const* statesB, int sectionCount, float* a, float* b, int count)
{
#if R_ISA_LEVEL >= 9
    if (sectionCount > 1 && sectionCount <= 4 && count > 0)
    {
        ProcessPipelinedPair(sections, statesA, statesB, sectionCount, a, b, count);
        return;
    }
    // At AVX2 the two pipelines side by side would be bound by the vector ports, not by their
    // chains: there the channels run one after the other.
    if (sectionCount > 4 && sectionCount <= kPipelineLanes && count > 0)
    {
        ProcessPipelinedTwo(IndirectAccess{sections, statesA}, IndirectAccess{sections, statesB}, sectionCount, a, b,
                            count);
        return;
    }
#endif
    ProcessCascade(IndirectAccess{sections, statesA}, sectionCount, a, a, count, false);
    ProcessCascade(IndirectAccess{sections, statesB}, sectionCount, b, b, count, false);
}

void FilterCascadeProcessDouble(const RBiquad* sections, BiquadState* states, int sectionCount, const double* in,
                                double* out, int count, bool blockMode)
{
    ProcessCascade(DirectAccess{sections, states}, sectionCount, in, out, count, blockMode);
}

void FilterCascadeProcessIndirectDouble(RBiquad* const* sections, BiquadState* const* states, int sectionCount,
                                        const double* in, double* out, int count, bool blockMode)
{
    ProcessCascade(IndirectAccess{sections, states}, sectionCount, in, out, count, blockMode);
}
} // namespace RPrimitives::R_ISA_NS
