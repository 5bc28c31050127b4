/*
 * Checks how spectrum bins become curve points and how harmonics are weakened in a spectrum.
 * Random spectra run through both the C++ code and numpy models that spell out the arithmetic, and
 * the results are compared within a tolerance. Small hand-made spectra pin cases the random run
 * does not reach, such as an empty bin range. The last test demands unchanged bytes for tiny
 * amounts and quiet input.
 */
#include "dsp/analyzer/RSpectrumAnalyzerEngine.h"
#include "dsp/analyzer/RSpectrumPointMapper.h"

#include "support/RTestTools.h"
#include "RAnalyzerTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSeed = 90210;

std::vector<float> RandomSpectrum(int n, unsigned seed)
{
    // The lower bound of 0.001 keeps magnitudes above zero, so a tolerance relative to the value
    // stays meaningful.
    return RTest::RandomFloats(n, seed, 0.001f, 1.0f);
}

// Log-domain interpolation (cubic where the pair brackets a peak) for points below M, then the
// max (args[2] == 1) or mean of each point's bins. data = positions (P) then magnitudes (B).
const char* kMapModel =
    "P, M, useMax = int(args[0]), int(args[1]), int(args[2])\n"
    "pos = data[:P]; mag = data[P:]; B = len(mag)\n"
    "w = np.log(mag + 1e-15); out = np.zeros(P)\n"
    "for i in range(M):\n"
    "    x = pos[i]; k = int(x); f = x - k; a = w[k]; b = w[k + 1]; d = b - a\n"
    "    if 1 <= k < B - 2:\n"
    "        c = w[k - 1]; e = w[k + 2]\n"
    "        if (a > c and a > b) or (a < b and b > e):\n"
    "            d = 0.5 * (b - c) + f * (2 * b + c - 2.5 * a - 0.5 * e + 0.5 * f * (3 * (a - b) + e - c))\n"
    "    out[i] = np.exp(a + f * d)\n"
    "for i in range(M, P):\n"
    "    lo = int(pos[i - 1]); hi = int(pos[i])\n"
    "    if hi == lo: break\n"
    "    out[i] = mag[lo:hi].max() if useMax else mag[lo:hi].mean()\n"
    "emit(out)\n";

TEST(RSpectrumPointMapperTest, MapBinsMatchesNumpyModelOnRandomSpectra)
{
    R_REQUIRE_PYTHON("numpy");
    const int B = 512;
    const int P = 400;
    // Geometric positions from 0.5 to 505 bins; interpolation while points lie less than a
    // bin apart.
    std::vector<float> positions(P), frequencies(P);
    for (int i = 0; i < P; ++i) {
        positions[i] = static_cast<float>(0.5 * std::pow(1010.0, i / (P - 1.0)));
        frequencies[i] = positions[i] * 10.0f;
    }
    // Neighbouring positions differ by about 1.75 percent, so their gap reaches one bin near
    // position 57. From there on each truncated position lies beyond the one before, and the
    // model's early break is not reached.
    int M = 1;
    while (M < P && positions[M] - positions[M - 1] < 1.0f)
        ++M;
    const std::vector<float> spectrum = RandomSpectrum(B, kSeed);
    // The model splits this array at P, so the positions must come before the magnitudes.
    std::vector<double> data(positions.begin(), positions.end());
    data.insert(data.end(), spectrum.begin(), spectrum.end());

    RSpectrumPointMapper mapper;
    mapper.SetTables(frequencies.data(), positions.data(), P, M, B);
    for (bool useMaximum : {true, false}) {
        SCOPED_TRACE(testing::Message() << "maximum " << useMaximum << ", M " << M << ", seed " << kSeed);
        const std::vector<double> expected = RTest::RunNumpy(
            kMapModel, data, {std::to_string(P), std::to_string(M), useMaximum ? "1" : "0"});
        ASSERT_EQ(expected.size(), static_cast<size_t>(P));
        std::vector<float> out(P, -1.0f);
        mapper.MapBins(spectrum.data(), out.data(), useMaximum, false);
        for (int i = 0; i < P; ++i)
            ASSERT_NEAR(out[i], expected[i], 2e-5 * expected[i] + 1e-9) << "point " << i;
    }
}

TEST(RSpectrumPointMapperTest, ExactBinsPeaksAndRepeatedBins)
{
    std::vector<float> spectrum = {0.1f, 0.2f, 0.4f, 0.9f, 1.0f, 0.3f, 0.2f, 0.1f, 0.05f, 0.02f};
    const int B = static_cast<int>(spectrum.size());
    // Points 0..2 interpolate: on bin 2, between the peak bins 3 and 4, on bin 6. Points 3..5
    // group: bins 6..7, then a point that truncates to the same bin as the one before.
    const float positions[] = {2.0f, 3.5f, 6.0f, 8.0f, 8.7f, 9.5f};
    const float frequencies[6] = {};
    RSpectrumPointMapper mapper;
    mapper.SetTables(frequencies, positions, 6, 3, B);
    // The -1 exposes points left unwritten: those past the end of the curve must be set to zero,
    // not skipped.
    std::vector<float> out(6, -1.0f);
    mapper.MapBins(spectrum.data(), out.data(), true, false);

    EXPECT_NEAR(out[0], 0.4f, 1e-6f) << "a bin-exact position takes the bin";
    // The cubic gives about 1.076 halfway between 0.9 and 1.0; a straight line in the log domain
    // would give sqrt(0.9), about 0.949.
    EXPECT_GT(out[1], 1.0f) << "a peak between bins rises above both";
    EXPECT_NEAR(out[2], 0.2f, 1e-6f);
    EXPECT_EQ(out[3], 0.2f) << "maximum of bins 6 and 7";
    EXPECT_EQ(out[4], 0.0f) << "equal truncated positions end the curve";
    // Bin 8 (0.05) lies between the truncated positions 8 and 9, yet this point is zero too: the
    // first empty range ends the curve for the points after it.
    EXPECT_EQ(out[5], 0.0f);

    // A monotonic stretch interpolates linearly in the log domain.
    const float rising[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    const float middle[] = {1.5f};
    mapper.SetTables(frequencies, middle, 1, 1, 5);
    float value = 0.0f;
    mapper.MapBins(rising, &value, true, false);
    // Halfway between 2 and 4 in the log domain is sqrt(2 * 4), about 2.83; interpolating the
    // magnitudes themselves would give 3.
    EXPECT_NEAR(value, std::sqrt(8.0f), 1e-5f);
}

// The deharmonizer with harmonic bins at and above n counting as silence.
const char* kDeharmonizeModel =
    "amount = float(args[0]); m = data.copy(); n = len(m); c = data.copy()\n"
    "peak0 = m.max()\n"
    "t = float(np.float32((1 - amount) ** 16))\n"
    "at = lambda i: c[i] if i < n else 0.0\n"
    "for h in (2, 3):\n"
    "    L = (n - 2) // h + 1 if n - 2 >= h else 1\n"
    "    for j in range(1, min(L, n - 1) + 1):\n"
    "        s = sum(at(h * j - r) for r in range(h if h == 3 else 2))\n"
    "        m[j] = m[j] * (t + (1 - t) * s)\n"
    "    m[0] *= t\n"
    "    m[int((n - 2) / h) + 2:] *= t\n"
    "m *= peak0 / m.max()\n"
    "emit(m)\n";

TEST(RSpectrumPointMapperTest, DeharmonizeMatchesNumpyModelAndKeepsThePeak)
{
    R_REQUIRE_PYTHON("numpy");
    unsigned seed = kSeed + 1;
    // At n = 3 the third-harmonic pass reads bins 3, 2 and 1 for bin 1, and bin 3 is past the end,
    // so the smallest sizes exercise the silence rule.
    for (int n : {3, 4, 5, 64, 1000, 2048}) {
        // An amount of 0.3 gives t = 0.7^16, about 0.0033; 1.0 gives t = 0, which clears bin 0.
        for (double amount : {0.3, 1.0}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", amount " << amount << ", seed " << seed);
            std::vector<float> m = RandomSpectrum(n, seed++);
            const std::vector<double> data(m.begin(), m.end());
            const std::vector<double> expected =
                RTest::RunNumpy(kDeharmonizeModel, data, {std::to_string(amount)});
            ASSERT_EQ(expected.size(), m.size());
            const float peak = *std::max_element(m.begin(), m.end());
            RSpectrumAnalyzerEngine engine;
            engine.Deharmonize(m.data(), n, amount);
            // The tolerance scales with the peak, not with the bin, because suppressed bins can be
            // expected at exactly zero.
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(m[i], expected[i], 1e-4 * peak) << "bin " << i;
            EXPECT_NEAR(*std::max_element(m.begin(), m.end()), peak, 1e-6f * peak);
        }
    }
}

TEST(RSpectrumPointMapperTest, DeharmonizeLeavesQuietSpectraAndTinyAmountsBitIdentical)
{
    struct Case {
        double amount;
        float scale;
    };
    // With 1e-10 the model's t rounds to 1 in single precision, which makes its factors 1. The
    // last two cases use strong amounts, so there only the low peak keeps the spectrum unchanged.
    const Case cases[] = {{0.0, 1.0f}, {1e-10, 1.0f}, {0.5, 1e-5f}, {1.0, 0.5e-5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << ", peak " << c.scale);
        std::vector<float> m = RandomSpectrum(1500, kSeed + 7);
        const float peak = *std::max_element(m.begin(), m.end());
        for (float& v : m)
            v *= c.scale / peak;
        const std::vector<float> before = m;
        RSpectrumAnalyzerEngine engine;
        engine.Deharmonize(m.data(), 1500, c.amount);
        EXPECT_EQ(std::memcmp(m.data(), before.data(), sizeof(float) * m.size()), 0);
    }
}

}  // namespace
