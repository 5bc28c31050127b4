/*
 * Compares the window tables and their sums with values computed in Python, then pins down the
 * edge behaviour of Build and Ensure. A helper sends one attenuation and all lengths to a script,
 * gets back a single flat array and walks it in the order the script wrote it. The remaining tests
 * need no Python: they use values known in closed form, or relations between the two halves of a
 * table. They also fix what an object holds after a failed build and which changes make Ensure
 * build again.
 */
#include "dsp/spectral/RSignalWindow.h"

#include "core/RException.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Lengths 1 and 2 reach the script's special cases, where a formula would divide by n - 1 = 0 or a
// taper would have no interior point. The rest mix even and odd sizes.
const int kLengths[] = {1, 2, 3, 4, 8, 9, 64, 255, 1024};

// Independent values: scipy's windows where their definition matches ours, plain numpy
// formulas for the cosine and Lanczos tables (scipy's differ: half-sample shifted cosine, and a
// Lanczos kernel scaled by pi). Kaiser is centred on N/2 with half-width N/2, which is scipy's
// symmetric window of N + 1 points without its last point.
const char* kWindowScript =
    "import scipy.signal.windows as w\n"
    "from scipy.special import i0\n"
    "out = []\n"
    "lengths = [int(a) for a in args[1:]]\n"
    "attenuation = float(args[0])\n"
    "beta = 0.0 if attenuation < 20 else 0.1102 * (attenuation - 8.7)\n"
    "for t in range(9):\n"
    "    for n in lengths:\n"
    "        m = n - 1\n"
    "        k = np.arange(n, dtype=np.float64)\n"
    "        if t == 8: v = w.kaiser(n + 1, beta, sym=True)[:n]\n"
    "        elif n == 1 or (n < 3 and t in (2, 3, 6)): v = np.ones(n)\n"
    "        elif t == 0: v = np.ones(n)\n"
    "        elif t == 1: v = w.general_hamming(n, 0.53836, sym=True)\n"
    "        elif t == 2: v = w.hann(n, sym=True)\n"
    "        elif t == 3: v = w.blackman(n, sym=True)\n"
    "        elif t == 4: v = np.sin(np.pi * k / m)\n"
    "        elif t == 5:\n"
    "            x = 2 * k / m - 1\n"
    "            v = np.where(np.abs(x) < 1e-10, 1.0, np.sin(x) / np.where(x == 0, 1, x))\n"
    "        elif t == 6: v = w.bartlett(n, sym=True)\n"
    "        elif t == 7: v = w.gaussian(n, std=m / 5, sym=True)\n"
    "        out.append(v)\n"
    "emit(np.concatenate(out))\n";

// The ASSERT macros leave only this helper, so a fatal mismatch at one attenuation does not keep
// the caller from trying the next.
void CheckAllTypes(double attenuation)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // The order is fixed by the script: args[0] is the attenuation, everything after it a length.
    std::vector<std::string> arguments = {std::to_string(attenuation)};
    for (int n : kLengths)
        arguments.push_back(std::to_string(n));
    const std::vector<double> expected = RTest::RunNumpy(kWindowScript, {}, arguments);
    // The lengths add up to 1370, so nine types give 12330 values. Checking that first keeps the
    // indexing below inside the array.
    const int perType = std::accumulate(std::begin(kLengths), std::end(kLengths), 0);
    ASSERT_EQ(static_cast<int>(expected.size()), 9 * perType);

    // Start of the current window in the flat array. It stays right only while the loops nest as
    // in the script, types outside and lengths inside.
    size_t position = 0;
    for (int type = 0; type <= 8; ++type)
    {
        for (int n : kLengths)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << ", length " << n << ", attenuation " << attenuation);
            RSignalWindow window;
            window.kaiserAttenuation = attenuation;
            window.Build(n, type, false);
            ASSERT_EQ(window.Size(), n);
            double sum = 0;
            double squares = 0;
            for (int i = 0; i < n; ++i)
            {
                EXPECT_NEAR(window[i], expected[position + i], 1e-6) << "at " << i;
                sum += expected[position + i];
                squares += expected[position + i] * expected[position + i];
            }
            // Errors of single samples can add up, so the tolerance grows with the length: about
            // 1e-3 for 1024 samples.
            EXPECT_NEAR(window.sum, sum, 1e-6 * n);
            EXPECT_NEAR(window.sumOfSquares, squares, 1e-6 * n);
            position += n;
        }
    }
}

TEST(RSignalWindowTest, EveryTypeMatchesAnIndependentReference)
{
    // Only type 8 depends on the attenuation in the script: 170 gives a beta of about 17.78, 60
    // about 5.65.
    CheckAllTypes(170.0);
    CheckAllTypes(60.0);
}

// Below 20 the reference beta is 0, and I0(0) / I0(0) is 1 at every sample.
TEST(RSignalWindowTest, KaiserBelowTwentyDecibelsIsRectangular)
{
    RSignalWindow window;
    window.kaiserAttenuation = 10.0;
    window.Build(16, kWindowKaiser, false);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(window[i], 1.0f);
}

// A plain symmetric Hann of 8 has w[0] = 0 and w[4] = 0.9505, which do not add up to one. With the
// flag, the second half stays as it was and the first becomes its complement, so w[0] is about
// 0.0495.
TEST(RSignalWindowTest, ComplementMakesHalfFrameOverlapSumToOne)
{
    RSignalWindow plain;
    plain.Build(8, kWindowHann, false);
    RSignalWindow window;
    window.Build(8, kWindowHann, true);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(window[i] + window[i + 4], 1.0f) << i;
        EXPECT_EQ(window[i + 4], plain[i + 4]) << i;
    }
}

// The three samples lie at x = -1, 0 and 1 of sin(x) / x. The middle one is the limit 1, not a
// division by zero.
TEST(RSignalWindowTest, LanczosOfThree)
{
    RSignalWindow window;
    window.Build(3, kWindowLanczos, false);
    EXPECT_NEAR(window[0], std::sin(1.0), 1e-7);
    EXPECT_EQ(window[1], 1.0f);
    EXPECT_NEAR(window[2], std::sin(1.0), 1e-7);
}

TEST(RSignalWindowTest, UnknownTypeRaisesAndIsNotRetried)
{
    for (int type : {9, -1, 1000})
    {
        SCOPED_TRACE(type);
        RSignalWindow window;
        // A valid build comes first, so the zero sum checked below shows that the failed build
        // cleared the old result.
        window.Build(8, kWindowHann, false);
        try
        {
            window.Build(8, type, false);
            FAIL() << "no exception";
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Unknown signal window type.");
            EXPECT_EQ(e.GetCode(), 0);
        }
        // The rejected type is stored although Build throws. That is what lets Ensure see no
        // change and stay quiet.
        EXPECT_EQ(window.type, type);
        EXPECT_EQ(window.length, 8);
        EXPECT_EQ(window.sum, 0.0f);
        EXPECT_NO_THROW(window.Ensure(8, type, false));  // same type and length: not rebuilt
    }
}

TEST(RSignalWindowTest, EnsureRebuildsOnlyOnChange)
{
    RSignalWindow window;
    window.Build(8, kWindowHann, false);
    // A rebuild with the flag would make the first sample about 0.0495, so the 0 below proves that
    // the old table is still there.
    window.Ensure(8, kWindowHann, true);  // the complement flag alone does not rebuild
    EXPECT_EQ(window[0], 0.0f);
    // The new length forces a rebuild, and only now does the complement take effect, pairing
    // samples 8 apart.
    window.Ensure(16, kWindowHann, true);
    EXPECT_EQ(window.Size(), 16);
    EXPECT_EQ(window[0] + window[8], 1.0f);
    window.Build(0, kWindowHann, false);
    EXPECT_EQ(window.Size(), 0);
    EXPECT_EQ(window.sum, 0.0f);
}

}  // namespace
