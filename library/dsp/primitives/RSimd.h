#pragma once

// Vector helpers of the primitive bodies, one set per instruction-set level. Include only from an
// .isa.cpp file of the primitives: everything here lives in RPrimitives::R_ISA_NS::simd, so that
// code built with AVX-512 never merges with the generic copy of the same helper.
//
// Lanes: 4 floats / 2 doubles (generic, SSE2), 8 / 4 (AVX2), 16 / 8 (AVX-512). Every operation
// has a scalar overload with the same rounding, so a block's tail computes exactly what its
// vector part would. MulAdd fuses on the wider levels and rounds twice on the generic level,
// which follows the formulas as written.
//
// Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b, as the processor's min and max
// instructions are: when either operand is NaN the second one is the result.

#ifndef R_ISA_LEVEL
#error "RSimd.h belongs to the per-level primitive bodies (.isa.cpp)"
#endif

#if R_ISA_LEVEL >= 9 && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand of its own AVX-512 intrinsics
// (_mm512_undefined_pd and _ps, as _mm512_permutexvar_pd passes it) as uninitialised wherever
// they are inlined: silenced for the header's own code only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if R_ISA_LEVEL >= 9 && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>

namespace RPrimitives::R_ISA_NS::simd {

inline constexpr bool kFused = R_ISA_LEVEL >= 8;

#if R_ISA_LEVEL >= 9
using VF = __m512;
using VD = __m512d;
inline constexpr int32_t kLanesF = 16;
inline constexpr int32_t kLanesD = 8;
inline VF LoadF(const float* p)
{
    return _mm512_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm512_storeu_ps(p, v);
}
inline VF Like(VF, float c)
{
    return _mm512_set1_ps(c);
}
inline VF Add(VF a, VF b)
{
    return _mm512_add_ps(a, b);
}
inline VF Sub(VF a, VF b)
{
    return _mm512_sub_ps(a, b);
}
inline VF Mul(VF a, VF b)
{
    return _mm512_mul_ps(a, b);
}
inline VF MulAdd(VF a, VF b, VF c)
{
    return _mm512_fmadd_ps(a, b, c);
}
inline VF NegMulAdd(VF a, VF b, VF c)
{
    return _mm512_fnmadd_ps(a, b, c);
}
inline VF Min(VF a, VF b)
{
    return _mm512_min_ps(a, b);
}
inline VF Max(VF a, VF b)
{
    return _mm512_max_ps(a, b);
}
inline VF Floor(VF a)
{
    return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
inline VF FlipSign(VF a)
{
    return _mm512_xor_ps(a, _mm512_set1_ps(-0.0f));
}
inline VF Abs(VF a)
{
    return _mm512_andnot_ps(_mm512_set1_ps(-0.0f), a);
}
inline bool AnyNotLess(VF v, VF t)
{
    return _mm512_cmp_ps_mask(v, t, _CMP_NLT_UQ) != 0;
}
inline bool AnyGreaterEqual(VF v, VF t)
{
    return _mm512_cmp_ps_mask(v, t, _CMP_GE_OQ) != 0;
}
// Interleaved complex helpers: the real parts doubled, the imaginary parts doubled, each pair
// swapped, and the pattern +1, -1 that negates every second lane.
inline VF DuplicateReal(VF a)
{
    return _mm512_permute_ps(a, _MM_SHUFFLE(2, 2, 0, 0));
}
inline VF DuplicateImaginary(VF a)
{
    return _mm512_permute_ps(a, _MM_SHUFFLE(3, 3, 1, 1));
}
inline VF SwapPairs(VF a)
{
    return _mm512_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
}
inline VF PlusMinus()
{
    return _mm512_setr_ps(1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1);
}

inline VD LoadD(const double* p)
{
    return _mm512_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm512_storeu_pd(p, v);
}
inline VD Like(VD, double c)
{
    return _mm512_set1_pd(c);
}
inline VD Add(VD a, VD b)
{
    return _mm512_add_pd(a, b);
}
inline VD Sub(VD a, VD b)
{
    return _mm512_sub_pd(a, b);
}
inline VD Mul(VD a, VD b)
{
    return _mm512_mul_pd(a, b);
}
inline VD MulAdd(VD a, VD b, VD c)
{
    return _mm512_fmadd_pd(a, b, c);
}
inline VD Min(VD a, VD b)
{
    return _mm512_min_pd(a, b);
}
inline VD Max(VD a, VD b)
{
    return _mm512_max_pd(a, b);
}
inline VD Floor(VD a)
{
    return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
inline VD FlipSign(VD a)
{
    return _mm512_xor_pd(a, _mm512_set1_pd(-0.0));
}
inline VD Sqrt(VD a)
{
    return _mm512_sqrt_pd(a);
}
inline VD Div(VD a, VD b)
{
    return _mm512_div_pd(a, b);
}
// Sample indices of one group of float lanes, as doubles: low holds the first half, high the rest.
struct RRampIndex {
    VD low = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    VD high = _mm512_set_pd(15, 14, 13, 12, 11, 10, 9, 8);
    void Advance()
    {
        low = _mm512_add_pd(low, _mm512_set1_pd(16.0));
        high = _mm512_add_pd(high, _mm512_set1_pd(16.0));
    }
};
// The ramp values start + index step of a group, rounded to float.
inline VF RampF(double start, double step, const RRampIndex& index)
{
    const VD s = _mm512_set1_pd(start), d = _mm512_set1_pd(step);
    const __m256 lo = _mm512_cvtpd_ps(_mm512_fmadd_pd(index.low, d, s));
    const __m256 hi = _mm512_cvtpd_ps(_mm512_fmadd_pd(index.high, d, s));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}
inline VD WidenF(const float* p)
{
    return _mm512_cvtps_pd(_mm256_loadu_ps(p));
}
#elif R_ISA_LEVEL == 8
using VF = __m256;
using VD = __m256d;
inline constexpr int32_t kLanesF = 8;
inline constexpr int32_t kLanesD = 4;
inline VF LoadF(const float* p)
{
    return _mm256_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm256_storeu_ps(p, v);
}
inline VF Like(VF, float c)
{
    return _mm256_set1_ps(c);
}
inline VF Add(VF a, VF b)
{
    return _mm256_add_ps(a, b);
}
inline VF Sub(VF a, VF b)
{
    return _mm256_sub_ps(a, b);
}
inline VF Mul(VF a, VF b)
{
    return _mm256_mul_ps(a, b);
}
inline VF MulAdd(VF a, VF b, VF c)
{
    return _mm256_fmadd_ps(a, b, c);
}
inline VF NegMulAdd(VF a, VF b, VF c)
{
    return _mm256_fnmadd_ps(a, b, c);
}
inline VF Min(VF a, VF b)
{
    return _mm256_min_ps(a, b);
}
inline VF Max(VF a, VF b)
{
    return _mm256_max_ps(a, b);
}
inline VF Floor(VF a)
{
    return _mm256_floor_ps(a);
}
inline VF FlipSign(VF a)
{
    return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
}
inline VF Abs(VF a)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}
inline bool AnyNotLess(VF v, VF t)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(v, t, _CMP_NLT_UQ)) != 0;
}
inline bool AnyGreaterEqual(VF v, VF t)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(v, t, _CMP_GE_OQ)) != 0;
}
inline VF DuplicateReal(VF a)
{
    return _mm256_permute_ps(a, _MM_SHUFFLE(2, 2, 0, 0));
}
inline VF DuplicateImaginary(VF a)
{
    return _mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 1, 1));
}
inline VF SwapPairs(VF a)
{
    return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
}
inline VF PlusMinus()
{
    return _mm256_setr_ps(1, -1, 1, -1, 1, -1, 1, -1);
}

inline VD LoadD(const double* p)
{
    return _mm256_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm256_storeu_pd(p, v);
}
inline VD Like(VD, double c)
{
    return _mm256_set1_pd(c);
}
inline VD Add(VD a, VD b)
{
    return _mm256_add_pd(a, b);
}
inline VD Sub(VD a, VD b)
{
    return _mm256_sub_pd(a, b);
}
inline VD Mul(VD a, VD b)
{
    return _mm256_mul_pd(a, b);
}
inline VD MulAdd(VD a, VD b, VD c)
{
    return _mm256_fmadd_pd(a, b, c);
}
inline VD Min(VD a, VD b)
{
    return _mm256_min_pd(a, b);
}
inline VD Max(VD a, VD b)
{
    return _mm256_max_pd(a, b);
}
inline VD Floor(VD a)
{
    return _mm256_floor_pd(a);
}
inline VD FlipSign(VD a)
{
    return _mm256_xor_pd(a, _mm256_set1_pd(-0.0));
}
inline VD Sqrt(VD a)
{
    return _mm256_sqrt_pd(a);
}
inline VD Div(VD a, VD b)
{
    return _mm256_div_pd(a, b);
}
struct RRampIndex {
    VD low = _mm256_set_pd(3, 2, 1, 0);
    VD high = _mm256_set_pd(7, 6, 5, 4);
    void Advance()
    {
        low = _mm256_add_pd(low, _mm256_set1_pd(8.0));
        high = _mm256_add_pd(high, _mm256_set1_pd(8.0));
    }
};
inline VF RampF(double start, double step, const RRampIndex& index)
{
    const VD s = _mm256_set1_pd(start), d = _mm256_set1_pd(step);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_fmadd_pd(index.low, d, s));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_fmadd_pd(index.high, d, s));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
inline VD WidenF(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
#else
using VF = __m128;
using VD = __m128d;
inline constexpr int32_t kLanesF = 4;
inline constexpr int32_t kLanesD = 2;
inline VF LoadF(const float* p)
{
    return _mm_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm_storeu_ps(p, v);
}
inline VF Like(VF, float c)
{
    return _mm_set1_ps(c);
}
inline VF Add(VF a, VF b)
{
    return _mm_add_ps(a, b);
}
inline VF Sub(VF a, VF b)
{
    return _mm_sub_ps(a, b);
}
inline VF Mul(VF a, VF b)
{
    return _mm_mul_ps(a, b);
}
inline VF MulAdd(VF a, VF b, VF c)
{
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}
inline VF NegMulAdd(VF a, VF b, VF c)
{
    return _mm_sub_ps(c, _mm_mul_ps(a, b));
}
inline VF Min(VF a, VF b)
{
    return _mm_min_ps(a, b);
}
inline VF Max(VF a, VF b)
{
    return _mm_max_ps(a, b);
}
inline VF FlipSign(VF a)
{
    return _mm_xor_ps(a, _mm_set1_ps(-0.0f));
}
inline VF Abs(VF a)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
}
inline bool AnyNotLess(VF v, VF t)
{
    return _mm_movemask_ps(_mm_cmpnlt_ps(v, t)) != 0;
}
inline bool AnyGreaterEqual(VF v, VF t)
{
    return _mm_movemask_ps(_mm_cmpge_ps(v, t)) != 0;
}
inline VF DuplicateReal(VF a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 0, 0));
}
inline VF DuplicateImaginary(VF a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 1, 1));
}
inline VF SwapPairs(VF a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
}
inline VF PlusMinus()
{
    return _mm_setr_ps(1, -1, 1, -1);
}

inline VD LoadD(const double* p)
{
    return _mm_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm_storeu_pd(p, v);
}
inline VD Like(VD, double c)
{
    return _mm_set1_pd(c);
}
inline VD Add(VD a, VD b)
{
    return _mm_add_pd(a, b);
}
inline VD Sub(VD a, VD b)
{
    return _mm_sub_pd(a, b);
}
inline VD Mul(VD a, VD b)
{
    return _mm_mul_pd(a, b);
}
inline VD MulAdd(VD a, VD b, VD c)
{
    return _mm_add_pd(_mm_mul_pd(a, b), c);
}
inline VD Min(VD a, VD b)
{
    return _mm_min_pd(a, b);
}
inline VD Max(VD a, VD b)
{
    return _mm_max_pd(a, b);
}
inline VD FlipSign(VD a)
{
    return _mm_xor_pd(a, _mm_set1_pd(-0.0));
}
inline VD Sqrt(VD a)
{
    return _mm_sqrt_pd(a);
}
inline VD Div(VD a, VD b)
{
    return _mm_div_pd(a, b);
}
#endif

// Scalar forms with the rounding of the vector forms of this level.
inline float Like(float, float c)
{
    return c;
}
inline float Add(float a, float b)
{
    return a + b;
}
inline float Sub(float a, float b)
{
    return a - b;
}
inline float Mul(float a, float b)
{
    return a * b;
}
inline float MulAdd(float a, float b, float c)
{
    if constexpr (kFused)
        return __builtin_fmaf(a, b, c);
    else
        return a * b + c;
}
inline float NegMulAdd(float a, float b, float c)
{
    if constexpr (kFused)
        return __builtin_fmaf(-a, b, c);
    else
        return c - a * b;
}
inline float Min(float a, float b)
{
    return a < b ? a : b;
}
inline float Max(float a, float b)
{
    return a > b ? a : b;
}
inline float Floor(float a)
{
    return __builtin_floorf(a);
}
inline float FlipSign(float a)
{
    return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, a) ^ 0x80000000u);
}
inline float Abs(float a)
{
    return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, a) & 0x7FFFFFFFu);
}

inline double Like(double, double c)
{
    return c;
}
inline double Add(double a, double b)
{
    return a + b;
}
inline double Sub(double a, double b)
{
    return a - b;
}
inline double Mul(double a, double b)
{
    return a * b;
}
inline double MulAdd(double a, double b, double c)
{
    if constexpr (kFused)
        return __builtin_fma(a, b, c);
    else
        return a * b + c;
}
inline double Min(double a, double b)
{
    return a < b ? a : b;
}
inline double Max(double a, double b)
{
    return a > b ? a : b;
}
inline double Floor(double a)
{
    return __builtin_floor(a);
}
inline double FlipSign(double a)
{
    return __builtin_bit_cast(double, __builtin_bit_cast(uint64_t, a) ^ 0x8000000000000000ull);
}
inline double Sqrt(double a)
{
    return __builtin_sqrt(a);
}
inline double Div(double a, double b)
{
    return a / b;
}

// Element-wise loops: the vector part over whole groups of lanes, then the scalar tail. f is a
// generic lambda that takes and returns either a vector or a scalar. Each element of every input
// is read before that element of the output is written, so dst may be an input (same start).
template <typename F>
inline void Map1(float* dst, const float* a, int32_t count, F f)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, f(LoadF(a + i)));
    for (; i < count; ++i)
        dst[i] = f(a[i]);
}

template <typename F>
inline void Map2(float* dst, const float* a, const float* b, int32_t count, F f)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, f(LoadF(a + i), LoadF(b + i)));
    for (; i < count; ++i)
        dst[i] = f(a[i], b[i]);
}

template <typename F>
inline void Map3(float* dst, const float* a, const float* b, const float* c, int32_t count, F f)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, f(LoadF(a + i), LoadF(b + i), LoadF(c + i)));
    for (; i < count; ++i)
        dst[i] = f(a[i], b[i], c[i]);
}

template <typename F>
inline void Map4(float* dst, const float* a, const float* b, const float* c, const float* d, int32_t count,
                 F f)
{
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, f(LoadF(a + i), LoadF(b + i), LoadF(c + i), LoadF(d + i)));
    for (; i < count; ++i)
        dst[i] = f(a[i], b[i], c[i], d[i]);
}

template <typename F>
inline void Map1D(double* dst, const double* a, int32_t count, F f)
{
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD)
        StoreD(dst + i, f(LoadD(a + i)));
    for (; i < count; ++i)
        dst[i] = f(a[i]);
}

}  // namespace RPrimitives::R_ISA_NS::simd
