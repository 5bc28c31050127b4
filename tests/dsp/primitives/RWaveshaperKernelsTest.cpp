#include "dsp/primitives/RWaveshaperKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "dsp/shapers/RWaveshaper.h"
#include "RPrimitiveTestTools.h"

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
    {"sine", 0, sinf, 1.5707964f},   {"sine wide", 0, sinf, 400.0f}, {"sine beyond reduction", 0, sinf, 20000.0f},
    {"tanh", 4, tanhf, 3.1415927f},  {"tanh wide", 4, tanhf, 12.0f}, {"atan", 6, atanf, 6.2831855f},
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
                RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(false, false, false, c.shape);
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
                ASSERT_LE(distance, 3.0) << "input " << in[i] << " gives " << out[i] << ", C library " << expected;
                worst = std::max(worst, distance);
            }
            RecordProperty(std::string(c.name) + " level " + std::to_string(level), std::to_string(worst));
        }
    }
}

}  // namespace
