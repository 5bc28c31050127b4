// The logarithm and exponential entries at every level this processor runs, against the C
// library's logf and exp, on blocks of every tail length and alignment, with the edge values;
// and the peak follower built on them against the same steps taken one by one with the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

struct RBlockCase {
    int32_t count;
    int32_t misalign;
};
const RBlockCase kBlockCases[] = {{0, 0},  {1, 0},  {3, 1},   {7, 2},   {16, 0},
                                  {17, 3}, {33, 1}, {512, 0}, {1001, 5}};

class RLogExpTest : public testing::TestWithParam<std::tuple<int32_t, RBlockCase>> {};

}  // namespace

// Levels from -150 dB to +30 dB and the offset the dynamics detector adds: within 2e-7 of the
// logarithm's size (at least 1), about 1.5 float ulps of the result.
TEST_P(RLogExpTest, LogarithmOfABlockFollowsTheLibrary)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const std::vector<double> exponents =
        RTest::RandomValues<double>(110, static_cast<size_t>(block.count), -7.5, 1.5);
    RTest::RGuardedBuffer<float> in(block.count, block.misalign), out(block.count, block.misalign);
    for (int32_t i = 0; i < block.count; ++i)
        in[i] = static_cast<float>(std::pow(10.0, exponents[static_cast<size_t>(i)]));
    if (block.count > 2) {
        in[0] = 0.0f;  // the offset alone
        in[1] = 1.0f;
        in[2] = 1.41421354f;  // either side of the mantissa's fold
    }
    bodies.VectorLogOffset(out.data(), in.data(), block.count, 1e-15f);
    for (int32_t i = 0; i < block.count; ++i) {
        const float x = in[i] + 1e-15f;
        const double expected = std::log(static_cast<double>(x));
        ASSERT_NEAR(out[i], expected, 2e-7 * std::max(1.0, std::fabs(expected)))
            << "level " << level << " index " << i << " x " << x;
    }
    EXPECT_TRUE(in.Intact() && out.Intact());
}

// Arguments from -40 to +12 within 2e-15 relative; in place.
TEST_P(RLogExpTest, ExponentialOfABlockFollowsTheLibrary)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const std::vector<double> x =
        RTest::RandomValues<double>(111, static_cast<size_t>(block.count), -40.0, 12.0);
    RTest::RGuardedBuffer<double> io(block.count, block.misalign);
    for (int32_t i = 0; i < block.count; ++i)
        io[i] = x[static_cast<size_t>(i)];
    bodies.VectorExpDouble(io.data(), io.data(), block.count);
    for (int32_t i = 0; i < block.count; ++i) {
        const double expected = std::exp(x[static_cast<size_t>(i)]);
        ASSERT_NEAR(io[i], expected, 2e-15 * expected) << "level " << level << " index " << i;
    }
    EXPECT_TRUE(io.Intact());
}

// Peaks, decays, a run of silence and a jump back up, followed from a level of 0.3 with a 1 ms
// release at 48 kHz, a short and an instant one (and one far below a sample, which counts as
// instant), and one that barely falls: within a float step of the library's serial steps over
// the level's own float logarithms, the last level within 1e-12, the largest value exact.
TEST_P(RLogExpTest, PeakFollowerFollowsTheSerialSteps)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const std::vector<double> noise =
        RTest::RandomValues<double>(112, static_cast<size_t>(block.count), 0.0, 1.0);
    std::vector<float> amplitudes(static_cast<size_t>(block.count)), logs(amplitudes.size());
    for (int32_t i = 0; i < block.count; ++i) {
        const double envelope = (i / 40) % 5 == 3 ? 0.0 : std::exp(-0.02 * (i % 97));
        amplitudes[static_cast<size_t>(i)] = static_cast<float>(envelope * noise[static_cast<size_t>(i)]);
    }
    bodies.VectorLogOffset(logs.data(), amplitudes.data(), block.count, 1e-15f);
    for (const double c : {std::exp(-1.0 / 48.0), 0.5, 0.0, 1e-12, 0.99999}) {
        SCOPED_TRACE(c);
        RTest::RGuardedBuffer<float> v(block.count, block.misalign);
        for (int32_t i = 0; i < block.count; ++i)
            v[i] = amplitudes[static_cast<size_t>(i)];
        const double start = std::log(0.3);
        double last = start;
        const float largest = bodies.FollowPeakLogRelease(v.data(), block.count, c, &last);
        double expected = start;
        float expectedLargest = 0.0f;
        for (int32_t i = 0; i < block.count; ++i) {
            const double x = amplitudes[static_cast<size_t>(i)];
            const double lnX = logs[static_cast<size_t>(i)];
            expected = std::max(std::log(x + 1e-15), lnX + (expected - lnX) * c);
            const double e = static_cast<float>(std::exp(expected));
            ASSERT_NEAR(v[i], e, 1.2e-7 * e) << "level " << level << " index " << i;
            expectedLargest = std::max(expectedLargest, v[i]);
        }
        // A coefficient below 1e-10 counts as 0: the steps then differ by c L (|L| < 40).
        EXPECT_NEAR(last, expected, 1e-12 + (c < 1e-10 ? 40.0 * c : 0.0)) << "level " << level;
        EXPECT_EQ(largest, expectedLargest) << "level " << level;
        EXPECT_TRUE(v.Intact());
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RLogExpTest,
                         testing::Combine(testing::ValuesIn(RTest::kPrimitiveLevels),
                                          testing::ValuesIn(kBlockCases)));

TEST(RLogExpEdgeTest, ExponentialOfTheEdgeValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double in[] = {0.0, 1.0,   -1.0, -700.0, -708.5, -1000.0, -std::numeric_limits<double>::infinity(),
                         nan, 5000.0};
    for (const int32_t level : RTest::kPrimitiveLevels) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        SCOPED_TRACE(level);
        double out[9];
        GetPrimitiveBodiesForLevel(level).VectorExpDouble(out, in, 9);
        EXPECT_EQ(out[0], 1.0);
        EXPECT_NEAR(out[1], M_E, 1e-15);
        EXPECT_NEAR(out[2], 1.0 / M_E, 1e-16);
        EXPECT_NEAR(out[3], std::exp(-700.0), 1e-15 * std::exp(-700.0));
        EXPECT_EQ(out[4], 0.0);
        EXPECT_EQ(out[5], 0.0);
        EXPECT_EQ(out[6], 0.0);
        EXPECT_TRUE(std::isnan(out[7]));
        EXPECT_NEAR(out[8], std::exp(709.0), 1e-15 * std::exp(709.0));
    }
}
