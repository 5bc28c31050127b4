// The natural logarithm of a float block and the exponential of a double block, compiled once per
// instruction-set level. Every level computes the same series in the same order; the generic one
// rounds each product and sum on its own, the wider ones fuse them, so the levels agree to a few
// ulps. A block's tail goes through the vector code once more in a padded copy, so every sample
// of a level is computed alike.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/primitives/RPrimitiveBodies.h"

// GCC 12 reports the undefined pass-through operand of its own AVX-512 intrinsics as
// uninitialised wherever they are inlined: silenced for the header's own code only.
#if R_ISA_LEVEL >= 9 && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if R_ISA_LEVEL >= 9 && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
inline VD AddD(VD a, VD b)
{
    return _mm512_add_pd(a, b);
}
inline VD DivD(VD a, VD b)
{
    return _mm512_div_pd(a, b);
}
// value where a > b, else 0.
inline VD ValueWhereGreater(VD a, VD b, VD value)
{
    return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ), value);
}
inline VD AndBitsD(VD a, uint64_t bits)
{
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<int64_t>(bits))));
}
inline VD OrBitsD(VD a, uint64_t bits)
{
    return _mm512_castsi512_pd(
        _mm512_or_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<int64_t>(bits))));
}
// The biased exponent field of a, moved down into the low bits.
inline VD ExponentFieldD(VD a)
{
    return _mm512_castsi512_pd(_mm512_srli_epi64(_mm512_castpd_si512(a), 52));
}
inline VD LoadFloatsD(const float* p)
{
    return _mm512_cvtps_pd(_mm256_loadu_ps(p));
}
inline void StoreFloatsD(float* p, VD v)
{
    _mm256_storeu_ps(p, _mm512_cvtpd_ps(v));
}
// Lane i takes lane i - S of a; the first S lanes take fill.
template <int S>
inline VD ShiftUp(VD a, VD fill)
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(a), _mm512_castpd_si512(fill), 8 - S));
}
inline VD BroadcastLast(VD a)
{
    return _mm512_permutexvar_pd(_mm512_set1_epi64(7), a);
}
// The low and the high half of a float vector as doubles.
inline VD WidenLow(VF a)
{
    return _mm512_cvtps_pd(_mm512_castps512_ps256(a));
}
inline VD WidenHigh(VF a)
{
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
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
inline VD AddD(VD a, VD b)
{
    return _mm256_add_pd(a, b);
}
inline VD DivD(VD a, VD b)
{
    return _mm256_div_pd(a, b);
}
inline VD ValueWhereGreater(VD a, VD b, VD value)
{
    return _mm256_and_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ), value);
}
inline VD AndBitsD(VD a, uint64_t bits)
{
    return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(bits))));
}
inline VD OrBitsD(VD a, uint64_t bits)
{
    return _mm256_or_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(bits))));
}
inline VD ExponentFieldD(VD a)
{
    return _mm256_castsi256_pd(_mm256_srli_epi64(_mm256_castpd_si256(a), 52));
}
inline VD LoadFloatsD(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
inline void StoreFloatsD(float* p, VD v)
{
    _mm_storeu_ps(p, _mm256_cvtpd_ps(v));
}
template <int S>
inline VD ShiftUp(VD a, VD fill)
{
    if constexpr (S == 1)
        return _mm256_blend_pd(_mm256_permute4x64_pd(a, _MM_SHUFFLE(2, 1, 0, 0)), fill, 0x1);
    else
        return _mm256_permute2f128_pd(a, fill, 0x02);
}
inline VD BroadcastLast(VD a)
{
    return _mm256_permute4x64_pd(a, 0xFF);
}
inline VD WidenLow(VF a)
{
    return _mm256_cvtps_pd(_mm256_castps256_ps128(a));
}
inline VD WidenHigh(VF a)
{
    return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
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
inline VD AddD(VD a, VD b)
{
    return _mm_add_pd(a, b);
}
inline VD DivD(VD a, VD b)
{
    return _mm_div_pd(a, b);
}
inline VD ValueWhereGreater(VD a, VD b, VD value)
{
    return _mm_and_pd(_mm_cmpgt_pd(a, b), value);
}
inline VD AndBitsD(VD a, uint64_t bits)
{
    return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(bits))));
}
inline VD OrBitsD(VD a, uint64_t bits)
{
    return _mm_or_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(bits))));
}
inline VD ExponentFieldD(VD a)
{
    return _mm_castsi128_pd(_mm_srli_epi64(_mm_castpd_si128(a), 52));
}
inline VD LoadFloatsD(const float* p)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void StoreFloatsD(float* p, VD v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
template <int S>
inline VD ShiftUp(VD a, VD fill)
{
    static_assert(S == 1);
    return _mm_shuffle_pd(fill, a, 0);
}
inline VD BroadcastLast(VD a)
{
    return _mm_unpackhi_pd(a, a);
}
inline VD WidenLow(VF a)
{
    return _mm_cvtps_pd(a);
}
inline VD WidenHigh(VF a)
{
    return _mm_cvtps_pd(_mm_movehl_ps(a, a));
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

#if R_ISA_LEVEL >= 9
// ln(x) of positive normal doubles: x = m 2^k with m in [1, 2); the top four bits of m pick a
// stored factor a near 1/m (a table of 16 in two registers) and the table's -ln a, which
// decimal arithmetic gave to the last bit; ln m = -ln a + log1p(r) with r = m a - 1 (one fused
// rounding, |r| < 0.0304) from its series to r^10/10 (the next term is below 2e-18). No division:
// it costs more here than the table.
constexpr double kLogFactors[16] = {
    0.9696969696969697, 0.9142857142857143, 0.8648648648648649, 0.8205128205128205,
    0.7804878048780488, 0.7441860465116279, 0.7111111111111111, 0.6808510638297872,
    0.6530612244897959, 0.6274509803921569, 0.6037735849056604, 0.5818181818181818,
    0.5614035087719298, 0.5423728813559322, 0.5245901639344263, 0.5079365079365079};
constexpr double kLogOfFactors[16] = {
    0.03077165866675366, 0.08961215868968717, 0.14518200984449783, 0.19782574332991992,
    0.2478361639045812,  0.2954642128938359,  0.3409265869705932,  0.38441169891033206,
    0.42608439531090014, 0.46608972992459924, 0.5045560107523953,  0.5415972824327444,
    0.5773153650348236,  0.6118015411059929,  0.6451379613735847,  0.6773988235918061};

inline VD LogD(VD x)
{
    const __m512i bits = _mm512_castpd_si512(x);
    const VD m = OrBitsD(AndBitsD(x, 0x000FFFFFFFFFFFFFull), 0x3FF0000000000000ull);
    const VD k = SubD(OrBitsD(ExponentFieldD(x), 0x4330000000000000ull), SetD(4503599627370496.0 + 1023.0));
    const __m512i index = _mm512_and_si512(_mm512_srli_epi64(bits, 48), _mm512_set1_epi64(15));
    const VD a =
        _mm512_permutex2var_pd(_mm512_loadu_pd(kLogFactors), index, _mm512_loadu_pd(kLogFactors + 8));
    const VD t =
        _mm512_permutex2var_pd(_mm512_loadu_pd(kLogOfFactors), index, _mm512_loadu_pd(kLogOfFactors + 8));
    const VD r = _mm512_fmsub_pd(m, a, SetD(1.0));
    VD p = SetD(-0.1);
    p = MulAddD(p, r, SetD(1.0 / 9.0));
    p = MulAddD(p, r, SetD(-0.125));
    p = MulAddD(p, r, SetD(1.0 / 7.0));
    p = MulAddD(p, r, SetD(-1.0 / 6.0));
    p = MulAddD(p, r, SetD(0.2));
    p = MulAddD(p, r, SetD(-0.25));
    p = MulAddD(p, r, SetD(1.0 / 3.0));
    p = MulAddD(p, r, SetD(-0.5));
    const VD log1p = MulAddD(MulD(r, r), p, r);
    return MulAddD(k, SetD(kLn2HighD), AddD(t, MulAddD(k, SetD(kLn2LowD), log1p)));
}

// e^x for x at or above -700 (the follower's levels are above -35): x = (16 k + j) ln 2 / 16 + r
// with |r| <= ln 2 / 32, 2^(j/16) from a table of 16 in two registers (decimal arithmetic gave
// them to the last bit), e^r from its Taylor series to r^7 / 7! (the next term is below 1e-17),
// 2^k added to the exponent; e^709 above 709, not-a-number for not-a-number.
constexpr double kExpSteps[16] = {1.0,
                                  1.0442737824274138,
                                  1.0905077326652577,
                                  1.1387886347566916,
                                  1.189207115002721,
                                  1.241857812073484,
                                  1.2968395546510096,
                                  1.3542555469368927,
                                  1.4142135623730951,
                                  1.4768261459394993,
                                  1.5422108254079407,
                                  1.6104903319492543,
                                  1.681792830507429,
                                  1.7562521603732995,
                                  1.8340080864093424,
                                  1.9152065613971474};

inline VD ExpAboveD(VD x)
{
    const VD clamped = MinD(SetD(kExpHighest), x);
    const VD t = MulAddD(clamped, SetD(16.0 * kInverseLn2), SetD(kRoundD));
    const VD n = SubD(t, SetD(kRoundD));
    const VD r = NegMulAddD(n, SetD(kLn2LowD / 16.0), NegMulAddD(n, SetD(kLn2HighD / 16.0), clamped));
    const __m512i steps = _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_castpd_si512(SetD(kRoundD)));
    const VD step = _mm512_permutex2var_pd(_mm512_loadu_pd(kExpSteps), steps, _mm512_loadu_pd(kExpSteps + 8));
    VD p = SetD(1.0 / 5040.0);
    p = MulAddD(p, r, SetD(1.0 / 720.0));
    p = MulAddD(p, r, SetD(1.0 / 120.0));
    p = MulAddD(p, r, SetD(1.0 / 24.0));
    p = MulAddD(p, r, SetD(1.0 / 6.0));
    p = MulAddD(p, r, SetD(0.5));
    p = MulAddD(p, r, SetD(1.0));
    p = MulAddD(p, r, SetD(1.0));
    const __m512i scale = _mm512_slli_epi64(_mm512_srai_epi64(steps, 4), 52);
    return _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(MulD(p, step)), scale));
}
#else
// ln(x) of positive normal doubles, as LogF in double: x = m 2^k with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 f (1 + f^2/3 + ... + f^18/19) with f = (m - 1) / (m + 1) (the next term is below 1e-17).
// The exponent field is read as a double by setting it into the mantissa of 2^52.
inline VD LogD(VD x)
{
    const VD unit = OrBitsD(AndBitsD(x, 0x000FFFFFFFFFFFFFull), 0x3FF0000000000000ull);  // in [1, 2)
    const VD high = ValueWhereGreater(unit, SetD(1.4142135623730951), SetD(1.0));
    const VD m = MulD(unit, SubD(SetD(1.0), MulD(high, SetD(0.5))));
    const VD k = AddD(
        SubD(OrBitsD(ExponentFieldD(x), 0x4330000000000000ull), SetD(4503599627370496.0 + 1023.0)), high);
    const VD f = DivD(SubD(m, SetD(1.0)), AddD(m, SetD(1.0)));
    const VD s = MulD(f, f);
    VD p = SetD(1.0 / 19.0);
    p = MulAddD(p, s, SetD(1.0 / 17.0));
    p = MulAddD(p, s, SetD(1.0 / 15.0));
    p = MulAddD(p, s, SetD(1.0 / 13.0));
    p = MulAddD(p, s, SetD(1.0 / 11.0));
    p = MulAddD(p, s, SetD(1.0 / 9.0));
    p = MulAddD(p, s, SetD(1.0 / 7.0));
    p = MulAddD(p, s, SetD(0.2));
    p = MulAddD(p, s, SetD(1.0 / 3.0));
    p = MulD(p, s);
    const VD twoF = AddD(f, f);
    return MulAddD(k, SetD(kLn2HighD), MulAddD(twoF, p, MulAddD(k, SetD(kLn2LowD), twoF)));
}

inline VD ExpAboveD(VD x)
{
    return ExpD(x);
}
#endif

// The follower step L = max(d, c L + b) of every lane composed with those of the lanes before
// it (a prefix scan over the lanes): afterwards lane i holds the step over lanes 0..i as
// max(p, c^(i+1) L + q). Composing g after f gives max(p_g, c_g p_f + q_g) and c_g q_f + q_g; the
// lanes before the first take a step that never wins the max, so they leave a lane as it is.
inline void ComposeFollowerSteps(VD& p, VD& q, const double* powers)
{
    const VD never = SetD(-1e300);
    const VD zero = SetD(0.0);
    p = MaxD(p, MulAddD(SetD(powers[0]), ShiftUp<1>(p, never), q));
    q = MulAddD(SetD(powers[0]), ShiftUp<1>(q, zero), q);
#if R_ISA_LEVEL >= 8
    p = MaxD(p, MulAddD(SetD(powers[1]), ShiftUp<2>(p, never), q));
    q = MulAddD(SetD(powers[1]), ShiftUp<2>(q, zero), q);
#endif
#if R_ISA_LEVEL >= 9
    p = MaxD(p, MulAddD(SetD(powers[3]), ShiftUp<4>(p, never), q));
    q = MulAddD(SetD(powers[3]), ShiftUp<4>(q, zero), q);
#endif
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

float FollowPeakLogRelease(float* v, int32_t count, double c, double* level)
{
    if (count <= 0)
        return 0.0f;
    // powers[i] = c^(i + 1)
    alignas(64) double powers[kLanesD];
    powers[0] = c;
    for (int32_t i = 1; i < kLanesD; ++i)
        powers[i] = powers[i - 1] * c;
    // Below this (a release far shorter than one sample) c L is under 1e-8 of any level, and the
    // powers of c could lift the steps before the first lane into the max: c counts as 0.
    if (!(c >= 1e-10)) {
        c = 0.0;
        std::fill(powers, powers + kLanesD, 0.0);
    }
    const VD weight = SetD(1.0 - c);
    const VD offset = SetD(1e-15);
    const VF offsetF = SetF(1e-15f);
    const VD lanePowers = LoadD(powers);
    const VD groupPower = SetD(powers[kLanesD - 1]);
    // Four passes over pieces of the block, so that the long chains of one pass (the series, the
    // composition) overlap one another instead of waiting on each other or on the level carried
    // from group to group: the logarithms; the steps composed across the lanes of each group; the
    // chain that applies each group to the level before it; the exponentials.
    constexpr int32_t kPiece = 256;
    alignas(64) double levels[kPiece], offsets[kPiece];
    VD before = SetD(*level);
    double last = *level;
    VD largest = SetD(0.0);
    float tailLargest = 0.0f;
    for (int32_t begin = 0; begin < count; begin += kPiece) {
        const int32_t m = std::min(kPiece, count - begin);
        float* out = v + begin;
        // Two groups of double lanes per float vector: the float logarithm is VectorLogOffset's. A
        // last part vector is read from a padded copy.
        alignas(64) float padded[kLanesF] = {};
        const int32_t pairs = m - m % kLanesF;
        if (pairs < m)
            std::memcpy(padded, out + pairs, sizeof(float) * static_cast<size_t>(m - pairs));
        for (int32_t j = 0; j < m; j += kLanesF) {
            const VF x = LoadF(j < pairs ? out + j : padded);
            const VF ln = LogF(AddF(x, offsetF));
            StoreD(levels + j, LogD(AddD(WidenLow(x), offset)));
            StoreD(offsets + j, MulD(weight, WidenLow(ln)));
            StoreD(levels + j + kLanesD, LogD(AddD(WidenHigh(x), offset)));
            StoreD(offsets + j + kLanesD, MulD(weight, WidenHigh(ln)));
        }
        for (int32_t j = 0; j < m; j += kLanesD) {
            VD p = LoadD(levels + j);
            VD q = LoadD(offsets + j);
            ComposeFollowerSteps(p, q, powers);
            StoreD(levels + j, p);
            StoreD(offsets + j, q);
        }
        // The level carried to the next group is the last lane's, taken from the last lane's
        // step directly so that the chain waits on one multiply-add and one max per group.
        for (int32_t j = 0; j < m; j += kLanesD) {
            const VD p = LoadD(levels + j);
            const VD q = LoadD(offsets + j);
            StoreD(levels + j, MaxD(p, MulAddD(lanePowers, before, q)));
            before = MaxD(BroadcastLast(p), MulAddD(groupPower, before, BroadcastLast(q)));
        }
        last = levels[m - 1];
        before = SetD(last);
        const int32_t whole = m - m % kLanesD;
        for (int32_t j = 0; j < whole; j += kLanesD) {
            const VD e = ExpAboveD(LoadD(levels + j));
            largest = MaxD(largest, e);
            StoreFloatsD(out + j, e);
        }
        if (whole < m) {
            alignas(64) float tail[kLanesD];
            StoreFloatsD(tail, ExpAboveD(LoadD(levels + whole)));
            std::memcpy(out + whole, tail, sizeof(float) * static_cast<size_t>(m - whole));
            for (int32_t j = 0; j < m - whole; ++j)
                tailLargest = std::max(tailLargest, tail[j]);
        }
    }
    *level = last;
    alignas(64) double lanes[kLanesD];
    StoreD(lanes, largest);
    // Rounding to float keeps the order, so the largest double gives the largest float.
    double peak = 0.0;
    for (int32_t i = 0; i < kLanesD; ++i)
        peak = std::max(peak, lanes[i]);
    return std::max(static_cast<float>(peak), tailLargest);
}

}  // namespace RPrimitives::R_ISA_NS
