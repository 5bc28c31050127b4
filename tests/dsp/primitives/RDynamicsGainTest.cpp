// The gain computer's square-root steps at every level this processor runs: the same bits as the
// scalar formulas (each operation rounded to float as written), on blocks of every tail length
// and alignment, with values that are negative, zero, infinite or no number.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

// Both tests take a level and a block case, make their inputs with Levels, run one primitive of
// that level over guarded buffers, and compare the output through SameBits with a scalar formula
// evaluated here. A level the processor lacks is skipped before its bodies are fetched. The guard
// elements are checked after the values, so a write into them fails the test even when the results
// are right.
struct RBlockCase {
    int32_t count;
    int32_t misalign;
};
// Counts run from an empty block through short ones (1, 7) and multiples of 16 to blocks with
// leftovers: 33 is 2 * 16 + 1 and 1001 is 62 * 16 + 9. The misalignment counts floats past a
// 64-byte boundary, so 5 means 20 bytes.
const RBlockCase kBlockCases[] = {{0, 0}, {1, 0}, {7, 2}, {16, 0}, {33, 1}, {512, 0}, {1001, 5}};

class RDynamicsGainTest : public testing::TestWithParam<std::tuple<int32_t, RBlockCase>> {};

// Envelope-like values over 10 decades, with the edge values at the front.
std::vector<float> Levels(uint32_t seed, int32_t count)
{
    const std::vector<double> exponents =
        RTest::RandomValues<double>(seed, static_cast<size_t>(count), -9.0, 1.0);
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] =
            static_cast<float>(std::pow(10.0, exponents[static_cast<size_t>(i)]));
    const float edges[] = {0.0f,
                           -0.0f,
                           -1.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    // Short blocks get only the edges that fit: a count of 1 tests 0.0 alone, while 7 holds all
    // six and one random level.
    for (size_t i = 0; i < std::size(edges) && i < values.size(); ++i)
        values[i] = edges[i];
    return values;
}

bool SameBits(float a, float b)
{
    // Comparing bits tells 0.0 from -0.0, which == would not; NaNs match whatever their payload.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

}  // namespace

TEST_P(RDynamicsGainTest, RootOfSumGivesTheScalarBits)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const std::vector<float> values = Levels(120, block.count);
    for (const float offset : {0.0f, 1e-15f}) {
        RTest::RGuardedBuffer<float> in(block.count, block.misalign), out(block.count, block.misalign);
        for (int32_t i = 0; i < block.count; ++i)
            in[i] = values[static_cast<size_t>(i)];
        bodies.VectorRootOfSum(out.data(), in.data(), block.count, offset);
        for (int32_t i = 0; i < block.count; ++i) {
            // NaN fails the test x > 0 and so gives 0, as does -1, while infinity stays infinity.
            // With the offset 1e-15 a zero input gives about 3.16e-8.
            const float x = in[i] + offset;
            const float expected = std::sqrt(x > 0.0f ? x : 0.0f);
            ASSERT_TRUE(SameBits(out[i], expected) && !std::isnan(out[i]))
                << "level " << level << " index " << i << " in " << in[i] << " out " << out[i];
        }
        EXPECT_TRUE(in.Intact() && out.Intact());
    }
}

// In place over the divisor, as the gain computer calls it.
TEST_P(RDynamicsGainTest, SquareOverSumGivesTheScalarBits)
{
    const auto [level, block] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const std::vector<float> a = Levels(121, block.count), b = Levels(122, block.count);
    RTest::RGuardedBuffer<float> top(block.count, block.misalign), io(block.count, block.misalign);
    for (int32_t i = 0; i < block.count; ++i) {
        top[i] = std::sqrt(std::fabs(a[static_cast<size_t>(i)]));
        io[i] = b[static_cast<size_t>(i)];
    }
    bodies.VectorSquareOverSum(io.data(), top.data(), io.data(), block.count, 1e-15f);
    for (int32_t i = 0; i < block.count; ++i) {
        const float square = top[i] * top[i];
        // The divisor is read from b because io now holds the results. At index 2 this is 1 / -1 =
        // -1; at index 4 infinity over infinity gives NaN, which SameBits accepts.
        const float expected = square / (b[static_cast<size_t>(i)] + 1e-15f);
        ASSERT_TRUE(SameBits(io[i], expected)) << "level " << level << " index " << i;
    }
    EXPECT_TRUE(top.Intact() && io.Intact());
}

INSTANTIATE_TEST_SUITE_P(Levels, RDynamicsGainTest,
                         testing::Combine(testing::ValuesIn(RTest::kPrimitiveLevels),
                                          testing::ValuesIn(kBlockCases)));
