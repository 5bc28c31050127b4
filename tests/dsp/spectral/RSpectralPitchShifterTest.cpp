// Spectral peaks and the pitch shifter: peak regions, where shifted regions land and how their
// phases continue, the formant weight, and whole-signal shifts of sines measured with numpy.

#include "dsp/spectral/RSpectralPeakAnalysis.h"
#include "dsp/spectral/RSpectralPitchShifter.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct PeakCase {
    std::vector<float> magnitudes;
    int32_t limit;
    std::vector<int32_t> peaks;
    std::vector<int32_t> bounds;
};

TEST(FindSpectralPeaksTest, PeaksAndRegionBounds)
{
    const PeakCase cases[] = {
        {{0, 1, 5, 1, 0, 2, 0, 0, 9, 3, 1, 0}, 100, {2, 5, 8}, {1, 4, 6, 12}},
        // A plateau is no peak; the first smallest bin between two peaks bounds them.
        {{0, 0, 4, 4, 0, 1, 1, 7, 2, 0, 0}, 100, {7}, {1, 11}},
        {{0, 1, 6, 1, 0, 0, 6, 0, 0, 1, 8, 2, 0, 0}, 100, {2, 6, 10}, {1, 4, 7, 14}},
        {{0, 1, 6, 1, 0, 0, 6, 0, 0, 1, 8, 2, 0, 0}, 2, {2, 6}, {1, 4, 14}},
        {{0, 9, 0, 0}, 100, {}, {4}},  // below five bins nothing is searched
        {{1, 1, 1, 1, 1, 1}, 100, {}, {6}},
    };
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.magnitudes));
        const int32_t count = static_cast<int32_t>(c.magnitudes.size());
        std::vector<int32_t> peaks(count + 1, -5);
        std::vector<int32_t> bounds(count + 1, -5);
        const int32_t found =
            FindSpectralPeaks(c.magnitudes.data(), count, peaks.data(), bounds.data(), c.limit);
        ASSERT_EQ(found, static_cast<int32_t>(c.peaks.size()));
        EXPECT_EQ(std::vector<int32_t>(peaks.begin(), peaks.begin() + found), c.peaks);
        EXPECT_EQ(std::vector<int32_t>(bounds.begin(), bounds.begin() + found + 1), c.bounds);
    }
}

// A peak analysis of N = 256 at 48 kHz whose peaks the test places by hand; every bin's
// frequency is its centre and its phase 0.1 rad per bin.
class PeakShiftTest : public testing::Test {
protected:
    static constexpr int32_t kHalf = 128;

    void SetUp() override
    {
        a.Setup(0.75, 48000, 2 * kHalf);
        state.Reset(2 * kHalf);
        for (int32_t k = 0; k < kHalf; ++k) {
            a.frequencies[k] = k * a.binWidth;
            a.phases[k] = static_cast<float>(0.1 * k - 3);
            a.magnitudes[k] = 0;
            a.envelope[k] = 1;
        }
        spectrum.assign(2 * kHalf, 0.0f);
    }

    void Peak(int32_t bin, int32_t lo, int32_t hi, float level)
    {
        a.peakBins[a.peakCount] = bin;
        a.peakBounds[a.peakCount] = lo;
        a.peakBounds[a.peakCount + 1] = hi;
        ++a.peakCount;
        for (int32_t j = lo; j < hi; ++j)
            a.magnitudes[j] = level - std::abs(j - bin);
        a.maxMagnitude = std::max(a.maxMagnitude, level);
    }

    // Bins whose output magnitude is non-zero.
    std::vector<int32_t> Written() const
    {
        std::vector<int32_t> bins;
        for (int32_t k = 1; k < kHalf; ++k)
            if (std::hypot(spectrum[2 * k], spectrum[2 * k + 1]) > 0)
                bins.push_back(k);
        return bins;
    }

    static std::vector<int32_t> Range(int32_t first, int32_t last)
    {
        std::vector<int32_t> v;
        for (int32_t k = first; k <= last; ++k)
            v.push_back(k);
        return v;
    }

    RSpectralPeakAnalysis a;
    RPeakShiftState state;
    std::vector<float> spectrum;
};

TEST_F(PeakShiftTest, RatioTwoMovesTheRegionAndDoublesThePhaseAdvance)
{
    Peak(10, 8, 12, 50);
    state.outputPhases[20] = 0.25;
    a.ShiftPeaks(2.0, 1.0, state, spectrum.data(), false);
    EXPECT_EQ(Written(), Range(18, 21));
    for (int32_t j = 8; j < 12; ++j)
        EXPECT_NEAR(std::hypot(spectrum[2 * (j + 10)], spectrum[2 * (j + 10) + 1]), a.magnitudes[j], 1e-4);
    // A sinusoid at twice bin 10's frequency, on bin 20, advances 20 hop phases from 0.25; each
    // bin keeps its offset to the peak.
    const double advance = RSpectralAnalysis::WrapPhase(20 * a.hopPhase + 0.25);
    for (int32_t j = 8; j < 12; ++j)
        EXPECT_NEAR(state.outputPhases[j + 10], a.phases[j] - a.phases[10] + advance, 1e-6) << j;
    EXPECT_FALSE(state.shrinking);
}

TEST_F(PeakShiftTest, RatioHalfNarrowsTheRegionAroundThePeak)
{
    Peak(40, 30, 50, 50);
    const std::vector<double> before(state.outputPhases.begin(), state.outputPhases.end());
    a.ShiftPeaks(0.5, 1.0, state, spectrum.data(), false);
    EXPECT_EQ(Written(), Range(15, 24));
    EXPECT_TRUE(state.shrinking);
    for (int32_t j = 35; j < 45; ++j)
        EXPECT_NEAR(std::hypot(spectrum[2 * (j - 20)], spectrum[2 * (j - 20) + 1]), a.magnitudes[j], 1e-4);
    // The new phases were gathered apart and copied in at the end of the frame.
    for (int32_t k = 15; k <= 24; ++k)
        EXPECT_EQ(state.outputPhases[k], a.phaseScratch[k]);
    EXPECT_EQ(state.outputPhases[30], before[30]);
}

TEST_F(PeakShiftTest, FirstPeakBelowBinOneEndsTheList)
{
    Peak(2, 1, 4, 50);
    Peak(10, 4, 16, 50);
    a.ShiftPeaks(0.4, 1.0, state, spectrum.data(), false);
    EXPECT_TRUE(Written().empty());
}

TEST_F(PeakShiftTest, OverlappingRegionsKeepTheLargerMagnitude)
{
    // The peak below the pitch stays on 10 .. 29; the one above moves down onto 18 .. 29.
    Peak(20, 10, 30, 40);
    Peak(40, 30, 50, 60);
    a.pitchBin = 40;
    a.pitchFrequency = a.frequencies[40];
    a.ShiftPeaks(0.6, 1.0, state, spectrum.data(), false, RPeakPlacement::KeepBelowPitch);
    EXPECT_EQ(Written(), Range(10, 29));
    EXPECT_NEAR(std::hypot(spectrum[2 * 12], spectrum[2 * 12 + 1]), a.magnitudes[12], 1e-4);
    for (int32_t d = 18; d < 30; ++d)
        EXPECT_NEAR(std::hypot(spectrum[2 * d], spectrum[2 * d + 1]), a.magnitudes[d + 16], 1e-4) << d;
}

TEST_F(PeakShiftTest, FormantWeightIsTheEnvelopeRatioCappedAtOneHundred)
{
    Peak(10, 8, 12, 10);
    for (int32_t k = 0; k < kHalf; ++k)
        a.envelope[k] = k < 15 ? 1.0f : 1000.0f;
    a.envelope[18] = 3.0f;
    a.ShiftPeaksFormant(2.0, 1.0, 1.0, 1.0, state, spectrum.data(), false);
    // Bin 8 moves to 18: weighted by E[18] / E[8] = 3; bins 9 .. 11 land where the envelope is
    // 1000 times their own and are capped at 100.
    EXPECT_NEAR(std::hypot(spectrum[36], spectrum[37]), 3 * a.magnitudes[8], 1e-4);
    for (int32_t j = 9; j < 12; ++j)
        EXPECT_NEAR(std::hypot(spectrum[2 * (j + 10)], spectrum[2 * (j + 10) + 1]), 100 * a.magnitudes[j],
                    1e-3);
    // Follow 0 moves the envelope with the peaks: every weight is 1.
    a.ShiftPeaksFormant(2.0, 1.0, 0.0, 1.0, state, spectrum.data(), false);
    EXPECT_NEAR(std::hypot(spectrum[36], spectrum[37]), a.magnitudes[8], 1e-4);
}

TEST_F(PeakShiftTest, PhasesRestartFromZeroAfterSilence)
{
    Peak(10, 8, 12, 50);
    for (int32_t k = 0; k < kHalf; ++k)
        state.outputPhases[k] = 1.0;
    a.maxMagnitude = 0.5;  // silent frame: arms the restart
    a.ShiftPeaks(1.0, 1.0, state, spectrum.data(), false);
    EXPECT_TRUE(state.resetPending);
    a.maxMagnitude = 50;
    a.ShiftPeaks(1.0, 1.0, state, spectrum.data(), false);
    EXPECT_FALSE(state.resetPending);
    EXPECT_EQ(state.outputPhases[3], 0.0);
    EXPECT_NEAR(state.outputPhases[10], RSpectralAnalysis::WrapPhase(10 * a.hopPhase), 1e-9);
}

TEST_F(PeakShiftTest, HarmonicModeKeepsOrDropsPeaksBelowThePitch)
{
    Peak(10, 8, 12, 50);
    Peak(30, 26, 34, 50);
    a.pitchBin = 30;
    a.pitchFrequency = a.frequencies[30];
    a.ShiftPeaks(2.0, 1.0, state, spectrum.data(), false, RPeakPlacement::KeepBelowPitch);
    std::vector<int32_t> expected = Range(8, 11);
    for (int32_t k = 56; k <= 63; ++k)
        expected.push_back(k);
    EXPECT_EQ(Written(), expected);
    a.ShiftPeaks(2.0, 1.0, state, spectrum.data(), false, RPeakPlacement::DropBelowPitch);
    EXPECT_EQ(Written(), Range(56, 63));
    a.pitchFrequency = -1;  // no pitch yet: every peak moves
    a.ShiftPeaks(2.0, 1.0, state, spectrum.data(), false, RPeakPlacement::KeepBelowPitch);
    EXPECT_EQ(Written().front(), 18);
}

// Runs a sine through a shifter and measures the output's strongest frequency and level with
// numpy over the settled second half.
struct ShiftCase {
    double ratio;
    double frequency;
    int32_t frameSize;
};

TEST(RSpectralPitchShifterTest, ShiftedSineLandsWithinOneBinOfItsTarget)
{
    R_REQUIRE_PYTHON("numpy");
    const double rate = 48000;
    const ShiftCase cases[] = {
        {1.0, 1000, 2048}, {2.0, 1000, 2048}, {0.5, 1000, 2048}, {1.5, 440, 4096}, {0.75, 3000, 1024}};
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ratio " << c.ratio << ", " << c.frequency << " Hz, N " << c.frameSize);
        RSpectralPitchShifter shifter;
        shifter.frameSize = c.frameSize;
        shifter.SetSampleRate(rate);
        shifter.pitchRatio = c.ratio;
        shifter.formantFollow = 0;  // a pure tone's envelope is the tone itself: move it along
        const int32_t count = 65536;
        std::vector<float> in(count), out(count);
        for (int32_t i = 0; i < count; ++i)
            in[i] = static_cast<float>(0.5 * std::sin(2 * kPi * c.frequency * i / rate));
        for (int32_t i = 0; i < count; i += 512)
            shifter.Process(in.data() + i, out.data() + i, 512);
        for (const float v : out)
            ASSERT_TRUE(std::isfinite(v));
        const std::vector<double> settled(out.begin() + count / 2, out.end());
        const std::vector<double> measured = RTest::RunNumpy(
            "w = np.hanning(len(x))\n"
            "s = np.abs(np.fft.rfft(x * w))\n"
            "k = int(np.argmax(s))\n"
            "emit([k * float(args[0]) / len(x), np.sqrt(np.mean(x ** 2))])\n",
            settled, {std::to_string(rate)});
        ASSERT_EQ(measured.size(), 2u);
        EXPECT_NEAR(measured[0], c.frequency * c.ratio, rate / c.frameSize);
        if (c.ratio == 1.0)
            EXPECT_NEAR(20 * std::log10(measured[1] / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
        else
            EXPECT_GT(measured[1], 0.1);
    }
}

TEST(RSpectralPitchShifterTest, SilenceStaysSilentAndProcessingAllocatesNothing)
{
    RSpectralPitchShifter shifter;
    shifter.frameSize = 1024;
    shifter.SetSampleRate(44100);
    shifter.pitchRatio = 1.5;
    shifter.detectPitch = true;
    std::vector<float> in(4096, 0.0f), out(4096, 1.0f);
    shifter.Process(in.data(), out.data(), 4096);
    for (const float v : out)
        ASSERT_EQ(v, 0.0f);
    for (int32_t i = 0; i < 4096; ++i)
        in[i] = static_cast<float>(0.3 * std::sin(2 * kPi * 220 * i / 44100.0));
    shifter.Process(in.data(), out.data(), 4096);
    RTest::RAllocationCounter counter;
    shifter.Process(in.data(), out.data(), 4096);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_NEAR(shifter.analysis.pitchFrequency, 220, 5);
}

}  // namespace
