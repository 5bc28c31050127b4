/*
 * Checks phase-warp kernels and a cubic wavetable reader against scalar formulas written out here.
 * One table holds function pointers for three levels, and a second pairs a pointer to member with
 * a formula, so a single loop can cross levels, kernels and parameter rates. Unsupported levels
 * are passed over before a kernel is called. Fixed inputs then pin the parameter extremes on the
 * level 0 set, and the reader runs both out of place and in place.
 */
#include "dsp/primitives/RShapeKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"

namespace {

using RParamKernel = void (*)(float*, const float*, const float*, int32_t, int32_t, int32_t);

struct RKernelSet {
    int32_t level;
    RParamKernel skew, power, sine, trianglePower, offset, mirroredSkew, mirroredPower, amplitudePower,
        quantize;
    int32_t (*cubic)(const float*, float*, const float*, int32_t);
};

// The initialiser is positional and the nine warp kernels share one type, so a swapped pair would
// still compile. Keep this order equal to the member order of RKernelSet.
#define R_KERNEL_SET(ns, level)                                                                  \
    RKernelSet                                                                                   \
    {                                                                                            \
        level, &ns::SkewPhaseKernel, &ns::PowerPhaseKernel, &ns::SineMultiplyKernel,             \
            &ns::TrianglePowerPhaseKernel, &ns::OffsetPhaseKernel, &ns::MirroredSkewPhaseKernel, \
            &ns::MirroredPowerPhaseKernel, &ns::AmplitudePowerKernel, &ns::QuantizePhaseKernel,  \
            &ns::WavetableCubicKernel                                                            \
    }
// EdgesOfTheWarps takes element 0 without a support check, so the generic set has to stay first.
const RKernelSet kSets[] = {R_KERNEL_SET(RPrimitives::generic, 0), R_KERNEL_SET(RPrimitives::avx2, 8),
                            R_KERNEL_SET(RPrimitives::avx512, 9)};

double Skew(double x, double p)
{
    const double c = 0.98 * p + 0.01;
    return x <= c ? x * 0.5 / c : (x - c) * 0.5 / (1 - c) + 0.5;
}
// Above p = 0.5 the exponent runs from 1 to 8; below it the curve is turned about the centre. With
// x = 0.5, p = 1 gives 0.5^8 = 0.0039 and p = 0 gives 0.9961.
double Power(double x, double p, bool limit)
{
    if (p >= 0.5)
        return limit ? std::min(std::pow(x, std::exp2(6 * p - 3)), 1.0) : std::pow(x, std::exp2(6 * p - 3));
    return std::max(1 - std::pow(1 - x, std::exp2(3 - 6 * p)), 0.0);
}

struct RKernelCase {
    const char* name;
    RParamKernel RKernelSet::*kernel;
    bool onValues;  // changes the values already in out
    double (*formula)(double x, double p, double v);
};

const RKernelCase kCases[] = {
    {"skew", &RKernelSet::skew, false, [](double x, double p, double) { return Skew(x, p); }},
    {"power", &RKernelSet::power, false, [](double x, double p, double) { return Power(x, p, false); }},
    {"sine multiply", &RKernelSet::sine, true,
     [](double x, double p, double v) { return v * std::sin(x * 2 * M_PI * (15 * p + 1)); }},
    {"triangle power", &RKernelSet::trianglePower, false,
     [](double x, double p, double) {
         // p = 0.5 gives e = 1, the identity. The two halves mirror each other and meet at 0.5
         // whatever p is.
         const double e = std::exp(8 * p - 4);
         return x <= 0.5 ? 0.5 * std::pow(2 * x, e) : std::min(1 - 0.5 * std::pow(2 - 2 * x, e), 1.0);
     }},
    {"offset", &RKernelSet::offset, false, [](double x, double p, double) { return x + p; }},
    {"mirrored skew", &RKernelSet::mirroredSkew, false,
     [](double x, double p, double) { return Skew(std::fabs(2 * x - 1), p); }},
    {"mirrored power", &RKernelSet::mirroredPower, false,
     [](double x, double p, double) { return Power(std::fabs(2 * x - 1), p, true); }},
    {"amplitude power", &RKernelSet::amplitudePower, true,
     [](double, double p, double v) {
         // The exponent runs from about 1/20 at p = 0 to about 20 at p = 1. The sign is taken off
         // first because pow of a negative base with a fractional exponent is NaN.
         const double e = std::exp2(8.643856 * p - 4.321928);
         return v < 0 ? -std::pow(-v, e) : std::pow(v, e);
     }},
    {"quantize", &RKernelSet::quantize, false,
     [](double x, double p, double) {
         // Worked in float because floor jumps: rounding x * s differently near a step would move
         // the result by a whole 1 / s, far beyond the tolerance. s runs from 2 to 102.
         const float s = 100.0f * (static_cast<float>(p) * static_cast<float>(p)) + 2.0f;
         return static_cast<double>(std::floor(static_cast<float>(x) * s) / s);
     }},
};

// Every kernel against its formula at every level, with the parameter gathered at
// param[(index + i) >> shift].
TEST(RShapeKernelsTest, KernelsFollowTheirFormulasWithEveryParameterRate)
{
    const uint32_t seed = 515;
    const int32_t count = 203;
    const std::vector<float> phase = RTest::RandomValues<float>(seed, count, 0.0, 1.0);
    const std::vector<float> values = RTest::RandomValues<float>(seed + 1, count, -1.0, 1.0);
    const std::vector<float> param = RTest::RandomValues<float>(seed + 2, 400, 0.0, 1.0);
    // index counts samples before the shift: {256, 2} starts at param[64] and holds each value for
    // four samples, while {0, 30} stays on param[0].
    struct Rate {
        int32_t index, shift;
    };
    for (const RKernelSet& set : kSets) {
        if (!RTest::PrimitiveLevelSupported(set.level))
            continue;
        for (const RKernelCase& k : kCases)
            for (const Rate rate : {Rate{0, 0}, Rate{17, 0}, Rate{256, 2}, Rate{0, 30}}) {
                SCOPED_TRACE(testing::Message() << k.name << " level " << set.level << " index " << rate.index
                                                << " shift " << rate.shift << " seed " << seed);
                RTest::RGuardedBuffer<float> out(count, 2);
                // Refilled for each run, since the sine and amplitude kernels transform what out
                // already holds.
                for (int32_t i = 0; i < count; ++i)
                    out[i] = values[i];
                (set.*k.kernel)(out.data(), phase.data(), param.data(), rate.index, rate.shift, count);
                ASSERT_TRUE(out.Intact());
                for (int32_t i = 0; i < count; ++i) {
                    const double p = param[static_cast<size_t>((rate.index + i) >> rate.shift)];
                    const double expected = k.formula(phase[i], p, values[i]);
                    ASSERT_NEAR(out[i], expected, 2e-5 * (1 + std::fabs(expected)))
                        << "sample " << i << " phase " << phase[i] << " param " << p;
                }
            }
    }
}

// A shift of 31 turns each index used here into 0, so the address of a single float can serve as
// the parameter array.
TEST(RShapeKernelsTest, EdgesOfTheWarps)
{
    const RKernelSet& g = kSets[0];
    const float phase[] = {0.0f, 0.005f, 0.01f, 0.5f, 0.99f, 0.999f, 0.25f};
    float out[7];
    const float zero = 0.0f, one = 1.0f, half = 0.5f;
    // Skew: the middle of the shape at 1 % (p = 0) and 99 % (p = 1) of the period.
    g.skew(out, phase, &zero, 0, 31, 7);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    g.skew(out, phase, &one, 0, 31, 7);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    // Power bends with p = 0.5 keep the phase.
    g.power(out, phase, &half, 0, 31, 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(out[i], phase[i]);
    g.mirroredPower(out, phase, &half, 0, 31, 7);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Quantize with p = 0: two steps.
    const float q[] = {0.0f, 0.49f, 0.5f, 0.99f, 0.2f};
    // The step count is 2 here, so 0.49 gives floor(0.98) / 2 = 0 and 0.99 gives floor(1.98) / 2 =
    // 0.5.
    g.quantize(out, q, &zero, 0, 31, 5);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 0.5f);
    // The amplitude power keeps the sign: -0.25 with p = 1 becomes -(0.25^~20).
    float v[] = {-0.25f, 0.5f, 0.0f};
    // The phase argument is null, so this kernel has to work from the values alone.
    g.amplitudePower(v, nullptr, &one, 0, 31, 3);
    EXPECT_NEAR(v[0], -std::pow(0.25, std::exp2(4.321928)), 1e-15);
    EXPECT_LT(v[0], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    // The offset warp may leave the cycle; the table read wraps it.
    g.offset(out, phase, &one, 0, 31, 7);
    EXPECT_FLOAT_EQ(out[5], 1.999f);
}

TEST(RShapeKernelsTest, CubicReadTakesGuardEntriesInEveryPart)
{
    // A table whose guards differ from the wrapped neighbours shows which entries each part reads.
    std::vector<float> storage(8192 + 3);
    for (size_t i = 0; i < storage.size(); ++i)
        storage[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 9973)));
    storage[0] = 5.0f;      // entry -1
    storage[8193] = -3.0f;  // entry 8192
    storage[8194] = 2.0f;   // entry 8193
    const float* t = storage.data() + 1;
    // A cubic through four neighbours that gives y0 at f = 0 and y1 at f = 1. The index wraps but
    // its neighbours do not: n = 8191 reads t[8192] and t[8193], and phase 1 wraps to n = 0.
    auto reference = [t](float phase) {
        const double pos = static_cast<double>(phase) * 8192;
        const int32_t n = static_cast<int32_t>(pos) & 8191;
        const double f = pos - std::trunc(pos);
        const double ym = t[n - 1], y0 = t[n], y1 = t[n + 1], y2 = t[n + 2];
        return y0 + f * ((y1 - ym) * 0.5 +
                         f * ((2 * y1 + ym - 2.5 * y0 - 0.5 * y2) + f * 0.5 * (3 * (y0 - y1) + y2 - ym)));
    };
    std::vector<float> phase = RTest::RandomValues<float>(3, 67, 0.0, 1.0);
    phase[0] = 0.0f;
    phase[1] = 1.0f;
    phase[2] = 8191.3f / 8192;
    phase[3] = 8190.6f / 8192;
    // 67 is 4 * 16 + 3, so elements 64 to 66 repeat edge phases in the remainder of an 8- or
    // 16-wide loop.
    phase[64] = 0.0f;
    phase[65] = 8191.5f / 8192;
    phase[66] = 1.0f;
    for (const RKernelSet& set : kSets) {
        if (!RTest::PrimitiveLevelSupported(set.level))
            continue;
        SCOPED_TRACE(set.level);
        for (int32_t count : {67, 3, 1, 0}) {
            std::vector<float> out(67, 9.0f);
            EXPECT_EQ(set.cubic(t, out.data(), phase.data(), count), count);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_NEAR(out[i], reference(phase[i]), 1e-5) << "count " << count << " sample " << i;
            for (int32_t i = count; i < 67; ++i)
                ASSERT_EQ(out[i], 9.0f);
        }
        // In place, as the read after a warp runs.
        std::vector<float> inPlace = phase;
        // Source and destination are one array, so phases have to be read before results are
        // stored over them.
        set.cubic(t, inPlace.data(), inPlace.data(), 67);
        for (int32_t i = 0; i < 67; ++i)
            ASSERT_NEAR(inPlace[i], reference(phase[i]), 1e-5) << i;
    }
}

}  // namespace
