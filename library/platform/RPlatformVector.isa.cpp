// Bodies of the platform vector routines, compiled once per instruction-set level (R_ISA_NS).
// Plain loops that the compiler vectorises with the level's flags.

#include "platform/RPlatformVector.h"

// GCC's -O2 vectorises only loops that need no remainder handling; these loops want the full
// cost model. Clang knows no such pragma (its vectoriser has its own cost model).
#if !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

namespace RPlatform::R_ISA_NS {
namespace {

// Four lanes of float and double as GCC vector types: the compiler lowers them to the level's
// registers (two SSE2 operations per vector in the generic body, one AVX operation above).
using V4f = float __attribute__((vector_size(16)));
using V4d = double __attribute__((vector_size(32)));
using V4u = uint64_t __attribute__((vector_size(32)));

// e^x in double precision: x = n ln 2 + r with |r| <= ln 2 / 2, a degree-13 Taylor polynomial of
// e^r (error below 1e-17) and 2^n put straight into the exponent bits. Rounding to float then
// gives the correctly rounded result except within 1e-16 of a rounding boundary.
inline V4f Exp4(V4f value)
{
    constexpr double kLog2E = 1.4426950408889634;
    constexpr double kLn2High = 0.693147180369123816490;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const V4d zero = {};
    V4d x = __builtin_convertvector(value, V4d);
    // Beyond these e^x is 0 or infinity as a float; NaN passes both tests unchanged.
    x = x < -104.0 ? zero - 104.0 : x;
    x = x > 89.0 ? zero + 89.0 : x;
    const V4d shifted = x * kLog2E + kShifter;
    const V4d n = shifted - kShifter;
    const V4d r = (x - n * kLn2High) - n * kLn2Low;
    V4d p = zero + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // The low bits of `shifted` hold n (two's complement against the shifter's own bits).
    const V4u exponent = (V4u)shifted - std::bit_cast<uint64_t>(kShifter);
    const V4d scale = (V4d)((exponent + 1023) << 52);
    return __builtin_convertvector(p * scale, V4f);
}

void SquareInPlace(float* v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        v[i] = v[i] * v[i];
}

void MultiplyConstantInPlace(float* v, int32_t count, float factor)
{
    for (int32_t i = 0; i < count; ++i)
        v[i] = v[i] * factor;
}

void ExpInPlace(float* v, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        V4f x;
        __builtin_memcpy(&x, v + i, sizeof x);
        x = Exp4(x);
        __builtin_memcpy(v + i, &x, sizeof x);
    }
    if (i < count)
    {
        V4f x = {};
        __builtin_memcpy(&x, v + i, static_cast<size_t>(count - i) * sizeof(float));
        x = Exp4(x);
        __builtin_memcpy(v + i, &x, static_cast<size_t>(count - i) * sizeof(float));
    }
}

void AddInPlace(float* dst, const float* src, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] + src[i];
}

float Maximum(const float* v, int32_t count)
{
    // Four vectors of running maxima; a lane keeps its maximum when the element is NaN, because
    // the comparison is false for it.
    constexpr float kLowest = -3.40282347e38f;
    const V4f lowest = {kLowest, kLowest, kLowest, kLowest};
    V4f m[4] = {lowest, lowest, lowest, lowest};
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (int32_t k = 0; k < 4; ++k)
        {
            V4f x;
            __builtin_memcpy(&x, v + i + 4 * k, sizeof x);
            m[k] = x > m[k] ? x : m[k];
        }
    V4f all = m[0];
    for (int32_t k = 1; k < 4; ++k)
        all = m[k] > all ? m[k] : all;
    float result = kLowest;
    for (int32_t k = 0; k < 4; ++k)
        result = all[k] > result ? all[k] : result;
    for (; i < count; ++i)
        result = v[i] > result ? v[i] : result;
    return result;
}

float MaximumAbsolute(const float* v, int32_t count)
{
    // As Maximum over the magnitudes (the sign bit cleared); a NaN compares false and is kept out.
    using V4i = uint32_t __attribute__((vector_size(16)));
    const V4i magnitude = {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu};
    V4f m[4] = {};
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (int32_t k = 0; k < 4; ++k)
        {
            V4i bits;
            __builtin_memcpy(&bits, v + i + 4 * k, sizeof bits);
            bits &= magnitude;
            V4f x;
            __builtin_memcpy(&x, &bits, sizeof x);
            m[k] = x > m[k] ? x : m[k];
        }
    V4f all = m[0];
    for (int32_t k = 1; k < 4; ++k)
        all = m[k] > all ? m[k] : all;
    float result = 0.0f;
    for (int32_t k = 0; k < 4; ++k)
        result = all[k] > result ? all[k] : result;
    for (; i < count; ++i)
    {
        const float x = __builtin_fabsf(v[i]);
        result = x > result ? x : result;
    }
    return result;
}

} // namespace

extern const RPlatformVectorBodies kPlatformVectorBodies;
const RPlatformVectorBodies kPlatformVectorBodies = {SquareInPlace, MultiplyConstantInPlace, ExpInPlace, AddInPlace,
                                                   Maximum, MaximumAbsolute};

} // namespace RPlatform::R_ISA_NS
