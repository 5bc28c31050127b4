// The natural logarithm of a float block and the exponential of a double block, compiled once per
// instruction-set level. Every level computes the same series in the same order; the generic one
// rounds each product and sum on its own, the wider ones fuse them, so the levels agree to a few
// ulps. A block's tail goes through the vector code once more in a padded copy, so every sample
// of a level is computed alike.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/primitives/RPrimitiveBodies.h"

#if R_ISA_LEVEL >= 9 && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace RPrimitives::R_ISA_NS {

namespace {

// ln 2 in two parts: the high part has few bits, so k ln2High is exact for every exponent k.
constexpr float kLn2HighF = 0.693359375f;
constexpr float kLn2LowF = -2.12194440e-4f;
constexpr double kInverseLn2 = 1.4426950408889634;
constexpr double kLn2HighD = 0.6931471803691238;
constexpr double kLn2LowD = 1.9082149292705877e-10;
// 1.5 x 2^52: added to a double of magnitude below 2^51 it leaves the nearest integer in the
// low bits of the mantissa.
constexpr double kRoundD = 6755399441055744.0;
// e^x is 0 below the lowest argument (the envelopes and levels that take it never need the
// subnormal range); arguments above the highest give e^709.
constexpr double kExpLowest = -708.0;
constexpr double kExpHighest = 709.0;

#if R_ISA_LEVEL >= 9
using VF = __m512;
using VI = __m512i;
using VD = __m512d;
constexpr int32_t kLanesF = 16;
constexpr int32_t kLanesD = 8;
inline VF LoadF(const float* p)
{
    return _mm512_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm512_storeu_ps(p, v);
}
inline VF SetF(float c)
{
    return _mm512_set1_ps(c);
}
inline VF AddF(VF a, VF b)
{
    return _mm512_add_ps(a, b);
}
inline VF SubF(VF a, VF b)
{
    return _mm512_sub_ps(a, b);
}
inline VF MulF(VF a, VF b)
{
    return _mm512_mul_ps(a, b);
}
inline VF DivF(VF a, VF b)
{
    return _mm512_div_ps(a, b);
}
inline VF MulAddF(VF a, VF b, VF c)
{
    return _mm512_fmadd_ps(a, b, c);
}
inline VI BitsOf(VF a)
{
    return _mm512_castps_si512(a);
}
inline VF FloatOf(VI a)
{
    return _mm512_castsi512_ps(a);
}
inline VI SetI(int32_t c)
{
    return _mm512_set1_epi32(c);
}
inline VI AndI(VI a, VI b)
{
    return _mm512_and_si512(a, b);
}
inline VI OrI(VI a, VI b)
{
    return _mm512_or_si512(a, b);
}
inline VI SubI(VI a, VI b)
{
    return _mm512_sub_epi32(a, b);
}
inline VI ShiftRight23(VI a)
{
    return _mm512_srli_epi32(a, 23);
}
inline VI GreaterI(VI a, VI b)
{
    return _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(a, b));
}
inline VF ToFloat(VI a)
{
    return _mm512_cvtepi32_ps(a);
}
inline VD LoadD(const double* p)
{
    return _mm512_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm512_storeu_pd(p, v);
}
inline VD SetD(double c)
{
    return _mm512_set1_pd(c);
}
inline VD SubD(VD a, VD b)
{
    return _mm512_sub_pd(a, b);
}
inline VD MulD(VD a, VD b)
{
    return _mm512_mul_pd(a, b);
}
inline VD MulAddD(VD a, VD b, VD c)
{
    return _mm512_fmadd_pd(a, b, c);
}
inline VD NegMulAddD(VD a, VD b, VD c)
{
    return _mm512_fnmadd_pd(a, b, c);
}
inline VD MaxD(VD a, VD b)
{
    return _mm512_max_pd(a, b);
}
inline VD MinD(VD a, VD b)
{
    return _mm512_min_pd(a, b);
}
// 2^k for the integer k held in the low mantissa bits of t = k + kRoundD.
inline VD ScaleOf(VD t)
{
    const __m512i k = _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_castpd_si512(SetD(kRoundD)));
    return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(k, _mm512_set1_epi64(1023)), 52));
}
// a where x is at or above the lowest argument (or not a number), else 0.
inline VD ZeroBelow(VD a, VD x)
{
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~_mm512_cmp_pd_mask(x, SetD(kExpLowest), _CMP_LT_OQ)),
                               a);
}
#elif R_ISA_LEVEL == 8
using VF = __m256;
using VI = __m256i;
using VD = __m256d;
constexpr int32_t kLanesF = 8;
constexpr int32_t kLanesD = 4;
inline VF LoadF(const float* p)
{
    return _mm256_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm256_storeu_ps(p, v);
}
inline VF SetF(float c)
{
    return _mm256_set1_ps(c);
}
inline VF AddF(VF a, VF b)
{
    return _mm256_add_ps(a, b);
}
inline VF SubF(VF a, VF b)
{
    return _mm256_sub_ps(a, b);
}
inline VF MulF(VF a, VF b)
{
    return _mm256_mul_ps(a, b);
}
inline VF DivF(VF a, VF b)
{
    return _mm256_div_ps(a, b);
}
inline VF MulAddF(VF a, VF b, VF c)
{
    return _mm256_fmadd_ps(a, b, c);
}
inline VI BitsOf(VF a)
{
    return _mm256_castps_si256(a);
}
inline VF FloatOf(VI a)
{
    return _mm256_castsi256_ps(a);
}
inline VI SetI(int32_t c)
{
    return _mm256_set1_epi32(c);
}
inline VI AndI(VI a, VI b)
{
    return _mm256_and_si256(a, b);
}
inline VI OrI(VI a, VI b)
{
    return _mm256_or_si256(a, b);
}
inline VI SubI(VI a, VI b)
{
    return _mm256_sub_epi32(a, b);
}
inline VI ShiftRight23(VI a)
{
    return _mm256_srli_epi32(a, 23);
}
inline VI GreaterI(VI a, VI b)
{
    return _mm256_cmpgt_epi32(a, b);
}
inline VF ToFloat(VI a)
{
    return _mm256_cvtepi32_ps(a);
}
inline VD LoadD(const double* p)
{
    return _mm256_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm256_storeu_pd(p, v);
}
inline VD SetD(double c)
{
    return _mm256_set1_pd(c);
}
inline VD SubD(VD a, VD b)
{
    return _mm256_sub_pd(a, b);
}
inline VD MulD(VD a, VD b)
{
    return _mm256_mul_pd(a, b);
}
inline VD MulAddD(VD a, VD b, VD c)
{
    return _mm256_fmadd_pd(a, b, c);
}
inline VD NegMulAddD(VD a, VD b, VD c)
{
    return _mm256_fnmadd_pd(a, b, c);
}
inline VD MaxD(VD a, VD b)
{
    return _mm256_max_pd(a, b);
}
inline VD MinD(VD a, VD b)
{
    return _mm256_min_pd(a, b);
}
inline VD ScaleOf(VD t)
{
    const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(SetD(kRoundD)));
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(1023)), 52));
}
inline VD ZeroBelow(VD a, VD x)
{
    return _mm256_andnot_pd(_mm256_cmp_pd(x, SetD(kExpLowest), _CMP_LT_OQ), a);
}
#else
using VF = __m128;
using VI = __m128i;
using VD = __m128d;
constexpr int32_t kLanesF = 4;
constexpr int32_t kLanesD = 2;
inline VF LoadF(const float* p)
{
    return _mm_loadu_ps(p);
}
inline void StoreF(float* p, VF v)
{
    _mm_storeu_ps(p, v);
}
inline VF SetF(float c)
{
    return _mm_set1_ps(c);
}
inline VF AddF(VF a, VF b)
{
    return _mm_add_ps(a, b);
}
inline VF SubF(VF a, VF b)
{
    return _mm_sub_ps(a, b);
}
inline VF MulF(VF a, VF b)
{
    return _mm_mul_ps(a, b);
}
inline VF DivF(VF a, VF b)
{
    return _mm_div_ps(a, b);
}
inline VF MulAddF(VF a, VF b, VF c)
{
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}
inline VI BitsOf(VF a)
{
    return _mm_castps_si128(a);
}
inline VF FloatOf(VI a)
{
    return _mm_castsi128_ps(a);
}
inline VI SetI(int32_t c)
{
    return _mm_set1_epi32(c);
}
inline VI AndI(VI a, VI b)
{
    return _mm_and_si128(a, b);
}
inline VI OrI(VI a, VI b)
{
    return _mm_or_si128(a, b);
}
inline VI SubI(VI a, VI b)
{
    return _mm_sub_epi32(a, b);
}
inline VI ShiftRight23(VI a)
{
    return _mm_srli_epi32(a, 23);
}
inline VI GreaterI(VI a, VI b)
{
    return _mm_cmpgt_epi32(a, b);
}
inline VF ToFloat(VI a)
{
    return _mm_cvtepi32_ps(a);
}
inline VD LoadD(const double* p)
{
    return _mm_loadu_pd(p);
}
inline void StoreD(double* p, VD v)
{
    _mm_storeu_pd(p, v);
}
inline VD SetD(double c)
{
    return _mm_set1_pd(c);
}
inline VD SubD(VD a, VD b)
{
    return _mm_sub_pd(a, b);
}
inline VD MulD(VD a, VD b)
{
    return _mm_mul_pd(a, b);
}
inline VD MulAddD(VD a, VD b, VD c)
{
    return _mm_add_pd(_mm_mul_pd(a, b), c);
}
inline VD NegMulAddD(VD a, VD b, VD c)
{
    return _mm_sub_pd(c, _mm_mul_pd(a, b));
}
inline VD MaxD(VD a, VD b)
{
    return _mm_max_pd(a, b);
}
inline VD MinD(VD a, VD b)
{
    return _mm_min_pd(a, b);
}
inline VD ScaleOf(VD t)
{
    const __m128i k = _mm_sub_epi64(_mm_castpd_si128(t), _mm_castpd_si128(SetD(kRoundD)));
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52));
}
inline VD ZeroBelow(VD a, VD x)
{
    return _mm_andnot_pd(_mm_cmplt_pd(x, SetD(kExpLowest)), a);
}
#endif

// ln(x) of positive normal floats: x = m 2^k with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(f) = 2 f (1 + f^2/3 + f^4/5 + ... + f^10/11) with f = (m - 1) / (m + 1), |f| < 0.172.
inline VF LogF(VF x)
{
    const VI bits = BitsOf(x);
    const VI mantissa = AndI(bits, SetI(0x007FFFFF));
    const VI high = GreaterI(mantissa, SetI(0x003504F3));  // all ones where m would pass sqrt 2
    const VF m = FloatOf(OrI(mantissa, SubI(SetI(0x3F800000), AndI(high, SetI(0x00800000)))));
    const VF k = ToFloat(SubI(SubI(ShiftRight23(bits), SetI(127)), high));
    const VF f = DivF(SubF(m, SetF(1.0f)), AddF(m, SetF(1.0f)));
    const VF s = MulF(f, f);
    VF p = MulAddF(s, SetF(1.0f / 11.0f), SetF(1.0f / 9.0f));
    p = MulAddF(p, s, SetF(1.0f / 7.0f));
    p = MulAddF(p, s, SetF(0.2f));
    p = MulAddF(p, s, SetF(1.0f / 3.0f));
    p = MulF(p, s);
    const VF twoF = AddF(f, f);
    return MulAddF(k, SetF(kLn2HighF), MulAddF(twoF, p, MulAddF(k, SetF(kLn2LowF), twoF)));
}

// e^x: x = k ln 2 + r with |r| <= ln 2 / 2, e^r from its Taylor series to r^12 / 12! (relative
// error near 1e-16), 2^k set in the exponent; 0 below the lowest argument, e^709 above the
// highest, not-a-number for not-a-number.
inline VD ExpD(VD x)
{
    const VD clamped = MinD(SetD(kExpHighest), MaxD(SetD(kExpLowest), x));
    const VD t = MulAddD(clamped, SetD(kInverseLn2), SetD(kRoundD));
    const VD k = SubD(t, SetD(kRoundD));
    const VD r = NegMulAddD(k, SetD(kLn2LowD), NegMulAddD(k, SetD(kLn2HighD), clamped));
    VD p = SetD(1.0 / 479001600.0);
    p = MulAddD(p, r, SetD(1.0 / 39916800.0));
    p = MulAddD(p, r, SetD(1.0 / 3628800.0));
    p = MulAddD(p, r, SetD(1.0 / 362880.0));
    p = MulAddD(p, r, SetD(1.0 / 40320.0));
    p = MulAddD(p, r, SetD(1.0 / 5040.0));
    p = MulAddD(p, r, SetD(1.0 / 720.0));
    p = MulAddD(p, r, SetD(1.0 / 120.0));
    p = MulAddD(p, r, SetD(1.0 / 24.0));
    p = MulAddD(p, r, SetD(1.0 / 6.0));
    p = MulAddD(p, r, SetD(0.5));
    p = MulAddD(p, r, SetD(1.0));
    p = MulAddD(p, r, SetD(1.0));
    return ZeroBelow(MulD(p, ScaleOf(t)), x);
}

}  // namespace

void VectorLogOffset(float* dst, const float* src, int32_t count, float offset)
{
    const VF add = SetF(offset);
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, LogF(AddF(LoadF(src + i), add)));
    if (i < count) {
        alignas(64) float tail[kLanesF];
        std::fill(tail, tail + kLanesF, 1.0f - offset);
        std::memcpy(tail, src + i, sizeof(float) * static_cast<size_t>(count - i));
        StoreF(tail, LogF(AddF(LoadF(tail), add)));
        std::memcpy(dst + i, tail, sizeof(float) * static_cast<size_t>(count - i));
    }
}

void VectorExpDouble(double* dst, const double* src, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD)
        StoreD(dst + i, ExpD(LoadD(src + i)));
    if (i < count) {
        alignas(64) double tail[kLanesD] = {};
        std::memcpy(tail, src + i, sizeof(double) * static_cast<size_t>(count - i));
        StoreD(tail, ExpD(LoadD(tail)));
        std::memcpy(dst + i, tail, sizeof(double) * static_cast<size_t>(count - i));
    }
}

}  // namespace RPrimitives::R_ISA_NS
