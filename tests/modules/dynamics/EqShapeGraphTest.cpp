/*
 * Checks the decibel curve that an equalizer graph draws against an independent SciPy computation
 * and against levels worked out by hand. Each graph test edits the bands of a shared test
 * equalizer, paints so that the graph takes a new snapshot, and then reads the response at the
 * log10 of a frequency. An edit therefore shows only after the next paint. The last test covers
 * the complex division, with very large, zero and NaN divisors.
 */
#include "modules/dynamics/EqShapeGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RSideChainEqualizerTestSupport.h"
#include "support/RTestTools.h"

namespace {

struct Fixture : SideChainEqualizerFixture {
    EqShapeGraph<REqBandPoint> graph;

    // The graph keeps a plain pointer; eq lives in the base class, so it is built before the graph
    // and outlives it.
    Fixture() { graph.core = &eq; }

    void AddHighPass(int slope)
    {
        eq.HighPass = {&highHz, &highSlope};
        highSlope.GetValue().SetIndexRaw(slope);
    }

    // A paint after an edit: the rebuild it finds pending, then the snapshot.
    void Paint()
    {
        eq.RebuildPending = true;
        graph.Paint();
    }
};

TEST(EqShapeGraphTest, ResponseMatchesScipySections)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    Fixture f;
    f.Band(0, 2, 120.0, 4.0);
    f.Band(1, 0, 1000.0, -6.0).HarmonicsDepth = 0.5;
    f.Band(2, 9, 3000.0, 0.0);
    f.Band(3, 4, 9000.0, 0.0).Order = 1;
    f.AddHighPass(5);
    f.Paint();
    // Guards against an empty comparison: four bands were set up, and the snapshot must hold more
    // records than that as well as the high-pass.
    ASSERT_GT(f.graph.recordCount, 4);
    ASSERT_TRUE(f.graph.hasHighPass);

    std::vector<double> input;
    std::vector<double> x;
    // The last point is 10^4.4, about 25119 Hz, the only one above half the 48 kHz rate, so it
    // tests the fixed value used there.
    for (int i = 0; i < 60; ++i)
        x.push_back(1.0 + i * 3.4 / 59.0);  // 10 Hz .. 25 kHz
    input.push_back(static_cast<double>(x.size()));
    for (double v : x)
        input.push_back(std::pow(10.0, v));
    // SciPy wants rows of b0, b1, b2, a0, a1, a2 with a0 = 1. The section holds its feedback
    // coefficients negated, so their signs are turned back here.
    auto push = [&](const RBiquad& s) {
        for (double v : {s.b0, s.b1, s.b2, 1.0, -s.negA1, -s.negA2})
            input.push_back(v);
    };
    for (int i = 0; i < f.eq.FilterCount; ++i)
        push(f.eq.Filters[static_cast<size_t>(i)].Section);
    for (int i = 0; i < f.eq.HighPassCascade.Count; ++i)
        push(f.eq.HighPassCascade.Sections[i]);
    // The script multiplies all sections in series. Its 1e-10 magnitude limit equals -200 dB, the
    // same value it puts at and above 24 kHz.
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import scipy.signal as sg
n = int(data[0]); freqs = data[1:1 + n]; sos = data[1 + n:].reshape(-1, 6)
w, h = sg.sosfreqz(sos, worN=freqs, fs=48000.0)
a = np.maximum(np.abs(h), 1e-10)
emit(np.where(freqs >= 24000.0, -200.0, 20 * np.log10(a)))
)",
                                                       input);
    ASSERT_EQ(theirs.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(f.graph.GetResponse(x[i]), theirs[i], 1e-6) << std::pow(10.0, x[i]) << " Hz";
    EXPECT_EQ(f.graph.GetResponse(std::log10(24000.0)), -200.0);
}

TEST(EqShapeGraphTest, CombinationModesSoloAndChannels)
{
    Fixture f;
    f.Band(1, 0, 1000.0, 6.0);
    f.Band(2, 0, 1000.0, 6.0);
    // Positions are log10 of the frequency, so 3.0 is 1000 Hz, the centre of both bands.
    const double centre = 3.0;
    f.Paint();
    EXPECT_NEAR(f.graph.GetResponse(centre), 12.0, 1e-6);  // series

    f.eq.Option = 1;
    // Mode 1 averages the band gains, and two equal 6 dB bands average to 6 dB.
    f.eq.Mode = 1;
    f.Paint();
    EXPECT_NEAR(f.graph.GetResponse(centre), 6.0, 1e-6);
    f.eq.Mode = 2;
    f.Paint();
    // The wider tolerance admits 12.02 dB, the level of a plain sum of two gains of 10^0.3.
    EXPECT_NEAR(f.graph.GetResponse(centre), 12.0, 0.05);

    // A band off for the right channel counts as 1 there: in the average it still counts.
    f.eq.Mode = 1;
    f.eq.GetPoint(2).Right = false;
    f.graph.channel = 1;
    f.Paint();
    // The gains are 1.995 and 1, which average to 1.498, about 3.5 dB.
    EXPECT_NEAR(f.graph.GetResponse(centre), 20.0 * std::log10((std::pow(10.0, 0.3) + 1.0) / 2.0), 1e-6);

    // A band's own layer: its sections only, and 0 dB everywhere once it is muted.
    EqShapeGraph<REqBandPoint> solo;
    solo.core = &f.eq;
    solo.soloBand = &f.eq.GetPoint(1);
    f.eq.RebuildPending = true;
    solo.Paint();
    EXPECT_EQ(solo.recordCount, 1);
    EXPECT_NEAR(solo.GetResponse(centre), 6.0, 1e-6);
    f.eq.GetPoint(1).Mute = true;
    solo.Paint();
    EXPECT_EQ(solo.recordCount, 0);
    EXPECT_EQ(solo.GetResponse(centre), 0.0);
    // Position 5.0 is 100 kHz: a muted solo layer stays at 0 dB even there, while the whole graph
    // drops to -200 dB from 24 kHz on, as checked below with no records.
    EXPECT_EQ(solo.GetResponse(5.0), 0.0);

    // The listening filter belongs to no band and is never drawn.
    f.eq.ListenFilterActive = true;
    f.eq.ListenFrequency = 500.0;
    f.Paint();
    EXPECT_EQ(f.graph.recordCount, 0);
    EXPECT_EQ(f.graph.GetResponse(centre), 0.0);
    EXPECT_EQ(f.graph.GetResponse(std::log10(24000.0)), -200.0);
}

TEST(EqShapeGraphTest, ComplexDivision)
{
    RComplex a{1.0, 0.0};
    RComplex::Divide(a, RComplex{0.0, 2.0});
    EXPECT_EQ(a.re, 0.0);
    EXPECT_EQ(a.im, -0.5);
    RComplex b{3.0, 4.0};
    // (3 + 4i) / (1 + i) is 3.5 + 0.5i, scaled here by 1e-300. Squaring the divisor's parts would
    // give 1e600, beyond a double.
    RComplex::Divide(b, RComplex{1.0e300, 1.0e300});  // no overflow in the denominator
    EXPECT_NEAR(b.re, 3.5e-300, 1e-310);
    EXPECT_NEAR(b.im, 0.5e-300, 1e-310);
    try {
        RComplex c{1.0, 0.0};
        RComplex::Divide(c, RComplex{0.0, 0.0});
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessage().ToUTF8String(), "Complex division by zero.");
    }
    RComplex d{1.0, 0.0};
    EXPECT_THROW(RComplex::Divide(d, RComplex{0.0, std::nan("")}), RException);
}

}  // namespace
