/*
 * Compares the vector routines of each processor level with the generic ones of level 0, and those
 * with known results. The parameterised test runs both on copies of the same noise and also checks
 * that nothing outside the span is written. The later tests call the dispatched routines on small
 * hand-made data, then measure the exponential of each level against numpy. Levels that the
 * processor lacks are left out, so a pass covers only those it has.
 */
#include "platform/RPlatformVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "support/RTestTools.h"

namespace {

using RPlatform::GetPlatformVectorBodiesForLevel;

struct RCountCase
{
    int32_t count;
    int32_t misalign;
};
// The counts lie on and around multiples of eight: 16 fills whole blocks, 17 leaves one element
// over, 63 is one short of 64, and 0 must touch nothing.
const RCountCase kCountCases[] = {{0, 0}, {1, 0}, {7, 1}, {16, 0}, {17, 3}, {63, 1}, {1000, 2}};

// The fixed seed makes a failing index come back with the same input on the next run.
std::vector<float> Noise(int32_t count, float lo, float hi, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(count);
    for (float& x : v)
        x = d(random);
    return v;
}

class RPlatformVectorLevelTest : public testing::TestWithParam<std::tuple<int32_t, RCountCase>>
{
};

} // namespace

// Every level's bodies against the generic ones, on misaligned buffers with a guard after them.
TEST_P(RPlatformVectorLevelTest, MatchesGeneric)
{
    const auto [level, c] = GetParam();
    // Must come before the bodies are called, since they may use instructions that this processor
    // can't execute.
    if (GetCPUFeatureLevel() < level)
        GTEST_SKIP() << "the processor lacks level " << level;
    const auto& body = GetPlatformVectorBodiesForLevel(level);
    const auto& generic = GetPlatformVectorBodiesForLevel(0);
    // Eight floats follow the span as a guard. Count 17 with misalignment 3 gives 28 in total:
    // elements 3 to 19 may change, 0 to 2 and 20 to 27 may not.
    const int32_t total = c.count + c.misalign + 8;
    // Within -80 to 80 the exponential stays finite in a float, so the comparison never has to
    // deal with infinity.
    const std::vector<float> a = Noise(total, -80.0f, 80.0f, 7), b = Noise(total, -2.0f, 2.0f, 8);
    // Applies one operation to two copies of a, once per set of bodies. A failed ASSERT leaves
    // only this lambda, so the operations after it still run.
    auto run = [&](auto&& op) {
        std::vector<float> x = a, y = a;
        op(body, x.data() + c.misalign);
        op(generic, y.data() + c.misalign);
        for (int32_t i = 0; i < total; ++i)
        {
            const bool inside = i >= c.misalign && i < c.misalign + c.count;
            if (!inside)
                ASSERT_EQ(x[i], a[i]) << "guard " << i << " written at level " << level;
            else
                ASSERT_EQ(x[i], y[i]) << "index " << i - c.misalign << ", input " << a[i] << ", level " << level;
        }
    };
    run([&](const RPlatform::RPlatformVectorBodies& s, float* v) { s.squareInPlace(v, c.count); });
    run([&](const RPlatform::RPlatformVectorBodies& s, float* v) { s.multiplyConstantInPlace(v, c.count, -1.7f); });
    run([&](const RPlatform::RPlatformVectorBodies& s, float* v) { s.expInPlace(v, c.count); });
    run([&](const RPlatform::RPlatformVectorBodies& s, float* v) { s.addInPlace(v, b.data() + c.misalign, c.count); });
    // The maximum of the span against a plain scan, a spike placed in the last element.
    std::vector<float> spiked = a;
    // 500 lies above all the noise, so a routine that drops the last element returns a wrong
    // maximum.
    if (c.count > 0)
        spiked[size_t(c.misalign + c.count - 1)] = 500.0f;
    // For an empty span the scan leaves this lowest float, and the routine has to return the same.
    float expected = std::numeric_limits<float>::lowest();
    for (int32_t i = 0; i < c.count; ++i)
        expected = std::max(expected, spiked[size_t(c.misalign + i)]);
    EXPECT_EQ(body.maximum(spiked.data() + c.misalign, c.count), expected) << "level " << level;
    // The largest magnitude, a negative spike in the middle.
    std::vector<float> dipped = a;
    // As a negative value the spike is found only by magnitude; a plain maximum would stay at 80
    // or below.
    if (c.count > 0)
        dipped[size_t(c.misalign + c.count / 2)] = -600.0f;
    float largest = 0.0f;
    for (int32_t i = 0; i < c.count; ++i)
        largest = std::max(largest, std::fabs(dipped[size_t(c.misalign + i)]));
    EXPECT_EQ(body.maximumAbsolute(dipped.data() + c.misalign, c.count), largest) << "level " << level;
}

// Three levels times seven cases give 21 tests. Level 0 is compared with itself, which still
// checks its guard and both maxima.
INSTANTIATE_TEST_SUITE_P(Levels, RPlatformVectorLevelTest,
                         testing::Combine(testing::Values(0, 8, 9), testing::ValuesIn(kCountCases)));

TEST(RPlatformVectorTest, ArithmeticOfTheDispatchedRoutines)
{
    std::vector<float> v = {1.5f, -2.0f, 0.0f, 3.0f};
    RPlatform::VectorSquareInPlace(v.data(), 4);
    EXPECT_EQ(v, (std::vector<float>{2.25f, 4.0f, 0.0f, 9.0f}));
    // A count of 3 leaves the fourth element at 9, which shows that the count and not the vector's
    // size sets the limit.
    RPlatform::VectorMultiplyConstantInPlace(v.data(), 3, 0.5f);
    EXPECT_EQ(v, (std::vector<float>{1.125f, 2.0f, 0.0f, 9.0f}));
    const std::vector<float> w = {1.0f, 1.0f, 1.0f, 1.0f};
    RPlatform::VectorAddInPlace(v.data(), w.data(), 2);
    EXPECT_EQ(v, (std::vector<float>{2.125f, 3.0f, 0.0f, 9.0f}));
    RPlatform::VectorSquareInPlace(v.data(), 0);
    RPlatform::VectorExpInPlace(v.data(), -3);
    EXPECT_EQ(v[0], 2.125f) << "a count of 0 or less does nothing";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The numbers are all negative, so a maximum that started from 0 would be wrong. There are 18
    // elements, with a NaN and the expected -0.25 right after the first 16, where a remainder is
    // handled.
    const std::vector<float> m = {-3.0f, nan, -1.0f, -2.0f, nan, -7.0f, -5.0f, -4.0f, -9.0f, -8.0f,
                                  -6.0f, -3.5f, -1.5f, -2.5f, -0.5f, -10.0f, nan, -0.25f};
    EXPECT_EQ(RPlatform::VectorMaximum(m.data(), int32_t(m.size())), -0.25f) << "NaNs are skipped";
    EXPECT_EQ(RPlatform::VectorMaximum(m.data(), 0), std::numeric_limits<float>::lowest());
    EXPECT_EQ(RPlatform::VectorMaximumAbsolute(m.data(), int32_t(m.size())), 10.0f) << "NaNs are skipped";
    EXPECT_EQ(RPlatform::VectorMaximumAbsolute(m.data(), 0), 0.0f);
}

// The exponential is e^x rounded to float: numpy's double exponential is the oracle.
TEST(RPlatformVectorTest, ExponentialMatchesNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<float> x = Noise(20000, -100.0f, 88.0f, 74);
    const std::vector<float> small = Noise(5000, -1.0f, 1.0f, 75);
    x.insert(x.end(), small.begin(), small.end());
    const std::vector<float> sweep = Noise(5000, 2.99f, 9.91f, 76); // the Sweeper's 20 Hz .. 20 kHz
    x.insert(x.end(), sweep.begin(), sweep.end());
    // The edges of float: e^88.72 is still finite and e^88.73 overflows to infinity, e^-103 is a
    // denormal and e^-110 rounds to 0. Both zeros and 1e-30 must give exactly 1.
    x.insert(x.end(), {0.0f, -0.0f, 88.72f, 88.73f, -103.0f, -110.0f, 1e-30f});
    // Widening to double is exact, so numpy sees the same inputs as the routines.
    const std::vector<double> input(x.begin(), x.end());
    const std::vector<double> oracle =
        RTest::RunNumpy("with np.errstate(all='ignore'):\n    emit(np.exp(data).astype(np.float32))\n", input);
    ASSERT_EQ(oracle.size(), x.size());
    for (int32_t level : {0, 8, 9})
    {
        // Moves on instead of skipping the test, which would also throw away the levels already
        // checked.
        if (GetCPUFeatureLevel() < level)
            continue;
        std::vector<float> y = x;
        GetPlatformVectorBodiesForLevel(level).expInPlace(y.data(), int32_t(y.size()));
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], float(oracle[i])) << "e^" << x[i] << " at level " << level;
    }
    // Tested apart from the rest because a NaN is unequal to itself and would fail the comparison
    // above.
    float nan = std::numeric_limits<float>::quiet_NaN();
    RPlatform::VectorExpInPlace(&nan, 1);
    EXPECT_TRUE(std::isnan(nan));
}
