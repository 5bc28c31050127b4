// The sample guards at every level this processor runs: the finite clamp against its formula and
// the peak against a plain loop, on blocks of every tail length and alignment, with not-a-number,
// infinities and values past the limit placed at the block's start, middle and end.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;

namespace {

struct RGuardCase {
    int32_t count;
    int32_t misalign;
};
// The counts fall on and around multiples of 16: 15 is all tail, 16 and 64 have none, and 513
// leaves a single sample. A count of 0 covers the empty block.
const RGuardCase kGuardCases[] = {{0, 0},  {1, 0},  {5, 1},   {15, 3}, {16, 0},
                                  {31, 2}, {64, 0}, {100, 5}, {513, 7}};

class RSampleGuardsTest : public testing::TestWithParam<std::tuple<int32_t, RGuardCase>> {};

std::vector<float> GuardInput(int32_t count)
{
    std::vector<float> x = RTest::RandomValues<float>(7, static_cast<size_t>(count), -3e5, 3e5);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Besides NaN and the infinities, the list holds a negative zero, the limit itself, a value
    // just past it and a subnormal number.
    const float specials[] = {nan, inf, -inf, -0.0f, 100000.0f, -100001.0f, 5e-39f};
    // The stride scatters the values and the modulo keeps them in range. In a block of 100 they
    // land at 0, 19, 38 and so on. Index 0 gets the NaN first.
    for (size_t k = 0; k < std::size(specials) && k < x.size(); ++k)
        x[(k * 7919) % x.size()] = specials[k];
    // The last sample is overwritten with NaN, so a block with a tail has one there too.
    if (!x.empty())
        x.back() = nan;
    return x;
}

}  // namespace

TEST_P(RSampleGuardsTest, ClampKeepsSamplesFiniteAndWithinTheLimit)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const std::vector<float> x = GuardInput(block.count);
    RTest::RGuardedBuffer<float> v(block.count, block.misalign);
    for (int32_t i = 0; i < block.count; ++i)
        v[i] = x[static_cast<size_t>(i)];
    GetPrimitiveBodiesForLevel(level).VectorClampFinite(v.data(), block.count, 100000.0f);
    for (int32_t i = 0; i < block.count; ++i) {
        const float in = x[static_cast<size_t>(i)];
        // NaN becomes 0 and is handled apart, since fmax and fmin would turn it into a limit.
        // Infinities become the limit of their sign, and -100001 becomes -100000.
        const float expected = std::isnan(in) ? 0.0f : std::fmin(std::fmax(in, -100000.0f), 100000.0f);
        ASSERT_EQ(v[i], expected) << "level " << level << " index " << i << " input " << in;
    }
    EXPECT_TRUE(v.Intact());
}

TEST_P(RSampleGuardsTest, PeakIsTheLargestMagnitudePassingOverNotANumber)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    std::vector<float> x = GuardInput(block.count);
    for (float& value : x)
        if (std::isinf(value))
            value = -2e6f;
    RTest::RGuardedBuffer<float> v(block.count, block.misalign);
    // Starting from 0 also fixes the result for an empty block and for a block holding nothing but
    // NaN, such as the one of count 1.
    float expected = 0.0f;
    for (int32_t i = 0; i < block.count; ++i) {
        v[i] = x[static_cast<size_t>(i)];
        if (!std::isnan(v[i]))
            expected = std::max(expected, std::fabs(v[i]));
    }
    EXPECT_EQ(GetPrimitiveBodiesForLevel(level).VectorMaximumAbsolute(v.data(), block.count), expected)
        << "level " << level;
    EXPECT_TRUE(v.Intact());
}

INSTANTIATE_TEST_SUITE_P(Levels, RSampleGuardsTest,
                         testing::Combine(testing::ValuesIn(RTest::kPrimitiveLevels),
                                          testing::ValuesIn(kGuardCases)));
