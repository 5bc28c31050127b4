/*
 * Checks the section design of one equalizer band, partly against scipy and partly against numbers
 * worked out by hand. A call to Design, DesignDetector or AddSlope fills the filter with biquad
 * sections, and the tests read them back through GetSection, GetGainShare and the response
 * methods. The scipy tests flatten their data into one vector of doubles for an embedded Python
 * script and get a flat vector back. The loops on both sides must therefore run in the same order,
 * or values of different cases are compared.
 */
#include "modules/equalizer/REqualizerBandFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

constexpr double kPi = 3.141592653589793;
// 1 / sqrt 2, the Q at which a single second-order section is a Butterworth filter.
constexpr double kButterworthQ = 0.7071067811865476;

// Maps a width of 0 to 1 onto Q 20 down to 0.05. The fourth root makes Q fall fast near 0: width
// 0.25 gives 20 - 19.95 x 0.7071 = 5.89, width 0.6 already 2.44.
double QOfWidth(double width)
{
    return 20.0 - 19.95 * std::pow(width, 0.25);
}

TEST(EqualizerBandFilter, ButterworthRowsMatchScipyPoles)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Section Q of each conjugate pole pair of the analog prototype: 1 / (2 |Re p|).
    const std::vector<double> qs = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import buttap
out = []
for k in range(10):
    z, p, g = buttap(2 * (k + 1))
    q = sorted({round(1 / (2 * abs(v.real)), 12) for v in p}, reverse=True)
    out += list(q)
emit(np.array(out))
)",
                                                   {});
    // Row r holds r + 1 sections, so ten rows hold 1 + 2 + ... + 10 = 55.
    ASSERT_EQ(qs.size(), 55u);
    // Runs on across the rows instead of restarting: row 2 reads the entries 3, 4 and 5.
    size_t at = 0;
    for (int32_t row = 0; row < kButterworthRowCount; ++row)
        for (int32_t i = 0; i <= row; ++i, ++at)
            EXPECT_NEAR(ButterworthSectionRow(row)[i], qs[at], 1e-9) << "row " << row << " section " << i;
}

// One design setting. The width is used twice, once turned into a Q by QOfWidth and once as it is,
// since Design takes both.
struct ShapeCase {
    int32_t shape;
    double gain, frequency, sampleRate, width, order;
};

// Three settings for each shape: a mid-band boost at a whole order, a deep cut at a low frequency
// with an order between two rows, and a wide band at a high rate with an order below 1.
std::vector<ShapeCase> EveryShape()
{
    std::vector<ShapeCase> cases;
    for (int32_t shape = 0; shape < kEqDesignShapeCount; ++shape) {
        cases.push_back({shape, 9.0, 1000.0, 48000.0, 0.6, 3.0});
        cases.push_back({shape, -15.0, 60.0, 44100.0, 0.25, 4.5});
        cases.push_back({shape, 6.0, 14000.0, 96000.0, 0.95, 0.4});
    }
    return cases;
}

// Angular frequencies in radians per sample, so they must stay below pi whatever the sample rate
// of a case is.
const std::vector<double> kOmegas = {0.001, 0.01, 0.05, 0.2, 0.7, 1.5, 2.5, 3.1};

// The frequencies above as a python list literal.
std::string OmegaList()
{
    std::string list = "[";
    // std::to_string writes six decimals. A frequency with more digits would reach Python rounded,
    // and the two sides would be evaluated at different points. Python accepts the comma left
    // after the last entry.
    for (double w : kOmegas)
        list += std::to_string(w) + ",";
    return list + "]";
}

TEST(EqualizerBandFilter, ResponseAtAgreesWithScipyForEveryShape)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Holds, for each design, the section count followed by five coefficients per section. The
    // count lets the script find where the next design begins.
    std::vector<double> packed;
    std::vector<std::complex<double>> ours;
    REqualizerBandFilter filter;
    for (const ShapeCase& c : EveryShape()) {
        for (bool detector : {false, true}) {
            if (detector)
                filter.DesignDetector(c.shape, c.gain, c.frequency, c.sampleRate, QOfWidth(c.width), c.width,
                                      c.order, false);
            else
                filter.Design(c.shape, c.gain, c.frequency, c.sampleRate, QOfWidth(c.width), c.width,
                              c.order);
            ASSERT_GT(filter.GetSectionCount(), 0) << "shape " << c.shape;
            packed.push_back(filter.GetSectionCount());
            for (int32_t i = 0; i < filter.GetSectionCount(); ++i) {
                const RBiquad& s = filter.GetSection(i);
                // The sections store the feedback coefficients negated, while scipy expects a1 and
                // a2 with their usual sign. The leading a0 = 1 is added by the script.
                packed.insert(packed.end(), {s.b0, s.b1, s.b2, -s.negA1, -s.negA2});
            }
            for (double w : kOmegas)
                ours.push_back(filter.ResponseAt(w));
        }
    }
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import sosfreqz
w = np.array()" + OmegaList() + R"()
out = []
i = 0
while i < len(data):
    n = int(data[i]); i += 1
    rows = data[i:i + 5 * n].reshape(n, 5); i += 5 * n
    sos = np.column_stack([rows[:, 0:3], np.ones(n), rows[:, 3:5]])
    _, h = sosfreqz(sos, worN=w)
    for v in h:
        out += [v.real, v.imag]
emit(np.array(out))
)",
                                                       packed);
    // Each complex response comes back as two doubles, real part first.
    ASSERT_EQ(theirs.size(), ours.size() * 2);
    for (size_t k = 0; k < ours.size(); ++k) {
        const std::complex<double> expected(theirs[2 * k], theirs[2 * k + 1]);
        // The bound is absolute for small responses and relative for large ones. Each setting
        // yields 2 x 8 values, plain then detector, so k = 40 is reported as case 40 / 8 / 2 = 2.
        ASSERT_LE(std::abs(ours[k] - expected), 1e-9 * (1.0 + std::abs(expected)))
            << "case " << k / kOmegas.size() / 2 << " omega " << kOmegas[k % kOmegas.size()];
    }
}

TEST(EqualizerBandFilter, PassShapesAreButterworthFilters)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Magnitudes of the LowPass and HighPass designs at the default Q for every order row,
    // against scipy's Butterworth design of order 2(row + 1).
    std::vector<double> ours;
    REqualizerBandFilter filter;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t row = 0; row < kButterworthRowCount; ++row) {
            // Low-pass comes first to match the order of the kinds in the script. The row index
            // serves as the order argument.
            filter.Design(pass ? kEqShapeHighPass : kEqShapeLowPass, 0.0, 2000.0, 48000.0, kButterworthQ, 0.0,
                          row);
            // Row 0 is one section, a second-order filter; row 9 is ten sections, order 20.
            ASSERT_EQ(filter.GetSectionCount(), row + 1);
            for (double w : kOmegas)
                ours.push_back(std::abs(filter.ResponseAt(w)));
        }
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import butter, sosfreqz
w = np.array()" + OmegaList() + R"()
out = []
for kind in ('lowpass', 'highpass'):
    for row in range(10):
        sos = butter(2 * (row + 1), 2000, btype=kind, fs=48000, output='sos')
        out += list(np.abs(sosfreqz(sos, worN=w)[1]))
emit(np.array(out))
)",
                                                       {});
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t k = 0; k < ours.size(); ++k)
        EXPECT_NEAR(ours[k], theirs[k], 1e-7 * (1.0 + theirs[k])) << k;
}

TEST(EqualizerBandFilter, SlopesBlendNeighbouringRowsForShelvesOnly)
{
    REqualizerBandFilter f;
    // An order of 0 still gives one section, with a softer Q of 0.38 in place of a Butterworth
    // value.
    f.AddSlope(kBiquadLowShelf, 6.0, 500.0, 48000.0, 0.0, 1.0);
    ASSERT_EQ(f.GetSectionCount(), 1);
    EXPECT_DOUBLE_EQ(f.GetSection(0).q, 0.38);

    // The width is picked so that (1 - width)^2 is 0.0999999, a hair under 0.1.
    f.Design(kEqShapeLowShelfByWidth, 6.0, 500.0, 48000.0, 1.0, 1.0 - std::sqrt(0.0999999), 0.0);
    ASSERT_EQ(f.GetSectionCount(), 1);
    EXPECT_NEAR(f.GetSection(0).q, kButterworthQ, 1e-6);

    REqualizerBandFilter exact;
    // A whole order uses one table row: three sections share the 6 dB, 2 dB each, and carry the Qs
    // of a sixth-order Butterworth filter.
    exact.AddSlope(kBiquadLowShelf, 6.0, 500.0, 48000.0, 3.0, 1.0);
    ASSERT_EQ(exact.GetSectionCount(), 3);
    const double rowTwo[3] = {1.931851653, 0.7071067812, 0.5176380902};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(exact.GetSection(i).gainDb, 2.0, 1e-9);
        EXPECT_NEAR(exact.GetSection(i).q, rowTwo[i], 1e-9);
    }

    REqualizerBandFilter blend;
    // An order halfway between 3 and 4 gives half of the 8 dB to each row: 4 dB over three
    // sections is 4/3 dB each, 4 dB over four sections is 1 dB each. The sections of the lower row
    // come first, so index 3 is the first of the upper row.
    blend.AddSlope(kBiquadLowShelf, 8.0, 500.0, 48000.0, 3.5, 1.0);
    ASSERT_EQ(blend.GetSectionCount(), 7);
    EXPECT_NEAR(blend.GetSection(0).gainDb, 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(blend.GetSection(3).gainDb, 1.0, 1e-12);
    EXPECT_NEAR(blend.GetGainShare(0) + blend.GetGainShare(3), 1.0 / 6.0 + 1.0 / 8.0, 1e-12);
    // 20 Hz lies far below the 500 Hz corner, where the seven partial shelves must add up to the
    // whole gain.
    EXPECT_NEAR(blend.ResponseDbAt(2 * kPi * 20.0 / 48000.0), 8.0, 0.05);

    REqualizerBandFilter pass;
    // A pass filter has no gain to divide between rows, so the fraction is dropped and 3.5 gives
    // the three sections of order 3.
    pass.AddSlope(kBiquadLowPass, 0.0, 500.0, 48000.0, 3.5, 1.0);
    EXPECT_EQ(pass.GetSectionCount(), 3);
}

TEST(EqualizerBandFilter, TiltChains)
{
    REqualizerBandFilter f;
    // The chain adds a section an octave lower: 12 Hz brings one at 6 Hz, while 10 Hz, whose half
    // is 5 Hz, stays alone.
    f.Design(kEqShapeLowTilt, 6.0, 12.0, 48000.0, 1.0, 0.5, 0.0);
    ASSERT_EQ(f.GetSectionCount(), 2);
    EXPECT_DOUBLE_EQ(f.GetSection(0).frequency, 6.0);
    EXPECT_DOUBLE_EQ(f.GetSection(1).frequency, 12.0);
    f.Design(kEqShapeLowTilt, 6.0, 10.0, 48000.0, 1.0, 0.5, 0.0);
    ASSERT_EQ(f.GetSectionCount(), 1);
    EXPECT_DOUBLE_EQ(f.GetSection(0).frequency, 10.0);

    // An octave above 15 kHz would be 30 kHz, beyond half the sample rate, so one shelf takes the
    // whole 9 dB.
    f.Design(kEqShapeHighTilt, 9.0, 15000.0, 48000.0, 1.0, 0.5, 0.0);
    ASSERT_EQ(f.GetSectionCount(), 1);
    EXPECT_EQ(f.GetSection(0).type, kBiquadHighShelf);
    EXPECT_DOUBLE_EQ(f.GetSection(0).gainDb, 9.0);
    EXPECT_DOUBLE_EQ(f.GetSection(0).q, 0.70710678118654757);

    // Low below 40 Hz and high above 10 kHz are rescaled towards the gain at 20 Hz / 20 kHz in
    // one step. Below 20 Hz (where the octave count to 10 sqrt 2 Hz reaches 0 and turns
    // negative) the chain stays finite, on the side of the gain, and meets it at 20 Hz.
    struct Case {
        int32_t shape;
        double frequency;
        double measureAt;
        double tolerance;
    };
    const Case cases[] = {{kEqShapeLowTilt, 30.0, 20.0, 0.01},
                          {kEqShapeLowTilt, 20.0, 20.0, 0.5},
                          {kEqShapeHighTilt, 12000.0, 20000.0, 0.01},
                          {kEqShapeLowTilt, 10.0 * std::sqrt(2.0), 20.0, 1e-6},
                          {kEqShapeLowTilt, 12.0, 20.0, 1e-6}};
    for (const Case& c : cases)
        for (double gain : {-12.0, 7.0}) {
            SCOPED_TRACE(c.frequency);
            f.Design(c.shape, gain, c.frequency, 96000.0, 1.0, 0.5, 0.0);
            for (int32_t i = 0; i < f.GetSectionCount(); ++i) {
                ASSERT_TRUE(std::isfinite(f.GetSection(i).gainDb) && std::isfinite(f.GetGainShare(i)));
                // The product is positive when the section gain has the sign of the requested
                // gain, for cuts as well as boosts.
                EXPECT_GT(f.GetSection(i).gainDb * gain, 0.0);
            }
            EXPECT_NEAR(f.ResponseDbAt(2 * kPi * c.measureAt / 96000.0), gain, c.tolerance);
        }

    f.Design(kEqShapeLowTilt, 0.0, 30.0, 48000.0, 1.0, 0.5, 0.0);
    // The exact comparison also rules out NaN, which equals nothing.
    EXPECT_EQ(f.GetSection(0).gainDb, 0.0);
}

TEST(EqualizerBandFilter, Detectors)
{
    REqualizerBandFilter d;
    d.DesignDetector(kEqShapePeak, 0.0, 1000.0, 48000.0, 2.0, 0.5, 0.0, false);
    ASSERT_EQ(d.GetSectionCount(), 1);
    // The requested gain of 0 dB plays no part in a peak detector: its section has 20 log10(2) =
    // 6.02 dB. The response is still 1 at the centre and close to 0 far below it.
    EXPECT_NEAR(d.GetSection(0).gainDb, 6.02059991327, 1e-12);
    EXPECT_NEAR(std::abs(d.ResponseAt(2 * kPi * 1000.0 / 48000.0)), 1.0, 1e-6);
    EXPECT_LT(std::abs(d.ResponseAt(2 * kPi * 20.0 / 48000.0)), 0.01);

    // A shelf detector does keep the band gain: 12 dB is a factor of 3.98 well above the corner.
    d.DesignDetector(kEqShapeHighShelf, 12.0, 1000.0, 48000.0, kButterworthQ, 0.5, 0.0, false);
    EXPECT_NEAR(std::abs(d.ResponseAt(2 * kPi * 20000.0 / 48000.0)), std::pow(10.0, 12.0 / 20.0), 0.02);

    // A low-pass band listening to what it removes hears the high-pass of the same design.
    REqualizerBandFilter expected;
    expected.Design(kEqShapeHighPass, 0.0, 700.0, 44100.0, 1.3, 0.2, 3.0);
    d.DesignDetector(kEqShapeLowPass, -6.0, 700.0, 44100.0, 1.3, 0.2, 3.0, true);
    // Listening to the removed part swaps the sections but not the reported shape, which stays
    // that of the band.
    EXPECT_EQ(d.GetShape(), kEqShapeLowPass);
    ASSERT_EQ(d.GetSectionCount(), expected.GetSectionCount());
    for (int32_t i = 0; i < d.GetSectionCount(); ++i) {
        EXPECT_EQ(d.GetSection(i).type, kBiquadHighPass);
        EXPECT_EQ(d.GetSection(i).q, expected.GetSection(i).q);
        EXPECT_EQ(d.GetSection(i).b0, expected.GetSection(i).b0);
    }
}

TEST(EqualizerBandFilter, StoredOrdersOutsideTheTableStayInside)
{
    REqualizerBandFilter f;
    // The order has to be limited before it becomes an integer, as converting 1e300 or NaN to
    // int32_t is undefined in C++. 9.6 ends at the last row, -4 and NaN at the first.
    const struct {
        double order;
        int32_t sections;
    } cases[] = {{0.0, 1}, {9.0, 10}, {9.6, 10}, {25.0, 10}, {-4.0, 1}, {1e300, 10}, {NAN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        f.Design(kEqShapeLowPass, 0.0, 1000.0, 48000.0, 0.9, 0.5, c.order);
        EXPECT_EQ(f.GetSectionCount(), c.sections);
        f.Design(kEqShapeBandShelfByOrder, 6.0, 1000.0, 48000.0, 0.9, 0.5, c.order);
        // The two longest neighbouring rows have 9 and 10 sections, so a pair of blended shelves
        // needs at most 2 x 19 = 38.
        EXPECT_LE(f.GetSectionCount(), 38);
        EXPECT_GE(f.GetSectionCount(), 2);
    }
    // Order 0 is one section at practically the band Q.
    f.Design(kEqShapeLowPass, 0.0, 1000.0, 48000.0, 3.0, 0.5, 0.0);
    EXPECT_NEAR(f.GetSection(0).q, 3.0, 1e-9);
}

TEST(EqualizerBandFilter, RedesignAllocatesNothingOnceGrown)
{
    REqualizerBandFilter f;
    // The longest design runs first, so that its storage is already large enough for the shapes
    // measured below.
    f.Design(kEqShapeBandShelfByOrder, 6.0, 1000.0, 48000.0, 1.0, 0.5, 9.5);  // 2 x 19 sections
    EXPECT_EQ(f.GetCapacity(), 64);
    // Created after the growth above, so it counts just the redesigns.
    RTest::RAllocationCounter counter;
    for (int32_t shape = 0; shape < kEqDesignShapeCount; ++shape)
        f.Design(shape, 6.0, 1000.0, 48000.0, 1.0, 0.5, 9.0);
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
