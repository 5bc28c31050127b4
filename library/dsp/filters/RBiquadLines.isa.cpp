// One second-order section run over several lines at once: every line in place with its own
// history and the section's shared coefficients (a feedback network's lines, each shelved the
// same way). Compiled once per instruction-set level. The wider levels take the lines in groups
// of one double vector's width, side by side in the lanes: a square of samples (as many samples
// as lines) is loaded line by line, turned sample-major in registers, stepped one sample for all
// lanes at a time, and turned back. The recursion's chain is one fused multiply-add per sample;
// the output limit is checked off the chain, and a square where a value passed it is stepped
// again with the limit applied. The generic level, the lines past the last whole group and the
// samples past the last whole square go through the one-line body. A pair of sections (a reverb
// line's low and high shelves) runs as the two sections one after the other would, each square
// turned sample-major once for both.

#include <algorithm>

#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

namespace {

#if R_ISA_LEVEL >= 8
constexpr double kLinesLimit = 100000.0;

#if R_ISA_LEVEL >= 9
constexpr int32_t kGroup = 8;
using Lanes = __m512d;

// in[t] = sample at + t of every line, lane l from line l.
inline void LoadSquare(float* const* lines, int32_t at, Lanes in[kGroup])
{
    __m256 r[8], t[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_loadu_ps(lines[k] + at);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4) {
        r[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        r[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        r[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        r[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        in[k] = _mm512_cvtps_pd(_mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        in[k + 4] = _mm512_cvtps_pd(_mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}

inline void StoreSquare(float* const* lines, int32_t at, const Lanes out[kGroup])
{
    __m256 r[8], t[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        r[k] = _mm512_cvtpd_ps(out[k]);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4) {
        r[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        r[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        r[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        r[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        _mm256_storeu_ps(lines[k] + at, _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        _mm256_storeu_ps(lines[k + 4] + at, _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}

inline Lanes Magnitude(Lanes v)
{
    return _mm512_abs_pd(v);
}
inline bool AnyBeyond(Lanes v, Lanes limit)
{
    return _mm512_cmp_pd_mask(v, limit, _CMP_GT_OQ) != 0;
}
#else
constexpr int32_t kGroup = 4;
using Lanes = __m256d;

inline void LoadSquare(float* const* lines, int32_t at, Lanes in[kGroup])
{
    __m128 r0 = _mm_loadu_ps(lines[0] + at), r1 = _mm_loadu_ps(lines[1] + at);
    __m128 r2 = _mm_loadu_ps(lines[2] + at), r3 = _mm_loadu_ps(lines[3] + at);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    in[0] = _mm256_cvtps_pd(r0);
    in[1] = _mm256_cvtps_pd(r1);
    in[2] = _mm256_cvtps_pd(r2);
    in[3] = _mm256_cvtps_pd(r3);
}

inline void StoreSquare(float* const* lines, int32_t at, const Lanes out[kGroup])
{
    __m128 r0 = _mm256_cvtpd_ps(out[0]), r1 = _mm256_cvtpd_ps(out[1]);
    __m128 r2 = _mm256_cvtpd_ps(out[2]), r3 = _mm256_cvtpd_ps(out[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(lines[0] + at, r0);
    _mm_storeu_ps(lines[1] + at, r1);
    _mm_storeu_ps(lines[2] + at, r2);
    _mm_storeu_ps(lines[3] + at, r3);
}

inline Lanes Magnitude(Lanes v)
{
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}
inline bool AnyBeyond(Lanes v, Lanes limit)
{
    return _mm256_movemask_pd(_mm256_cmp_pd(v, limit, _CMP_GT_OQ)) != 0;
}
#endif

using simd::Like;
using simd::Max;
using simd::Min;
using simd::Mul;
using simd::MulAdd;

// One section over a group of lines, its coefficients and the lines' histories in registers.
struct GroupSection {
    Lanes b0, b1, b2, a1, a2, high, low;
    Lanes vx1, vx2, vy1, vy2;

    GroupSection(const RBiquad& s, BiquadState* const* states)
    {
        alignas(64) double x1[kGroup], x2[kGroup], y1[kGroup], y2[kGroup];
        for (int32_t l = 0; l < kGroup; ++l) {
            x1[l] = states[l]->x1;
            x2[l] = states[l]->x2;
            y1[l] = states[l]->y1;
            y2[l] = states[l]->y2;
        }
        vx1 = simd::LoadD(x1);
        vx2 = simd::LoadD(x2);
        vy1 = simd::LoadD(y1);
        vy2 = simd::LoadD(y2);
        b0 = Like(vx1, s.b0);
        b1 = Like(vx1, s.b1);
        b2 = Like(vx1, s.b2);
        a1 = Like(vx1, s.negA1);
        a2 = Like(vx1, s.negA2);
        high = Like(vx1, kLinesLimit);
        low = Like(vx1, -kLinesLimit);
    }

    void Store(BiquadState* const* states) const
    {
        alignas(64) double x1[kGroup], x2[kGroup], y1[kGroup], y2[kGroup];
        simd::StoreD(x1, vx1);
        simd::StoreD(x2, vx2);
        simd::StoreD(y1, vy1);
        simd::StoreD(y2, vy2);
        for (int32_t l = 0; l < kGroup; ++l)
            *states[l] = BiquadState{y1[l], x1[l], y2[l], x2[l]};
    }

    // One square: y[t] from x[t], the histories moved on.
    inline void Square(const Lanes x[kGroup], Lanes y[kGroup])
    {
        Lanes forward[kGroup];
// The feed-forward parts wait for nothing; the chain is a1 y1 added last.
#pragma GCC unroll 8
        for (int32_t t = 0; t < kGroup; ++t) {
            const Lanes p1 = t >= 1 ? x[t - 1] : vx1;
            const Lanes p2 = t >= 2 ? x[t - 2] : (t == 1 ? vx1 : vx2);
            forward[t] = MulAdd(b2, p2, MulAdd(b1, p1, Mul(b0, x[t])));
        }
        Lanes r1 = vy1, r2 = vy2;
        // The largest magnitude of the square (a not-a-number is passed over, as the limit
        // passes it).
        Lanes largest = Like(vx1, 0.0);
#pragma GCC unroll 8
        for (int32_t t = 0; t < kGroup; ++t) {
            y[t] = MulAdd(a1, r1, MulAdd(a2, r2, forward[t]));
            largest = Max(Magnitude(y[t]), largest);
            r2 = r1;
            r1 = y[t];
        }
        if (AnyBeyond(largest, high)) {
            // Stepped again with the limit; not-a-number passes it unchanged either way.
            r1 = vy1;
            r2 = vy2;
#pragma GCC unroll 8
            for (int32_t t = 0; t < kGroup; ++t) {
                y[t] = Max(low, Min(high, MulAdd(a1, r1, MulAdd(a2, r2, forward[t]))));
                r2 = r1;
                r1 = y[t];
            }
        }
        vy1 = r1;
        vy2 = r2;
        vx1 = x[kGroup - 1];
        vx2 = x[kGroup - 2];
    }
};

// Each value rounded to float, as a line stores it.
inline Lanes RoundToFloat(Lanes v)
{
#if R_ISA_LEVEL >= 9
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(v));
#else
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
#endif
}

// kGroup lines from lines[0], whole squares only; returns the samples done.
int32_t ProcessGroup(const RBiquad& s, BiquadState* const* states, float* const* lines, int32_t count)
{
    GroupSection section(s, states);
    const int32_t whole = count - count % kGroup;
    for (int32_t at = 0; at < whole; at += kGroup) {
        Lanes x[kGroup], y[kGroup];
        LoadSquare(lines, at, x);
        section.Square(x, y);
        StoreSquare(lines, at, y);
    }
    section.Store(states);
    return whole;
}

// As ProcessGroup with first and then with second: each square is turned once, the first
// section's output rounded to float on its way into the second.
int32_t ProcessGroupPair(const RBiquad& first, const RBiquad& second, BiquadState* const* firstStates,
                         BiquadState* const* secondStates, float* const* lines, int32_t count)
{
    GroupSection a(first, firstStates), b(second, secondStates);
    const int32_t whole = count - count % kGroup;
    for (int32_t at = 0; at < whole; at += kGroup) {
        Lanes x[kGroup], y[kGroup];
        LoadSquare(lines, at, x);
        a.Square(x, y);
#pragma GCC unroll 8
        for (int32_t t = 0; t < kGroup; ++t)
            x[t] = RoundToFloat(y[t]);
        b.Square(x, y);
        StoreSquare(lines, at, y);
    }
    a.Store(firstStates);
    b.Store(secondStates);
    return whole;
}
#endif

}  // namespace

void BiquadProcessLines(const RBiquad& section, BiquadState* const* states, float* const* lines,
                        int32_t lineCount, int32_t count)
{
    if (count <= 0)
        return;
    int32_t first = 0;
#if R_ISA_LEVEL >= 8
    for (; first + kGroup <= lineCount; first += kGroup) {
        const int32_t done = ProcessGroup(section, states + first, lines + first, count);
        if (done < count)
            for (int32_t l = first; l < first + kGroup; ++l)
                BiquadProcess(section, *states[l], lines[l] + done, lines[l] + done, count - done);
    }
#endif
    for (int32_t l = first; l < lineCount; ++l)
        BiquadProcess(section, *states[l], lines[l], lines[l], count);
}

void BiquadPairProcessLines(const RBiquad& first, const RBiquad& second, BiquadState* const* firstStates,
                            BiquadState* const* secondStates, float* const* lines, int32_t lineCount, int32_t count)
{
    if (count <= 0)
        return;
    int32_t group = 0;
#if R_ISA_LEVEL >= 8
    for (; group + kGroup <= lineCount; group += kGroup) {
        const int32_t done = ProcessGroupPair(first, second, firstStates + group, secondStates + group,
                                              lines + group, count);
        if (done < count)
            for (int32_t l = group; l < group + kGroup; ++l) {
                BiquadProcess(first, *firstStates[l], lines[l] + done, lines[l] + done, count - done);
                BiquadProcess(second, *secondStates[l], lines[l] + done, lines[l] + done, count - done);
            }
    }
#endif
    for (int32_t l = group; l < lineCount; ++l) {
        BiquadProcess(first, *firstStates[l], lines[l], lines[l], count);
        BiquadProcess(second, *secondStates[l], lines[l], lines[l], count);
    }
}

}  // namespace RPrimitives::R_ISA_NS
