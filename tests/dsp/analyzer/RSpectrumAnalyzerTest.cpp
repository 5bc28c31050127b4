/*
 * Drives a spectrum analyzer by hand, with no audio: the tests size its buffers, load the mappers
 * with simple bin positions, write magnitudes straight into a source's band analysers and read one
 * channel's curve back. The steps go in that order because the read-out draws on all of them.
 * Expected curves come from closed formulas or from a numpy model run in Python. Later tests turn
 * to what surrounds the read-out: prefilter weighting, defaults, the tilt and smoothing chain
 * bound to the analyzer's settings, and the limits put on loaded values.
 */
#include "dsp/analyzer/RSpectrumAnalyzer.h"

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = RSpectrumAnalyzerEngine::kCurvePoints;

// Stands in for the owner's set-up: the buffers for fftSize, and every mapper reading bins at
// 1, 1.5, 2 .. (all points interpolated), so a constant spectrum maps to that constant.
void SetUpEngine(RSpectrumAnalyzer& analyzer, int fftSize)
{
    analyzer.PrepareBuffers(fftSize);
    const auto fill = [&](RSpectrumPointMapper& mapper, int points) {
        std::vector<float> positions(points), frequencies(points);
        for (int i = 0; i < points; ++i)
            positions[i] = 1.0f + 0.5f * i;
        // Half of fftSize is the bin count. With the smallest size used here, 2048, point 1023
        // reads bin 1 + 0.5 x 1023 = 512.5, well inside the 1024 bins.
        mapper.SetTables(frequencies.data(), positions.data(), points, points, fftSize / 2);
    };
    fill(analyzer.FullMapper, kPoints);
    // BandFirst and BandLast are both inclusive, hence the + 1: points 613 to 1023 make 411. Each
    // band's positions start again at bin 1, so a band's table is not a slice of the full one;
    // that suits levels that are constant within a band.
    for (int b = 0; b < RSpectrumAnalyzerEngine::kBands; ++b)
        fill(analyzer.BandMappers[b], analyzer.BandLast[b] - analyzer.BandFirst[b] + 1);
}

// The number of levels decides how many bands get an analyser, and levels[b] fills every bin of
// band b. In the five-band layout band 0 is the top end of the curve and band 4 the bottom, so a
// list of levels reads from high points to low ones.
void FeedBands(RSpectrumSource& source, int channel, int magnitudes, const std::vector<float>& levels)
{
    for (int b = 0; b < static_cast<int>(levels.size()); ++b) {
        RSpectrumBandAnalyzer* band = source.SetBandAnalyzer(channel, b, magnitudes);
        std::fill(band->Magnitudes.begin(), band->Magnitudes.end(), levels[b]);
    }
}

TEST(RSpectrumAnalyzerTest, CurveIsZeroBeforeSetUpAndWithoutBandAnalysers)
{
    RSpectrumAnalyzer analyzer;
    // Starting from 7 shows that the call writes the zeros itself; a curve left untouched would
    // fail the count.
    std::vector<float> curve(kPoints, 7.0f);
    analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 0, 0.0);
    EXPECT_EQ(std::count(curve.begin(), curve.end(), 0.0f), kPoints);

    SetUpEngine(analyzer, 4096);
    // Buffers and mappers are ready now, but channel 2 has no band analyser, so the zeros must
    // come from that second cause. The refill with 7 keeps the first call's zeros from passing for
    // this one's.
    std::fill(curve.begin(), curve.end(), 7.0f);
    analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 2, 0.0);
    EXPECT_EQ(std::count(curve.begin(), curve.end(), 0.0f), kPoints);
}

TEST(RSpectrumAnalyzerTest, SingleResolutionReadsLogMagnitudesAsLinear)
{
    RSpectrumAnalyzer analyzer;
    SetUpEngine(analyzer, 4096);
    // The magnitudes below are natural logarithms, and the curve must come out linear: bin 500
    // holds -1.0, which reads as about 0.368.
    analyzer.SourceA.LogDomain = true;
    RSpectrumBandAnalyzer* band = analyzer.SourceA.SetBandAnalyzer(1, 0, 2048);
    for (int i = 0; i < 2048; ++i)
        band->Magnitudes[i] = -0.002f * i;
    std::vector<float> curve(kPoints);
    analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 1, 0.0);
    // Point i reads bin 1 + i / 2: a falling exponential stays exactly log-linear.
    for (int i = 0; i < kPoints; ++i)
        ASSERT_NEAR(curve[i], std::exp(-0.002 * (1.0 + 0.5 * i)), 1e-5) << "point " << i;
}

// The five bands joined with log-domain crossfades: band b's constant level, b x 0.316228 added
// in the log domain, each neighbouring pair weighted by ramps that add up to 1.
const char* kFiveBandModel =
    "X = [1023, 818, 613, 408, 203, 0]; first = [613, 408, 203, 0, 0]; last = [1023, 818, 613, 408, 203]\n"
    "curve = np.zeros(1024, dtype=np.float32)\n"
    "for b in range(5):\n"
    "    S = np.zeros(1024, dtype=np.float32); S[first[b]:last[b] + 1] = data[b]\n"
    "    S = np.log(np.maximum(S, np.float32(1e-10)))\n"
    "    if b > 0: S[first[b]:last[b] + 1] += np.float32(b * np.float32(0.316228))\n"
    "    if b < 4:\n"
    "        lo, hi = X[b + 2], X[b + 1]; S[lo:hi + 1] *= np.arange(hi - lo + 1) / (hi - lo + 1)\n"
    "    if b > 0:\n"
    "        lo, hi = X[b + 1], X[b]; S[lo:hi + 1] *= 1 - np.arange(hi - lo + 1) / (hi - lo + 1)\n"
    "    curve[first[b]:last[b] + 1] += S[first[b]:last[b] + 1]\n"
    "emit(np.exp(curve.astype(np.float64)))\n";

TEST(RSpectrumAnalyzerTest, FiveBandsJoinInTheLogDomain)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case {
        const char* name;
        std::vector<float> levels;
    };
    // Even equal levels do not give a flat curve, because each band adds its own offset: 0.5 stays
    // 0.5 at point 1023 but becomes about 1.77 at point 0. The second case puts large jumps
    // between neighbours, such as 0.3 to 1e-4, so that a wrong ramp shows.
    const Case cases[] = {{"constant spectrum", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
                          {"a level per band", {0.8f, 0.02f, 0.3f, 1e-4f, 0.6f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RSpectrumAnalyzer analyzer;
        SetUpEngine(analyzer, 2048);
        analyzer.SourceB.MultiResolution = true;
        FeedBands(analyzer.SourceB, 3, 1024, c.levels);
        std::vector<float> curve(kPoints);
        analyzer.GetChannelCurve(analyzer.SourceB, curve.data(), 3, 0.0);

        // Point 1023 lies in band 0 alone, above the crossfade that ends at 818, and band 0 has no
        // offset, so the level comes through as it was fed.
        EXPECT_NEAR(curve[1023], c.levels[0], 1e-6 * c.levels[0]);
        // At point 0 the ramp of band 3 is 0 and that of band 4 is 1, so only the last band
        // counts, raised by 4 x 0.316228 = 1.264912 in the log domain: 0.6 becomes about 2.126.
        EXPECT_NEAR(curve[0], c.levels[4] * std::exp(4 * 0.316228f), 1e-5 * c.levels[4]);
        const std::vector<double> expected =
            RTest::RunNumpy(kFiveBandModel, std::vector<double>(c.levels.begin(), c.levels.end()));
        ASSERT_EQ(expected.size(), static_cast<size_t>(kPoints));
        // The tolerance is relative because the levels run from 1e-4 to 0.8; an absolute one fit
        // for the loud bands would hide errors in the quiet one.
        for (int i = 0; i < kPoints; ++i)
            ASSERT_NEAR(curve[i], expected[i], 2e-5 * expected[i]) << "point " << i;
    }
}

TEST(RSpectrumAnalyzerTest, ReadOutAllocatesNothingAfterSetUp)
{
    struct Case {
        int fftSize;
        bool fiveBands;
    };
    for (const Case c : {Case{4096, false}, Case{2048, true}, Case{16384, false}}) {
        SCOPED_TRACE(testing::Message() << "FFT " << c.fftSize << ", five bands " << c.fiveBands);
        RSpectrumAnalyzer analyzer;
        SetUpEngine(analyzer, c.fftSize);
        analyzer.SourceA.MultiResolution = c.fiveBands;
        FeedBands(analyzer.SourceA, 0, c.fftSize / 2, {0.3f, 0.2f, 0.1f, 0.05f, 0.01f});
        // Ones on every seventh bin break up the constant levels, so the read-out has uneven data
        // to work through.
        for (int b = 0; b < 5; ++b)
            for (int i = 0; i < c.fftSize / 2; i += 7)
                analyzer.SourceA.GetBandAnalyzer(0, b)->Magnitudes[i] = 1.0f;
        std::vector<float> curve(kPoints);
        // This first read-out is not counted and may still allocate. The counter starts after it
        // and after the curve's own vector, so only the repeat with the same arguments has to do
        // without the heap.
        analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 0, 0.5);
        RTest::RAllocationCounter counter;
        analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 0, 0.5);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

TEST(RSpectrumAnalyzerTest, PrefilterAppliesOnlyWhileSomethingShows)
{
    RSpectrumAnalyzer analyzer;
    analyzer.PrefilterActive = true;
    std::fill(std::begin(analyzer.PrefilterWeighting), std::end(analyzer.PrefilterWeighting), 0.5f);
    std::vector<float> curve(kPoints, 3.0f);
    // PrefilterActive alone changes nothing here. SonogramActive is the one setting that differs
    // before the second call, where 3 x 0.5 gives 1.5, exact in binary and so fit for an equality
    // count.
    analyzer.ApplyPrefilter(curve.data());
    EXPECT_EQ(std::count(curve.begin(), curve.end(), 3.0f), kPoints);

    analyzer.SonogramActive = true;
    analyzer.ApplyPrefilter(curve.data());
    EXPECT_EQ(std::count(curve.begin(), curve.end(), 1.5f), kPoints);
}

TEST(RSpectrumAnalyzerTest, FreshAnalyzerDefaults)
{
    RSpectrumAnalyzer analyzer;
    EXPECT_TRUE(analyzer.ChannelEnabled[0]);
    EXPECT_FALSE(analyzer.ChannelEnabled[1] || analyzer.ChannelEnabled[2] || analyzer.ChannelEnabled[3]);
    EXPECT_EQ(analyzer.ChannelDisplays[0].Color0.ToARGB(), 0xFF000F25u);
    EXPECT_EQ(analyzer.ChannelDisplays[0].Color1.ToARGB(), 0xFF00347Fu);
    EXPECT_TRUE(analyzer.ChannelDisplays[0].Peaks && analyzer.ChannelDisplays[0].ShowColorValues);
    // Smoothness 0.05 of 1024 points, minimum 1.0 times that: one smoother of 51.2.
    ASSERT_EQ(analyzer.Smoothing.GetSmootherCount(), 1);
    EXPECT_DOUBLE_EQ(analyzer.Smoothing.GetSmootherWidth(0), 51.2);
}

TEST(RSpectrumAnalyzerTest, BoundDisplayChainFollowsTheSettings)
{
    RSpectrumAnalyzer analyzer;
    RSpectrumCurveSettings chain, sonogramRows;
    // The flag decides whether smoothing joins the chain: with true the curve is tilted and then
    // smoothed, with false it is only tilted.
    analyzer.BindCurveSettings(chain, true);
    analyzer.BindCurveSettings(sonogramRows, false);
    std::vector<float> input(kPoints);
    for (int i = 0; i < kPoints; ++i)
        input[i] = 0.5f + 0.4f * std::sin(0.05f * i);

    // The defaults: tilt by Slope 3, then one smoother of 51.2 points.
    std::vector<float> expected = input;
    const double ratio = std::exp(3.0 * RSpectrumCurveSettings::kSlopePerPoint);
    for (int i = 0; i < kPoints; ++i)
        expected[i] = static_cast<float>(expected[i] * std::pow(ratio, i));
    std::vector<float> rows = input;
    // The unsmoothed rows must be compared before expected is smoothed in place further down;
    // after that step it only fits the full chain.
    sonogramRows.Process(rows.data());
    RGaussianSmoother smoother(0);
    smoother.Configure(51.2, 0.0);
    for (int i = 0; i < kPoints; ++i)
        ASSERT_NEAR(rows[i], expected[i], 1e-5f * expected[i]) << "unsmoothed point " << i;
    smoother.SmoothAverage(expected.data(), expected.data(), kPoints, true);
    std::vector<float> curve = input;
    chain.Process(curve.data());
    for (int i = 0; i < kPoints; ++i)
        ASSERT_NEAR(curve[i], expected[i], 1e-5f * expected[i]) << "point " << i;

    // The chain reads the settings, not copies of them.
    analyzer.Slope = 0.0;
    analyzer.Smoothness = 0.0;
    // With both settings at zero nothing is left to do: the tilt ratio is exp(0) = 1 and a width
    // of 0 x 1024 points calls for no smoother. That is why the result is compared exactly,
    // without a tolerance.
    analyzer.UpdateSmoothing();
    curve = input;
    chain.Process(curve.data());
    EXPECT_EQ(curve, input);
}

TEST(RSpectrumAnalyzerTest, LoadedFloorAndFFTExponentReachTheirUsersLimited)
{
    struct Case {
        int resolution, fftPow, floor, setupPow;
    };
    // The display floor may not rise above -1, so 0 and 25 both become -1, while -60 passes. The
    // exponent is held to 6..16: 40 becomes 16 and -3 becomes 6. The last case sits on both upper
    // limits and must stay as it is.
    const Case cases[] = {{-60, 12, -60, 12}, {0, 40, -1, 16}, {25, -3, -1, 6}, {-1, 16, -1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ResolutiondB " << c.resolution << ", FFTSizePow " << c.fftPow);
        RSpectrumAnalyzer analyzer;
        analyzer.ResolutiondB = c.resolution;
        analyzer.FFTSizePow = c.fftPow;
        EXPECT_EQ(analyzer.GetDisplayFloordB(), c.floor);
        EXPECT_EQ(analyzer.GetFFTSizePowForSetup(), c.setupPow);
    }
}

}  // namespace
