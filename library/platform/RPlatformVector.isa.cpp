// Bodies of the platform vector routines, compiled once per instruction-set level (R_ISA_NS).
// Plain loops that the compiler vectorises with the level's flags.

#include "platform/RPlatformVector.h"

#include <bit>
#include <cstdint>

namespace RPlatform::R_ISA_NS {
namespace {

// e^x in double precision: x = n ln 2 + r with |r| <= ln 2 / 2, a degree-13 Taylor polynomial of
// e^r (error below 1e-17) and 2^n put straight into the exponent bits. Rounding to float then
// gives the correctly rounded result except within 1e-16 of a rounding boundary. Written
// without calls or integer conversions so that the loop vectorises.
inline float ExpOne(float value)
{
    double x = value;
    x = x < -104.0 ? -104.0 : x;
    x = x > 89.0 ? 89.0 : x;
    constexpr double kLog2E = 1.4426950408889634;
    constexpr double kLn2High = 0.693147180369123816490;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double shifted = x * kLog2E + kShifter;
    const double n = shifted - kShifter;
    const double r = (x - n * kLn2High) - n * kLn2Low;
    double p = 1.0 / 6227020800.0;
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
    const int64_t exponent = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) -
                                                  std::bit_cast<uint64_t>(kShifter));
    const double scale = std::bit_cast<double>(static_cast<uint64_t>(exponent + 1023) << 52);
    return static_cast<float>(p * scale);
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
    for (int32_t i = 0; i < count; ++i)
        v[i] = ExpOne(v[i]);
}

void AddInPlace(float* dst, const float* src, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] + src[i];
}

} // namespace

extern const RPlatformVectorBodies kPlatformVectorBodies;
const RPlatformVectorBodies kPlatformVectorBodies = {SquareInPlace, MultiplyConstantInPlace, ExpInPlace, AddInPlace};

} // namespace RPlatform::R_ISA_NS
