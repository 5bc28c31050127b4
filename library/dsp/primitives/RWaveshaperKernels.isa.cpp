// The waveshaper block kernels and their selector, compiled once per instruction-set level.
//
// Direct kernels evaluate the curve in single precision: groups of lanes take the shaper's
// parameters once per block, the last samples run one by one in the per-sample form (the two
// forms may differ in the last bit, and the group form folds every sample where the per-sample
// form folds only above full scale; they agree wherever foldFactor (1 - threshold) is 1).
// Anti-aliased kernels take divided differences of the curve's antiderivative in double precision;
// the wider bodies evaluate the antiderivatives (cosine, logarithm, log cosh, arctangent) in lanes.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimdLanes.h"
#include "dsp/primitives/RWaveshaperKernels.h"
#include "dsp/shapers/RWaveshaper.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;
using namespace lanes;

namespace {

template <typename T>
constexpr bool kIsVector = !std::is_same_v<T, float>;

// The shaper's fields as the direct kernels take them, once per block.
struct RShaperParams {
    float amount, even, gain, ceiling, inputScale, outputScale, knee, fold;
};

// Quotient through the reciprocal estimate refined by one Newton-Raphson step in groups, exact
// division sample by sample.
template <typename T>
inline T Quotient(T n, T d)
{
    if constexpr (kIsVector<T>) {
        const T r = Rcp(d);
        const T nr = Mul(n, r);
        return Add(Mul(Sub(n, Mul(d, nr)), r), nr);
    } else
        return n / d;
}

#if R_ISA_LEVEL != 0
// Vector sine, hyperbolic tangent and arctangent for the wider bodies, within 3 float ulps of the
// C library's sinf, tanhf and atanf (the generic body calls those and stays the reference). NaN
// propagates; infinities and arguments beyond the sine's reduction range go to the C library.

inline VF Polynomial(VF u, float c0, float c1, float c2, float c3, float c4)
{
    VF p = MulAdd(u, Like(u, c4), Like(u, c3));
    p = MulAdd(u, p, Like(u, c2));
    p = MulAdd(u, p, Like(u, c1));
    return MulAdd(u, p, Like(u, c0));
}

// sin r = r + r^3 (c[0] + c[1] r^2 + ... + c[4] r^8) for |r| <= pi / 2.
constexpr float kSineSeries[5] = {-0.1666666716337204f, 0.008333330973982811f, -0.00019840881577692926f,
                                  2.7525961741048377e-06f, -2.3898021339618936e-08f};

inline VF Sine(VF z)
{
    // Reduction by multiples of pi in three parts: the first part has 24 bits at the scale of
    // pi, so z - n p1 is exact for every z here and the reduced argument keeps its relative
    // accuracy next to the zeros.
    if (AnyNotLess(Abs(z), Like(z, 8192.0f)))
        return PerLane(z, [](float v) { return sinf(v); });
    const VF n = Floor(MulAdd(z, Like(z, 0.318309886f), Like(z, 0.5f)));
    VF r = NegMulAdd(n, Like(z, 3.1415927410125732f), z);
    r = NegMulAdd(n, Like(z, -8.742277657347586e-08f), r);
    r = NegMulAdd(n, Like(z, -3.552713678800501e-15f), r);
    const VF u = Mul(r, r);
    const VF p = Polynomial(u, kSineSeries[0], kSineSeries[1], kSineSeries[2], kSineSeries[3], kSineSeries[4]);
    const VF s = MulAdd(Mul(r, u), p, r);
    return Select(IsOdd(TruncInt(n)), FlipSign(s), s);
}

inline VF Arctangent(VF z)
{
    // atan |z| = y + atan x with x in [-tan(pi / 8), tan(pi / 8)]: y = pi / 2, x = -1 / |z| above
    // tan(3 pi / 8); y = pi / 4, x = (|z| - 1) / (|z| + 1) above tan(pi / 8). The float y is
    // corrected by what it misses of pi / 2 or pi / 4.
    const VF a = Abs(z);
    const VF one = Like(z, 1.0f);
    const VM high = Greater(a, Like(z, 2.4142135623730951f));
    const VM middle = Greater(a, Like(z, 0.41421356237309503f));
    const VF x = Select(high, Div(Like(z, -1.0f), a), Select(middle, Div(Sub(a, one), Add(a, one)), a));
    const VF zero = Like(z, 0.0f);
    const VF y =
        Select(high, Like(z, 1.5707963705062866f), Select(middle, Like(z, 0.7853981852531433f), zero));
    const VF c = Select(high, Like(z, -4.371139000186243e-08f),
                        Select(middle, Like(z, -2.1855695000931215e-08f), zero));
    const VF u = Mul(x, x);
    const VF p = Polynomial(u, -0.33333316445350647f, 0.1999853104352951f, -0.14244486391544342f,
                            0.1060001328587532f, -0.06092337146401405f);
    const VF r = Add(y, Add(MulAdd(Mul(x, u), p, x), c));
    return OrBits(r, SignOf(z));
}

// 2^-k for k = 0 .. 26: the scale of exp(-2 |z|) in the hyperbolic tangent.
alignas(64) constexpr float kPowersOfHalf[27] = {
    1.0f,     0x1p-1f,  0x1p-2f,  0x1p-3f,  0x1p-4f,  0x1p-5f,  0x1p-6f,  0x1p-7f,  0x1p-8f,
    0x1p-9f,  0x1p-10f, 0x1p-11f, 0x1p-12f, 0x1p-13f, 0x1p-14f, 0x1p-15f, 0x1p-16f, 0x1p-17f,
    0x1p-18f, 0x1p-19f, 0x1p-20f, 0x1p-21f, 0x1p-22f, 0x1p-23f, 0x1p-24f, 0x1p-25f, 0x1p-26f};

inline VF HyperbolicTangent(VF z)
{
    // Below 0.625 an odd polynomial; above, (1 - e) / (1 + e) with e = exp(-2 |z|) = 2^-k e^r.
    // From 9 on tanh rounds to 1 in float. Min keeps a NaN (its second operand) for the result.
    const VF a = Min(Like(z, 9.0f), Abs(z));
    const VF u = Mul(a, a);
    const VF small = MulAdd(Mul(a, u),
                            Polynomial(u, -0.3333328664302826f, 0.13331513106822968f, -0.05374465882778168f,
                                       0.020653124898672104f, -0.0057189627550542355f),
                            a);
    const VF t = Mul(a, Like(z, -2.0f));
    const VF n = Max(Min(Floor(MulAdd(t, Like(z, 1.4426950408889634f), Like(z, 0.5f))), Like(z, 0.0f)),
                     Like(z, -26.0f));
    VF r = NegMulAdd(n, Like(z, 0.6931471824645996f), t);
    r = NegMulAdd(n, Like(z, -1.9046542121259336e-09f), r);
    const VF q = Polynomial(r, 0.49999988079071045f, 0.166665181517601f, 0.04166953265666962f,
                            0.008368915878236294f, 0.0013751407386735082f);
    const VF one = Like(z, 1.0f);
    const VF e = Mul(MulAdd(Mul(r, r), q, Add(one, r)), Gather(kPowersOfHalf, TruncInt(FlipSign(n))));
    const VF large = Div(Sub(one, e), Add(one, e));
    return OrBits(Select(Less(a, Like(z, 0.625f)), small, large), SignOf(z));
}

// Double-precision logarithm, log cosh and arctangent for the anti-aliased kernels' antiderivatives,
// within a few double ulps of the C library's log, cosh and atan (the generic body calls those and
// stays the reference). Each reduces its argument by a 16-entry table, then sums a short series:
// Taylor series, and for the logarithm one fitted at Chebyshev nodes, taken far enough that the
// truncation stays below a tenth of an ulp on the reduced ranges. tools/generate_shaper_tables.py
// prints the tables and the fitted series.

// fdlibm's split of ln 2: the high part has 32 significant bits, so k x high is exact.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

// The logarithm's table: for each of the 16 entries of z in [0.6875, 1.375), a value c^-1 near the
// inverse of the entry's middle, chosen so that log c lies within 2^-59 of a multiple of 2^-40
// (so k ln 2 high + log c is exact), and that multiple of 2^-40.
alignas(64) constexpr double kLogInverses[16] = {
    0x1.6c16c1a54bdd7p+0, 0x1.5c9884b29e457p+0, 0x1.4e5e0bcdc47b9p+0, 0x1.414142754ce14p+0,
    0x1.3521d04f02141p+0, 0x1.29e41463eae9ep+0, 0x1.1f704867f3570p+0, 0x1.15b1e7707b20dp+0,
    0x1.0c971532bf1bbp+0, 0x1.041042fa884d0p+0, 0x1.f07c1f449f208p-1, 0x1.d41d42845889dp-1,
    0x1.bacf931d83510p-1, 0x1.a41a43350609ap-1, 0x1.8f9c1a4f1cdbap-1, 0x1.7d05f576b6434p-1};
alignas(64) constexpr double kLogValues[16] = {
    -0x1.68ac848aac000p-2, -0x1.3c252d3fe4000p-2, -0x1.1178ec48a8000p-2, -0x1.d10386d220000p-3,
    -0x1.823c1a6088000p-3, -0x1.365fd73048000p-3, -0x1.da727e0190000p-4, -0x1.4d312b8d20000p-4,
    -0x1.894aa7d5c0000p-5, -0x1.0205e130c0000p-6, 0x1.f829a90f00000p-6,  0x1.6f0d22a850000p-4,
    0x1.2955271980000p-3,  0x1.9525a22cc8000p-3,  0x1.fb91800070000p-3,  0x1.2e8e27ff08000p-2};

// (log (1 + r) - r) / r^2 for |r| <= 0.0304 to within 2^-59.9 (times r^2), fitted at Chebyshev
// nodes: a degree lower than the Taylor series for the same bound.
constexpr double kLogarithmTerms[8] = {-0.4999999999999991,  0.3333333333333287,   -0.25000000001947587,
                                       0.20000000005220547,  -0.16666656080137568, 0.14285696725228217,
                                       -0.12518415592279902, 0.11133211142478842};

// Series coefficients: 1 / j!, the cosine's and (-1)^k / (2k + 1).
constexpr auto kExponentialTerms = [] {
    std::array<double, 8> t{};
    double factorial = 1.0;
    for (int32_t j = 0; j < 8; ++j) {
        factorial *= j > 0 ? j : 1;
        t[j] = 1.0 / factorial;
    }
    return t;
}();
constexpr auto kCosineTerms = [] {
    // -(-1)^k / (2k)!: the series of 1 - cos u in u^2.
    std::array<double, 13> t{};
    double factorial = 1.0;
    for (int32_t k = 1; k < 13; ++k) {
        factorial *= (2 * k - 1) * (2 * k);
        t[k] = (k % 2 == 1 ? 1.0 : -1.0) / factorial;
    }
    return t;
}();
constexpr auto kArctangentTerms = [] {
    std::array<double, 8> t{};
    for (int32_t k = 0; k < 8; ++k)
        t[k] = (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1);
    return t;
}();

// c[0] + c[1] x + ... + c[Count - 1] x^(Count - 1) by Estrin's scheme: with m the largest power
// of two below Count, the low m terms plus x^m times the rest, each part the same way. The chain
// of dependent operations is log2(Count) deep instead of Count as with Horner's rule, at the cost
// of the powers. powers[j] holds x^(2^j).
template <int32_t Count>
[[gnu::always_inline]] inline VD EstrinTerms(const VD* powers, const double* c)
{
    if constexpr (Count == 1)
        return Like(powers[0], c[0]);
    else {
        constexpr int32_t level = std::bit_width(static_cast<uint32_t>(Count - 1)) - 1;
        constexpr int32_t m = 1 << level;
        return MulAdd(EstrinTerms<Count - m>(powers, c + m), powers[level], EstrinTerms<m>(powers, c));
    }
}
template <int32_t Count>
[[gnu::always_inline]] inline VD Estrin(VD x, const double* c)
{
    VD powers[5] = {x};
    for (int32_t j = 1; j < 5 && (1 << j) < Count; ++j)
        powers[j] = Mul(powers[j - 1], powers[j - 1]);
    return EstrinTerms<Count>(powers, c);
}

// c[0] + c[1] x + ... + c[Count - 1] x^(Count - 1) by Horner's rule. The kernels evaluate the
// antiderivatives of a chunk's groups independently of each other, so for short series the chain
// of dependent operations overlaps with other groups' and the fewest operations run fastest; the
// cosine's 12 terms measure faster by Estrin's scheme.
template <int32_t Count>
[[gnu::always_inline]] inline VD Horner(VD x, const double* c)
{
    VD p = Like(x, c[Count - 1]);
#pragma GCC unroll 16
    for (int32_t j = Count - 2; j >= 0; --j)
        p = MulAdd(p, x, Like(x, c[j]));
    return p;
}

// Natural logarithm of positive finite normal x (any other x gives an unspecified finite value:
// the kernels take NaN and infinite inputs through their line forms).
inline VD Logarithm(VD x)
{
    // x = z 2^k, log x = k ln 2 + log c + log (1 + r) with r = z / c - 1, |r| <= 0.0304: terms to
    // r^9. The head k ln 2 high + log c is exact, so the result rounds once beyond the tail.
    VD k, inverse, logC;
    const VD z = SplitBySixteenths(x, kLogInverses, kLogValues, k, inverse, logC);
    const VD r = MulAdd(z, inverse, Like(x, -1.0));
    const VD head = MulAdd(k, Like(x, kLn2High), logC);
    const VD p = Horner<8>(r, kLogarithmTerms);
    return Add(head, MulAdd(Mul(r, r), p, MulAdd(k, Like(x, kLn2Low), r)));
}

// 2^(j / 16) for j = 0 .. 15, rounded.
alignas(64) constexpr double kPowersOfTwoSixteenths[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};

// e^b for b in [-700, 0], within about 2^-53 of 1 absolutely (NaN propagates).
inline VD Exponential(VD b)
{
    // b = (16 q + j) ln 2 / 16 + r with |r| <= ln 2 / 32: e^b = 2^q 2^(j / 16) e^r, terms to r^7.
    // The integer n = 16 q + j comes from adding 1.5 x 2^52, which leaves j in the low bits.
    constexpr double kInteger = 6755399441055744.0;
    const VD t = MulAdd(b, Like(b, 16.0 / 0.6931471805599453), Like(b, kInteger));
    const VD n = Sub(t, Like(b, kInteger));
    VD r = NegMulAdd(n, Like(b, kLn2High / 16.0), b);
    r = NegMulAdd(n, Like(b, kLn2Low / 16.0), r);
    const VD p = Horner<6>(r, kExponentialTerms.data() + 2);
    const VD er = MulAdd(Mul(r, r), p, Add(Like(b, 1.0), r));
    return ScaleBySixteenths(Mul(er, TableOfSixteen(kPowersOfTwoSixteenths, t)), t);
}

// log cosh a for finite a >= 0; arguments beyond 350 are taken as 350.
inline VD LogCosh(VD a)
{
    // log cosh a = a - ln 2 + log (1 + e^-2a): the logarithm's argument lies in (1, 2], and near
    // a = 0, where the terms cancel, its difference from ln 2 high is exact.
    const VD log = Logarithm(Add(Like(a, 1.0), Exponential(Mul(Like(a, -2.0), Min(Like(a, 350.0), a)))));
    return Add(a, Sub(Sub(log, Like(a, kLn2High)), Like(a, kLn2Low)));
}

// The arctangent's table: atan (j / 8) for j = 0 .. 8 in entries 0 .. 8, pi / 2 - atan (j / 8) for
// j = 7 .. 1 in entries 9 .. 15, each as a double and what it misses.
alignas(64) constexpr double kArctangentHeads[16] = {
    0x0.0000000000000p+0, 0x1.fd5ba9aac2f6ep-4, 0x1.f5b75f92c80ddp-3, 0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2, 0x1.1e00babdefeb4p-1, 0x1.4978fa3269ee1p-1, 0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1, 0x1.b434ee31013fdp-1, 0x1.dac670561bb4fp-1, 0x1.031f57e54adbep+0,
    0x1.1b6e192ebbe44p+0, 0x1.3647503caf55cp+0, 0x1.5368c951e9cfdp+0, 0x1.7249faa996a21p+0};
alignas(64) constexpr double kArctangentTails[16] = {
    0.0000000000000000e+00, -3.1238575094738597e-18, 1.0692943926138287e-17, -2.461138931542095e-17,
    2.268693045925918e-17,  -5.4752209710517974e-18, 1.5829351718288365e-17, -2.1467203015212988e-17,
    3.06287113727155e-17,   -2.8297676701871666e-17, 4.5428071027142636e-17, 6.678685382510707e-17,
    9.410874857174178e-17,  3.0357660829594124e-17,  -8.825405684032006e-17, 9.215718466126788e-17};

// atan a for a >= 0 (NaN propagates).
inline VD Arctangent(VD a)
{
    // With b = a (a <= 1) or about 1 / a (a > 1, at least 0.07) and c = j / 8 the nearest eighth
    // to b: atan a = atan c + atan x with x = (a - c) / (1 + a c), or pi / 2 - atan c + atan x with
    // x = (a c - 1) / (a + c). |x| <= 1 / 16 for a up to 14 (1 / 8 beyond): terms to x^15.
    const VD one = Like(a, 1.0);
    const VMD high = Greater(a, one);
    const VD b = Select(high, Max(ReciprocalEstimate(a), Like(a, 0.07)), a);
    constexpr double kInteger = 6755399441055744.0;  // 1.5 x 2^52: its sum with v rounds v to an integer
    const VD j = Sub(MulAdd(b, Like(a, 8.0), Like(a, kInteger)), Like(a, kInteger));
    const VD c = Mul(j, Like(a, 0.125));
    const VD entry = Add(Select(high, Sub(Like(a, 16.0), j), j), Like(a, kInteger));
    // One exact division for both ranges: the divider runs beside the series' operations.
    const VD numerator = Select(high, MulAdd(a, c, FlipSign(one)), Sub(a, c));
    const VD denominator = Select(high, Add(a, c), MulAdd(a, c, one));
    const VD x = Div(numerator, denominator);
    const VD w = Mul(x, x);
    const VD p = Horner<7>(w, kArctangentTerms.data() + 1);
    // p = -1/3 + w/5 - ... ; atan x = x + x w p
    return Add(TableOfSixteen(kArctangentHeads, entry),
               Add(MulAdd(Mul(x, w), p, x), TableOfSixteen(kArctangentTails, entry)));
}

#else
// The generic body keeps the C library: it is the reference the approximations are held to.
inline VF Sine(VF z)
{
    return PerLane(z, [](float v) { return sinf(v); });
}
inline VF HyperbolicTangent(VF z)
{
    return PerLane(z, [](float v) { return tanhf(v); });
}
inline VF Arctangent(VF z)
{
    return PerLane(z, [](float v) { return atanf(v); });
}
#endif

// Single samples (the last ones of a block) take the C library at every level.
inline float Sine(float z)
{
    return sinf(z);
}
inline float HyperbolicTangent(float z)
{
    return tanhf(z);
}
inline float Arctangent(float z)
{
    return atanf(z);
}

// Terms of the series of the groups' bounded blocks (see Soft1).
constexpr int kBoundedTerms = 5;

// Each group's curve at level t, times `scale`: the raw curve (without the output scale) times
// scale, where callers pass outputScale x gain (plain, fold) or outputScale (knee forms). "Soft 4"
// does not use the output scale: callers pass gain or 1 there instead.
struct Soft1 {
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        return Mul(Sine(Mul(t, s)), scale);
    }
#if R_ISA_LEVEL != 0
    // For blocks whose selected lanes have t s within [-pi/2, pi/2] (see DirectKernel): the curve is
    // sin z = z (sum of kReducedSeries[k] z^2k), the minimax fit of sin z / z in z^2 over that
    // range (relative error 5.3e-9, well below a float's rounding; one term fewer than the
    // sine's own series needs there).
    static constexpr float kBoundedArgument = 1.5708f;
    static constexpr double kReducedSeries[kBoundedTerms] = {0.9999999946860236, -0.1666665668402988,
                                                             0.008333025139481295, -0.0001980741876407427,
                                                             2.601903148963247e-06};
#endif
    static constexpr double k = 1.5707963267948966;
    static double Body(double u) { return 1.0 - std::cos(u); }
    static double Line(double au) { return au - 0.5707963267948966; }
#if R_ISA_LEVEL != 0
    // 1 - cos u as its series u^2 / 2! - u^4 / 4! + ..., to u^24 for |u| <= pi / 2.
    static VD Body(VD au)
    {
        const VD w = Mul(au, au);
        return Mul(w, Estrin<12>(w, kCosineTerms.data() + 1));
    }
    static VD Line(VD au)
    {
        return Sub(au, Like(au, 0.5707963267948966));
    }
#endif
};

struct Soft2 {
    static constexpr bool kShortBody = true;
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        const T z = Mul(t, s);
        const T c = Like(z, 0.15f);
        if constexpr (kIsVector<T>) {
            const T w = FlipSign(Mul(c, Mul(z, z)));
            return Mul(Add(Mul(w, z), Add(w, z)), scale);
        } else {
            const float q = c * (z * z);
            return (z - (q * z + q)) * scale;
        }
    }
    static constexpr double k = 1.1941918983186133;
    static double Body(double u) { return u * u * (0.5 - 0.05 * std::fabs(u) - 0.0375 * u * u); }
    static double Line(double au) { return 0.7248232177119183 * au - 0.31394781631824953; }
#if R_ISA_LEVEL != 0
    // The same operations in lanes on |u| (the body is even in u).
    static VD Body(VD au)
    {
        const VD uu = Mul(au, au);
        return Mul(uu, Sub(Sub(Like(au, 0.5), Mul(Like(au, 0.05), au)), Mul(Mul(Like(au, 0.0375), au), au)));
    }
    static VD Line(VD au)
    {
        return Sub(Mul(Like(au, 0.7248232177119183), au), Like(au, 0.31394781631824953));
    }
#endif
};

struct Soft3 {
    static constexpr bool kShortBody = true;
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        const T z = Sub(Mul(t, s), Like(t, 1.0f));
        return Mul(Sub(Like(z, 1.0f), Mul(z, z)), scale);
    }
    static constexpr double k = 1.0;
    static double Body(double u) { return u * u - 0.3333333333333333 * std::fabs(u) * u * u; }
    static double Line(double au) { return au - 0.33333333333333326; }
#if R_ISA_LEVEL != 0
    static VD Body(VD au)
    {
        return Sub(Mul(au, au), Mul(Mul(Mul(Like(au, 0.3333333333333333), au), au), au));
    }
    static VD Line(VD au)
    {
        return Sub(au, Like(au, 0.33333333333333326));
    }
#endif
};

struct Soft4 {
    static constexpr bool kUsesOutputScale = false;
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        const T ts = Mul(t, s);
        return Quotient(Mul(scale, t), Add(Mul(ts, ts), Like(t, 1.0f)));
    }
    static constexpr double k = 1.0;
    static double Body(double u) { return 0.5 * std::log(u * u + 1.0); }
    static double Line(double au) { return 0.5 * au - 0.15342640972002736; }
#if R_ISA_LEVEL != 0
    static VD Body(VD au)
    {
        return Mul(Like(au, 0.5), Logarithm(MulAdd(au, au, Like(au, 1.0))));
    }
    static VD Line(VD au)
    {
        return Sub(Mul(Like(au, 0.5), au), Like(au, 0.15342640972002736));
    }
#endif
};

struct Clip1 {
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        return Mul(HyperbolicTangent(Mul(t, s)), scale);
    }
    static constexpr double k = 3.141592653589793;
    static double Body(double u) { return std::log(std::cosh(std::fabs(u))); }
    static double Line(double au) { return 0.99627207622075 * au - 0.6795698613736127; }
#if R_ISA_LEVEL != 0
    static VD Body(VD au)
    {
        return LogCosh(au);
    }
    static VD Line(VD au)
    {
        return Sub(Mul(Like(au, 0.99627207622075), au), Like(au, 0.6795698613736127));
    }
#endif
};

struct Clip2 {
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        const T z = Mul(t, s);
        const T zz = Mul(z, z);
        const T n = Mul(Mul(z, scale), Add(zz, Like(z, 27.0f)));
        const T d = Add(Mul(Like(z, 9.0f), zz), Like(z, 27.0f));
        return Quotient(n, d);
    }
    static constexpr double k = 3.0;
    static double Body(double u)
    {
        return 0.05555555555555555 * u * u - 4.394449155 + 1.3333333333333333 * std::log(9.0 * u * u + 27.0);
    }
    static double Line(double au) { return au - 0.651607518834374; }
#if R_ISA_LEVEL != 0
    static VD Body(VD au)
    {
        const VD uu = Mul(au, au);
        return MulAdd(Like(au, 1.3333333333333333), Logarithm(MulAdd(Like(au, 9.0), uu, Like(au, 27.0))),
                      MulAdd(Like(au, 0.05555555555555555), uu, Like(au, -4.394449155)));
    }
    static VD Line(VD au)
    {
        return Sub(au, Like(au, 0.651607518834374));
    }
#endif
};

struct Clip3 {
    template <typename T>
    static T Eval(T t, T s, T scale)
    {
        return Mul(Arctangent(Mul(t, s)), scale);
    }
    static constexpr double k = 6.283185307179586;
    static double Body(double u)
    {
        const double au = std::fabs(u);
        return au * std::atan(au) - 0.5 * std::log(u * u + 1.0);
    }
    static double Line(double au) { return 1.4129651365067377 * au - 1.8503844667068492; }
#if R_ISA_LEVEL != 0
    static VD Body(VD au)
    {
        return NegMulAdd(Like(au, 0.5), Logarithm(MulAdd(au, au, Like(au, 1.0))), Mul(au, Arctangent(au)));
    }
    static VD Line(VD au)
    {
        return Sub(Mul(Like(au, 1.4129651365067377), au), Like(au, 1.8503844667068492));
    }
#endif
};

template <typename Group>
constexpr bool UsesOutputScale()
{
    if constexpr (requires { Group::kUsesOutputScale; })
        return Group::kUsesOutputScale;
    else
        return true;
}

// Triangle fold of period 2 for w >= 0: the fraction of w, mirrored when the integer part is odd.
template <typename T>
inline T Triangle(T w)
{
    const auto n = TruncInt(w);
    const T r = Sub(w, ToFloat(n));
    return Select(IsOdd(n), Sub(Like(w, 1.0f), r), r);
}

enum class RForm { Plain, Fold, Knee, KneeFold };

// min(|a|, |b|); a NaN gives a NaN where either operand is NaN and the other is too. AVX-512 has
// it as one range instruction.
template <typename T>
inline T SmallerMagnitude(T a, T b)
{
#if R_ISA_LEVEL >= 9
    if constexpr (kIsVector<T>)
        return _mm512_range_ps(a, b, 0x0A);
#endif
    return Min(Abs(a), Abs(b));
}

// v clamped to [-bound, bound] for bound >= 0 (a NaN stays NaN). AVX-512 has it as one range
// instruction: the smaller magnitude with v's sign.
inline VF ClampToBound(VF v, float bound)
{
#if R_ISA_LEVEL >= 9
    return _mm512_range_ps(v, Like(v, bound), 0x02);
#else
    return Min(Like(v, bound), Max(Like(v, -bound), v));
#endif
}

// magnitude with its sign flipped where v < 0. The vector lanes flip it by v's sign bit (one
// operation at AVX-512, two at AVX2), so an input of -0 gives -magnitude there (-0 for a curve
// through 0).
template <typename T>
inline T WithSignOfInput(T magnitude, T v)
{
#if R_ISA_LEVEL >= 9
    if constexpr (kIsVector<T>)
        return _mm512_castsi512_ps(_mm512_ternarylogic_epi32(_mm512_castps_si512(magnitude), _mm512_castps_si512(v),
                                                             _mm512_set1_epi32(INT32_MIN), 0x78));
#elif R_ISA_LEVEL == 8
    if constexpr (kIsVector<T>)
        return _mm256_xor_ps(magnitude, _mm256_and_ps(v, _mm256_set1_ps(-0.0f)));
#endif
    return Select(Less(v, Like(v, 0.0f)), FlipSign(magnitude), magnitude);
}

// Whether the group has a series form for blocks of bounded arguments.
template <typename Group>
constexpr bool HasBoundedSeries()
{
#if R_ISA_LEVEL != 0
    return requires { Group::kBoundedArgument; };
#else
    return false;
#endif
}

// A bounded block's curve times its scale as one odd series in the level t:
// scale Curve(t s) = t (d[0] + d[1] t^2 + ... + d[4] t^8), d[k] = scale s^(2k+1) c[k]; the scales
// of the plain and fold forms, and of the knee forms (outputScale x gain, its knee term x gain
// added by the last step).
struct RBoundedSeries {
    float plain[kBoundedTerms], knee[kBoundedTerms], kneeOffset;
    // The knee form's first term about the line gain x level (see KneeLineSeries): knee[0] - gain;
    // kneeMeetsCeiling: whether the series gives the ceiling at full scale within a float step.
    float kneeLineFirst;
    bool kneeMeetsCeiling;
};

// The knee form's curve at full scale as the vector lanes compute it (see KneeLineSeries), in
// single precision operation for operation.
inline float KneeLineAtFullScale(const RBoundedSeries& series, float knee, float gain, float first)
{
    const float t = 1.0f - knee;
    const float w = t * t;
    float q = std::fma(w, series.knee[4], series.knee[3]);
    q = std::fma(w, q, series.knee[2]);
    q = std::fma(w, q, series.knee[1]);
    q = std::fma(w, q, first);
    return std::fma(t, q, gain);
}

// Line: also the knee line's first term (the knee form of a bounded block).
template <typename Group, bool Line>
RBoundedSeries MakeBoundedSeries(const RShaperParams& p, float plainScale, float kneeScale)
{
    RBoundedSeries series{};
    if constexpr (HasBoundedSeries<Group>()) {
        const double s = p.inputScale;
        double power = s;
        for (int k = 0; k < kBoundedTerms; ++k) {
            series.plain[k] = static_cast<float>(plainScale * Group::kReducedSeries[k] * power);
            series.knee[k] = static_cast<float>(static_cast<double>(kneeScale) * p.gain * Group::kReducedSeries[k] * power);
            power *= s * s;
        }
        series.kneeOffset = p.knee * p.gain;
        if constexpr (!Line)
            return series;
        // The series stands for the ceiling where it meets it at full scale within a float step
        // (below 1) of the ceiling; beyond, the record's ceiling is not the curve's. The check
        // decides a branch only, so the lanes need not wait for it.
        const float first = static_cast<float>(static_cast<double>(kneeScale) * p.gain * Group::kReducedSeries[0] * s -
                                               static_cast<double>(p.gain));
        const float atFullScale = KneeLineAtFullScale(series, p.knee, p.gain, first);
        const double reach = 0x1p-24 * std::max(1.0, std::fabs(static_cast<double>(p.ceiling)));
        series.kneeMeetsCeiling = std::fabs(static_cast<double>(atFullScale) - p.ceiling) <= reach && p.knee < 1.0f;
        series.kneeLineFirst = first;
    }
    return series;
}

// t (d[0] + ... + d[4] t^8) + offset by Horner's scheme.
inline VF OddSeries(VF t, const float* d, VF offset)
{
    const VF w = Mul(t, t);
    VF q = MulAdd(w, Like(t, d[4]), Like(t, d[3]));
    q = MulAdd(w, q, Like(t, d[2]));
    q = MulAdd(w, q, Like(t, d[1]));
    q = MulAdd(w, q, Like(t, d[0]));
    return MulAdd(t, q, offset);
}

// The knee form's signed curve as the line gain x level plus the curve's departure from it, with
// the level clamped to full scale and t = level - clamp(level, -knee, knee):
// line + t (d[0] - gain + d[1] t^2 + ... + d[4] t^8). Below the knee t is 0 and the line stands
// alone; above it this is the knee curve (knee + Eval) x gain, as gain x |level| =
// gain x (|t| + knee); at full scale it is the ceiling to a float step (see MakeBoundedSeries),
// and from there on the clamped level holds it. No selects and no
// sign transfer: the series is odd in t and the line in the level.
inline VF KneeLineSeries(VF t, const RBoundedSeries& series, VF line)
{
    const VF w = Mul(t, t);
    VF q = MulAdd(w, Like(t, series.knee[4]), Like(t, series.knee[3]));
    q = MulAdd(w, q, Like(t, series.knee[2]));
    q = MulAdd(w, q, Like(t, series.knee[1]));
    q = MulAdd(w, q, Like(t, series.kneeLineFirst));
    return MulAdd(t, q, line);
}

// Bounded: the vector groups take the curve from `series` (see RBoundedSeries). Line (the knee
// form of a bounded block): the vector groups take the signed curve from KneeLineSeries where the
// series meets the ceiling at full scale (within a float step), and the clamped level holds it
// beyond; the former lanes elsewhere.
template <typename Group, RForm Form, bool Even, bool Bounded, bool Line = false>
void DirectBlock(const RShaperParams& p, const float* in, float* out, int32_t count)
{
    // Scale of the plain and fold curves (outputScale x gain) and of the knee curves (outputScale);
    // "Soft 4" has no output scale.
    const float plainScale = UsesOutputScale<Group>() ? p.outputScale * p.gain : p.gain;
    const float kneeScale = UsesOutputScale<Group>() ? p.outputScale : 1.0f;
    const float oneMinusKnee = 1.0f - p.knee;
    const float keep = 1.0f - p.amount;
    const float amountEven = p.amount * p.even;
    const RBoundedSeries series = MakeBoundedSeries<Group, Line>(p, plainScale, kneeScale);
    if constexpr (Line) {
        if (!series.kneeMeetsCeiling) {
            DirectBlock<Group, Form, Even, Bounded>(p, in, out, count);
            return;
        }
    }

    ForBlock(count, [&](int32_t i, auto tag) {
        using T = decltype(tag);
        constexpr bool kSeries = Bounded && kIsVector<T>;
        const T v = Load(in + i, tag);
        if constexpr (Line && kIsVector<T>) {
            // Both clamps keep a NaN; an infinity takes the ceiling.
            const T level = ClampToBound(v, 1.0f);
            const T inner = ClampToBound(v, p.knee);
            const T y = KneeLineSeries(Sub(level, inner), series, Mul(Like(v, p.gain), level));
            T result = MulAdd(Like(v, p.amount), y, Mul(v, Like(v, keep)));
            if constexpr (Even) {
                const T difference = Sub(y, v);
#if R_ISA_LEVEL == 8
                const T g2g2 = Min(Mul(y, y), Mul(difference, difference));
                result = MulAdd(g2g2, Like(v, amountEven), result);
#else
                const T g2 = SmallerMagnitude(y, difference);
                result = MulAdd(Mul(g2, Like(v, amountEven)), g2, result);
#endif
            }
            Store(out + i, result);
            return;
        }
        const T a = Abs(v);
        const T one = Like(v, 1.0f);
        const T s = Like(v, p.inputScale);
        const T g = Like(v, p.gain);
        // The knee forms' curve at the level: (Eval + knee) x gain.
        auto kneeCurve = [&](T level) __attribute__((always_inline)) {
            if constexpr (kSeries)
                return OddSeries(level, series.knee, Like(v, series.kneeOffset));
            else
                return Mul(Add(Group::Eval(level, s, Like(v, kneeScale)), Like(v, p.knee)), g);
        };
        auto plainCurve = [&](T level) __attribute__((always_inline)) {
            if constexpr (kSeries)
                return OddSeries(level, series.plain, Like(v, 0.0f));
            else
                return Group::Eval(level, s, Like(v, plainScale));
        };
        T magnitude;
        if constexpr (Form == RForm::Plain) {
            magnitude = Select(GreaterEqual(a, one), Like(v, p.ceiling), plainCurve(a));
        } else if constexpr (Form == RForm::Fold) {
            T level;
            if constexpr (kIsVector<T>)
                level = Triangle(a);
            else
                level = a > 1.0f ? Triangle(a) : a;
            magnitude = plainCurve(level);
        } else if constexpr (Form == RForm::Knee) {
            const T x = Like(v, p.knee);
            magnitude = Select(Less(a, x), Mul(g, a),
                               Select(GreaterEqual(a, one), Like(v, p.ceiling), kneeCurve(Sub(a, x))));
        } else {
            const T x = Like(v, p.knee);
            const T folded = Mul(Triangle(Mul(Sub(a, x), Like(v, p.fold))), Like(v, oneMinusKnee));
            T level;
            if constexpr (kIsVector<T>)
                level = folded;
            else
                level = a > 1.0f ? folded : a - p.knee;
            magnitude = Select(Less(a, x), Mul(g, a), kneeCurve(level));
        }
        T result;
        if constexpr (kIsVector<T>) {
            // v (1 - amount) + amount y + amount even g2^2, where g2 = min(|y|, |y - v|) and
            // |y - v| = |magnitude - |v||. (Mixing as v + amount (y - v) would save a
            // multiplication but lose y's precision where it is much smaller than v.)
            result = MulAdd(Like(v, p.amount), WithSignOfInput(magnitude, v), Mul(v, Like(v, keep)));
            if constexpr (Even) {
#if R_ISA_LEVEL == 8
                // g2^2 as the smaller square: one operation fewer than the magnitudes' minimum.
                const T difference = Sub(magnitude, a);
                const T g2g2 = Min(Mul(magnitude, magnitude), Mul(difference, difference));
                result = MulAdd(g2g2, Like(v, amountEven), result);
#else
                const T g2 = SmallerMagnitude(magnitude, Sub(magnitude, a));
                result = MulAdd(Mul(g2, Like(v, amountEven)), g2, result);
#endif
            }
        } else {
            // v + amount ((y - v) + even g2^2)
            const T y = WithSignOfInput(magnitude, v);
            T difference = y - v;
            if constexpr (Even) {
                const T g2 = Min(Abs(y), Abs(y - v));
                difference = difference + p.even * (g2 * g2);
            }
            result = v + p.amount * difference;
        }
        Store(out + i, result);
    });
}

template <typename Group, RForm Form>
void DirectKernel(RWaveshaper& shaper, WaveshaperState&, const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    const RShaperParams p = {shaper.mix,        shaper.evenWeight,  shaper.outputGain, shaper.fullScaleValue,
                             shaper.inputScale, shaper.outputScale, shaper.threshold,  shaper.foldFactor};
    // The even-harmonic term costs a minimum and three operations per sample: skip it per block.
    const bool even = static_cast<double>(p.even) > 1e-8;
    if constexpr (HasBoundedSeries<Group>()) {
        // The selected lanes' curve arguments stay within level x inputScale, the level within 1
        // (1 - knee with a knee): the plain form selects the ceiling from 1 on, the folds fold into
        // [0, 1], the knee forms subtract the knee below full scale. Lanes whose value is not
        // selected may take any argument.
        const bool knee = Form == RForm::Knee || Form == RForm::KneeFold;
        const float level = knee ? 1.0f - p.knee : 1.0f;
        if (std::fabs(p.inputScale) * level <= Group::kBoundedArgument) {
            constexpr bool kLine = Form == RForm::Knee;
            if (even)
                DirectBlock<Group, Form, true, true, kLine>(p, in, out, count);
            else
                DirectBlock<Group, Form, false, true, kLine>(p, in, out, count);
            return;
        }
    }
    if (even)
        DirectBlock<Group, Form, true, false>(p, in, out, count);
    else
        DirectBlock<Group, Form, false, false>(p, in, out, count);
}

// A step too small to divide by keeps the last slope: a held input holds its output.
constexpr double kSmallestStep = 1e-10;

#if R_ISA_LEVEL != 0
// The argument u = v K and the curve's antiderivative at it for one group of double lanes: `Line`
// of |u| beyond full scale and for a NaN (which it propagates), `Body` within it; groups without
// lane forms go lane by lane.
template <typename Group>
inline VD LaneAntiderivative(VD v, VD& u)
{
    u = Mul(v, Like(v, Group::k));
    if constexpr (requires(VD x) { Group::Body(x); }) {
        // |v| > 1 exactly when |u| > K: the rounded product is monotonic in v and exact at 1.
        const VD au = Abs(u);
        return Select(GreaterOrUnordered(au, Like(v, Group::k)), Group::Line(au), Group::Body(au));
    } else {
        alignas(64) double vs[kLanesD], us[kLanesD], integrals[kLanesD];
        StoreD(vs, v);
        StoreD(us, u);
        for (int32_t k = 0; k < kLanesD; ++k)
            integrals[k] = std::fabs(vs[k]) > 1.0 ? Group::Line(std::fabs(us[k])) : Group::Body(us[k]);
        return LoadD(integrals);
    }
}

// Every sample in lanes, in chunks of up to 256 samples and two passes, the second one group of
// float lanes behind the first: the first evaluates the antiderivatives (its groups are
// independent, so many overlap in the pipeline), the second takes the divided differences, two
// double vectors per group. Each lane's predecessor is the stored entry before it: loaded from
// there where the series are long, shifted in from the group's own and the previous group's
// vectors where they are short (the load spans two stores written a group before, which the
// processor cannot forward while they are in flight, and there the stall would bound the speed).
// The divided difference is an exact division (the divider runs beside the next group's series,
// and costs fewer operations than a refined reciprocal); a group whose steps all exceed 1e-10
// takes its quotients as they stand, any other (a held input, the block's last samples) carries
// the slope lane by lane. Each sample's value depends on that sample and its predecessor only, so
// a block split anywhere gives the same output.
constexpr int32_t kAntialiasedChunk = 256;

// Whether the group's antiderivative takes a few operations only (a polynomial).
template <typename Group>
constexpr bool kShortBody = requires
{
    Group::kShortBody;
};

// rise / step for the divided differences. Exact division, except for groups with short bodies
// at AVX-512: there the divider, not the series, would bound the speed, so they take the 14-bit
// reciprocal estimate with a Newton step and one correction by the residual (within about an ulp;
// the estimate covers the steps' whole double range).
template <typename Group>
inline VD DividedDifference(VD rise, VD step)
{
#if R_ISA_LEVEL == 9
    if constexpr (kShortBody<Group>) {
        const VD one = Like(step, 1.0);
        VD r = ReciprocalEstimate(step);
        r = MulAdd(r, NegMulAdd(step, r, one), r);
        const VD q = Mul(rise, r);
        return MulAdd(NegMulAdd(step, q, rise), r, q);
    }
#endif
    return Div(rise, step);
}

template <typename Group, bool Even>
void AntialiasedBlock(RWaveshaper& shaper, WaveshaperState& state, const float* in, float* out, int32_t count)
{
    const VD anyD = Like(VD{}, 0.0);
    VD lastSlope = Like(anyD, state.lastSlope);
    const VF anyF = Like(VF{}, 0.0f);
    const VF gain = Like(anyF, shaper.outputGain);
    const VF even = Like(anyF, shaper.evenWeight);
    const VF mix = Like(anyF, shaper.mix);
    // The chunk's arguments and antiderivatives from entry kLanesD on, each sample's predecessor in
    // the entry before it: a plain load gives the predecessors of a group.
    alignas(64) double argumentStore[kLanesD + kAntialiasedChunk], integralStore[kLanesD + kAntialiasedChunk];
    double* const chunkArguments = argumentStore + kLanesD;
    double* const chunkIntegrals = integralStore + kLanesD;
    chunkArguments[-1] = state.lastArgument;
    chunkIntegrals[-1] = state.lastIntegral;
    alignas(64) float padded[kLanesF];
    // The group at i of the chunk starting at `first`: the input itself, or its last samples padded
    // with zeros.
    auto group = [&](const float* first, int32_t i, int32_t n) -> const float* {
        if (n == kLanesF)
            return first + i;
        for (int32_t k = 0; k < kLanesF; ++k)
            padded[k] = k < n ? first[i + k] : 0.0f;
        return padded;
    };
    for (int32_t start = 0; start < count; start += kAntialiasedChunk) {
        const int32_t chunk = std::min(kAntialiasedChunk, count - start);
        const float* chunkIn = in + start;
        // The vectors before the next group's, whose last lane is its first sample's predecessor
        // (short series only).
        VD lastArguments = Like(anyD, chunkArguments[-1]);
        VD lastIntegrals = Like(anyD, chunkIntegrals[-1]);
        // The group at i with its n samples (n is a constant in the loop over whole groups, so
        // the checks for a short group fall away there).
        auto antiderivatives = [&](int32_t i, int32_t n) __attribute__((always_inline))
        {
            const float* x = group(chunkIn, i, n);
            for (int32_t h = 0; h < 2; ++h) {
                VD u;
                const VD integral = LaneAntiderivative<Group>(WidenF(x + h * kLanesD), u);
                StoreD(chunkArguments + i + h * kLanesD, u);
                StoreD(chunkIntegrals + i + h * kLanesD, integral);
            }
        };
        auto differences = [&](int32_t i, int32_t n) __attribute__((always_inline))
        {
            const float* x = group(chunkIn, i, n);
            // The slopes of the group's two halves of double lanes.
            const VD u0 = LoadD(chunkArguments + i);
            const VD u1 = LoadD(chunkArguments + i + kLanesD);
            const VD integral0 = LoadD(chunkIntegrals + i);
            const VD integral1 = LoadD(chunkIntegrals + i + kLanesD);
            VD before0, before1, integralBefore0, integralBefore1;
            if constexpr (kShortBody<Group>) {
                before0 = ShiftInD(u0, lastArguments);
                before1 = ShiftInD(u1, u0);
                integralBefore0 = ShiftInD(integral0, lastIntegrals);
                integralBefore1 = ShiftInD(integral1, integral0);
                lastArguments = u1;
                lastIntegrals = integral1;
            } else {
                before0 = LoadD(chunkArguments + i - 1);
                before1 = LoadD(chunkArguments + i + kLanesD - 1);
                integralBefore0 = LoadD(chunkIntegrals + i - 1);
                integralBefore1 = LoadD(chunkIntegrals + i + kLanesD - 1);
            }
            const VD step0 = Sub(u0, before0);
            const VD step1 = Sub(u1, before1);
            VD low = DividedDifference<Group>(Sub(integral0, integralBefore0), step0);
            VD high = DividedDifference<Group>(Sub(integral1, integralBefore1), step1);
            if (n == kLanesF && AllAbove(Abs(step0), Abs(step1), kSmallestStep))
                lastSlope = high;
            else {
                // Lane by lane: a step of at most 1e-10 or a padded lane carries the slope before it.
                auto carry = [&](int32_t h, VD step, VD quotient) {
                    const int32_t used = std::clamp(n - h * kLanesD, 0, kLanesD);
                    alignas(64) double steps[kLanesD], quotients[kLanesD], carried[kLanesD];
                    StoreD(steps, step);
                    StoreD(quotients, quotient);
                    double slope = LastLane(lastSlope);
                    for (int32_t k = 0; k < kLanesD; ++k) {
                        if (k < used && std::fabs(steps[k]) > kSmallestStep)
                            slope = quotients[k];
                        carried[k] = slope;
                    }
                    lastSlope = Like(anyD, slope);
                    return LoadD(carried);
                };
                low = carry(0, step0, low);
                high = carry(1, step1, high);
            }
            const VF v = Load(x, anyF);
            const VF shaped = Mul(NarrowD(low, high), gain);
            const VF difference = Sub(shaped, v);
            VF y;
            if constexpr (Even) {
                const VF g = Min(Abs(shaped), Abs(difference));
                y = MulAdd(MulAdd(Mul(g, g), even, difference), mix, v);
            } else
                y = MulAdd(difference, mix, v);
            if (n == kLanesF)
                Store(out + start + i, y);
            else {
                alignas(64) float result[kLanesF];
                Store(result, y);
                std::copy(result, result + n, out + start + i);
            }
        };
        // The differences run one group behind the antiderivatives, so the divisions overlap with
        // the next group's series.
        antiderivatives(0, std::min(kLanesF, chunk));
        int32_t i = kLanesF;
        for (; i + kLanesF <= chunk; i += kLanesF) {
            antiderivatives(i, kLanesF);
            differences(i - kLanesF, kLanesF);
        }
        int32_t last = i - kLanesF;
        if (i < chunk) {
            antiderivatives(i, chunk - i);
            differences(last, kLanesF);
            last = i;
        }
        differences(last, chunk - last);
        chunkArguments[-1] = chunkArguments[chunk - 1];
        chunkIntegrals[-1] = chunkIntegrals[chunk - 1];
    }
    state.lastArgument = chunkArguments[-1];
    state.lastIntegral = chunkIntegrals[-1];
    state.lastSlope = LastLane(lastSlope);
}

template <typename Group>
void AntialiasedKernel(RWaveshaper& shaper, WaveshaperState& state, const float* in, float* out,
                       int32_t count)
{
    if (count <= 0)
        return;
    // Without the even-harmonic term (a weight of 0) its minimum and three operations per group
    // are skipped: they would add an exact zero.
    if (shaper.evenWeight != 0.0f)
        AntialiasedBlock<Group, true>(shaper, state, in, out, count);
    else
        AntialiasedBlock<Group, false>(shaper, state, in, out, count);
}
#else
// The generic body: the antiderivatives with the C library, sample by sample.
template <typename Group>
void AntialiasedKernel(RWaveshaper& shaper, WaveshaperState& state, const float* in, float* out,
                       int32_t count)
{
    double lastArgument = state.lastArgument;
    double lastIntegral = state.lastIntegral;
    double slope = state.lastSlope;
    for (int32_t i = 0; i < count; ++i) {
        const float v = in[i];
        const double u = static_cast<double>(v) * Group::k;
        const double integral = std::fabs(v) > 1.0f ? Group::Line(std::fabs(u)) : Group::Body(u);
        const double d = u - lastArgument;
        if (std::fabs(d) > kSmallestStep)
            slope = (integral - lastIntegral) / d;
        lastArgument = u;
        lastIntegral = integral;
        const float s = static_cast<float>(slope) * shaper.outputGain;
        const float g = Min(Abs(s), Abs(s - v));
        out[i] = (g * g * shaper.evenWeight + (s - v)) * shaper.mix + v;
    }
    state.lastArgument = lastArgument;
    state.lastIntegral = lastIntegral;
    state.lastSlope = slope;
}
#endif

}  // namespace

#define R_WAVESHAPER_DEFINE_GROUP(Group)                                                                \
    void Waveshape##Group##Antialiased(RWaveshaper& w, WaveshaperState& s, const float* in, float* out, \
                                       int32_t count)                                                   \
    {                                                                                                   \
        AntialiasedKernel<Group>(w, s, in, out, count);                                                 \
    }                                                                                                   \
    void Waveshape##Group##Plain(RWaveshaper& w, WaveshaperState& s, const float* in, float* out,       \
                                 int32_t count)                                                         \
    {                                                                                                   \
        DirectKernel<Group, RForm::Plain>(w, s, in, out, count);                                        \
    }                                                                                                   \
    void Waveshape##Group##Fold(RWaveshaper& w, WaveshaperState& s, const float* in, float* out,        \
                                int32_t count)                                                          \
    {                                                                                                   \
        DirectKernel<Group, RForm::Fold>(w, s, in, out, count);                                         \
    }                                                                                                   \
    void Waveshape##Group##Knee(RWaveshaper& w, WaveshaperState& s, const float* in, float* out,        \
                                int32_t count)                                                          \
    {                                                                                                   \
        DirectKernel<Group, RForm::Knee>(w, s, in, out, count);                                         \
    }                                                                                                   \
    void Waveshape##Group##KneeFold(RWaveshaper& w, WaveshaperState& s, const float* in, float* out,    \
                                    int32_t count)                                                      \
    {                                                                                                   \
        DirectKernel<Group, RForm::KneeFold>(w, s, in, out, count);                                     \
    }
R_WAVESHAPER_GROUPS(R_WAVESHAPER_DEFINE_GROUP)
#undef R_WAVESHAPER_DEFINE_GROUP

WaveshaperKernel SelectWaveshaperKernel(bool antiderivative, bool threshold, bool fold, int32_t shapeType)
{
    // Columns: anti-aliased, plain, fold, knee, knee with fold. "Folder 1" (7) shares the curve of
    // "Soft 2" and "Folder 2" (8) that of "Clip 3".
#define R_WAVESHAPER_ROW(Group)                                                         \
    {&Waveshape##Group##Antialiased, &Waveshape##Group##Plain, &Waveshape##Group##Fold, \
     &Waveshape##Group##Knee, &Waveshape##Group##KneeFold},
    static constexpr WaveshaperKernel kKernels[7][5] = {R_WAVESHAPER_GROUPS(R_WAVESHAPER_ROW)};
#undef R_WAVESHAPER_ROW
    static constexpr int32_t kGroupOfShape[9] = {0, 1, 2, 3, 4, 5, 6, 1, 6};
    if (shapeType < 0 || shapeType > 8)
        return nullptr;
    const int32_t column = antiderivative ? 0 : 1 + (threshold ? 2 : 0) + (fold ? 1 : 0);
    return kKernels[kGroupOfShape[shapeType]][column];
}

}  // namespace RPrimitives::R_ISA_NS
