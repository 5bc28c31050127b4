/*
 * Compares the packed-spectrum multiply kernels of each supported level with complex products
 * summed by numpy. Random spectra are laid end to end in flat arrays, the kernels see them through
 * lists of pointers, and the script receives the same numbers as one stream. A second test covers
 * the empty cases, where the pointer lists are null.
 */
#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using RPrimitives::GetPrimitiveBodiesForLevel;

// numpy's complex products of packed real-FFT spectra: element 0 is the DC value and element 1
// the Nyquist value (both real), then (real, imaginary) pairs.
std::vector<double> PackedProductSums(const std::vector<float>& a, const std::vector<float>& b, int32_t pairs,
                                      int32_t length)
{
    // The script splits this stream at n * L, so a must hold exactly pairs * length values or the
    // second operand would start in the wrong place.
    std::vector<double> data(a.begin(), a.end());
    data.insert(data.end(), b.begin(), b.end());
    const char* script =
        "n = int(args[0]); L = int(args[1])\n"
        "def spectra(x):\n"
        "    x = x.reshape(n, L)\n"
        "    return x[:, 0], x[:, 1], x[:, 2::2] + 1j * x[:, 3::2]\n"
        "d0, n0, c0 = spectra(data[:n * L])\n"
        "d1, n1, c1 = spectra(data[n * L:])\n"
        "c = (c0 * c1).sum(axis=0)\n"
        "out = np.empty(L)\n"
        "out[0] = (d0 * d1).sum(); out[1] = (n0 * n1).sum()\n"
        "out[2::2] = c.real; out[3::2] = c.imag\n"
        "emit(out)\n";
    return RTest::RunNumpy(script, data, {std::to_string(pairs), std::to_string(length)});
}

// Both forms: MultiplyAccumulatePackedSpectra writes the sum, MultiplyAddPackedSpectra adds it onto
// what dst holds (a partial sum carried on), DC and Nyquist values included.
TEST(MultiplyAccumulatePackedSpectraTest, EveryLevelSumsThePackedProducts)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kPairs = 9;
    // Length 2 holds just the DC and Nyquist values, so the complex loop has nothing to do; 6 and
    // 34 leave remainders for wide vectors.
    for (int32_t length : {2, 6, 16, 34, 130, 2048})
    {
        const std::vector<float> a = RTest::RandomValues<float>(3 + length, kPairs * length);
        const std::vector<float> b = RTest::RandomValues<float>(5 + length, kPairs * length);
        const std::vector<float> before = RTest::RandomValues<float>(7 + length, length);
        std::vector<const float*> aPointers, bPointers;
        for (int32_t i = 0; i < kPairs; ++i)
        {
            aPointers.push_back(a.data() + i * length);
            bPointers.push_back(b.data() + i * length);
        }
        for (int32_t pairs : {1, kPairs})
        {
            // Both operands are cut down to the pairs in use, which keeps the split point in the
            // script right when pairs is 1.
            const std::vector<double> expected = PackedProductSums(
                std::vector<float>(a.begin(), a.begin() + pairs * length),
                std::vector<float>(b.begin(), b.begin() + pairs * length), pairs, length);
            ASSERT_EQ(static_cast<int32_t>(expected.size()), length);
            for (int32_t level : RTest::kPrimitiveLevels)
            {
                if (!RTest::PrimitiveLevelSupported(level))
                    continue;
                const auto& bodies = GetPrimitiveBodiesForLevel(level);
                for (bool adding : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << "length " << length << ", pairs " << pairs << ", level "
                                                    << level << (adding ? ", adding" : ""));
                    RTest::RGuardedBuffer<float> out(length);
                    // Both forms start from the same earlier content. The plain sum has to
                    // overwrite it, so leftovers showing through would fail the comparison below.
                    for (int32_t i = 0; i < length; ++i)
                        out[i] = before[i];
                    if (adding)
                        bodies.MultiplyAddPackedSpectra(out.data(), aPointers.data(), bPointers.data(), pairs, length);
                    else
                        bodies.MultiplyAccumulatePackedSpectra(out.data(), aPointers.data(), bPointers.data(), pairs,
                                                               length);
                    ASSERT_TRUE(out.Intact());
                    // Each value sums 2 * pairs products of values below 2 in magnitude (and one
                    // value below 1 when adding).
                    const double tolerance = 4 * (pairs + 1) * 2.0 * 4.0 * 6e-8;
                    // The numpy result holds the products alone, so the earlier content is added
                    // to it here for the adding form.
                    for (int32_t i = 0; i < length; ++i)
                        ASSERT_NEAR(out[i], expected[i] + (adding ? before[i] : 0.0), tolerance) << "at " << i;
                }
            }
        }
    }
}

// With no pairs the sum is empty, so the writing form stores zeros; with no length it stores
// nothing. The pointer lists are null in these calls, so a kernel has to check its counts before
// it reads them.
TEST(MultiplyAccumulatePackedSpectraTest, NoPairsGivesZerosAndNoLengthWritesNothing)
{
    for (int32_t level : RTest::kPrimitiveLevels)
    {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        SCOPED_TRACE(level);
        const auto& bodies = GetPrimitiveBodiesForLevel(level);
        RTest::RGuardedBuffer<float> out(40);
        for (int32_t i = 0; i < 40; ++i)
            out[i] = 7.0f;
        bodies.MultiplyAccumulatePackedSpectra(out.data(), nullptr, nullptr, 0, 40);
        for (int32_t i = 0; i < 40; ++i)
            ASSERT_EQ(out[i], 0.0f);
        // The call above zeroed the buffer. A fresh 7 in element 0 tells an untouched buffer from
        // one cleared again, while element 1 stays 0 for the last checks.
        out[0] = 7.0f;
        bodies.MultiplyAccumulatePackedSpectra(out.data(), nullptr, nullptr, 3, 0);
        EXPECT_EQ(out[0], 7.0f);
        // Adding no pairs, or over no length, leaves the sum as it is.
        bodies.MultiplyAddPackedSpectra(out.data(), nullptr, nullptr, 0, 40);
        bodies.MultiplyAddPackedSpectra(out.data(), nullptr, nullptr, 3, 0);
        EXPECT_EQ(out[0], 7.0f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_TRUE(out.Intact());
    }
}

}  // namespace
