// The smoothed spectral envelope against a numpy model of its three pairs of passes.

#include "dsp/spectral/RSpectralPeakAnalysis.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The model rounds to float after every pass but carries the recursion in double, so the next pass
// starts from rounded values.
TEST(SmoothSpectralEnvelopeTest, MatchesNumpyModelOfItsPasses)
{
    R_REQUIRE_PYTHON("numpy");
    const char* model = R"(
v = np.array(data, dtype=np.float64)
n = len(v); b = float(args[0]) * 0.021333333333333333 / n
for k in (0.5145731728297583, 1.0, 1.7369655941662063):
    c = 2.0 ** (-k * b)
    y = 0.0
    for i in range(n - 1, -1, -1):   # backward one-pole: y = x + c (y' - x)
        y = v[i] + c * (y - v[i]); v[i] = np.float32(y)
    y = 0.0
    for i in range(n):               # forward leaky sum: y = (y' + x) c
        y = (y + v[i]) * c; v[i] = np.float32(y)
emit(v)
)";
    const uint32_t seed = 8311;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> magnitude(0.0f, 1.0f);
    // The extremes have simple results. Width 0 makes every c equal to 1, so the backward pass
    // never leaves its initial 0 and the whole output is 0. One bin at 48000 gives b = 1024, and c
    // is so small that the output vanishes as well.
    for (const auto& [count, width] : {std::pair{1, 48000.0}, {7, 300.0}, {1024, 44100.0}, {333, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "count " << count << " width " << width << " seed " << seed);
        std::vector<float> source(count);
        for (float& v : source)
            v = magnitude(random);
        // The expected values cannot be negative, so an entry left at -1 shows up.
        std::vector<float> values(count, -1.0f);
        SmoothSpectralEnvelope(source.data(), values.data(), count, width);
        const std::vector<double> expected = RTest::RunNumpy(
            model, std::vector<double>(source.begin(), source.end()), {std::to_string(width)});
        ASSERT_EQ(expected.size(), static_cast<size_t>(count));
        // The leaky sum can exceed 1, so the tolerance is relative above 1 and absolute below.
        for (int32_t i = 0; i < count; ++i)
            ASSERT_NEAR(values[i], expected[i], 1e-5 * std::max(1.0, std::abs(expected[i]))) << "index " << i;
    }
}

// Zero and negative counts must both return before the first write.
TEST(SmoothSpectralEnvelopeTest, EmptyCountTouchesNothing)
{
    const float source[] = {1, 2};
    float values[] = {5, 6};
    SmoothSpectralEnvelope(source, values, 0, 10.0);
    SmoothSpectralEnvelope(source, values, -3, 10.0);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 6);
}

}  // namespace
