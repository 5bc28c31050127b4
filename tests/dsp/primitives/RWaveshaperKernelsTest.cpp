#include "dsp/primitives/RWaveshaperKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"
#include "dsp/shapers/RWaveshaper.h"

namespace {

// The plain direct kernels with unit gains and full mix give the bare curve of every sample, so
// the wider bodies' vector sine, tanh and arctangent can be held against the C library's float
// functions sample by sample.
struct CurveCase {
    const char* name;
    int32_t shape;
    float (*reference)(float);
    float inputScale;
};
const CurveCase kCurveCases[] = {
    {"sine", 0, sinf, 1.5707964f},
    {"sine wide", 0, sinf, 400.0f},
    {"sine beyond reduction", 0, sinf, 20000.0f},
    {"tanh", 4, tanhf, 3.1415927f},
    {"tanh wide", 4, tanhf, 12.0f},
    {"atan", 6, atanf, 6.2831855f},
    {"atan wide", 6, atanf, 5000.0f},
};

// Distance in units of the float spacing at the reference value.
double UlpDistance(float actual, float reference)
{
    const float magnitude = std::max(std::fabs(reference), std::numeric_limits<float>::min());
    const double ulp = std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
    return std::fabs(static_cast<double>(actual) - reference) / ulp;
}

TEST(RWaveshaperKernelsTest, CurvesStayWithinThreeUlpsOfTheCLibraryOnDenseInputs)
{
    // Every float step of 2^-20 across (-1, 1), plus a NaN and signed zeros.
    std::vector<float> in;
    for (int32_t i = -(1 << 20) + 1; i < (1 << 20); ++i)
        in.push_back(std::ldexp(static_cast<float>(i), -20));
    in.insert(in.begin() + 5, {std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f});
    std::vector<float> out(in.size());
    for (int32_t level : RTest::kPrimitiveLevels) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        for (const CurveCase& c : kCurveCases) {
            SCOPED_TRACE(testing::Message() << c.name << " level " << level);
            RWaveshaper w;
            w.mix = 1.0f;
            w.threshold = 0.0f;
            w.evenWeight = 0.0f;
            w.outputGain = 1.0f;
            w.outputScale = 1.0f;
            w.fullScaleValue = 1.0f;
            w.foldFactor = 1.0f;
            w.inputScale = c.inputScale;
            WaveshaperState state{};
            const WaveshaperKernel kernel =
                RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(false, false, false,
                                                                                      c.shape);
            kernel(w, state, in.data(), out.data(), static_cast<int32_t>(in.size()));
            double worst = 0.0;
            for (size_t i = 0; i < in.size(); ++i) {
                const float magnitude = c.reference(std::fabs(in[i]) * c.inputScale);
                const float expected = in[i] < 0.0f ? -magnitude : magnitude;
                if (std::isnan(in[i])) {
                    ASSERT_TRUE(std::isnan(out[i])) << "sample " << i;
                    continue;
                }
                const double distance = UlpDistance(out[i], expected);
                ASSERT_LE(distance, 3.0)
                    << "input " << in[i] << " gives " << out[i] << ", C library " << expected;
                worst = std::max(worst, distance);
            }
            RecordProperty(std::string(c.name) + " level " + std::to_string(level), std::to_string(worst));
        }
    }
}

// The anti-aliased kernels' antiderivatives, read back through the state one sample at a time,
// against the curves' antiderivatives written with the C library's double log, cosh and atan. The
// kernels divide differences of these values, so the error that matters is absolute: it is counted
// in ulps at the value's scale, or at 1 for smaller values. The C library's own composition is up
// to 6 such ulps from the exact value for "Clip 2" and 3 for "Clip 3", where terms cancel; the
// lane forms measure at most 7 and 4 from it, 2 for log cosh, 1.5 for the cosine and 0.25 for "Soft 4".
struct AntiderivativeCase {
    const char* name;
    int32_t shape;
    double k;
    double (*reference)(double u);  // for |v| <= 1
    double slope, offset;           // beyond: slope |u| - offset
};
const AntiderivativeCase kAntiderivativeCases[] = {
    {"soft 1 (cos)", 0, 1.5707963267948966, [](double u) { return 1.0 - std::cos(u); }, 1.0,
     0.5707963267948966},
    {"soft 4 (log)", 3, 1.0, [](double u) { return 0.5 * std::log(u * u + 1.0); }, 0.5, 0.15342640972002736},
    {"clip 1 (log cosh)", 4, 3.141592653589793, [](double u) { return std::log(std::cosh(std::fabs(u))); },
     0.99627207622075, 0.6795698613736127},
    {"clip 2 (log)", 5, 3.0,
     [](double u) {
         return 0.05555555555555555 * u * u - 4.394449155 + 1.3333333333333333 * std::log(9.0 * u * u + 27.0);
     },
     1.0, 0.651607518834374},
    {"clip 3 (atan, log)", 6, 6.283185307179586,
     [](double u) { return std::fabs(u) * std::atan(std::fabs(u)) - 0.5 * std::log(u * u + 1.0); },
     1.4129651365067377, 1.8503844667068492},
};

TEST(RWaveshaperKernelsTest, AntiderivativesStayWithinEightUlpsOfTheCLibraryOnDenseInputs)
{
    // Every float step of 2^-18 across [-1.25, 1.25] (both sides of full scale), the float
    // neighbours of full scale, signed zeros, infinities and a NaN.
    std::vector<float> in;
    for (int32_t i = -5 * (1 << 16); i <= 5 * (1 << 16); ++i)
        in.push_back(std::ldexp(static_cast<float>(i), -18));
    const float inf = std::numeric_limits<float>::infinity();
    in.insert(in.end(), {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f),
                         -0.0f, 0.0f, inf, -inf, 1e-30f, std::numeric_limits<float>::quiet_NaN()});
    for (int32_t level : RTest::kPrimitiveLevels) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        for (const AntiderivativeCase& c : kAntiderivativeCases) {
            SCOPED_TRACE(testing::Message() << c.name << " level " << level);
            RWaveshaper w;
            w.mix = 1.0f;
            w.outputGain = 1.0f;
            const WaveshaperKernel kernel =
                RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(true, false, false,
                                                                                      c.shape);
            double worst = 0.0;
            for (const float v : in) {
                WaveshaperState state{};
                float out;
                kernel(w, state, &v, &out, 1);
                const double u = static_cast<double>(v) * c.k;
                ASSERT_EQ(std::bit_cast<uint64_t>(state.lastArgument), std::bit_cast<uint64_t>(u)) << v;
                const double expected =
                    std::fabs(v) > 1.0f ? c.slope * std::fabs(u) - c.offset : c.reference(u);
                if (std::isnan(expected) || std::isinf(expected)) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(state.lastIntegral), std::bit_cast<uint64_t>(expected))
                        << v;
                    continue;
                }
                const double scale = std::max(std::fabs(expected), 1.0);
                const double ulp = std::nextafter(scale, 2.0 * scale) - scale;
                const double distance = std::fabs(state.lastIntegral - expected) / ulp;
                ASSERT_LE(distance, 8.0)
                    << "input " << v << " gives " << state.lastIntegral << ", C library " << expected;
                worst = std::max(worst, distance);
            }
            RecordProperty(std::string(c.name) + " level " + std::to_string(level), std::to_string(worst));
        }
    }
}

}  // namespace
