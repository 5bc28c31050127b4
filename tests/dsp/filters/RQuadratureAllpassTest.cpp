/*
 * Checks a pair of allpass chains, interleaved in one array of eight sections, whose outputs stay
 * close to 90 degrees apart. One test computes the phase from the coefficients, the other runs a
 * sine through both chains and correlates the results.
 */
#include "dsp/filters/RQuadratureAllpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"

namespace
{
// Multiplies the responses of every second section from first on, so 0 selects the even chain and
// 1 the odd one. The feedback coefficients are stored negated, hence the minus signs in the
// denominator.
std::complex<double> ChainResponse(const RBiquad* s, int first, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    std::complex<double> h = 1.0;
    for (int i = first; i < 8; i += 2)
        h *= (s[i].b0 + s[i].b1 * z1 + s[i].b2 * z1 * z1) / (1.0 - s[i].negA1 * z1 - s[i].negA2 * z1 * z1);
    return h;
}

// Degrees by which the first chain lags the second at hz.
double LagDegrees(const RBiquad* s, double hz, double rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    // Dividing the responses subtracts their phases, so the result is positive when the even chain
    // lags.
    return std::arg(ChainResponse(s, 1, w) / ChainResponse(s, 0, w)) * 180.0 / std::numbers::pi;
}
} // namespace

TEST(RQuadratureAllpassTest, ChainsStayNinetyDegreesApart)
{
    RBiquad s[8];
    SetupQuadratureAllpasses(s);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(s[i].type, kBiquadAllPass);
        EXPECT_NEAR(std::abs(ChainResponse(s, i % 2, 0.7)), 1.0, 1e-12);
    }
    // The corners are fractions of the rate: at 88.2 kHz the band doubles.
    for (double scale : {1.0, 2.0})
    {
        const double rate = 44100.0 * scale;
        // Steps of 5 percent spread the test points evenly over the octaves.
        for (double hz = 50.0; hz <= 18000.0; hz *= 1.05)
            EXPECT_NEAR(LagDegrees(s, hz * scale, rate), 90.0, 1.1) << hz * scale << " Hz at " << rate;
        // Towards the band edges the difference falls off, to about 63 degrees at 20 Hz.
        EXPECT_NEAR(LagDegrees(s, 20.0 * scale, rate), 63.0, 1.0);
        EXPECT_NEAR(LagDegrees(s, 20000.0 * scale, rate), 87.0, 1.0);
    }
}

TEST(RQuadratureAllpassTest, ProcessedSineComesOutInQuadrature)
{
    RBiquad s[8];
    SetupQuadratureAllpasses(s);
    RBiquad* first[4] = {&s[0], &s[2], &s[4], &s[6]};
    RBiquad* second[4] = {&s[1], &s[3], &s[5], &s[7]};
    BiquadState st[8];
    // Every section needs a state of its own, in the same order as its filter.
    BiquadState* firstStates[4] = {&st[0], &st[2], &st[4], &st[6]};
    BiquadState* secondStates[4] = {&st[1], &st[3], &st[5], &st[7]};
    const int n = 44100;
    std::vector<float> in(n), a(n), b(n);
    const double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(std::sin(w * i));
    FilterCascadeProcessIndirect(first, firstStates, 4, in.data(), a.data(), n, false);
    FilterCascadeProcessIndirect(second, secondStates, 4, in.data(), b.data(), n, false);
    // Over whole cycles after settling, the normalised correlation of the two outputs is the
    // cosine of their phase difference: 0 in quadrature.
    double ab = 0, aa = 0, bb = 0;
    // One cycle of 1 kHz is 44.1 samples, so 441 * 20 samples hold exactly 200 cycles.
    for (int i = n / 2; i < n / 2 + 441 * 20; ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // A correlation of 0.02 corresponds to about 1.1 degrees away from quadrature.
    EXPECT_NEAR(ab / std::sqrt(aa * bb), 0.0, 0.02);
    EXPECT_NEAR(aa / bb, 1.0, 1e-3);
}
