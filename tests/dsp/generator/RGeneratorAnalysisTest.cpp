// Sample analysis and table conversions of the generator: pitch analysis of tones made by sox,
// the period cuts against numpy models, the harmonic analysis of known cycles, the randomizer
// against the shared generator's sequence, and the integration and normalisation of the cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/generator/RSignalGenerator.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// The numpy models and several checks write 8192 and 8191 out as literals, so they hold only while
// this length is 8192.
constexpr int32_t N = RSignalGenerator::kTableLength;

// Loads a tone made by sox into the generator's sample: `frames` frames at `rate` of `synth`.
void LoadTone(RSignalGenerator& generator, const RTest::RTestSandbox& sandbox, int32_t rate, int32_t frames,
              std::vector<std::string> synth)
{
    const std::string path = sandbox.Path("tone.wav").string();
    // The first rate belongs to the null input (-n) and the second to the output file, so sox has
    // nothing to resample.
    std::vector<std::string> argv = {"sox", "-r", std::to_string(rate), "-n", "-r", std::to_string(rate), "-b", "24", "-c", "1", path,
                                     "synth", std::to_string(frames) + "s"};
    argv.insert(argv.end(), synth.begin(), synth.end());
    const auto made = RTest::RunTool(argv);
    // An ASSERT returns from the function it stands in, so this helper has to return void. The
    // tool's error output is attached to explain a failed run.
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    generator.Sample.LoadFile(RString(path.c_str()));
    ASSERT_EQ(generator.Sample.GetLength(), frames);
}

std::string Text(const RString& s) { return s.ToUTF8String(); }

TEST(GeneratorAnalysisTest, SineAt440HzGivesItsPeriodAndAPureFundamental)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    // A fresh generator per mode keeps one mode's spectrum from standing in for the next one's.
    // The tone is the same, so all three must find the same period: 48000 / 440 = 109.09, reported
    // as 109.
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        RSignalGenerator generator;
        LoadTone(generator, sandbox, 48000, 48000, {"sine", "440"});
        generator.DetectionMode = mode;
        // The 2.5 is rounded up to three whole periods for the reported time: 3 * 109 = 327
        // samples, and 327 / 48000 s is 6.8 ms.
        generator.SampleAveraging = 2.5;
        generator.AnalyzeSample();
        ASSERT_TRUE(generator.SampleAvailable) << Text(generator.AnalysisMessage);
        const std::string message = Text(generator.AnalysisMessage);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Stopping after "44" leaves the decimals open: 48000 / 109 would give 440.37, the
        // exact tone 440.
        EXPECT_EQ(message.rfind("Sample was analyzed successfully.\nDetected pitch 44", 0), 0u) << message;
        EXPECT_NE(message.find("length of a period 109 samples"), std::string::npos) << message;
        EXPECT_NE(message.find("A4"), std::string::npos) << message;
        // Three periods summed (weights 1, 1, 0.5): 7.5 ms of analysed time at 109 samples each.
        EXPECT_NE(message.find("analyzed 6.8 ms"), std::string::npos) << message;
        // A successful analysis also switches the generator to mode 1 with all 256 harmonics,
        // whatever was set before.
        EXPECT_EQ(generator.Mode, 1);
        EXPECT_EQ(generator.HarmonicCount, 256);
        EXPECT_EQ(generator.AnalysisSample.GetLength(), N);
        EXPECT_NEAR(generator.SampleMagnitudes[0], 1.0f, 1e-6);
        // (Magnitudes are square roots: 0.12 is a harmonic at 1.4 % of the fundamental. The
        // quick and detection cuts span a period up to a sample short of it.)
        // Cut at a rising zero crossing, the cycle is a sine: a quarter in it peaks.
        EXPECT_NEAR(generator.AnalysisSample.GetChannel(0)[N / 4], 1.0f, 0.02f);
        // Index k holds harmonic k + 1, so this covers harmonics 2 to 8. The tighter limit of 0.05
        // for mode 2 is an amplitude of 0.05 squared, or 0.25 % of the fundamental.
        for (int32_t k = 1; k < 8; ++k)
            EXPECT_LT(generator.SampleMagnitudes[k], mode == 2 ? 0.05f : 0.12f) << k;
    }
}

TEST(GeneratorAnalysisTest, ShortUnpitchedAndBorderlineSamples)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    RSignalGenerator generator;
    // Set by hand so that the later check proves the failed analysis clears the flag, not merely
    // that it was never set.
    generator.SampleAvailable = true;
    // One frame short of the 8192 that the loop below accepts, which pins the limit from both
    // sides.
    LoadTone(generator, sandbox, 48000, 8191, {"sine", "440"});
    generator.AnalyzeSample();
    EXPECT_EQ(Text(generator.AnalysisMessage), "Sample was not loaded or is too short.");
    EXPECT_FALSE(generator.SampleAvailable);

    // Between 8192 and 16383 frames the stretch starts at the first frame, not before it.
    for (int32_t frames : {8192, 12000, 16383}) {
        SCOPED_TRACE(frames);
        LoadTone(generator, sandbox, 48000, frames, {"sine", "300"});
        // A position near the end leaves the least room for the analysed stretch. In a sample this
        // short it has to be moved back to fit.
        generator.SamplePosition = 0.9;
        generator.AnalyzeSample();
        EXPECT_TRUE(generator.SampleAvailable) << Text(generator.AnalysisMessage);
    }

    // Silence has no pitch: the failure is reported and the earlier spectrum stays.
    const float kept = generator.SampleMagnitudes[0];
    // The tone is generated and then multiplied by zero, so the length is ample and only the pitch
    // detection can fail.
    LoadTone(generator, sandbox, 48000, 48000, {"sine", "440", "vol", "0"});
    generator.AnalyzeSample();
    EXPECT_EQ(Text(generator.AnalysisMessage), "Unable to detect the sample pitch.");
    EXPECT_FALSE(generator.SampleAvailable);
    EXPECT_EQ(generator.SampleMagnitudes[0], kept);
}

// A period longer than the cut buffer in quick mode is read from the sample, not copied past it.
TEST(GeneratorAnalysisTest, QuickModeTakesPeriodsLongerThanTheBuffer)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    RSignalGenerator generator;
    // The high rate is what makes the period long: about 9143 samples, more than the 8192 of the
    // table.
    LoadTone(generator, sandbox, 192000, 192000, {"sine", "21"});
    generator.DetectionMode = 0;
    generator.AnalyzeSample();
    ASSERT_TRUE(generator.SampleAvailable) << Text(generator.AnalysisMessage);
    const std::string message = Text(generator.AnalysisMessage);
    // Only the leading digits are compared, so any period from 9140 to 9149 passes.
    EXPECT_NE(message.find("period 914"), std::string::npos) << message;  // 192000 / 21 = 9142.9
    EXPECT_NEAR(generator.SampleMagnitudes[0], 1.0f, 1e-6);
    EXPECT_LT(generator.SampleMagnitudes[1], 0.05f);
}

TEST(GeneratorAnalysisTest, PeriodCutsMatchNumpyModels)
{
    R_REQUIRE_PYTHON("numpy");
    // The lengths cover a single sample, the shortest pair, the period of the 440 Hz tone, a mid
    // length, exactly the table length and one beyond it.
    for (int32_t n : {1, 2, 109, 5000, 8192, 9000}) {
        SCOPED_TRACE(n);
        std::vector<double> period(n);
        // The slow ramp makes the end of the period differ from its start, so wrapping round and
        // holding the last sample give different results.
        for (int32_t i = 0; i < n; ++i)
            period[i] = std::sin(0.37 * i) + 0.001 * i;
        // StretchPeriod works in place: it reads n samples and writes N to the same buffer, which
        // therefore needs room for the larger of the two.
        std::vector<float> stretched(std::max(n, N));
        std::copy(period.begin(), period.end(), stretched.begin());
        RSignalGenerator::StretchPeriod(stretched.data(), n);
        // The ends are pinned: output 0 is the first sample and output 8191 the last, with no
        // wrap. For n = 109, entry 8191 reads position 8191 * 108 / 8191 = 108. One sample has no
        // neighbour to interpolate with and fills the table.
        const auto linear = RTest::RunNumpy(
            "n = len(x)\n"
            "emit(np.full(8192, x[0]) if n == 1 else np.interp(np.arange(8192) * (n - 1) / 8191.0, np.arange(n), x))",
            period);
        ASSERT_EQ(linear.size(), size_t(N));
        for (int32_t i = 0; i < N; ++i)
            ASSERT_NEAR(stretched[i], linear[i], 1e-5) << i;

        std::vector<float> source(period.begin(), period.end());
        std::vector<float> cubic(N);
        // The extra quarter sample makes the last output read position n + 0.25, past the end of
        // the period, so the cut has to wrap to samples 0 and 1 there.
        const double step = (n + 0.25) / 8191.0;
        RSignalGenerator::ResamplePeriodCubic(source.data(), n, cubic.data(), step);
        // The model is a four-point cubic through samples b and c, with a and d setting the
        // slopes: f = 0 gives b and f = 1 gives c. Every index is taken modulo n, so even n = 1
        // and n = 2 have four neighbours. The input is rounded to float32 first, as the source
        // buffer is.
        const auto model = RTest::RunNumpy(
            "y = x.astype(np.float32).astype(np.float64); n = len(y); step = float(args[0])\n"
            "t = np.arange(8192) * step; k = np.floor(t).astype(np.int64); f = t - k\n"
            "a, b, c, d = y[(k + n - 1) % n], y[k % n], y[(k + 1) % n], y[(k + 2) % n]\n"
            "emit(b + f * 0.5 * (c - a) + f**2 * (a - 2.5*b + 2*c - 0.5*d) + f**3 * (1.5*(b - c) + 0.5*(d - a)))",
            period, {RString::FromDouble(step, 17).ToUTF8String()});
        ASSERT_EQ(model.size(), size_t(N));
        for (int32_t i = 0; i < N; ++i)
            ASSERT_NEAR(cubic[i], model[i], 1e-5) << i;
    }
}

TEST(GeneratorAnalysisTest, TableAnalysisGivesMagnitudesAndQuarterShiftedPhases)
{
    std::vector<float> cycle(N);
    for (int32_t i = 0; i < N; ++i) {
        const double x = 2.0 * M_PI * i / N;
        // Three harmonics with known answers: the first at amplitude 1, the third as a cosine at
        // 0.25, and the fifth at 1e-4 to sit close to the phase threshold. Index k in the results
        // is harmonic k + 1, so they appear at 0, 2 and 4.
        cycle[i] = static_cast<float>(std::sin(x) + 0.25 * std::cos(3.0 * x) + 1e-4 * std::sin(5.0 * x));
    }
    float magnitudes[256], phases[256];
    RSignalGenerator generator;
    generator.Normalize = false;
    generator.AnalyzeTable(cycle.data(), magnitudes, phases);
    EXPECT_EQ(generator.Mode, 1);
    EXPECT_EQ(generator.HarmonicCount, 256);
    EXPECT_NEAR(magnitudes[0], 1.0f, 1e-4);
    EXPECT_NEAR(magnitudes[2], 0.5f, 1e-4);  // the square root of the amplitude
    EXPECT_NEAR(phases[0], 0.0f, 1e-4);      // a sine starts at phase 0 (or just below 1, given as 0)
    // Phases are in turns, measured against a sine: a cosine leads it by a quarter cycle, hence
    // 0.25.
    EXPECT_NEAR(phases[2], 0.25f, 1e-4);
    EXPECT_NEAR(magnitudes[4], 0.01f, 1e-4);  // sqrt(1e-4): still above the phase threshold
    EXPECT_EQ(phases[10], 0.0f);              // nothing there: phase 0

    // A silent cycle has no peak to scale by, so both settings must still give exact zeros. The
    // arrays hold the previous result at this point, which shows that they are overwritten.
    for (bool normalize : {false, true}) {
        std::fill(cycle.begin(), cycle.end(), 0.0f);
        generator.Normalize = normalize;
        generator.AnalyzeTable(cycle.data(), magnitudes, phases);
        EXPECT_EQ(*std::max_element(magnitudes, magnitudes + 256), 0.0f);
        EXPECT_EQ(*std::max_element(phases, phases + 256), 0.0f);
    }
}

TEST(GeneratorAnalysisTest, ConvertingTheShapeToHarmonicsKeepsTheCycle)
{
    RSignalGenerator generator;  // the default shape: one cycle of sine
    // The conversion renders the table anew, so the comparison needs a copy and not the pointer.
    std::vector<float> before(generator.GetTable(), generator.GetTable() + N);
    generator.ConvertToHarmonics();
    EXPECT_EQ(generator.Mode, 1);
    EXPECT_NEAR(generator.ActiveSpectrum.Magnitudes[0], 1.0f, 1e-6);
    for (int32_t i = 0; i < N; i += 128)
        EXPECT_NEAR(generator.GetTable()[i], before[i], 0.02) << i;
    // The value serves as a marker. The generator is already in mode 1, so a second conversion
    // must return without replacing it.
    generator.PendingSpectrum.Magnitudes[0] = 0.5f;
    generator.ConvertToHarmonics();  // only in shape mode
    EXPECT_EQ(generator.PendingSpectrum.Magnitudes[0], 0.5f);
}

TEST(GeneratorAnalysisTest, RandomizingFollowsTheSharedSequence)
{
    RSignalGenerator generator;
    RRandom48::SetSeed(123456789);
    uint64_t x = 123456789;
    std::vector<uint32_t> draws;
    for (int32_t i = 0; i < 20; ++i) {
        x = RRandom48::Step(x);
        // The state has 48 bits; dropping the low 16 leaves the 32-bit draw.
        draws.push_back(static_cast<uint32_t>(x >> 16));
    }
    // The all-ones draw maps to 0, so the result stays below 1: the next largest gives 4294967294
    // / 4294967295.
    auto u = [&](int32_t i) { return draws[i] == 0xFFFFFFFFu ? 0.0 : draws[i] / 4294967295.0; };
    generator.RandomizeAnalysis(1.0);
    // This reference follows the live settings through every later call, while "before" and "last"
    // below are copies.
    const RGeneratorAnalysisSettings& a = generator.PendingSpectrum.AnalysisSettings;
    // The order of the draws is part of what is tested: swapping two settings in the randomizer
    // would change all these values. The root favours high results (a draw of 0.25 already gives
    // 0), the square in the next line low ones (0.5 gives -0.5).
    EXPECT_DOUBLE_EQ(a.Harmonicity, 2.0 * std::sqrt(u(0)) - 1.0);
    EXPECT_DOUBLE_EQ(a.Slope, 2.0 * u(1) * u(1) - 1.0);
    EXPECT_DOUBLE_EQ(a.Fullness, u(2));
    EXPECT_DOUBLE_EQ(a.FundamentalMinimum, std::sqrt(u(3)));
    // At full amount the fifth draw becomes the seed unscaled. The rounds at 0.5 below must leave
    // the seed alone.
    EXPECT_EQ(generator.Seed.load(), draws[4]);

    const RGeneratorAnalysisSettings before = a;
    const uint64_t seed = generator.Seed.load();
    for (int32_t round = 0; round < 20; ++round) {
        const RGeneratorAnalysisSettings last = a;
        generator.RandomizeAnalysis(0.5);
        EXPECT_EQ(generator.Seed.load(), seed);
        // Each row holds the new value, the previous one and the lower limit; the upper limit is 1
        // for all.
        const double moved[][3] = {{a.Harmonicity, last.Harmonicity, -1}, {a.Slope, last.Slope, -1},
                                   {a.Fullness, last.Fullness, 0},        {a.Sharpen, last.Sharpen, -1},
                                   {a.Noise, last.Noise, 0},              {a.SampleRatio, last.SampleRatio, 0}};
        for (const auto& m : moved) {
            // The amount bounds the move per call, also for settings whose range from -1 to 1 is
            // two wide.
            EXPECT_LE(std::fabs(m[0] - m[1]), 0.5);
            EXPECT_GE(m[0], m[2]);
            EXPECT_LE(m[0], 1.0);
        }
    }
    EXPECT_NE(a.Harmonicity, before.Harmonicity);
}

TEST(GeneratorAnalysisTest, IntegrationIsIdempotentAndSpansTheFullRange)
{
    RSignalGenerator generator;  // a sine cycle: its running sum is 1 - cos
    generator.IntegrateTable(false);
    // The copy starts one entry before the table, so first[1 + i] is table entry i, first[0] the
    // guard in front and first[N] the last entry of the cycle.
    std::vector<float> first(generator.GetTable() - 1, generator.GetTable() + N + 2);
    // The running sum goes from 0 to 2 and is scaled to -1 to 1, so the cycle starts at the bottom
    // and peaks halfway.
    EXPECT_NEAR(first[1], -1.0f, 1e-3);
    EXPECT_NEAR(first[1 + N / 2], 1.0f, 1e-6);
    EXPECT_EQ(first[0], first[N]);  // guard entries follow Interpolate10
    // Summing the integrated table again would turn the cosine into a sine. Equality to the last
    // bit means that the call starts from the shape, not from its own result.
    generator.IntegrateTable(false);
    std::vector<float> second(generator.GetTable() - 1, generator.GetTable() + N + 2);
    EXPECT_EQ(first, second);

    // Without Interpolate10 the guard after the cycle is its last entry: closing has no effect.
    generator.Interpolate10 = false;
    generator.Update();
    generator.IntegrateTable(false);
    std::vector<float> open(generator.GetTable(), generator.GetTable() + N + 2);
    generator.IntegrateTable(true);
    EXPECT_EQ(open, std::vector<float>(generator.GetTable(), generator.GetTable() + N + 2));
}

TEST(GeneratorAnalysisTest, ClosingTheLoopEndsTheCycleAtItsStart)
{
    RSignalGenerator generator;
    generator.PendingSettings.ShapeValue = 0.0;
    // Pending settings reach the table in two steps: they are applied first, then Update builds
    // the table from them.
    generator.ApplyPendingSettings();
    generator.Update();
    generator.NormalizeTable();
    generator.IntegrateTable(true);
    const float* t = generator.GetTable();
    EXPECT_NEAR(t[N - 1], t[0], 1e-3);
    EXPECT_LE(*std::max_element(t, t + N), 1.0f);
}

TEST(GeneratorAnalysisTest, CustomSampleKeepsQuietCyclesAndScalesLoudOnes)
{
    // One peak lies below full scale and one above: 0.5 has to stay 0.5, while 2.0 is scaled down
    // to 1.
    for (float peak : {0.5f, 2.0f}) {
        SCOPED_TRACE(peak);
        RSampleBuffer sample;
        sample.SetSize(1, 1000);
        for (int32_t i = 0; i < 1000; ++i)
            sample.GetChannel(0)[i] = static_cast<float>(peak * std::sin(2.0 * M_PI * i / 1000.0));
        RSignalGenerator generator;
        generator.SetCustomSample(sample);
        // The caller's buffer is itself stretched from 1000 samples to the table length, so it
        // does not keep its original content.
        EXPECT_EQ(sample.GetLength(), N);
        EXPECT_TRUE(generator.ShapeSettings.CustomSample);
        EXPECT_TRUE(generator.Changed.load());
        const float* t = generator.ShapeSettings.GetCustomSampleTable();
        EXPECT_NEAR(*std::max_element(t, t + N), std::min(peak, 1.0f), 2e-3);
        generator.ClearCustomSample();
        EXPECT_FALSE(generator.ShapeSettings.CustomSample);
        // The pointer was taken before clearing and is read after it: only the flag is reset.
        // Entry N / 4 is the crest of the sine, far from zero.
        EXPECT_NE(t[N / 4], 0.0f);  // the table keeps its content
    }
    RSampleBuffer empty;
    RSignalGenerator generator;
    try {
        generator.SetCustomSample(empty);
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const RException& error) {
        EXPECT_EQ(Text(error.GetMessage()), "The specified sample is empty.");
    }
    // The exception has to come before the flag is set, or the generator would play a sample it
    // never received.
    EXPECT_FALSE(generator.ShapeSettings.CustomSample);
}

}  // namespace
