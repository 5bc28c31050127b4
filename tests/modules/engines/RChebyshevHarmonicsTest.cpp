/*
 * Runs sample blocks through the harmonic generator and compares the result with hand-worked
 * values, trigonometric identities and a numpy model. A record holds an input gain and five
 * weights; its order, the highest weight that counts, decides how many Chebyshev terms are
 * computed. The gain is applied first, the fundamental is taken from the unclamped product, and
 * the higher terms are taken from the product clamped to -1..1. Processing is in place and keeps
 * nothing between calls. The level tests also switch the process-wide primitive table and must
 * switch it back.
 */
#include "modules/engines/RChebyshevHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace
{
RChebyshevHarmonics Record(double g, double w1, double w2, double w3, double w4, double w5)
{
    RChebyshevHarmonics r;
    r.inputGain = g;
    r.w1 = w1;
    r.w2 = w2;
    r.w3 = w3;
    r.w4 = w4;
    r.w5 = w5;
    return r;
}

// Runs the primitives at one processor level for the test's scope.
class RChebyshevLevelTest : public testing::Test
{
protected:
    // The table has to be reset after the level is forced, so that the primitives are bound again
    // for the new level and not left on the previous one.
    static void ForceLevel(int32_t level)
    {
        ForceCPUFeatureLevelForTesting(level);
        RPrimitives::ResetPrimitiveTableForTesting();
    }
    // TearDown also runs when an ASSERT leaves a test early, so a forced level does not leak into
    // later tests.
    void TearDown() override { ForceLevel(-1); }
};

// The samples are taken by value because Process overwrites its buffer; the caller's input stays
// as it was.
std::vector<float> Generate(const RChebyshevHarmonics& r, std::vector<float> samples)
{
    RChebyshevHarmonics::Process(r, samples.data(), static_cast<int32_t>(samples.size()));
    return samples;
}
} // namespace

TEST(RChebyshevHarmonicsTest, OrderIsTheHighestWeightAboveTheThreshold)
{
    struct Case
    {
        RChebyshevHarmonics r;
        int32_t order;
    };
    // A weight counts by its size, whatever its sign, and must lie above the threshold: 1e-8 does
    // not count, -2e-8 does. Zero weights below the highest one do not lower the order, and the
    // gain plays no part, so a gain of 0 with w1 = 1 still has order 1.
    const Case cases[] = {
        {Record(5, 0, 0, 0, 0, 0), 0},        {Record(1, 1e-8, -1e-8, 0, 0, 0), 0},
        {Record(0, 1, 0, 0, 0, 0), 1},        {Record(1, 0, 0.3, 0, 0, 1e-9), 2},
        {Record(1, 0, 0, 0, -2e-8, 0), 4},    {Record(1, 1, 0, 0, 0, -0.5), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.r.Order(), c.order);
}

TEST(RChebyshevHarmonicsTest, SingleSamplesThroughTheTerms)
{
    struct Case
    {
        const char* name;
        RChebyshevHarmonics r;
        float in;
        float out;
    };
    // The second term is 2x², which is T2 + 1, and the fourth is T4 - 1, so both give 0 for an
    // input of 0. In the fifth case 1.5 passes unclamped and adds 0.5 x T5(1) = 0.5, making 2.0.
    // The gain case tells the order of steps apart: 2 x 0.5 = 1 gives T3(1) = 1, while clamping
    // before the gain would give T3(0.5) = -1.
    const Case cases[] = {
        {"no weight: silence whatever g is", Record(3, 1e-9, 0, 0, 0, 0), 0.7f, 0.0f},
        {"fundamental alone is not clamped", Record(2, 1, 0, 0, 0, 0), 1.5f, 3.0f},
        {"second term keeps silence silent", Record(1, 0, 1, 0, 0, 0), 0.0f, 0.0f},
        {"harmonic terms see the clamped sample", Record(1, 0, 0, 1, 0, 0), 2.0f, 1.0f},
        {"fundamental unclamped, harmonic clamped", Record(1, 1, 0, 0, 0, 0.5), 1.5f, 2.0f},
        {"fourth term at 0", Record(1, 0, 0, 0, 1, 0), 0.0f, 0.0f},
        {"fourth term at 1", Record(1, 0, 0, 0, 1, 0), 1.0f, 0.0f},
        {"g scales before the clamp", Record(0.5, 0, 0, 1, 0, 0), 2.0f, 1.0f},
        {"a tiny fifth weight is left out", Record(1, 0, 0.3, 0, 0, 1e-9), 1.0f, 0.6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(Generate(c.r, {c.in})[0], c.out);
    }
}

TEST(RChebyshevHarmonicsTest, ASineBecomesItsHarmonics)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kCount = 1000;
    std::vector<double> t(kCount);
    std::vector<float> sine(kCount);
    for (int32_t i = 0; i < kCount; ++i)
    {
        t[static_cast<size_t>(i)] = 2.0 * std::numbers::pi * i / kCount;
        sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(t[static_cast<size_t>(i)]));
    }
    // The reference is evaluated on the float samples widened to double, so rounding of the sine
    // itself does not count as an error. The result holds four rows of 1000 values, and term k is
    // in row k - 2.
    const std::vector<double> chebyshev =
        RTest::RunNumpy("from numpy.polynomial import chebyshev as C\n"
                        "for k in range(2, 6):\n"
                        "    emit(C.chebval(data.astype(np.float32).astype(np.float64), [0] * k + [1]))\n",
                        std::vector<double>(sine.begin(), sine.end()));
    ASSERT_EQ(chebyshev.size(), 4u * kCount);
    for (int32_t k = 2; k <= 5; ++k)
    {
        SCOPED_TRACE(testing::Message() << "T" << k);
        // The array is indexed by term number, so elements 0 and 1 stay unused.
        double w[6] = {};
        w[k] = 1.0;
        const std::vector<float> out = Generate(Record(1, 0, w[2], w[3], w[4], w[5]), sine);
        // The even terms are shifted by +1 (second) and -1 (fourth).
        const double shift = k == 2 ? 1.0 : (k == 4 ? -1.0 : 0.0);
        for (int32_t i = 0; i < kCount; ++i)
            ASSERT_NEAR(out[static_cast<size_t>(i)], chebyshev[static_cast<size_t>((k - 2) * kCount + i)] + shift, 1e-6)
                << i;
        // Two terms are also checked against identities that do not need numpy: T2(sin t) + 1 = 1
        // - cos 2t and T5(sin t) = sin 5t. The condition on k makes the loop empty for the other
        // terms.
        for (int32_t i = 0; i < kCount && (k == 2 || k == 5); ++i)
        {
            const double ti = t[static_cast<size_t>(i)];
            ASSERT_NEAR(out[static_cast<size_t>(i)], k == 2 ? 1.0 - std::cos(2.0 * ti) : std::sin(5.0 * ti), 1e-6) << i;
        }
    }
}

// The generic primitives reproduce a float32 model of the operation order bit for bit, and the
// wider processor levels reproduce the generic result up to their fused multiply-adds.
TEST_F(RChebyshevLevelTest, GenericMatchesAFloat32ModelAndEveryLevelMatchesGeneric)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kCount = 1000; // several chunks and a short tail
    const unsigned seed = 107;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sample(-3.0f, 3.0f);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (int32_t order = 2; order <= 5; ++order)
    {
        SCOPED_TRACE(testing::Message() << "order " << order << ", seed " << seed);
        // With a gain of 0.5 to 1.5 and samples up to 3 in size, the product can reach 4.5, so the
        // clamp is exercised as well.
        RChebyshevHarmonics r = Record(std::fabs(weight(rng)) + 0.5, weight(rng), weight(rng), weight(rng),
                                       weight(rng), weight(rng));
        double* w[] = {&r.w1, &r.w2, &r.w3, &r.w4, &r.w5};
        // Weights above the wanted order are cleared, and the top one is fixed at 0.75 because a
        // random value could fall below the threshold and lower the order.
        for (int32_t k = order + 1; k <= 5; ++k)
            *w[k - 1] = 0.0;
        *w[order - 1] = 0.75;
        ASSERT_EQ(r.Order(), order);
        std::vector<float> input(kCount);
        for (float& v : input)
            v = sample(rng);
        std::vector<double> data(input.begin(), input.end());
        // The model finds the gain at index n, right after the samples, and the weights from n + 1
        // on. This order must match the script.
        for (double v : {r.inputGain, r.w1, r.w2, r.w3, r.w4, r.w5})
            data.push_back(v);
        // The script rounds to float32 after each operation, so the order of operations is part of
        // what is tested. The second term is added before 1 is subtracted from it. The fourth has
        // 1 subtracted for the sum and added back for the recurrence, which may round differently
        // from leaving it alone.
        const std::vector<double> model = RTest::RunNumpy(
            "f = np.float32\n"
            "n, order = int(args[0]), int(args[1])\n"
            "b = data[:n].astype(f)\n"
            "g, w = f(data[n]), [None] + [f(v) for v in data[n + 1:]]\n"
            "X = b * g\n"
            "S = X * w[1]\n"
            "X = np.clip(X, f(-1), f(1))\n"
            "A = X * f(2)\n"
            "Q = A * X\n"
            "S = S + Q * w[2]\n"
            "Q = Q - f(1)\n"
            "older, prev = X, Q\n"
            "for k in range(3, order + 1):\n"
            "    T = A * prev\n"
            "    T = T - older\n"
            "    if k == 4:\n"
            "        T = T - f(1)\n"
            "        S = S + T * w[4]\n"
            "        T = T + f(1)\n"
            "    else:\n"
            "        S = S + T * w[k]\n"
            "    older, prev = prev, T\n"
            "emit(S.astype(np.float64))\n",
            data, {std::to_string(kCount), std::to_string(order)});
        ASSERT_EQ(model.size(), static_cast<size_t>(kCount));
        ForceLevel(0);
        const std::vector<float> generic = Generate(r, input);
        for (int32_t i = 0; i < kCount; ++i)
        {
            const auto expected = static_cast<float>(model[static_cast<size_t>(i)]);
            // Comparing the bytes also tells -0 from +0, which a comparison of the values would
            // accept as equal.
            ASSERT_EQ(std::memcmp(&generic[static_cast<size_t>(i)], &expected, sizeof(float)), 0)
                << i << ": " << generic[static_cast<size_t>(i)] << " vs " << expected;
        }
        for (int32_t level : {8, 9})
        {
            // A level this processor does not support is skipped, so on such a machine the test
            // covers less.
            if (!RTest::PrimitiveLevelSupported(level))
                continue;
            SCOPED_TRACE(testing::Message() << "level " << level);
            ForceLevel(level);
            const std::vector<float> wide = Generate(r, input);
            for (int32_t i = 0; i < kCount; ++i)
                ASSERT_NEAR(wide[static_cast<size_t>(i)], generic[static_cast<size_t>(i)],
                            4e-7 * (1.0 + std::fabs(generic[static_cast<size_t>(i)])))
                    << i;
        }
    }
}

TEST(RChebyshevHarmonicsTest, LongBlocksNeitherAllocateNorGrowTheStack)
{
    // A host block far longer than the work chunks: the result must equal chunk-sized calls.
    RChebyshevHarmonics r = Record(1.3, 0.8, 0.2, -0.1, 0.05, 0.3);
    std::vector<float> input(10000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 1.5);
    std::vector<float> whole = input;
    std::vector<float> pieces = input;
    RChebyshevHarmonics::Process(r, whole.data(), 16); // binds the primitives
    // The warm-up call has overwritten the first 16 samples, so the input is restored. The counter
    // starts after this copy and sees the processing alone.
    whole = input;
    RTest::RAllocationCounter counter;
    RChebyshevHarmonics::Process(r, whole.data(), static_cast<int32_t>(whole.size()));
    EXPECT_EQ(counter.Allocations(), 0);
    // 10000 is 129 x 77 + 67, so the last piece is shorter. The results must match exactly, which
    // holds only if a sample does not depend on where its block or chunk begins.
    for (size_t start = 0; start < pieces.size(); start += 77)
        RChebyshevHarmonics::Process(r, pieces.data() + start,
                                     static_cast<int32_t>(std::min<size_t>(77, pieces.size() - start)));
    EXPECT_EQ(whole, pieces);
}
