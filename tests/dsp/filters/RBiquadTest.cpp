/*
 * Checks the second-order filter section in RBiquad through its coefficients and its frequency
 * response rather than by running audio. The helpers at the top design a section with
 * `RBiquad::Setup` and evaluate its transfer function on the unit circle, and the tests compare
 * the result with scipy, closed-form values or known limits such as unity at 0 Hz. Later tests
 * cover the state around the coefficients: what a rejected type leaves behind, the four-step block
 * matrix, and the fourth-order record cached for a pair of sections. The `changed` flag links
 * these, since `Setup` raises it and both preparation steps clear it.
 */
#include "dsp/filters/RBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "core/RException.h"
#include "dsp/primitives/RPrimitives.h"
#include "support/RTestTools.h"

namespace
{
using Complex = std::complex<double>;

// Frequency response of a section's difference equation at w radians per sample.
Complex Response(const RBiquad& s, double w)
{
    // `z1` is a delay of one sample at this frequency. The section stores its feedback
    // coefficients already negated, so the recursion adds them and the denominator has to subtract
    // them.
    const Complex z1 = std::polar(1.0, -w);
    const Complex z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 - s.negA1 * z1 - s.negA2 * z2);
}

// Uses the rate stored in the section, so `Setup` must have run first. Half that rate maps to w =
// pi, the Nyquist frequency.
double Magnitude(const RBiquad& s, double hz)
{
    return std::abs(Response(s, 2.0 * std::numbers::pi * hz / s.sampleRate));
}

RBiquad Designed(int type, double gainDb, double frequency, double sampleRate, double q)
{
    RBiquad s;
    RBiquad::Setup(s, type, gainDb, frequency, sampleRate, q);
    return s;
}

// The field order must match the aggregate rows below, and it is also the order in which the
// oracle script unpacks each row of five.
struct DesignCase
{
    int type;
    double gainDb, frequency, sampleRate, q;
};

// Every second-order cookbook type over gains, corners, rates and Qs.
const DesignCase kCookbookCases[] = {
    {0, 6, 1000, 48000, 1},        {0, -12, 100, 44100, 0.5},   {0, 18, 15000, 96000, 4},
    {2, 6, 200, 48000, 0.7071},    {2, -9, 2000, 44100, 1.5},   {2, 12, 60, 192000, 0.4},
    {3, 4, 1501.5, 48000, 0.7072}, {3, -15, 8000, 44100, 2},    {3, 3, 18000, 96000, 0.9},
    {4, 0, 20000, 88200, 0.7071},  {4, 0, 500, 44100, 5},       {4, 0, 30, 48000, 0.3},
    {5, 0, 38.05, 48000, 0.5},     {5, 0, 3000, 44100, 2.5},    {8, 0, 1000, 48000, 0.7},
    {8, 0, 5000, 44100, 8},        {9, 0, 50, 48000, 10},       {9, 0, 7000, 96000, 0.6},
    {10, 0, 11629.5, 44100, 0.09}, {10, 0, 222.8, 88200, 0.34}, {10, 0, 1000, 48000, 3},
};
} // namespace

// The cookbook designs are the bilinear transforms (with the corner pre-warped) of their analog
// prototypes; scipy's bilinear transform of those prototypes is the oracle.
TEST(RBiquadTest, CookbookTypesMatchBilinearPrototypes)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    std::vector<double> input;
    for (const DesignCase& c : kCookbookCases)
        input.insert(input.end(), {double(c.type), c.gainDb, c.frequency, c.sampleRate, c.q});
    // Each prototype has its corner at 1 rad/s. `scale` moves it to W = 2 fs tan(pi f / fs), which
    // the bilinear transform then maps exactly onto f. Dividing by `az[0]` gives the normalised
    // form the section uses. Each case emits nine values: three numerators, two denominators and
    // four magnitudes.
    const std::string script = R"(
import scipy.signal as sg
out = []
for t, g, f, fs, q in data.reshape(-1, 5):
    t = int(t); A = 10 ** (g / 40); r = np.sqrt(A)
    if t == 0: b, a = [1, A / q, 1], [1, 1 / (A * q), 1]
    elif t == 2: b, a = [A, A * r / q, A * A], [A, r / q, 1]
    elif t == 3: b, a = [A * A, A * r / q, A], [1, r / q, A]
    elif t == 4: b, a = [0, 0, 1], [1, 1 / q, 1]
    elif t == 5: b, a = [1, 0, 0], [1, 1 / q, 1]
    elif t == 8: b, a = [0, 1 / q, 0], [1, 1 / q, 1]
    elif t == 9: b, a = [1, 0, 1], [1, 1 / q, 1]
    else: b, a = [1, -1 / q, 1], [1, 1 / q, 1]
    W = 2 * fs * np.tan(np.pi * f / fs)
    scale = np.array([1 / W ** 2, 1 / W, 1])
    bz, az = sg.bilinear(np.array(b) * scale, np.array(a) * scale, fs)
    bz, az = bz / az[0], az / az[0]
    _, h = sg.freqz(bz, az, worN=[20.0, 1000.0, 0.3 * fs, 0.49 * fs], fs=fs)
    out += list(bz) + list(az[1:]) + list(np.abs(h))
emit(out)
)";
    const std::vector<double> oracle = RTest::RunNumpy(script, input);
    // 21 cases of nine values make 189. The check is fatal because the loop takes pointers into
    // the reply, and a short one would be read past its end.
    ASSERT_EQ(oracle.size(), std::size(kCookbookCases) * 9);
    for (size_t i = 0; i < std::size(kCookbookCases); ++i)
    {
        const DesignCase& c = kCookbookCases[i];
        SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(c.frequency) + " Hz, q " +
                     std::to_string(c.q) + ", " + std::to_string(c.gainDb) + " dB");
        const RBiquad s = Designed(c.type, c.gainDb, c.frequency, c.sampleRate, c.q);
        const double* o = &oracle[i * 9];
        // scipy writes the denominator as 1 + a1 z^-1 + a2 z^-2, so the stored feedback terms
        // change sign before the comparison.
        const double ours[5] = {s.b0, s.b1, s.b2, -s.negA1, -s.negA2};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(ours[k], o[k], 1e-9 * (1.0 + std::fabs(o[k]))) << "coefficient " << k;
        // Must list the same frequencies in the same order as `worN` in the script, because o[5]
        // to o[8] are matched by position.
        const double hz[4] = {20.0, 1000.0, 0.3 * c.sampleRate, 0.49 * c.sampleRate};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(Magnitude(s, hz[k]), o[5 + k], 1e-7 * (1.0 + o[5 + k])) << "at " << hz[k] << " Hz";
        EXPECT_TRUE(s.changed);
        EXPECT_EQ(s.gainDb, c.gainDb);
    }
}

TEST(RBiquadTest, FirstOrderTypes)
{
    const double fs = 48000.0;
    for (double f : {30.0, 1000.0, 12000.0})
    {
        SCOPED_TRACE(f);
        // The pole of the one-pole low-pass. At f = 12000 it is exp(-pi/2), about 0.208; lower
        // corners push it towards 1.
        const double d = std::exp(-2.0 * std::numbers::pi * f / fs);
        const RBiquad lp6 = Designed(kBiquadLowPass6, 5.0, f, fs, 1.0);
        EXPECT_NEAR(Magnitude(lp6, 0.0), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(lp6.negA1, d);
        // 5.0 dB was passed to the design, so reading 0.0 here shows that the argument was not
        // stored.
        EXPECT_EQ(lp6.gainDb, 0.0) << "first-order types leave the gain alone";
        const RBiquad hp6 = Designed(kBiquadHighPass6, 0.0, f, fs, 1.0);
        EXPECT_NEAR(Magnitude(hp6, 0.0), 0.0, 1e-12);
        EXPECT_NEAR(Magnitude(hp6, fs / 2), 1.0, 1e-12);
        const RBiquad ap1 = Designed(kBiquadAllPass1, 0.0, f, fs, 1.0);
        for (double hz : {10.0, f, 20000.0})
            EXPECT_NEAR(Magnitude(ap1, hz), 1.0, 1e-12);
        // A first-order Butterworth low-pass by the bilinear transform: 1/sqrt(2) at the corner.
        const RBiquad lpb = Designed(kBiquadLowPassBilinear1, 0.0, f, fs, 1.0);
        EXPECT_NEAR(Magnitude(lpb, f), std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(Magnitude(lpb, 0.0), 1.0, 1e-12);
        EXPECT_NEAR(Magnitude(lpb, fs / 2), 0.0, 1e-12);
        const RBiquad lpz = Designed(kBiquadLowPassZero1, 0.0, f, fs, 1.0);
        EXPECT_NEAR(Magnitude(lpz, 0.0), 1.0, 1e-12);
        // b0 + b1 z^-1 vanishes at z = -b1/b0. The expected value is the same for each corner in
        // the loop, so the zero does not move with f.
        EXPECT_NEAR(-lpz.b1 / lpz.b0, -0.13015964383300485, 1e-15) << "zero at z = -0.1302";
        // Each complement added to its low-pass gives the unit filter: numerators sum to the
        // common denominator.
        for (int low : {kBiquadLowPassZero1, kBiquadLowPassBilinear1})
        {
            const RBiquad a = Designed(low, 0.0, f, fs, 1.0);
            // Relies on the type constants being consecutive: the matching high-pass is the
            // low-pass value plus one. Reordering them would break this pairing.
            const RBiquad b = Designed(low + 1, 0.0, f, fs, 1.0);
            EXPECT_EQ(a.negA1, b.negA1);
            EXPECT_NEAR(a.b0 + b.b0, 1.0, 1e-15);
            EXPECT_NEAR(a.b1 + b.b1, -a.negA1, 1e-15);
            EXPECT_EQ(a.b2 + b.b2, 0.0);
            EXPECT_EQ(a.negA2, 0.0);
        }
    }
}

TEST(RBiquadTest, ZeroGainMakesPeaksAndShelvesTheIdentity)
{
    for (int type = 0; type <= 3; ++type)
    {
        SCOPED_TRACE(type);
        const RBiquad s = Designed(type, 0.0, 2500.0, 44100.0, 0.8);
        // With b0 = 1 and the other numerator terms equal to the denominator's, the two
        // polynomials cancel and the response is 1 at every frequency.
        EXPECT_NEAR(s.b0, 1.0, 1e-15);
        EXPECT_NEAR(s.b1, -s.negA1, 1e-15);
        EXPECT_NEAR(s.b2, -s.negA2, 1e-15);
    }
}

TEST(RBiquadTest, PeakAnalogKeepsTheAnalogNyquistGain)
{
    // Nearly unity gain takes the plain peaking design, bit for bit.
    const RBiquad nearUnity = Designed(kBiquadPeakAnalog, 1e-5, 1000, 48000, 1);
    const RBiquad peak = Designed(kBiquadPeak, 1e-5, 1000, 48000, 1);
    EXPECT_EQ(nearUnity.b0, peak.b0);
    EXPECT_EQ(nearUnity.b1, peak.b1);
    EXPECT_EQ(nearUnity.b2, peak.b2);
    EXPECT_EQ(nearUnity.negA1, peak.negA1);
    EXPECT_EQ(nearUnity.negA2, peak.negA2);

    const RBiquad six = Designed(kBiquadPeakAnalog, 6.0, 1000, 48000, 1);
    EXPECT_NEAR(Magnitude(six, 0.0), 1.0000, 5e-5);
    EXPECT_NEAR(Magnitude(six, 1000.0), 1.9953, 5e-5);
    // The plain bilinear peak returns to exactly 1 at Nyquist. The analog curve is still slightly
    // raised there, which gives 1.0013 for this design.
    EXPECT_NEAR(Magnitude(six, 24000.0), 1.0013, 5e-5);

    const DesignCase cases[] = {{1, 12, 3000, 44100, 0.7}, {1, -12, 8000, 48000, 2},
                                {1, 9, 15000, 96000, 0.5}, {1, -6, 200, 44100, 1}};
    for (const DesignCase& c : cases)
    {
        SCOPED_TRACE(c.gainDb);
        const RBiquad s = Designed(c.type, c.gainDb, c.frequency, c.sampleRate, c.q);
        // A is the square root of the linear peak gain, so the centre is expected at A * A. For 12
        // dB, A is about 1.995 and the peak about 3.981.
        const double A = std::pow(10.0, c.gainDb / 40.0);
        const double w = 2.0 * std::numbers::pi * c.frequency / c.sampleRate;
        // The analog prototype centred on w itself, evaluated at the Nyquist frequency (s = j pi).
        const Complex sj(0.0, std::numbers::pi);
        const Complex analog = (sj * sj + sj * w * A / c.q + w * w) / (sj * sj + sj * w / (A * c.q) + w * w);
        EXPECT_NEAR(Magnitude(s, 0.0), 1.0, 1e-9);
        EXPECT_NEAR(Magnitude(s, c.frequency), A * A, 1e-6 * A * A);
        EXPECT_NEAR(Magnitude(s, c.sampleRate / 2), std::abs(analog), 1e-9);
    }
}

TEST(RBiquadTest, BandPassPeaksAtUnity)
{
    for (double q : {0.2, 0.7071, 3.0, 30.0})
    {
        const RBiquad s = Designed(kBiquadBandPass, 0.0, 4000.0, 48000.0, q);
        EXPECT_NEAR(Magnitude(s, 4000.0), 1.0, 1e-12) << q;
        EXPECT_LT(Magnitude(s, 1000.0), 1.0);
    }
}

TEST(RBiquadTest, InvalidTypeRaisesAfterStoringTheParameters)
{
    for (int type : {16, -1, 1000})
    {
        // Starts from a valid design so there are real coefficients to preserve, then lowers
        // `changed` so that finding it raised later can only come from the failing call.
        RBiquad s = Designed(kBiquadLowPass, 0.0, 1000.0, 48000.0, 0.7);
        const double b0 = s.b0;
        s.changed = false;
        try
        {
            RBiquad::Setup(s, type, 3.0, 2000.0, 44100.0, 2.0);
            ADD_FAILURE() << "type " << type << " was designed";
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Invalid filter type.");
            EXPECT_EQ(e.GetCode(), 2);
        }
        // After the exception the section is mixed: type, gain, omega and alpha describe the
        // rejected request while the coefficients still belong to the earlier low-pass.
        EXPECT_EQ(s.b0, b0) << "coefficients stay as they were";
        EXPECT_TRUE(s.changed);
        EXPECT_EQ(s.type, type);
        EXPECT_EQ(s.gainDb, 3.0);
        EXPECT_DOUBLE_EQ(s.omega, 2000.0 * 2.0 * std::numbers::pi / 44100.0);
        // alpha is sin(omega) / (2q), and q = 2 makes the divisor 4. Here omega is about 0.285 and
        // alpha about 0.0703.
        EXPECT_DOUBLE_EQ(s.alpha, std::sin(s.omega) / 4.0);
    }
    RBiquad lp6 = Designed(kBiquadLowPass6, 0.0, 1000.0, 48000.0, 0.7);
    // `Setup` accepts this first-order type, but `ComputeCoefficients` raises for it when called
    // directly.
    EXPECT_THROW(RBiquad::ComputeCoefficients(lp6, 1.0), RException);
    EXPECT_EQ(RBiquad::GetTypeName(1), std::string("PeakAnalog"));
    EXPECT_EQ(RBiquad::GetTypeName(11), std::string("AllPass"));
    // An index without a name yields a null pointer, so callers must test the result before
    // building a string from it.
    EXPECT_EQ(RBiquad::GetTypeName(12), nullptr);
}

TEST(RBiquadTest, BlockMatrixReproducesFourSteps)
{
    RBiquad s = Designed(kBiquadPeak, 9.0, 700.0, 44100.0, 3.0);
    PrepareBiquadBlockMatrix(s);
    EXPECT_FALSE(s.changed);
    ASSERT_EQ(s.blockMatrix, s.matrixStorage);
    // `y2` and `y1` are the outputs two steps and one step back. Each `v[k]` stands for the
    // feedforward sum of step k, so the matrix covers only the recursive half of the filter.
    const double y2 = 0.3, y1 = -0.7, v[4] = {0.25, -1.5, 0.8, 0.1};
    double prev2 = y2, prev1 = y1;
    for (int k = 0; k < 4; ++k)
    {
        const double y = v[k] + s.negA1 * prev1 + s.negA2 * prev2;
        const double* m = s.blockMatrix;
        // The matrix is stored by columns of four: y2, y1, then v[0] to v[3], with k selecting the
        // row. Row 0 therefore has to give negA2 * y2 + negA1 * y1 + v[0].
        const double viaMatrix = m[0 + k] * y2 + m[4 + k] * y1 + m[8 + k] * v[0] + m[12 + k] * v[1] +
                                 m[16 + k] * v[2] + m[20 + k] * v[3];
        EXPECT_NEAR(viaMatrix, y, 1e-12) << k;
        prev2 = prev1;
        prev1 = y;
    }
}

TEST(RBiquadTest, CombinedSectionIsTheProductAndIsBuiltOnce)
{
    RBiquad s[2];
    RBiquad::Setup(s[0], kBiquadLowPass, 0.0, 3000.0, 48000.0, 1.3);
    RBiquad::Setup(s[1], kBiquadHighShelf, 5.0, 8000.0, 48000.0, 0.6);
    // The states start non-zero so that the clearing done by the first combination is visible.
    BiquadState st[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    FourthOrderCoefficients* c = RBiquad::GetCombinedSection(s[0], s[1], &st[0], &st[1]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, s[0].combined);
    EXPECT_EQ(st[0].y1, 0.0);
    EXPECT_EQ(st[1].x2, 0.0);
    EXPECT_FALSE(s[0].changed);
    EXPECT_FALSE(s[1].changed);
    for (double w : {0.01, 0.3, 1.2, 3.0})
    {
        const Complex z1 = std::polar(1.0, -w);
        Complex num = 0, den = 1, zk = 1;
        const double b[5] = {c->b0, c->b1, c->b2, c->b3, c->b4};
        const double a[4] = {c->negA1, c->negA2, c->negA3, c->negA4};
        for (int k = 0; k < 5; ++k)
        {
            num += b[k] * zk;
            // a[k] belongs to z^-(k+1), hence the extra `z1`. There are four feedback terms
            // against five numerator terms because the leading 1 is already in `den`.
            if (k < 4)
                den -= a[k] * zk * z1;
            zk *= z1;
        }
        EXPECT_NEAR(std::abs(num / den - Response(s[0], w) * Response(s[1], w)), 0.0, 1e-12) << w;
    }

    // A second call changes nothing; after a redesign it recombines without clearing the states.
    st[0] = {1, 2, 3, 4};
    // Lowering the record's own flag makes a rebuild detectable: it stays down if the cached
    // product is reused and comes back up after the redesign below.
    c->changed = false;
    EXPECT_EQ(RBiquad::GetCombinedSection(s[0], s[1], &st[0], &st[1]), c);
    EXPECT_FALSE(c->changed);
    RBiquad::Setup(s[1], kBiquadHighShelf, -5.0, 8000.0, 48000.0, 0.6);
    EXPECT_EQ(RBiquad::GetCombinedSection(s[0], s[1], &st[0], &st[1]), c);
    EXPECT_TRUE(c->changed);
    EXPECT_EQ(st[0].y1, 1.0);
    // At 0 Hz each power of z is 1, so the response is just the ratio of coefficient sums. The
    // low-pass and the high shelf both pass 0 Hz at unity, and so must their product.
    EXPECT_NEAR(std::abs(Complex(c->b0 + c->b1 + c->b2 + c->b3 + c->b4) /
                         (1.0 - c->negA1 - c->negA2 - c->negA3 - c->negA4)),
                1.0, 1e-9);

    // A redesign whose changed flag was consumed elsewhere still reaches the pair.
    RBiquad::Setup(s[1], kBiquadHighShelf, 12.0, 8000.0, 48000.0, 0.6);
    // Building the block matrix lowers `s[1].changed`, so the combination cannot depend on that
    // flag alone to notice the new design.
    PrepareBiquadBlockMatrix(s[1]);
    c = RBiquad::GetCombinedSection(s[0], s[1], &st[0], &st[1]);
    EXPECT_NEAR(c->b0, s[0].b0 * s[1].b0, 1e-15);

    // Copies never share the combined record.
    RBiquad copy = s[0];
    EXPECT_EQ(copy.combined, nullptr);
    EXPECT_EQ(copy.b0, s[0].b0);
}
