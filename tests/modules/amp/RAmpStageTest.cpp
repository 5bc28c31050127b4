/*
 * Checks the processing sections of one amp stage in isolation: pass filters, all-pass, peaks,
 * harmonics, shaper and compander. A test sets parameters through Choose, Edit and Switch, looks
 * at the flags and counts the stage derives from them, then runs a signal and compares it with
 * NumPy or SciPy, a known gain or the input itself. The linear filters are mostly given an
 * impulse, whose response describes them completely, while the level-dependent sections need noise
 * or a sine. Where outputs of several settings are compared, each setting gets its own
 * RSingleStage, so no filter memory carries over.
 */
#include "modules/amp/RAmpStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/RTestTools.h"
#include "RAmpTestTools.h"

using namespace RAmpTest;

namespace {

// A stereo amp whose first stage is the only one running, its shaper off: the module's output
// is that stage's output.
struct RSingleStage
{
    // The amp can be used here although it is declared last, because member initialisers run
    // before the constructor's body.
    RSingleStage()
    {
        MakeStagesLinear(*amp);
        Switch(*amp, amp->GetStage(1).StageSwitch, false);
    }
    RAmpStage& Stage() { return amp->GetStage(0); }
    // Returns the first channel only, widened to double for comparison with the scripts' results.
    // Nothing is reset here, so a second call on the same object would continue from where the
    // first ended.
    std::vector<double> Run(const std::vector<float>& signal)
    {
        const auto out = RunBlocks(*amp, signal);
        return std::vector<double>(out[0].begin(), out[0].end());
    }
    std::unique_ptr<RBriskAmpPlugin> amp = MakeAmp();
};

// Single precision for the amp's input; ImpulseOf is the same signal in double for RunNumpy. Both
// need a length of at least 1.
std::vector<float> Impulse(size_t length)
{
    std::vector<float> impulse(length, 0.0f);
    impulse[0] = 1.0f;
    return impulse;
}

std::vector<double> ImpulseOf(size_t length)
{
    std::vector<double> impulse(length, 0.0);
    impulse[0] = 1.0;
    return impulse;
}

// Evaluates the Fourier sum at one frequency, which need not fall on an FFT bin. At 0 it is the
// plain sum of the samples, and at kRate / 2 the sum with alternating signs. The result is the
// filter's gain only if the impulse response has died away within the given length.
double MagnitudeAt(const std::vector<double>& response, double frequency)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < response.size(); ++i)
        sum += response[i] * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(i) / kRate);
    return std::abs(sum);
}

struct SlopeCase
{
    // Picks the high-pass or the low-pass parameters of the stage; the remaining fields are then
    // applied to that filter alone.
    bool highPass;
    int32_t slope;
    double q;
    double frequency;
};

// Slope index s >= 2 is the Butterworth row of s - 1 second-order sections with the first Q
// scaled by q·√2: at q = 1/√2 it is scipy's digital Butterworth of order 2(s - 1); at another q
// only the first section (Q = q·√2·q1) differs, modelled from the analog prototype.
TEST(RAmpStageTest, PassFilterSlopesMatchScipyDesigns)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Slopes 2, 3, 6 and 11 stand for 1, 2, 5 and 10 second-order sections, so both a lone section
    // and a long cascade are covered.
    const SlopeCase cases[] = {{true, 2, M_SQRT1_2, 1000.0},  {true, 3, M_SQRT1_2, 300.0},
                               {true, 11, M_SQRT1_2, 2000.0}, {false, 2, M_SQRT1_2, 5000.0},
                               {false, 6, M_SQRT1_2, 3000.0}, {true, 3, 2.0, 800.0},
                               {false, 2, 4.0, 1500.0}};
    for (const SlopeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.highPass ? "HP" : "LP") << " slope " << c.slope << " q " << c.q);
        RSingleStage single;
        RAmpStage& stage = single.Stage();
        Choose(*single.amp, c.highPass ? stage.HighPassSlope : stage.LowPassSlope, c.slope);
        Edit(*single.amp, c.highPass ? stage.HighPassQ : stage.LowPassQ, c.q);
        // The cast names the base type that both arms of the conditional can share, so the chosen
        // parameter itself is passed on.
        Edit(*single.amp, c.highPass ? static_cast<RRealParameter&>(stage.HighPass) : stage.LowPass, c.frequency);
        ASSERT_EQ(c.highPass ? stage.HighPassCount : stage.LowPassCount, c.slope - 1);
        const std::vector<double> ours = single.Run(Impulse(4096));
        // For two sections the Butterworth Qs are 1.307 and 0.541; q = 2 multiplies the larger by
        // 2.828 to 3.696 and leaves the other alone. The tangent shifts the analog frequency
        // beforehand, so that the bilinear transform puts the cut-off exactly at f.
        const std::vector<double> theirs = RTest::RunNumpy(R"(
from scipy import signal
hp, n, q, f, fs = args[0] == '1', int(args[1]), float(args[2]), float(args[3]), 48000.0
if abs(q - np.sqrt(0.5)) < 1e-12:
    sos = signal.butter(2 * n, f, 'highpass' if hp else 'lowpass', fs=fs, output='sos')
else:
    # Butterworth section Qs, largest first; the first one scaled by q*sqrt(2).
    qs = sorted([1 / (2 * np.cos((2 * k - 1) * np.pi / (4 * n))) for k in range(1, n + 1)], reverse=True)
    qs[0] *= q * np.sqrt(2)
    w = 2 * fs * np.tan(np.pi * f / fs)
    num = [1.0, 0.0, 0.0] if hp else [0.0, 0.0, w * w]
    sos = np.array([np.concatenate(signal.bilinear(num, [1.0, w / qk, w * w], fs)) for qk in qs])
emit(signal.sosfilt(sos, data)))",
                                                           ImpulseOf(ours.size()),
                                                           {c.highPass ? "1" : "0", std::to_string(c.slope - 1),
                                                            std::to_string(c.q), std::to_string(c.frequency)});
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], theirs[i], 2e-5) << i;
    }
}

TEST(RAmpStageTest, SlopeZeroPassesAndSlopeOneIsASingleFirstOrderSection)
{
    const std::vector<float> noise = Noise(2048, 0.5f, 11);
    {
        RSingleStage single;
        Choose(*single.amp, single.Stage().HighPassSlope, 0);
        Edit(*single.amp, single.Stage().HighPass, 1000.0);
        // The flag follows the cut-off and not the slope: the filter counts as on, but slope 0
        // gives it no section, so the noise must come out unchanged.
        EXPECT_TRUE(single.Stage().HighPassOn);
        const std::vector<double> out = single.Run(noise);
        for (size_t i = 0; i < noise.size(); ++i)
            ASSERT_NEAR(out[i], noise[i], 1e-6) << i;
    }
    // One section whatever the resonance: -3 dB at the cut-off, nothing at DC, all at Nyquist.
    std::vector<double> responses[2];
    // One resonance well below and one well above the usual 0.707; a first-order section has no Q,
    // so both responses must agree bit for bit.
    const double qs[2] = {0.3, 8.0};
    for (int32_t k = 0; k < 2; ++k)
    {
        RSingleStage single;
        Choose(*single.amp, single.Stage().HighPassSlope, 1);
        Edit(*single.amp, single.Stage().HighPassQ, qs[k]);
        Edit(*single.amp, single.Stage().HighPass, 1000.0);
        EXPECT_EQ(single.Stage().HighPassCount, 1);
        responses[k] = single.Run(Impulse(8192));
    }
    for (size_t i = 0; i < responses[0].size(); ++i)
        ASSERT_EQ(responses[0][i], responses[1][i]) << i;
    // Checks three points of the curve: 0.707 at the cut-off of 1000 Hz, nearly nothing at 0 Hz,
    // and full level at 24 kHz.
    EXPECT_NEAR(MagnitudeAt(responses[0], 1000.0), M_SQRT1_2, 0.03);
    EXPECT_LT(MagnitudeAt(responses[0], 0.0), 1e-3);
    EXPECT_NEAR(MagnitudeAt(responses[0], kRate / 2), 1.0, 0.01);
}

TEST(RAmpStageTest, AllPassMatchesTheAnalogPrototypeAndInvertNegates)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    RSingleStage single;
    Edit(*single.amp, single.Stage().AllPassQ, 2.0);
    Edit(*single.amp, single.Stage().AllPass, 700.0);
    Switch(*single.amp, single.Stage().Invert, true);
    // An all-pass changes phase but not magnitude, so a gain check would not notice a wrong one;
    // the samples themselves are compared. The script negates its result to account for Invert.
    const std::vector<double> ours = single.Run(Impulse(4096));
    const std::vector<double> theirs = RTest::RunNumpy(R"(
from scipy import signal
fs, f, q = 48000.0, 700.0, 2.0
w = 2 * fs * np.tan(np.pi * f / fs)
b, a = signal.bilinear([1.0, -w / q, w * w], [1.0, w / q, w * w], fs)
emit(-signal.lfilter(b, a, data)))",
                                                       ImpulseOf(ours.size()));
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], 2e-5) << i;
}

TEST(RAmpStageTest, SectionsAtTheirOffValuesStayOff)
{
    RSingleStage single;
    RAmpStage& stage = single.Stage();
    Edit(*single.amp, stage.HighPass, 20.0);
    Edit(*single.amp, stage.LowPass, 20000.0);
    Edit(*single.amp, stage.AllPass, 20.0);
    Edit(*single.amp, stage.Peaks[0].Gain, 0.0);
    Edit(*single.amp, stage.CompDryWet, 0.0);
    // Joined with "or", so a single section that is wrongly on fails the check.
    EXPECT_FALSE(stage.HighPassOn || stage.LowPassOn || stage.AllPassOn || stage.Peaks[0].On || stage.CompanderOn);
    // Small moves away from the off values must switch a section on. Even a gain of 1e-9 dB
    // counts, so the comparison with 0 may not be given a tolerance.
    Edit(*single.amp, stage.HighPass, 20.5);
    Edit(*single.amp, stage.LowPass, 19999.0);
    Edit(*single.amp, stage.Peaks[0].Gain, 1e-9);
    EXPECT_TRUE(stage.HighPassOn && stage.LowPassOn && stage.Peaks[0].On);
}

TEST(RAmpStageTest, AnalogPeaksReachTheirGainAtTheirFrequency)
{
    RSingleStage single;
    RAmpStage& stage = single.Stage();
    const double gains[4] = {6.0, -9.0, 12.0, -4.0};
    for (int32_t p = 0; p < 4; ++p)
    {
        // Only Q and gain are edited. The centres stay where the amp puts them at the start, and
        // the frequencies listed further down have to match those.
        Edit(*single.amp, stage.Peaks[p].Q, 4.0);
        Edit(*single.amp, stage.Peaks[p].Gain, gains[p]);
    }
    // 32768 samples are about 0.68 s, ample time for the lowest and longest ringing peak at 100 Hz
    // to die away.
    const std::vector<double> response = single.Run(Impulse(1 << 15));
    // Narrow peaks two octaves and more apart: each sets its own centre.
    const double frequencies[4] = {100.0, 300.0, 1000.0, 4000.0};
    // Converts the gain to decibels, where a factor of 3.98 reads as 12 dB; the margin of 0.35 dB
    // leaves room for the skirts of the neighbouring peaks.
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_NEAR(20.0 * std::log10(MagnitudeAt(response, frequencies[p])), gains[p], 0.35) << p;
}

// The harmonics stage with the shaper "Disabled": x + H2·2x² + H3·T3 + H4·(T4 - 1) + H5·T5,
// which is numpy's chebval with the fundamental weight 1 and the constants moved to c0.
TEST(RAmpStageTest, HarmonicsMatchNumpyChebvalWithTheShaperDisabled)
{
    R_REQUIRE_PYTHON("numpy");
    RSingleStage single;
    RAmpStage& stage = single.Stage();
    Edit(*single.amp, stage.H2, 0.3);
    Edit(*single.amp, stage.H3, -0.2);
    Edit(*single.amp, stage.H4, 0.1);
    Edit(*single.amp, stage.H5, 0.25);
    EXPECT_TRUE(stage.HarmonicsOn);
    EXPECT_FALSE(stage.ShaperOn);
    // The noise keeps within ±0.9, inside the range from -1 to 1 where the Chebyshev terms stay
    // bounded.
    const std::vector<float> signal = Noise(4096, 0.9f, 5);
    const std::vector<double> ours = single.Run(signal);
    // As T2 is 2x² - 1, H2·2x² leaves a constant of +h2, and H4·(T4 - 1) one of -h4, so c0 is 0.3
    // - 0.1 = 0.2. At x = 0 the sum is 0.2 - 0.3 + 0.1 = 0: silence stays silent.
    const std::vector<double> theirs = RTest::RunNumpy(R"(
from numpy.polynomial import chebyshev
h2, h3, h4, h5 = 0.3, -0.2, 0.1, 0.25
emit(chebyshev.chebval(data, [h2 - h4, 1.0, h2, h3, h4, h5])))",
                                                       std::vector<double>(signal.begin(), signal.end()));
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], 2e-6) << i;
}

TEST(RAmpStageTest, ModeDisabledTurnsOnlyTheShaperOff)
{
    const std::vector<float> signal = Sine(4096, 0.9f);
    RSingleStage shaped;
    Choose(*shaped.amp, shaped.Stage().Mode, 5);
    EXPECT_TRUE(shaped.Stage().ShaperOn);
    const std::vector<double> clipped = shaped.Run(signal);
    // No mode is chosen here, so the shaper remains off as RSingleStage leaves it.
    RSingleStage plain;
    EXPECT_FALSE(plain.Stage().ShaperOn);
    const std::vector<double> passed = plain.Run(signal);
    double difference = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_NEAR(passed[i], signal[i], 1e-6) << i;
        difference = std::max(difference, std::fabs(clipped[i] - passed[i]));
    }
    // Guards against an empty result: the chosen mode must visibly change the sine, or passing it
    // unchanged with the shaper off would prove little.
    EXPECT_GT(difference, 0.05);
}

// Restore w multiplies by w/g + (1 - w) after the compressor's g: at 100 % the compressor's
// gain is divided out again, at 0 % the stage is a plain compressor, and between the output is
// the linear blend of both.
TEST(RAmpStageTest, RestoreDividesTheCompressorGainOutAgain)
{
    const std::vector<float> signal = Sine(8192, 0.8f, 220.0);
    std::vector<double> outputs[3];
    // The order fixes what the outputs mean: 0 is fully restored, 1 the plain compressor, 2 the
    // blend. With g = 0.5 and w = 0.5 the factor is 0.5 / 0.5 + 0.5 = 1.5, and 1.5 · g = 0.75 lies
    // midway between 1 and 0.5.
    const double restores[3] = {1.0, 0.0, 0.5};
    for (int32_t k = 0; k < 3; ++k)
    {
        RSingleStage single;
        RAmpStage& stage = single.Stage();
        Edit(*single.amp, stage.CompDryWet, 1.0);
        Edit(*single.amp, stage.CompRatio, 20.0);
        Edit(*single.amp, stage.CompRestore, restores[k]);
        EXPECT_TRUE(stage.CompanderOn);
        outputs[k] = single.Run(signal);
    }
    double compressedPeak = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_NEAR(outputs[0][i], signal[i], 2e-5 * (1.0 + std::fabs(signal[i]))) << i;
        ASSERT_NEAR(outputs[2][i], 0.5 * (outputs[0][i] + outputs[1][i]), 2e-5) << i;
        // Peaks count only after the first 4096 samples, about 85 ms, so the level before the
        // compressor has settled does not enter the limit.
        if (i > 4096)
            compressedPeak = std::max(compressedPeak, std::fabs(outputs[1][i]));
    }
    // The plain compressor (infinite ratio at -40 dB, half make-up) holds the sine's peak down.
    EXPECT_LT(compressedPeak, 0.7);
}

}  // namespace
