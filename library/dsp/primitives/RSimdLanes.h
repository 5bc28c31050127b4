#pragma once

// Lane helpers beyond RSimd.h for the shaper, shape-table and segment bodies: comparisons and
// selects, sign transfer, truncation to 32-bit integers, the reciprocal estimate, true division,
// table gathers and per-lane library calls. Like RSimd.h this belongs to the .isa.cpp bodies only:
// everything lives in RPrimitives::R_ISA_NS::lanes so no code built for one level merges with
// another level's copy.
//
// Every vector helper has a scalar overload, so one template serves a block's groups and its tail.

#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS::lanes {

using simd::kLanesF;
using simd::VD;
using simd::VF;

#if R_ISA_LEVEL >= 9
using VI = __m512i;
using VM = __mmask16;
inline VM Less(VF a, VF b)
{
    return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ);
}
inline VM LessEqual(VF a, VF b)
{
    return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ);
}
inline VM GreaterEqual(VF a, VF b)
{
    return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ);
}
inline VM Greater(VF a, VF b)
{
    return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ);
}
inline VF Select(VM m, VF ifTrue, VF ifFalse)
{
    return _mm512_mask_blend_ps(m, ifFalse, ifTrue);
}
inline VF SignOf(VF v)
{
    return _mm512_and_ps(v, _mm512_set1_ps(-0.0f));
}
inline VF OrBits(VF a, VF b)
{
    return _mm512_or_ps(a, b);
}
inline VF Div(VF a, VF b)
{
    return _mm512_div_ps(a, b);
}
inline VF Rcp(VF a)
{
    return _mm512_rcp14_ps(a);
}
inline VI TruncInt(VF a)
{
    return _mm512_cvttps_epi32(a);
}
inline VF ToFloat(VI a)
{
    return _mm512_cvtepi32_ps(a);
}
inline VM IsOdd(VI a)
{
    return _mm512_test_epi32_mask(a, _mm512_set1_epi32(1));
}
inline VI AndInt(VI a, int32_t m)
{
    return _mm512_and_si512(a, _mm512_set1_epi32(m));
}
inline VI AddInt(VI a, int32_t k)
{
    return _mm512_add_epi32(a, _mm512_set1_epi32(k));
}
inline VF Gather(const float* base, VI index)
{
    return _mm512_i32gather_ps(index, base, 4);
}
// Double lanes: comparisons, selects and the exponent arithmetic of the double-precision curves.
using VMD = __mmask8;
inline VMD Greater(VD a, VD b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
}
// a > b, or either is NaN.
inline VMD GreaterOrUnordered(VD a, VD b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_NLE_UQ);
}
inline VD Select(VMD m, VD ifTrue, VD ifFalse)
{
    return _mm512_mask_blend_pd(m, ifFalse, ifTrue);
}
inline VD Abs(VD a)
{
    return _mm512_abs_pd(a);
}
inline VD NegMulAdd(VD a, VD b, VD c)
{
    return _mm512_fnmadd_pd(a, b, c);
}
// x = z 2^k with z in [0.6875, 1.375) for positive normal x; z's range falls into 16 entries by
// its top mantissa bits. Returns z, with k and entry j of the two 16-value tables (64-byte
// aligned) through `exponent`, `first` and `second`.
inline VD SplitBySixteenths(VD x, const double* a, const double* b, VD& exponent, VD& first, VD& second)
{
    const __m512i bits = _mm512_castpd_si512(x);
    const __m512i t = _mm512_sub_epi64(bits, _mm512_set1_epi64(0x3FE6000000000000));
    exponent = _mm512_cvtepi64_pd(_mm512_srai_epi64(t, 52));
    // The permutes read the low four bits of each index lane: z's top four mantissa bits.
    const __m512i j = _mm512_srli_epi64(t, 48);
    first = _mm512_permutex2var_pd(_mm512_load_pd(a), j, _mm512_load_pd(a + 8));
    second = _mm512_permutex2var_pd(_mm512_load_pd(b), j, _mm512_load_pd(b + 8));
    return _mm512_castsi512_pd(
        _mm512_sub_epi64(bits, _mm512_and_si512(t, _mm512_set1_epi64(0xFFF0000000000000))));
}
// t[j] for the integer j (0 to 15) in each lane's low bits, as adding 1.5 x 2^52 to a double
// integer leaves it; t holds 16 values, 64-byte aligned.
inline VD TableOfSixteen(const double* t, VD j)
{
    return _mm512_permutex2var_pd(_mm512_load_pd(t), _mm512_castpd_si512(j), _mm512_load_pd(t + 8));
}
// 1 / d to about 2^-14 relative.
inline VD ReciprocalEstimate(VD d)
{
    return _mm512_rcp14_pd(d);
}
inline double LastLane(VD v)
{
    return _mm512_cvtsd_f64(_mm512_permutexvar_pd(_mm512_set1_epi64(7), v));
}
// v's lanes moved up by one, the last lane of `before` in the first.
inline VD ShiftInD(VD v, VD before)
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_castpd_si512(before), 7));
}
// Whether a > low and b > low in every lane (false for a NaN lane).
inline bool AllAbove(VD a, VD b, double low)
{
    const VD l = _mm512_set1_pd(low);
    return _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(a, l, _CMP_GT_OQ), b, l, _CMP_GT_OQ) == 0xFF;
}
// The float lanes of two double vectors, rounded: low fills the first half.
inline VF NarrowD(VD low, VD high)
{
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
}
// x 2^q for t = 1.5 x 2^52 + 16 q + j (0 <= j < 16) with x 2^q normal: t's low 16 bits hold
// 16 q + j, so shifting them to the top and dropping j leaves q in the exponent field.
inline VD ScaleBySixteenths(VD x, VD t)
{
    const __m512i q = _mm512_and_si512(_mm512_slli_epi64(_mm512_castpd_si512(t), 48),
                                       _mm512_set1_epi64(static_cast<int64_t>(0xFFF0000000000000)));
    return _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(x), q));
}
#elif R_ISA_LEVEL == 8
using VI = __m256i;
using VM = __m256;
inline VM Less(VF a, VF b)
{
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
inline VM LessEqual(VF a, VF b)
{
    return _mm256_cmp_ps(a, b, _CMP_LE_OQ);
}
inline VM GreaterEqual(VF a, VF b)
{
    return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
}
inline VM Greater(VF a, VF b)
{
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
inline VF Select(VM m, VF ifTrue, VF ifFalse)
{
    return _mm256_blendv_ps(ifFalse, ifTrue, m);
}
inline VF SignOf(VF v)
{
    return _mm256_and_ps(v, _mm256_set1_ps(-0.0f));
}
inline VF OrBits(VF a, VF b)
{
    return _mm256_or_ps(a, b);
}
inline VF Div(VF a, VF b)
{
    return _mm256_div_ps(a, b);
}
inline VF Rcp(VF a)
{
    return _mm256_rcp_ps(a);
}
inline VI TruncInt(VF a)
{
    return _mm256_cvttps_epi32(a);
}
inline VF ToFloat(VI a)
{
    return _mm256_cvtepi32_ps(a);
}
inline VM IsOdd(VI a)
{
    const __m256i one = _mm256_set1_epi32(1);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(a, one), one));
}
inline VI AndInt(VI a, int32_t m)
{
    return _mm256_and_si256(a, _mm256_set1_epi32(m));
}
inline VI AddInt(VI a, int32_t k)
{
    return _mm256_add_epi32(a, _mm256_set1_epi32(k));
}
inline VF Gather(const float* base, VI index)
{
    return _mm256_i32gather_ps(base, index, 4);
}
// Double lanes: comparisons, selects and the exponent arithmetic of the double-precision curves.
using VMD = __m256d;
inline VMD Greater(VD a, VD b)
{
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
}
// a > b, or either is NaN.
inline VMD GreaterOrUnordered(VD a, VD b)
{
    return _mm256_cmp_pd(a, b, _CMP_NLE_UQ);
}
inline VD Select(VMD m, VD ifTrue, VD ifFalse)
{
    return _mm256_blendv_pd(ifFalse, ifTrue, m);
}
inline VD Abs(VD a)
{
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
}
inline VD NegMulAdd(VD a, VD b, VD c)
{
    return _mm256_fnmadd_pd(a, b, c);
}
// x = z 2^k with z in [0.6875, 1.375) for positive normal x; z's range falls into 16 entries by
// its top mantissa bits. Returns z, with k and entry j of the two 16-value tables through
// `exponent`, `first` and `second`.
inline VD SplitBySixteenths(VD x, const double* a, const double* b, VD& exponent, VD& first, VD& second)
{
    const __m256i bits = _mm256_castpd_si256(x);
    // t = x's bits less those of 0.6875, plus the exponent bias: its top 12 bits are k + 1023.
    const __m256i t = _mm256_add_epi64(bits, _mm256_set1_epi64x(0x3FF0000000000000 - 0x3FE6000000000000));
    const __m256i biased = _mm256_srli_epi64(t, 52);
    exponent =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000))),
                      _mm256_set1_pd(4503599627370496.0 + 1023.0));
    const __m256i j = _mm256_and_si256(_mm256_srli_epi64(t, 48), _mm256_set1_epi64x(15));
    first = _mm256_i64gather_pd(a, j, 8);
    second = _mm256_i64gather_pd(b, j, 8);
    return _mm256_castsi256_pd(
        _mm256_sub_epi64(bits, _mm256_slli_epi64(_mm256_sub_epi64(biased, _mm256_set1_epi64x(1023)), 52)));
}
// t[j] for the integer j (0 to 15) in each lane's low bits, as adding 1.5 x 2^52 to a double
// integer leaves it; t holds 16 values.
inline VD TableOfSixteen(const double* t, VD j)
{
    return _mm256_i64gather_pd(t, _mm256_and_si256(_mm256_castpd_si256(j), _mm256_set1_epi64x(15)), 8);
}
// 1 / d to about 2^-12 relative for |d| within float's normal range (0 beyond it).
inline VD ReciprocalEstimate(VD d)
{
    return _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(d)));
}
inline double LastLane(VD v)
{
    return _mm256_cvtsd_f64(_mm256_permute4x64_pd(v, 0xFF));
}
// v's lanes moved up by one, the last lane of `before` in the first.
inline VD ShiftInD(VD v, VD before)
{
    return _mm256_shuffle_pd(_mm256_permute2f128_pd(before, v, 0x21), v, 0x5);
}
// Whether a > low and b > low in every lane (false for a NaN lane).
inline bool AllAbove(VD a, VD b, double low)
{
    const VD l = _mm256_set1_pd(low);
    return _mm256_movemask_pd(
               _mm256_and_pd(_mm256_cmp_pd(a, l, _CMP_GT_OQ), _mm256_cmp_pd(b, l, _CMP_GT_OQ))) == 0xF;
}
// The float lanes of two double vectors, rounded: low fills the first half.
inline VF NarrowD(VD low, VD high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}
// x 2^q for t = 1.5 x 2^52 + 16 q + j (0 <= j < 16) with x 2^q normal: t's low 16 bits hold
// 16 q + j, so shifting them to the top and dropping j leaves q in the exponent field.
inline VD ScaleBySixteenths(VD x, VD t)
{
    const __m256i q = _mm256_and_si256(_mm256_slli_epi64(_mm256_castpd_si256(t), 48),
                                       _mm256_set1_epi64x(static_cast<int64_t>(0xFFF0000000000000)));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(x), q));
}
#else
using VI = __m128i;
using VM = __m128;
inline VM Less(VF a, VF b)
{
    return _mm_cmplt_ps(a, b);
}
inline VM LessEqual(VF a, VF b)
{
    return _mm_cmple_ps(a, b);
}
inline VM GreaterEqual(VF a, VF b)
{
    return _mm_cmpge_ps(a, b);
}
inline VM Greater(VF a, VF b)
{
    return _mm_cmpgt_ps(a, b);
}
inline VF Select(VM m, VF ifTrue, VF ifFalse)
{
    return _mm_or_ps(_mm_and_ps(m, ifTrue), _mm_andnot_ps(m, ifFalse));
}
inline VF SignOf(VF v)
{
    return _mm_and_ps(v, _mm_set1_ps(-0.0f));
}
inline VF OrBits(VF a, VF b)
{
    return _mm_or_ps(a, b);
}
inline VF Div(VF a, VF b)
{
    return _mm_div_ps(a, b);
}
inline VF Rcp(VF a)
{
    return _mm_rcp_ps(a);
}
inline VI TruncInt(VF a)
{
    return _mm_cvttps_epi32(a);
}
inline VF ToFloat(VI a)
{
    return _mm_cvtepi32_ps(a);
}
inline VM IsOdd(VI a)
{
    const __m128i one = _mm_set1_epi32(1);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, one), one));
}
inline VI AndInt(VI a, int32_t m)
{
    return _mm_and_si128(a, _mm_set1_epi32(m));
}
inline VI AddInt(VI a, int32_t k)
{
    return _mm_add_epi32(a, _mm_set1_epi32(k));
}
inline VF Gather(const float* base, VI index)
{
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
    return _mm_set_ps(base[k[3]], base[k[2]], base[k[1]], base[k[0]]);
}
#endif

// Scalar forms.
inline bool Less(float a, float b)
{
    return a < b;
}
inline bool LessEqual(float a, float b)
{
    return a <= b;
}
inline bool GreaterEqual(float a, float b)
{
    return a >= b;
}
inline bool Greater(float a, float b)
{
    return a > b;
}
inline float Select(bool m, float ifTrue, float ifFalse)
{
    return m ? ifTrue : ifFalse;
}
inline float SignOf(float v)
{
    return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, v) & 0x80000000u);
}
inline float OrBits(float a, float b)
{
    return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, a) | __builtin_bit_cast(uint32_t, b));
}
inline float Div(float a, float b)
{
    return a / b;
}
// Truncation toward zero with the processor's rule for values out of range (the integer
// 0x80000000), so a NaN or huge input never reaches undefined behaviour.
inline int32_t TruncInt(float a)
{
    return _mm_cvttss_si32(_mm_set_ss(a));
}
inline int32_t TruncInt(double a)
{
    return _mm_cvttsd_si32(_mm_set_sd(a));
}
inline float ToFloat(int32_t a)
{
    return static_cast<float>(a);
}
inline bool IsOdd(int32_t a)
{
    return (a & 1) != 0;
}

// f applied to each lane (a library call per lane).
template <typename F>
inline VF PerLane(VF v, F f)
{
    alignas(64) float t[kLanesF];
    simd::StoreF(t, v);
    for (int32_t k = 0; k < kLanesF; ++k)
        t[k] = f(t[k]);
    return simd::LoadF(t);
}
template <typename F>
inline float PerLane(float v, F f)
{
    return f(v);
}

template <typename F>
inline VF PerLane2(VF a, VF b, F f)
{
    alignas(64) float ta[kLanesF];
    alignas(64) float tb[kLanesF];
    simd::StoreF(ta, a);
    simd::StoreF(tb, b);
    for (int32_t k = 0; k < kLanesF; ++k)
        ta[k] = f(ta[k], tb[k]);
    return simd::LoadF(ta);
}
template <typename F>
inline float PerLane2(float a, float b, F f)
{
    return f(a, b);
}

// The parameter of samples i .. i + lanes - 1: param[(index + i + k) >> shift].
inline VF GatherParam(const float* param, int32_t index, int32_t shift, int32_t i, VF)
{
    alignas(64) float t[kLanesF];
    for (int32_t k = 0; k < kLanesF; ++k)
        t[k] = param[(index + i + k) >> shift];
    return simd::LoadF(t);
}
inline float GatherParam(const float* param, int32_t index, int32_t shift, int32_t i, float)
{
    return param[(index + i) >> shift];
}

// Runs f over a block: whole groups of lanes as vectors, the rest sample by sample. f(i, T)
// receives the sample index and a vector or scalar tag of the type to compute in.
template <typename F>
inline void ForBlock(int32_t count, F f)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        f(i, VF());
    for (; i < count; ++i)
        f(i, 0.0f);
}

template <typename T>
inline T Load(const float* p, T)
{
    if constexpr (sizeof(T) == sizeof(float))
        return *p;
    else
        return simd::LoadF(p);
}
inline void Store(float* p, VF v)
{
    simd::StoreF(p, v);
}
inline void Store(float* p, float v)
{
    *p = v;
}

}  // namespace RPrimitives::R_ISA_NS::lanes
