/*
 * Compares Gaussian smoothing of float arrays, as a weighted average and as a weighted maximum,
 * with scipy and numpy models fed the same seeded input. Configure has to set width and flatness
 * before a smoothing call; the half width L is the width rounded up, and the kernel has 2 * L + 1
 * weights. The average runs either as a direct sum or through an FFT, and GetPreparedLength tells
 * them apart, being 0 until the FFT path has prepared the kernel's spectrum.
 */
#include "dsp/analyzer/RGaussianSmoother.h"

#include "support/RTestTools.h"
#include "RAnalyzerTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSeed = 4711;

// Values start at 0.1, well clear of zero, because the tolerances are fractions of the expected
// value and would vanish with it.
std::vector<float> RandomPositive(int n, unsigned seed)
{
    return RTest::RandomFloats(n, seed, 0.1f, 2.0f);
}

// The kernel as the smoother defines it, then scipy's edge-repeating convolution of each prefix
// of the input (the counts are the arguments after width and flatness).
const char* kAverageModel =
    "import math, scipy.ndimage\n"
    "w = float(args[0]); flat = float(args[1]); L = math.ceil(w)\n"
    "out = []\n"
    "for c in args[2:]:\n"
    "    x = data[:int(c)]\n"
    "    if L <= 1:\n"
    "        out.append(x); continue\n"
    "    m = np.arange(-L, L + 1)\n"
    "    k = np.exp(-(2.0 * m / w) ** 2)\n"
    "    k = k * (1 - flat) + flat; k[L] = 1.0\n"
    "    k = k / k.sum()\n"
    "    out.append(scipy.ndimage.convolve1d(x, k, mode='nearest'))\n"
    "emit(np.concatenate(out))\n";

// max_j g(j - L) x[i + j - L] over the edge-padded input, g the Gaussian with g(0) = 1.
const char* kMaximumModel =
    "import math\n"
    "w = float(args[0]); L = math.ceil(w); x = data\n"
    "m = np.arange(-L, L + 1); g = np.exp(-(2.0 * m / w) ** 2)\n"
    "p = np.pad(x, L, mode='edge')\n"
    "emit(np.max([g[j] * p[j:j + len(x)] for j in range(2 * L + 1)], axis=0))\n";

struct AverageCase {
    double width;
    double flatness;
};

// Width 0.5 gives L = 1, where the model returns its input unchanged. 30.5 and 31 share L = 31 but
// have different weights. Flatness lifts the weights towards 1, so 45 with flatness 1 is a plain
// moving average over 91 points.
const AverageCase kAverageCases[] = {{0.5, 0.0}, {3.0, 0.0}, {30.5, 0.0}, {31.0, 0.0},
                                     {40.0, 0.0}, {200.0, 0.0}, {12.0, 0.35}, {45.0, 1.0}};
// The short counts make the kernel reach past both ends at once. With a count of 1, each weight
// meets the same repeated value, so the output equals the input.
const int kCounts[] = {1, 2, 7, 100, 1024, 4096};

TEST(RGaussianSmootherTest, AverageMatchesScipyConvolutionWithRepeatedEdges)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const std::vector<float> input = RandomPositive(4096, kSeed);
    const std::vector<double> data(input.begin(), input.end());
    for (const AverageCase& c : kAverageCases) {
        std::vector<std::string> arguments = {std::to_string(c.width), std::to_string(c.flatness)};
        for (int count : kCounts)
            arguments.push_back(std::to_string(count));
        const std::vector<double> expected = RTest::RunNumpy(kAverageModel, data, arguments);

        RGaussianSmoother smoother(0);
        smoother.Configure(c.width, c.flatness);
        // Python returns the results for the six prefixes end to end, 5230 values in all. The
        // offset marks where each begins: 0, 1, 3, 10, 110 and 1134.
        size_t offset = 0;
        for (int count : kCounts) {
            SCOPED_TRACE(testing::Message() << "width " << c.width << ", flatness " << c.flatness
                                            << ", count " << count << ", seed " << kSeed);
            ASSERT_GE(expected.size(), offset + count);
            // In place, as the display chain calls it.
            std::vector<float> values(input.begin(), input.begin() + count);
            smoother.SmoothAverage(values.data(), values.data(), count, true);
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(values[i], expected[offset + i], 1e-5 * std::fabs(expected[offset + i]))
                    << "at " << i;
            offset += static_cast<size_t>(count);
        }
    }
}

// The average takes whichever path costs less (the analyzer benchmark measures both): at L = 31
// on a 1024-point curve the direct one, from L = 66 the FFT; around each switch the two paths
// give the same output within 1e-5.
TEST(RGaussianSmootherTest, TheCheaperPathServesAndBothPathsAgree)
{
    struct Case {
        int32_t count, halfWidth;
        bool fft;
    };
    // Neighbouring half widths pin the switch for a length, such as 95 and 96 for 64 points or 83
    // and 84 for 8192. The last case lays 81 weights over only 7 values and still stays direct.
    const Case cases[] = {{1024, 31, false}, {1024, 65, false}, {1024, 66, true},  {1024, 200, true},
                          {64, 95, false},   {64, 96, true},    {256, 53, false},  {256, 54, true},
                          {8192, 83, false}, {8192, 84, true},  {4096, 600, true}, {7, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "count " << c.count << ", L " << c.halfWidth << ", seed " << kSeed + 1);
        EXPECT_EQ(RGaussianSmoother::FFTIsCheaper(c.count, c.halfWidth), c.fft);
        const std::vector<float> input = RandomPositive(c.count, kSeed + 1);
        RGaussianSmoother smoother(0);
        smoother.Configure(c.halfWidth, 0.0);
        ASSERT_EQ(smoother.GetHalfWidth(), c.halfWidth);
        std::vector<float> direct(c.count), chosen(c.count);
        // The direct call has to come first: the prepared length is still 0 after it, so a nonzero
        // length later can only stem from the second call.
        smoother.SmoothAverage(input.data(), direct.data(), c.count, false);
        EXPECT_EQ(smoother.GetPreparedLength(), 0);
        smoother.SmoothAverage(input.data(), chosen.data(), c.count, true);
        EXPECT_EQ(smoother.GetPreparedLength() != 0, c.fft);
        for (int i = 0; i < c.count; ++i)
            ASSERT_NEAR(chosen[i], direct[i], 1e-5f * direct[i]) << "at " << i;
        // The path not chosen agrees as well.
        RGaussianSmoother::ForcePathForTesting(c.fft ? 2 : 1);
        std::vector<float> other(c.count);
        smoother.SmoothAverage(input.data(), other.data(), c.count, true);
        // The forced path is a static setting that outlives this smoother. It goes back to 0
        // before the comparison, because a failing ASSERT_NEAR leaves the test at once and would
        // carry the forced path into later tests.
        RGaussianSmoother::ForcePathForTesting(0);
        for (int i = 0; i < c.count; ++i)
            ASSERT_NEAR(other[i], chosen[i], 1e-5f * chosen[i]) << "at " << i;
    }
}

TEST(RGaussianSmootherTest, MaximumMatchesNumpyAndNeverLowersAValue)
{
    R_REQUIRE_PYTHON("numpy");
    const std::vector<float> input = RandomPositive(700, kSeed + 2);
    const std::vector<double> data(input.begin(), input.end());
    for (double width : {0.5, 3.0, 17.5, 40.0}) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", seed " << kSeed + 2);
        std::vector<double> expected = RTest::RunNumpy(kMaximumModel, data, {std::to_string(width)});
        // The numpy model has no shortcut for L = 1, so the expected result, the input itself, is
        // put in here.
        if (width <= 1.0)
            expected = data;
        ASSERT_EQ(expected.size(), input.size());
        RGaussianSmoother smoother(0);
        smoother.Configure(width, 0.0);
        std::vector<float> out(input.size());
        smoother.SmoothMaximum(input.data(), out.data(), static_cast<int>(input.size()));
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_NEAR(out[i], expected[i], 1e-6 * expected[i]) << "at " << i;
            // The centre weight is 1, so each input value is itself a candidate for the maximum
            // and the output cannot fall below it.
            ASSERT_GE(out[i], input[i]) << "at " << i;
        }
    }
}

TEST(RGaussianSmootherTest, ConstantBlocksStayConstant)
{
    std::vector<float> values(300, 0.25f);
    RGaussianSmoother smoother(0);
    smoother.Configure(60.0, 0.0);
    // The weights add up to 1 and the repeated edges supply more of the same value, so the average
    // has to return 0.25 right up to both ends.
    smoother.SmoothAverage(values.data(), values.data(), 300, true);
    for (float v : values)
        ASSERT_NEAR(v, 0.25f, 1e-6f);
    smoother.SmoothMaximum(values.data(), values.data(), 300);
    for (float v : values)
        ASSERT_NEAR(v, 0.25f, 1e-6f);
}

TEST(RGaussianSmootherTest, ConfiguringTheSameValuesAgainRebuildsNothing)
{
    const std::vector<float> input = RandomPositive(1024, kSeed + 3);
    std::vector<float> out(1024);
    RGaussianSmoother smoother(0);
    smoother.Configure(100.0, 0.0);
    smoother.SmoothAverage(input.data(), out.data(), 1024, true);
    // 2048 is the first power of two with room for the 1024 points and 100 more at either end,
    // 1224 together.
    ASSERT_EQ(smoother.GetPreparedLength(), 2048);
    const std::vector<float> kernel(smoother.GetKernel(), smoother.GetKernel() + 201);

    smoother.Configure(100.0, 0.0);
    EXPECT_EQ(smoother.GetPreparedLength(), 2048) << "the kernel spectrum was dropped";
    EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), smoother.GetKernel()));

    // Half a unit more moves L from 100 to 101. The kernel grows from 201 to 203 weights, so the
    // spectrum prepared for the old one has to go.
    smoother.Configure(100.5, 0.0);
    EXPECT_EQ(smoother.GetPreparedLength(), 0);
    EXPECT_EQ(smoother.GetHalfWidth(), 101);
}

}  // namespace
