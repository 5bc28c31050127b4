/*
 * Checks how a spectrum is made and how it is turned into a waveform. GenerateSpectrum fills
 * magnitudes and phases from the seed, the analysis settings and, if one is available, the
 * sample's magnitudes; RenderHarmonics sums them into one cycle. The first tests take these two
 * steps separately, against closed formulas and numpy models, and the last one runs them together
 * through Update. Rendering also depends on the generator's HarmonicCount, Normalize and Invert,
 * so a test sets these before it renders.
 */
#include "dsp/generator/RSignalGenerator.h"

#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int32_t N = RSignalGenerator::kTableLength;

// The spectrum is passed in and the generator's own is not used, but HarmonicCount, Normalize and
// Invert still come from the generator.
std::vector<float> RenderSpectrum(RSignalGenerator& generator, const RGeneratorSpectrum& spectrum)
{
    std::vector<float> out(N);
    generator.RenderHarmonics(out.data(), spectrum, true);
    return out;
}

TEST(GeneratorHarmonicsTest, SquaredMagnitudesAndPhases)
{
    R_REQUIRE_PYTHON("numpy");
    RSignalGenerator generator;
    RGeneratorSpectrum spectrum;
    spectrum.Magnitudes[0] = 1.0f;
    generator.HarmonicCount = 1;
    std::vector<float> out = RenderSpectrum(generator, spectrum);
    for (int32_t i = 0; i < N; i += 11)
        ASSERT_NEAR(out[i], std::sin(2 * M_PI * i / N), 1e-5) << i;

    // Phases count in turns, so 0.25 moves the sine a quarter cycle ahead: 1 at the start and 0 at
    // entry 2048.
    spectrum.Phases[0] = 0.25f;  // a cosine
    out = RenderSpectrum(generator, spectrum);
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[2048], 0.0f, 1e-5);

    // Harmonics above HarmonicCount are left out; the rest sum as m^2 sin(2 pi (k+1) t + theta).
    const char* model = R"(
t = np.arange(8192)/8192.0; m = data[:256]; ph = data[256:]; n = int(args[0])
y = sum(m[k]**2*np.sin(2*np.pi*(k+1)*t + 2*np.pi*ph[k]) for k in range(n))
emit(y/np.max(np.abs(y)))
)";
    std::vector<double> input(512, 0.0);
    // Forty harmonics are filled but only 25 rendered, so any of the upper 15 leaking in would
    // break the match. For k = 10 the magnitude is 1 / (1 + 3) = 0.25 and the phase 3.7 - 3 = 0.7.
    for (int32_t k = 0; k < 40; ++k) {
        spectrum.Magnitudes[k] = static_cast<float>(1.0 / (1 + k % 7));
        spectrum.Phases[k] = static_cast<float>(0.37 * k - std::floor(0.37 * k));
        input[k] = spectrum.Magnitudes[k];
        input[256 + k] = spectrum.Phases[k];
    }
    generator.HarmonicCount = 25;
    out = RenderSpectrum(generator, spectrum);
    const std::vector<double> expected = RTest::RunNumpy(model, input, {"25"});
    ASSERT_EQ(expected.size(), size_t(N));
    for (int32_t i = 0; i < N; ++i)
        ASSERT_NEAR(out[i], expected[i], 2e-5) << i;

    // A magnitude of 0.5 sounds at a quarter of the fundamental's amplitude.
    generator.HarmonicCount = 2;
    spectrum = RGeneratorSpectrum();
    spectrum.Magnitudes[0] = 1.0f;
    spectrum.Magnitudes[1] = 0.5f;
    generator.Normalize = false;
    out = RenderSpectrum(generator, spectrum);
    // The plain sum sin x + 0.25 sin 2x peaks at about 1.10, so a peak of 1 means that the cycle
    // is scaled to its peak here even with Normalize off.
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_NEAR(peak, 1.0f, 1e-5);
    // Silence stays silent without normalisation (gain 4096 on zeros), and inversion is last.
    spectrum.Magnitudes[0] = spectrum.Magnitudes[1] = 0.0f;
    out = RenderSpectrum(generator, spectrum);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    // Only the fundamental sounds again; its crest at a quarter cycle, entry 2048, turns into -1
    // when inverted.
    spectrum.Magnitudes[0] = 1.0f;
    generator.Invert = true;
    out = RenderSpectrum(generator, spectrum);
    EXPECT_NEAR(out[2048], -1.0f, 1e-5);
}

// The synthetic spectrum with every weight at 1: a fundamental of 1 and, per harmonic, a random
// phase and a random magnitude from the seeded sequence, reproduced here in exact integers.
TEST(GeneratorHarmonicsTest, SpectrumFollowsTheSeededSequence)
{
    R_REQUIRE_PYTHON("numpy");
    // Python integers do not overflow, so each "% M" stands for the wrap of 64-bit arithmetic. The
    // seed is scrambled, one draw is thrown away, and then each harmonic takes its phase before
    // its magnitude. Seed 0 scrambles to 0, and the first step gives 2531011.
    const char* model = R"(
seed = int(args[0]); M = 2**64
s = (seed*((seed*2882400018 + 2882400018) % M)) % M
def draw():
    global s
    s = (s*214013 + 2531011) % M
    u = 0 if s == M - 1 else s
    return float(u)*2.0**-64
draw()
mags = [1.0]; phases = [0.0]
for k in range(1, 256):
    phases.append(draw()); mags.append(draw())
emit(np.array(mags + phases, dtype=np.float32).astype(np.float64))
)";
    RSignalGenerator generator;
    // Seed 0 starts the sequence from a zero state, and the largest seed makes the scrambling
    // product pass 2^64, so the wrap is tested too.
    for (uint64_t seed : {0ull, 1ull, 4123456789ull}) {
        SCOPED_TRACE(seed);
        generator.Seed = seed;
        RGeneratorSpectrum spectrum;
        spectrum.AnalysisSettings.Harmonicity = 0.0;
        spectrum.AnalysisSettings.Fullness = 1.0;
        spectrum.AnalysisSettings.Slope = 0.0;
        spectrum.AnalysisSettings.FundamentalMinimum = 1.0;
        generator.GenerateSpectrum(spectrum);
        const std::vector<double> expected = RTest::RunNumpy(model, {}, {std::to_string(seed)});
        ASSERT_EQ(expected.size(), 512u);
        // The fundamental is fixed and takes no draw; the comparison is exact.
        EXPECT_EQ(spectrum.Magnitudes[0], 1.0f);
        for (int32_t k = 0; k < 256; ++k) {
            ASSERT_NEAR(spectrum.Magnitudes[k], expected[k], 1e-7) << k;
            ASSERT_NEAR(spectrum.Phases[k], expected[256 + k], 1e-7) << k;
        }
    }
}

TEST(GeneratorHarmonicsTest, SameSeedSameSpectrum)
{
    RSignalGenerator generator;
    generator.Seed = 99;
    RGeneratorSpectrum a, b;
    generator.GenerateSpectrum(a);
    // The second call has to start the sequence over from the seed. If it carried on from the
    // first, the two spectra would differ.
    generator.GenerateSpectrum(b);
    EXPECT_TRUE(std::equal(std::begin(a.Magnitudes), std::end(a.Magnitudes), b.Magnitudes));
    EXPECT_TRUE(std::equal(std::begin(a.Phases), std::end(a.Phases), b.Phases));
    EXPECT_EQ(*std::max_element(std::begin(a.Magnitudes), std::end(a.Magnitudes)), 1.0f);
    generator.Seed = 100;
    generator.GenerateSpectrum(b);
    EXPECT_FALSE(std::equal(std::begin(a.Phases), std::end(a.Phases), b.Phases));
}

TEST(GeneratorHarmonicsTest, PostProcessingOfASampleSpectrum)
{
    RSignalGenerator generator;
    // The flag and the magnitudes are set by hand, so no tone has to be analysed and the input
    // values are exact.
    generator.SampleAvailable = true;
    RGeneratorSpectrum spectrum;  // SampleRatio 1: the sample's spectrum alone

    // Harmonize feeds each harmonic's octaves with halving amounts.
    generator.SampleMagnitudes[0] = 0.5f;  // normalised to 1 first
    spectrum.AnalysisSettings.Harmonize = 0.5;
    generator.GenerateSpectrum(spectrum);
    EXPECT_EQ(spectrum.Magnitudes[0], 1.0f);
    // Octaves of harmonic k are 2k, 4k and so on, at indices 1, 3, 7 up to 255. Each is another
    // factor of 0.5, and the eighth gives 0.5^8 = 0.00390625. Harmonic 3, at index 2, is no octave
    // of the fundamental and stays 0.
    EXPECT_EQ(spectrum.Magnitudes[1], 0.5f);
    EXPECT_EQ(spectrum.Magnitudes[3], 0.25f);
    EXPECT_EQ(spectrum.Magnitudes[7], 0.125f);
    EXPECT_EQ(spectrum.Magnitudes[255], 0.00390625f);
    EXPECT_EQ(spectrum.Magnitudes[2], 0.0f);

    // Clean 1 keeps only magnitudes from 0.9 on, ramped; the largest stays 1.
    spectrum = RGeneratorSpectrum();
    // The ramp runs from 0 at 0.9 to 1 at 1.0: 0.95 becomes 0.05 / 0.1 = 0.5 and 0.92 becomes 0.2,
    // while 0.89 and 0.5 fall below it and vanish.
    const float sample[5] = {1.0f, 0.95f, 0.89f, 0.5f, 0.92f};
    std::copy(sample, sample + 5, generator.SampleMagnitudes);
    spectrum.AnalysisSettings.Clean = 1.0;
    generator.GenerateSpectrum(spectrum);
    EXPECT_EQ(spectrum.Magnitudes[0], 1.0f);
    EXPECT_NEAR(spectrum.Magnitudes[1], 0.5f, 1e-5);
    EXPECT_EQ(spectrum.Magnitudes[2], 0.0f);
    EXPECT_EQ(spectrum.Magnitudes[3], 0.0f);
    EXPECT_NEAR(spectrum.Magnitudes[4], 0.2f, 1e-5);

    // Compress lifts small magnitudes through (p, 1 - p); Sharpen raises to 4^Sharpen.
    spectrum = RGeneratorSpectrum();
    spectrum.AnalysisSettings.Compress = 1.0;  // p = 0.001
    generator.GenerateSpectrum(spectrum);
    // The line from (0.001, 0.999) to (1, 1) lifts 0.5 to about 0.9995, and a magnitude of 1 stays
    // 1.
    EXPECT_NEAR(spectrum.Magnitudes[3], (0.5f - 0.001f) * 0.001f / 0.999f + 0.999f, 1e-6);
    spectrum = RGeneratorSpectrum();
    spectrum.AnalysisSettings.Sharpen = 0.5;
    generator.GenerateSpectrum(spectrum);
    // The exponent is 4^0.5 = 2, so 0.5 becomes 0.25.
    EXPECT_NEAR(spectrum.Magnitudes[3], 0.25f, 1e-6);
}

TEST(GeneratorHarmonicsTest, ModeOneRendersTheSpectrumThroughUpdate)
{
    RSignalGenerator generator;
    generator.Mode = 1;
    generator.HarmonicCount = 1;
    generator.ActiveSpectrum.Phases[0] = 0.25f;
    generator.Update();
    // ValueAt takes its position as a fraction of the cycle: a cosine is 1 at the start and -1
    // halfway.
    EXPECT_NEAR(generator.ValueAt(0.0), 1.0, 1e-5);
    EXPECT_NEAR(generator.ValueAt(0.5), -1.0, 1e-5);
    // A pending re-analysis regenerates the spectrum from the seed first.
    generator.SampleChanged = true;
    generator.HarmonicCount = 256;
    generator.Update();
    // Update clears the request once it is served, so the next one renders without regenerating.
    // The phase set by hand above is gone, which shows that the spectrum was replaced.
    EXPECT_FALSE(generator.SampleChanged);
    EXPECT_NE(generator.ActiveSpectrum.Phases[0], 0.25f);
}

}  // namespace
