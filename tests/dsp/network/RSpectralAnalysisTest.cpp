// Spectral analysis and the pitch detector: bin frequencies from phase advance, the
// autocorrelation period of tones made by sox, the detectors on harmonic tones, and the hold,
// rate-limit and level-gate stages driven frame by frame.

#include "dsp/network/RSpectralAnalysis.h"
#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RPitchDetector.h"
#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The tests enter the analysis at several depths: windowed spectra go to AnalyzeSpectrum, raw
// samples go to EstimatePeriod or through the detector, and hand-filled magnitudes and frequencies
// go to DetectPitch. Results are read straight from the analysis's fields. Phases, the hold count
// and the last pitch carry over between frames, so the order of frames matters. Settings are plain
// fields too, and the matching Update or Set call must follow a change to one that others are
// derived from.
constexpr double kPi = std::numbers::pi;

// Sum of sines: partials[h] is the amplitude of harmonic h + 1 of f0.
std::vector<float> HarmonicTone(double f0, const std::vector<double>& partials, double rate, int32_t count)
{
    std::vector<float> out(count);
    for (int32_t i = 0; i < count; ++i) {
        double v = 0;
        for (size_t h = 0; h < partials.size(); ++h)
            v += partials[h] * std::sin(2 * kPi * f0 * (h + 1) * i / rate);
        out[i] = static_cast<float>(v);
    }
    return out;
}

// Hann-windowed packed spectrum of n samples.
std::vector<float> Spectrum(const float* samples, int32_t n)
{
    RFFT fft;
    fft.SetSize(n);
    // The window divides by n, not n - 1, so it is periodic: sample 0 gets weight 0 and sample n /
    // 2 gets 1.
    std::vector<float> frame(n);
    for (int32_t i = 0; i < n; ++i)
        frame[i] = samples[i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n));
    fft.Forward(frame.data());
    return frame;
}

}  // namespace

TEST(RSpectralAnalysisTest, SineBetweenTwoBinsGivesBothBinsItsFrequency)
{
    const int32_t n = 1024;
    const double rate = 48000;
    RSpectralAnalysis analysis;
    analysis.Setup(0.75, rate, n);
    const int32_t hop = n - analysis.overlapCount;
    ASSERT_EQ(hop, 256);
    // Halfway between bins 40 and 41, at 1898.4375 Hz. The tone advances 10.125 turns per hop and
    // bin 40's centre 10, so the 0.125 turn left over means 0.125 * 1024 / 256 = 0.5 bin up; bin
    // 41's centre advances 10.25 and is corrected 0.5 bin down.
    const double f = 40.5 * rate / n;
    const std::vector<float> tone = HarmonicTone(f, {0.5}, rate, n + 2 * hop);
    // A phase advance needs two frames one hop apart, so the first only supplies the phases for
    // the second. The temporary spectrum lives until the call returns.
    for (int32_t frame = 0; frame < 2; ++frame)
        analysis.AnalyzeSpectrum(Spectrum(tone.data() + frame * hop, n).data(), 0, n);
    EXPECT_NEAR(analysis.frequencies[40], f, 1e-3 * analysis.binWidth);
    EXPECT_NEAR(analysis.frequencies[41], f, 1e-3 * analysis.binWidth);
    EXPECT_NEAR(analysis.frequencies[40], analysis.frequencies[41], 1e-6 * f);
}

TEST(RSpectralAnalysisTest, AnalyzeSpectrumLeavesBinsOutsideTheRangeAlone)
{
    RSpectralAnalysis analysis;
    analysis.Setup(0.5, 8000, 64);
    std::vector<float> spectrum(64, 1.0f);
    // The marker -7 sits just below the range and on its end: 4 .. 20 is half open, so bin 20 must
    // keep it.
    analysis.frequencies[3] = -7;
    analysis.frequencies[20] = -7;
    analysis.AnalyzeSpectrum(spectrum.data(), 4, 20);
    EXPECT_EQ(analysis.frequencies[3], -7);
    EXPECT_EQ(analysis.frequencies[20], -7);
    EXPECT_NE(analysis.frequencies[10], -7);
    // Magnitudes are filled beyond the range as well: with all packed values 1, bin 31 has real
    // and imaginary parts of 1.
    EXPECT_FLOAT_EQ(analysis.magnitudes[31], std::sqrt(2.0f));
}

TEST(RSpectralAnalysisTest, PhaseWrapCountsWholeTurnsByTruncation)
{
    // The expected values fit counting half turns toward zero, then raising an odd count to the
    // next even one: 10.0 / pi is 3.18, so 3 becomes 4 and 4 pi comes off. By the same count pi
    // goes to -pi and -pi to pi.
    const struct {
        double in;
        double out;
    } cases[] = {{3.5, 3.5 - 2 * kPi}, {7.0, 7.0 - 2 * kPi}, {10.0, 10.0 - 4 * kPi}, {2.0, 2.0},
                 {kPi, -kPi},          {-kPi, kPi},          {-3.5, 2 * kPi - 3.5},  {0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(RSpectralAnalysis::WrapPhase(c.in), c.out, 1e-12);
    }
}

TEST(RSpectralAnalysisTest, FoldingZeroesTheUpperHalfAndKeepsTheLargestMagnitude)
{
    const int32_t n = 1024;
    RSpectralAnalysis analysis;
    analysis.Setup(0.875, 44100, n);
    // One fold halves the 512 bins, so bins 256 .. 511 must read 0. A single frame is enough
    // because only magnitudes are checked, not frequencies.
    analysis.foldCount = 1;
    const std::vector<float> tone = HarmonicTone(440, {1, 0.5, 0.25, 0.125}, 44100, n);
    analysis.AnalyzeSpectrum(Spectrum(tone.data(), n).data(), 0, n);
    float lowerMax = 0;
    for (int32_t j = 0; j < 256; ++j)
        lowerMax = std::max(lowerMax, analysis.magnitudes[j]);
    for (int32_t j = 256; j < 512; ++j)
        ASSERT_EQ(analysis.magnitudes[j], 0.0f) << j;
    EXPECT_NEAR(lowerMax, analysis.maxMagnitude, 1e-4 * analysis.maxMagnitude);
}

// sox writes the tones; the autocorrelation lag must be the period within one sample.
TEST(RSpectralAnalysisTest, PeriodOfSoxTonesIsWithinOneLag)
{
    R_REQUIRE_TOOL("sox");
    const int32_t count = 4096;
    for (const int rate : {44100, 48000}) {
        for (const int frequency : {110, 220, 440}) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate);
            const RTest::RToolResult made = RTest::RunTool({"sox",
                                                            "-D",
                                                            "-r",
                                                            std::to_string(rate),
                                                            "-n",
                                                            "-r",
                                                            std::to_string(rate),
                                                            "-c",
                                                            "1",
                                                            "-e",
                                                            "floating-point",
                                                            "-b",
                                                            "32",
                                                            "-t",
                                                            "raw",
                                                            "-",
                                                            "synth",
                                                            std::to_string(count) + "s",
                                                            "sine",
                                                            std::to_string(frequency)});
            ASSERT_EQ(made.exitCode, 0) << made.errors;
            // Checked before the copy below, which writes that many bytes into tone. The -D option
            // keeps dither out of the samples, and raw output has no header to skip.
            ASSERT_EQ(made.output.size(), count * sizeof(float));
            std::vector<float> tone(count);
            std::memcpy(tone.data(), made.output.data(), made.output.size());

            RSpectralAnalysis analysis;
            analysis.Setup(0.875, rate, count);
            int32_t bin = 0;
            const int32_t lag = analysis.EstimatePeriod(count, tone.data(), &bin, &analysis.fft);
            EXPECT_NEAR(lag, static_cast<double>(rate) / frequency, 1.0);
            // The bin is an integer quotient: 440 Hz at 48000 has a period of 109.09 samples, and
            // a lag of 109 gives 4096 / 109 = 37.
            EXPECT_EQ(bin, count / lag);
        }
    }
}

TEST(RSpectralAnalysisTest, SilentFrameHasNoPeriodAndSwitchesTrackingOff)
{
    RPitchDetector detector;
    detector.Configure(1024, 0.5, 48000);
    // A bin left from earlier tracking, so that the -1 at the end shows silence clearing it.
    detector.analysis.trackedBin = 12;
    const std::vector<float> silence(1024, 0.0f);
    int32_t bin = 0;
    EXPECT_EQ(detector.analysis.EstimatePeriod(1024, silence.data(), &bin, &detector.analysis.fft), -1);
    EXPECT_EQ(bin, -1);
    detector.OnFrame(1024, silence.data());
    EXPECT_FALSE(detector.analysis.trackingEnabled);
    EXPECT_EQ(detector.analysis.trackedBin, -1);
}

// Every detector finds a harmonic tone's fundamental; a mode outside 0 .. 2 never gives a pitch.
TEST(RPitchDetectorTest, DetectorsFindTheFundamentalOfHarmonicTones)
{
    const double rate = 48000;
    const struct {
        int32_t mode;
        double f0;
        std::vector<double> partials;
        bool found;
    } cases[] = {
        {0, 220, {1, 0.5, 0.3}, true},  {0, 110, {1, 0.8, 0.6, 0.4}, true}, {1, 220, {1, 0.5, 0.3}, true},
        {1, 150, {0.2, 1, 1, 1}, true},  // weak fundamental under strong harmonics
        {2, 440, {1, 0.3}, true},       {3, 220, {1, 0.5}, false},          {-1, 220, {1, 0.5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", f0 " << c.f0);
        RPitchDetector detector;
        detector.analysis.detectionMode = c.mode;
        detector.analysis.harmonicCount = 4;
        detector.Configure(4096, 0.875, rate);
        const std::vector<float> tone = HarmonicTone(c.f0, c.partials, rate, 24000);
        detector.Process(tone.data(), static_cast<int32_t>(tone.size()));
        // One percent is tighter than the bin spacing of 11.72 Hz: the centre nearest to 110 Hz is
        // 105.5 Hz, so reporting a bin centre would fail. -1 means that no pitch was accepted.
        if (c.found)
            EXPECT_NEAR(detector.analysis.pitchFrequency, c.f0, 0.01 * c.f0);
        else
            EXPECT_EQ(detector.analysis.pitchFrequency, -1.0);
    }
}

TEST(RPitchDetectorTest, FramesAllocateNothingAfterTheFirst)
{
    RPitchDetector detector;
    detector.Configure(2048, 0.875, 44100);
    const std::vector<float> tone = HarmonicTone(330, {1, 0.5}, 44100, 8192);
    detector.Process(tone.data(), 4096);
    // The period estimate's work space is the analysis's own, whatever other threads hold.
    RTest::RScratchPoolDrain drain;
    // Created after the tone and the drain, so that their own allocations are not counted.
    RTest::RAllocationCounter counter;
    detector.Process(tone.data() + 4096, 4096);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_NEAR(detector.analysis.pitchFrequency, 330, 3.3);
}

// Drives DetectPitch frame by frame over a spectrum whose strongest bin is 10.
class RSpectralAnalysisStagesTest : public testing::Test {
protected:
    // The arrays are filled by hand in place of AnalyzeSpectrum, so maxMagnitude must be set to
    // match for the level gate. SetFrequencyRange comes after the limits it applies. Bin 10 is
    // centred on 468.75 Hz, close to the 470 used below.
    void SetUp() override
    {
        analysis.Setup(0.875, 48000, 1024);  // hop 128
        analysis.detectionMode = 2;
        analysis.minFrequency = 20;
        analysis.maxFrequency = 2000;
        analysis.SetFrequencyRange();
        for (int32_t j = 0; j < 512; ++j)
            analysis.magnitudes[j] = j == 10 ? 100.0f : 1.0f;
        analysis.maxMagnitude = 100;
    }

    // One frame at frequency f of bin 10; returns the pitch afterwards.
    double Frame(double f)
    {
        analysis.frequencies[10] = f;
        analysis.DetectPitch();
        return analysis.pitchFrequency;
    }

    RSpectralAnalysis analysis;
};

TEST_F(RSpectralAnalysisStagesTest, WithoutHoldEveryCandidateIsTakenAtOnce)
{
    EXPECT_EQ(Frame(470), 470);
    // 900 / 470 is 1.91, yet without hold frames the jump is accepted at once. The bin stays 10
    // because it is picked by magnitude, not by frequency.
    EXPECT_EQ(Frame(900), 900);
    EXPECT_EQ(analysis.pitchBin, 10);
}

TEST_F(RSpectralAnalysisStagesTest, HoldTakesACandidateEveryThirdFrameWhileItStaysInTheBand)
{
    analysis.holdTime = 3 * 128 / 48000.0;
    analysis.UpdateHoldFrames();
    ASSERT_EQ(analysis.holdFrames, 3);
    // Frame 1 restarts the count; frames 4, 7, 10 refine.
    std::vector<double> seen;
    for (int frame = 1; frame <= 10; ++frame)
        seen.push_back(Frame(470 + frame));
    const std::vector<double> expected = {-1, -1, -1, 474, 474, 474, 477, 477, 477, 480};
    EXPECT_EQ(seen, expected);
    // A jump out of 0.8 .. 1.25 restarts the count.
    EXPECT_EQ(Frame(700), 480);
    // 701 to 703 are also above 1.25 * 480, so the band must be measured from the pending
    // candidate, not the reported pitch; otherwise the count would restart on each frame and 703
    // would not be taken.
    EXPECT_EQ(Frame(701), 480);
    EXPECT_EQ(Frame(702), 480);
    EXPECT_EQ(Frame(703), 703);
}

TEST_F(RSpectralAnalysisStagesTest, RateLimitBoundsEachStepInDecades)
{
    RSpectralAnalysis wide;
    wide.Setup(0.875, 48000, 4096);
    wide.smoothing = 0.5;
    wide.UpdateSmoothing();
    EXPECT_TRUE(wide.smoothingEnabled);
    EXPECT_NEAR(wide.maxLogStep, 512 * (20 * 0.0625 + 0.01) / 48000, 1e-15);

    analysis.smoothing = 0.5;
    analysis.UpdateSmoothing();
    const double step = analysis.maxLogStep;
    EXPECT_EQ(Frame(200), 200);  // the first estimate is taken as it is
    // The step is a ratio: at hop 128 the formula above gives 0.00336 decades, so 200 rises only
    // to about 201.55. The move toward 100 divides by the same ratio and lands on 200 again.
    EXPECT_NEAR(Frame(400), 200 * std::pow(10.0, step), 1e-9);
    EXPECT_NEAR(Frame(100), 200, 1e-9);
    analysis.smoothing = 1.0;
    analysis.UpdateSmoothing();
    EXPECT_FALSE(analysis.smoothingEnabled);
    EXPECT_EQ(Frame(400), 400);
}

TEST_F(RSpectralAnalysisStagesTest, LevelGateAndRangeLeaveThePitchAlone)
{
    analysis.threshold = 1.0;  // needs maxMagnitude of at least 512
    EXPECT_EQ(Frame(470), -1);
    analysis.threshold = -1;
    EXPECT_EQ(Frame(470), 470);
    // The strongest bin is still 10, which lies inside the range, so the limits must also apply to
    // the candidate's own frequency.
    EXPECT_EQ(Frame(2500), 470);  // above maxFrequency
    EXPECT_EQ(Frame(10), 470);    // below minFrequency
}
