// The logarithm and exponential entries at every level this processor runs, against the C
// library's logf and exp, on blocks of every tail length and alignment, with the edge values.

#include <gtest/gtest.h>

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
