/*
 * Checks how the signal generator turns its settings into a cycle of 8192 samples and how that
 * cycle is published to readers. Tests either set the active settings and take the cycle straight
 * from RenderShape, or call Update and read the published table through GetTable and ValueAt.
 * Pending settings reach that table only once they are applied and rendered. TryUpdate is the
 * audio thread's way in: it allocates nothing and gives up when the lock, a pinned table or
 * missing room for curves stands in its way. Expected values come from the basic shapes, from
 * hand-worked numbers and from NumPy models.
 */
#include "dsp/generator/RSignalGenerator.h"

#include "core/RRandom48.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"
#include "io/RXmlElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t N = RSignalGenerator::kTableLength;

// RenderShape corrects the settings it is given in place, so a call can change ActiveSettings: a
// shape value of 20 reads 15 afterwards.
std::vector<float> Render(RSignalGenerator& generator)
{
    std::vector<float> out(N);
    generator.RenderShape(out.data(), generator.ActiveSettings, true);
    return out;
}

std::vector<double> ToDouble(const float* v, int32_t n) { return std::vector<double>(v, v + n); }

// Starts from 0, so a silent or empty range gives 0.
float Peak(const float* v, int32_t n)
{
    float p = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(SignalGeneratorTest, FreshGeneratorReadsOneCycleOfSine)
{
    RSignalGenerator generator;
    EXPECT_NEAR(generator.ValueAt(0.25), 1.0, 1e-6);
    EXPECT_NEAR(generator.ValueAt(0.75), -1.0, 1e-6);
    EXPECT_EQ(generator.ValueAt(0.0), 0.0);
    EXPECT_EQ(generator.ValueAt(1.25), generator.ValueAt(0.25));
    EXPECT_EQ(generator.ValueAt(37.6), generator.ValueAt(0.6));
    // Negative phases wrap like positive ones instead of reading before the table.
    EXPECT_EQ(generator.ValueAt(-0.75), generator.ValueAt(0.25));
    EXPECT_EQ(generator.ValueAt(-1.3), generator.ValueAt(0.7));
    // A phase of -0.1 reads at 0.9 of the cycle, where the sine is about -0.588.
    EXPECT_NEAR(generator.ValueAt(-0.1), std::sin(2 * M_PI * 0.9), 1e-5);
    // The default shape value is the whole number 5, so there is no blend toward a neighbouring
    // shape.
    EXPECT_EQ(generator.ShapeFraction, 0.0);
}

TEST(SignalGeneratorTest, LastIntervalFollowsTheGuardChoice)
{
    RSignalGenerator generator;
    generator.ActiveSettings.ShapeValue = 13;  // "Saw": 1 at the start, -0.99976 at the end
    generator.Update();
    // Half a sample past the last entry, so the value read depends on what the table holds just
    // behind its end.
    const double last = 8191.5 / 8192.0;
    const float* t = generator.GetTable();
    // With Interpolate10 on, the entry behind the end repeats the first sample, and halfway the
    // read gives the mean of the last and the first.
    EXPECT_FLOAT_EQ(static_cast<float>(generator.ValueAt(last)), 0.5f * (t[8191] + t[0]));
    generator.Interpolate10 = false;
    generator.Update();
    // The pointer is fetched again because an update can publish the other of the generator's two
    // storages.
    t = generator.GetTable();
    // Now the entry behind the end repeats the last sample, so the saw's jump is not smeared over
    // the final interval. The entry before the start repeats the first sample in the same way.
    EXPECT_EQ(generator.ValueAt(last), t[8191]);
    EXPECT_EQ(t[-1], t[0]);
}

TEST(SignalGeneratorTest, ResetAndModes)
{
    RSignalGenerator generator;
    generator.PendingSettings.ShapeValue = 1;  // "Triangle"
    generator.ApplyPendingSettings();
    generator.Update();
    const std::vector<float> triangle(generator.GetTable(), generator.GetTable() + N);
    const uint64_t firstSeed = generator.Seed;
    generator.Reset(false);
    // Reset(false) restores the settings but does not render, so the triangle stays in the table
    // until the next update.
    EXPECT_TRUE(std::equal(triangle.begin(), triangle.end(), generator.GetTable()));
    EXPECT_NE(generator.Seed, firstSeed);
    EXPECT_EQ(generator.ShapeSettings.StepItemCount, 8);
    EXPECT_EQ(generator.ActiveSettings.StepValues[0], 1.0);
    EXPECT_EQ(generator.ActiveSettings.StepValues[1], -1.0);
    // The alternating pattern fills all 32 entries and not just the 8 in use, so raising the item
    // count brings up defined values.
    EXPECT_EQ(generator.ActiveSettings.StepValues[31], -1.0);
    EXPECT_EQ(generator.ShapeSettings.AmplitudeTransform.GetPoint(0).X, -1.0);
    EXPECT_EQ(generator.ShapeSettings.AmplitudeTransform.GetPoint(1).Y, 1.0);

    generator.Reset(true);
    // Reset(true) renders as well, and the default sine is back in the table.
    EXPECT_NEAR(generator.ValueAt(0.25), 1.0, 1e-6);
    const std::vector<float> sine(generator.GetTable(), generator.GetTable() + N);
    // Mode 2 is neither the normal mode 0 nor the harmonic mode 1. An update then leaves the table
    // alone, even with a changed shape value.
    generator.Mode = 2;
    generator.ActiveSettings.ShapeValue = 1;
    generator.Update();
    EXPECT_TRUE(std::equal(sine.begin(), sine.end(), generator.GetTable()));
}

TEST(SignalGeneratorTest, SeedIsTheSharedGeneratorsNextDraw)
{
    RSignalGenerator generator;
    RRandom48::SetSeed(12345);
    // A step advances the generator's 48-bit state, and the seed takes its upper 32 bits. The
    // equality also shows that Reset makes no other draw before this one.
    const uint64_t expected = (RRandom48::Step(12345) >> 16) & 0xFFFFFFFFu;
    generator.Reset(false);
    EXPECT_EQ(generator.Seed, expected);
}

TEST(SignalGeneratorRenderTest, ShapePositionIsClampedAndStored)
{
    RSignalGenerator generator;
    generator.Normalize = false;
    struct Case {
        double value, stored;
        int32_t shape;
    };
    // Shape values run from 0 to 15: 20 is held at 15 and -3 at 0, and the corrected number is
    // written back into the settings.
    for (const Case& c : {Case{20, 15, 15}, Case{-3, 0, 0}, Case{7, 7, 7}}) {
        SCOPED_TRACE(c.value);
        generator.ActiveSettings.ShapeValue = c.value;
        const std::vector<float> out = Render(generator);
        EXPECT_EQ(generator.ActiveSettings.ShapeValue, c.stored);
        const float* shape = RGeneratorShapes::GetBasicShape(c.shape);
        for (int32_t i = 0; i < N; i += 97)
            ASSERT_FLOAT_EQ(out[i], shape[i]) << i;
    }
    // The last case rendered was 7, a whole number.
    EXPECT_EQ(generator.ShapeFraction, 0.0);

    generator.Normalize = true;
    // 5.5 lies halfway between shapes 5 and 6, so both weigh one half.
    generator.ActiveSettings.ShapeValue = 5.5;
    const std::vector<float> out = Render(generator);
    EXPECT_EQ(generator.ShapeFraction, 0.5);
    std::vector<float> mix(N);
    for (int32_t i = 0; i < N; ++i)
        mix[i] = 0.5f * RGeneratorShapes::GetBasicShape(5)[i] + 0.5f * RGeneratorShapes::GetBasicShape(6)[i];
    // Blending can lower the peak, and normalisation divides by the peak of the blend, not by
    // those of the two shapes.
    const float peak = Peak(mix.data(), N);
    for (int32_t i = 0; i < N; i += 31)
        ASSERT_NEAR(out[i], mix[i] / peak, 1e-6) << i;
}

TEST(SignalGeneratorRenderTest, Layers)
{
    RSignalGenerator generator;
    RGeneratorSynthesisSettings& s = generator.ActiveSettings;

    // At depth 1 the envelope replaces the basic shape altogether, so the samples checked below
    // are those of the default curve.
    s.EnvelopeDepth = 1.0;
    std::vector<float> out = Render(generator);
    EXPECT_NEAR(out[0], 0.0, 1e-6);
    EXPECT_NEAR(out[2048], 1.0, 1e-6);
    EXPECT_NEAR(out[6144], -1.0, 1e-6);
    EXPECT_NEAR(out[1024], 0.5, 1e-6);  // the straight rise of the default curve

    s.EnvelopeDepth = 0.0;
    s.StepDepth = 1.0;
    out = Render(generator);
    // 8 steps share 8192 samples, which gives 1024 samples to a step, at 1 and -1 in turn.
    for (int32_t i = 0; i < N; ++i)
        ASSERT_EQ(out[i], (i / 1024) % 2 == 0 ? 1.0f : -1.0f) << i;

    // At half depth the steps are half as high and weigh half: a step of 1 adds 0.25.
    generator.Normalize = false;
    s.StepDepth = 0.5;
    out = Render(generator);
    const float* sine = RGeneratorShapes::GetBasicShape(5);
    for (int32_t i : {0, 512, 1024, 2048, 5000, 8191})
        EXPECT_FLOAT_EQ(out[i], 0.5f * sine[i] + ((i / 1024) % 2 == 0 ? 0.25f : -0.25f)) << i;

    // A custom cycle is ignored, and its depth zeroed, while the custom sample is off.
    s.StepDepth = 0.0;
    // The table is filled before the custom sample is switched on, to show that its contents alone
    // have no effect.
    std::fill_n(generator.ShapeSettings.EditCustomSampleTable(), RSignalGenerator::kTableLength, 0.05f);
    s.CustomSampleDepth = 1.0;
    out = Render(generator);
    EXPECT_EQ(s.CustomSampleDepth, 0.0);
    EXPECT_EQ(out[2048], 1.0f);
    generator.ShapeSettings.CustomSample = true;
    // The depth has to be set again, because the render above put it back to 0 while the sample
    // was off.
    s.CustomSampleDepth = 1.0;
    // A peak of 0.05 would need a gain of 20 to reach 1. At the limit of 10 the flat cycle ends at
    // 0.5.
    generator.Normalize = true;
    out = Render(generator);
    EXPECT_FLOAT_EQ(out[100], 0.5f);  // the gain stops at 10
}

// A preview renders the pending settings with curves of its own: the published table and the
// final path's curves stay as they were.
TEST(SignalGeneratorRenderTest, APreviewRendersThePendingSettingsAndLeavesTheTable)
{
    RSignalGenerator generator;
    const std::vector<float> before(generator.GetTable(), generator.GetTable() + N);
    generator.PendingSettings.EnvelopeDepth = 0.5;
    generator.PendingSettings.Phase = 0.25;
    std::vector<float> preview(N);
    generator.RenderPending(preview.data());
    EXPECT_EQ(std::vector<float>(generator.GetTable(), generator.GetTable() + N), before);
    generator.ApplyPendingSettings();
    generator.Update();
    // The preview must equal the final render exactly, so both have to compute the cycle in the
    // same way.
    EXPECT_EQ(std::vector<float>(generator.GetTable(), generator.GetTable() + N), preview);
    // Without a visible change the two comparisons above would hold even if the pending settings
    // were ignored.
    EXPECT_NE(preview, before);
}

TEST(SignalGeneratorRenderTest, StepCurvesStartFromTheLowestValue)
{
    RSignalGenerator generator;
    generator.Normalize = false;
    generator.ActiveSettings.StepDepth = 1.0;
    // Two items give each step 4096 samples, while a curve shape has 1024 points, so sample j
    // reads point j / 4.
    generator.ShapeSettings.StepItemCount = 2;
    generator.ShapeSettings.StepTypes[0] = 1;  // "Linear up"
    std::vector<float> out = Render(generator);
    // The steps are 1 and -1. With the lowest as the base, the first one climbs from -1 to 1,
    // which is the curve times 2 minus 1.
    const float* curve = RGeneratorShapes::GetCurveShape(1);
    for (int32_t j = 0; j < 4096; j += 17)
        ASSERT_FLOAT_EQ(out[j], curve[(j * 1024) / 4096] * 2.0f - 1.0f) << j;
    // The second step has the default type, so it holds its value of -1 flat from its first
    // sample.
    EXPECT_EQ(out[4096], -1.0f);
    generator.ShapeSettings.StepBaseLowest = false;
    out = Render(generator);
    // Now the curve starts from 0 and not from the lowest step, so the step of 1 is the plain
    // curve, and sample 4095 reads its last point.
    EXPECT_FLOAT_EQ(out[4095], curve[1023]);
    // A count of zero must not be used as a divisor for the step length; the layer is then silent.
    generator.ShapeSettings.StepItemCount = 0;
    out = Render(generator);
    EXPECT_EQ(Peak(out.data(), N), 0.0f);
}

TEST(SignalGeneratorRenderTest, PhaseRotatesByWholeSamples)
{
    RSignalGenerator generator;
    generator.ActiveSettings.ShapeValue = 13;
    const std::vector<float> base = Render(generator);
    struct Case {
        double phase;
        int32_t shift;
    };
    // Only the fractional part of the phase counts: -0.25 is the same as 0.75 and moves the cycle
    // by 6144 samples, and whole turns move it by none. The samples are moved and not
    // interpolated, so the match is exact.
    for (const Case& c : {Case{0.25, 2048}, Case{1.0, 0}, Case{-1.0, 0}, Case{-0.25, 6144}, Case{1.25, 2048}}) {
        SCOPED_TRACE(c.phase);
        generator.ActiveSettings.Phase = c.phase;
        const std::vector<float> out = Render(generator);
        for (int32_t i = 0; i < N; i += 13)
            ASSERT_EQ(out[(i + c.shift) % N], base[i]) << i;
    }
}

// The phase warps and harmonics of "Harmonics" against a float64 model of their formulas.
TEST(SignalGeneratorRenderTest, WarpsAndHarmonicsMatchTheirModel)
{
    R_REQUIRE_PYTHON("numpy");
    // The function "read" interpolates between neighbouring samples and wraps at the end. The skew
    // curve keeps 0, 0.5 and 1 in place: with v = 1, t is 3 and u = 0.5 gives 0.5 - 1.5 + 1.5 =
    // 0.5. For halve, m is where the second half begins: v = 0.5 gives 4096 + 2047 = 6143. The
    // last line divides by the peak, but by no less than 0.1, which is the generator's gain limit
    // of 10.
    const char* model = R"(
N = 8192
def read(row, p):
    j = np.floor(p).astype(np.int64); f = p - j
    return row[j % N] + (row[(j + 1) % N] - row[j % N])*f
kind = args[0]; v = float(args[1]); a = data.copy(); i = np.arange(N); u = i/8191.0
if kind == 'skew':
    t = 3.0**v; y = (2*(t-1)*u**3 - 3*(t-1)*u**2 + t*u).astype(np.float32).astype(np.float64)
    a = read(a, np.clip(y*8191, 0, 8191))
elif kind == 'fullskew':
    q = 10.0**abs(v)
    a = read(a, u**q*8191 if v > 0 else 8191 - (1-u)**q*8191)
elif kind == 'halve':
    h = int(v*4094); m = 4096 + h; b = a.copy()
    a[1:m-1] = read(b[:4096], np.arange(1, m-1)*4095.0/(m-1)); a[m-1] = b[4095]; a[m] = b[4096]
    a[m+1:8191] = read(b, 4096 + np.arange(1, 4095-h)*4095.0/(4095-h))
elif kind == 'harmonics':
    b = a.copy(); a = a*0.5
    a = a + 0.3*b[(i*3) % N] + (-0.2)*read(b, 0.125*N + i*5.0)
emit(a/max(np.max(np.abs(a)), 0.1))
)";
    RSignalGenerator generator;
    generator.ActiveSettings.ShapeValue = 6;
    const std::vector<double> input = ToDouble(RGeneratorShapes::GetBasicShape(6), N);
    const double inputPeak = *std::max_element(input.begin(), input.end());
    struct Case {
        const char* kind;
        double value;
        // The member to set is chosen by a pointer to it, so one loop covers the three warps. The
        // null pointer marks the harmonics case.
        double RGeneratorSynthesisSettings::*field;
    };
    const Case kCases[] = {{"skew", 1.0, &RGeneratorSynthesisSettings::Skew},
                           {"skew", -0.6, &RGeneratorSynthesisSettings::Skew},
                           {"fullskew", 0.4, &RGeneratorSynthesisSettings::FullSkew},
                           {"fullskew", -0.7, &RGeneratorSynthesisSettings::FullSkew},
                           {"halve", 0.5, &RGeneratorSynthesisSettings::Halve},
                           {"halve", -0.3, &RGeneratorSynthesisSettings::Halve},
                           {"harmonics", 0.0, nullptr}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.value));
        RGeneratorSynthesisSettings& s = generator.ActiveSettings;
        // Starts from the defaults again, so a warp from the previous case does not add to this
        // one.
        s = RGeneratorSynthesisSettings();
        s.ShapeValue = 6;
        generator.ShapeSettings.Fundamental = 1.0;
        if (c.field) {
            s.*c.field = c.value;
        } else {
            // Halves the plain cycle, as a*0.5 does in the model.
            generator.ShapeSettings.Fundamental = 0.5;
            // Entry n holds harmonic n + 2, because the fundamental has a setting of its own.
            s.HarmonicLevels[1] = 0.3;  // harmonic 3
            s.HarmonicLevels[3] = -0.2;  // harmonic 5, an eighth of a cycle late
            // The whole turn in 1.125 must drop out: the model uses 0.125 and gets the same cycle.
            s.HarmonicPhases[3] = 1.125;
        }
        const std::vector<float> out = Render(generator);
        // std::to_string writes six decimals, which is enough for the one-decimal values in the
        // table.
        const std::vector<double> expected = RTest::RunNumpy(model, input, {c.kind, std::to_string(c.value)});
        ASSERT_EQ(expected.size(), size_t(N));
        // Normalising a cycle whose peak is below 1 enlarges its rounding errors too, so the
        // tolerance grows by the same factor.
        for (int32_t i = 0; i < N; ++i)
            ASSERT_NEAR(out[i], expected[i], 2e-5 * std::max(1.0, 1.0 / inputPeak)) << i;
    }
    generator.ShapeSettings.Fundamental = 1.0;
}

TEST(SignalGeneratorRenderTest, HalveMovesTheMiddle)
{
    RSignalGenerator generator;
    generator.Normalize = false;
    generator.ActiveSettings.ShapeValue = 13;
    // The middle moves to 4096 + 2047 = 6143. The first half stretches over samples 0 to 6142 and
    // the second is squeezed into the 2049 that are left, while the first and last samples keep
    // their values.
    generator.ActiveSettings.Halve = 0.5;
    const std::vector<float> out = Render(generator);
    const float* saw = RGeneratorShapes::GetBasicShape(13);
    EXPECT_EQ(out[0], saw[0]);
    EXPECT_EQ(out[6142], saw[4095]);
    EXPECT_EQ(out[6143], saw[4096]);
    EXPECT_EQ(out[8191], saw[8191]);
}

TEST(SignalGeneratorRenderTest, TransformsAndOutputStages)
{
    RSignalGenerator generator;
    RGeneratorSynthesisSettings& s = generator.ActiveSettings;
    RGeneratorShapeSettings& shape = generator.ShapeSettings;
    const std::vector<float> sine = Render(generator);

    // The identity phase transform spans 0..1 over the 8192 samples, so it reads sample i at
    // i * 8192 / 8191.
    shape.TransformEnable = true;
    std::vector<float> out = Render(generator);
    // Stops before the last sample, whose position i * 8192 / 8191 would be 8192 and thus lie past
    // the end of the reference.
    for (int32_t i = 0; i < N - 1; i += 7) {
        // The position goes through a float as the transform's values do, so the model rounds at
        // the same place.
        const double p = static_cast<float>(i / 8191.0) * 8192.0;
        const int32_t j = static_cast<int32_t>(p);
        const double expected = sine[j] + (sine[(j + 1) % N] - sine[j]) * (p - j);
        ASSERT_NEAR(out[i], expected, 1e-5) << i;
    }
    // A flat transform at 0.25 reads the peak everywhere.
    shape.Transform.ResetToLine(0.25, 0.25);
    out = Render(generator);
    EXPECT_NEAR(out[100], 1.0f, 1e-6);
    EXPECT_NEAR(out[8000], 1.0f, 1e-6);
    shape.TransformEnable = false;

    // Amplitude transform: v -> -v as a curve, then post-processing, then the inversion last.
    shape.AmplitudeTransformEnable = true;
    // The line runs from 1 at the input -1 down to -1 at the input 1, which turns the sign of the
    // cycle.
    shape.AmplitudeTransform.ResetToLine(1.0, -1.0);
    out = Render(generator);
    EXPECT_NEAR(out[2048], -1.0f, 1e-6);
    s.PostEnable = true;
    s.PostScale = 1.0;
    // The offset counts in parts of the full range from -1 to 1, so 0.25 shifts the signal by 0.5.
    s.PostAdd = 0.25;
    out = Render(generator);
    EXPECT_EQ(out[2048], -0.5f);  // -1 + 0.5
    EXPECT_EQ(out[6144], 1.0f);   // 1.5 clamped
    // Inverting after the clamp turns 1 into -1, which shows that the inversion is the last stage.
    generator.Invert = true;
    out = Render(generator);
    EXPECT_EQ(out[6144], -1.0f);
    generator.Invert = false;
    shape.AmplitudeTransformEnable = false;

    // Wrapping folds 0.9 + 0.5 = 1.4 to -0.6.
    generator.Normalize = false;
    shape.CustomSample = true;
    // Post-processing is still on from above, with scale 1 and offset 0.25. At depth 1 the flat
    // 0.9 replaces the shape, and 1.4 - 2 gives -0.6.
    std::fill_n(shape.EditCustomSampleTable(), RSignalGenerator::kTableLength, 0.9f);
    s.CustomSampleDepth = 1.0;
    s.PostWrap = true;
    out = Render(generator);
    EXPECT_NEAR(out[0], -0.6f, 1e-6);
}

TEST(SignalGeneratorRenderTest, SmoothingIsCircularOnBothPaths)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // A Gaussian kernel that reaches the radius, rounded up, on both sides and sums to 1, so flat
    // parts keep their level. The mode 'wrap' takes neighbours from the other end of the cycle,
    // without which the table would click where it repeats.
    const char* model = R"(
import math, scipy.ndimage
r = float(args[0]); L = math.ceil(r)
m = np.arange(-L, L + 1); k = np.exp(-(2.0*m/r)**2).astype(np.float32).astype(np.float64); k /= k.sum()
emit(scipy.ndimage.convolve1d(data, k, mode='wrap'))
)";
    RSignalGenerator generator;
    generator.Normalize = false;
    generator.ActiveSettings.ShapeValue = 11;  // "Rectangle": edges that smoothing rounds
    generator.PrepareSmoothing();              // a bare render does not size the smoother
    const std::vector<double> input = ToDouble(RGeneratorShapes::GetBasicShape(11), N);
    for (double smoothness : {0.05, 0.5, 1.0}) {  // radius 12.8 (direct), 128 and 256 (FFT)
        SCOPED_TRACE(smoothness);
        generator.ActiveSettings.Smoothness = smoothness;
        const std::vector<float> out = Render(generator);
        // The radius in samples is the smoothness times 256.
        const std::vector<double> expected = RTest::RunNumpy(model, input, {std::to_string(smoothness * 256)});
        ASSERT_EQ(expected.size(), size_t(N));
        for (int32_t i = 0; i < N; ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-5) << i;
    }
    // A radius of at most 1 leaves the cycle alone.
    generator.ActiveSettings.Smoothness = 1.0 / 300.0;
    const std::vector<float> out = Render(generator);
    for (int32_t i = 0; i < N; ++i)
        ASSERT_EQ(out[i], input[i]) << i;
}

// A generator holds no smoothing buffers until a setting smooths. Raised where nothing may be
// allocated (the audio thread's TryUpdate), the cycle goes out unsmoothed and the sizing is
// posted to the user-interface thread, which has the cycle rendered again; off the audio thread
// a change sizes it at once.
TEST(SignalGeneratorRenderTest, SmoothingIsSizedOnFirstUseAndNeverOnTheAudioThread)
{
    RSignalGenerator generator;
    generator.Normalize = false;
    generator.ActiveSettings.ShapeValue = 11;
    generator.Update();
    EXPECT_FALSE(generator.IsSmoothingPrepared());
    // Fetches the pointer anew on each call, since a render can publish the other storage.
    const auto table = [&] { return std::vector<float>(generator.GetTable(), generator.GetTable() + N); };
    const std::vector<float> sharp = table();

    generator.ActiveSettings.Smoothness = 0.5;
    {
        // The counter covers just the two renders in this block; the vectors made by the table
        // copies outside it would count as well.
        RTest::RAllocationCounter counter;
        EXPECT_TRUE(generator.TryUpdate());
        EXPECT_TRUE(generator.TryUpdate());  // one request however often it renders
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_FALSE(generator.IsSmoothingPrepared());
    EXPECT_EQ(table(), sharp);
    // Cleared so that the check after the events shows that handling the request set it again.
    generator.Changed.store(false);
    EXPECT_EQ(GetGlobalEventSender().CountPending(&generator.SmoothingRequestEvent), 1);
    // Stands in for the user-interface thread, where the posted request sizes the smoother.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(generator.IsSmoothingPrepared());
    EXPECT_TRUE(generator.Changed.load());
    EXPECT_TRUE(generator.TryUpdate());
    // A second generator with the same settings, rendered by Update, which sizes the smoother
    // itself. The late sizing must end in the same cycle.
    RSignalGenerator reference;
    reference.Normalize = false;
    reference.ActiveSettings.ShapeValue = 11;
    reference.ActiveSettings.Smoothness = 0.5;
    reference.Update();
    EXPECT_EQ(table(), std::vector<float>(reference.GetTable(), reference.GetTable() + N));
    EXPECT_NE(table(), sharp);

    RSignalGenerator edited;
    edited.PendingSettings.Smoothness = 0.2;
    // Only the pending smoothness was raised, so the notification has to look at the pending
    // settings to size the smoother in time.
    edited.NotifyGeneratorChanged(false);
    EXPECT_TRUE(edited.IsSmoothingPrepared());
}

TEST(SignalGeneratorRenderTest, UpdateAllocatesNothingAfterConstruction)
{
    RSignalGenerator generator;
    RGeneratorSynthesisSettings& s = generator.ActiveSettings;
    RGeneratorShapeSettings& shape = generator.ShapeSettings;
    // The settings below switch on the layers, warps, transforms and output stages together, so
    // that the buffers of one stage cannot be missing while another is in use.
    s.ShapeValue = 3.3;
    s.EnvelopeDepth = 0.4;
    s.StepDepth = 0.3;
    shape.StepTypes[2] = 5;
    shape.CustomSample = true;
    s.CustomSampleDepth = 0.2;
    s.Phase = 0.1;
    s.Skew = 0.5;
    s.FullSkew = -0.3;
    s.Halve = 0.2;
    s.HarmonicLevels[0] = 0.5;
    s.HarmonicPhases[0] = 0.3;
    shape.TransformEnable = true;
    shape.AmplitudeTransformEnable = true;
    s.Smoothness = 0.6;
    s.PostEnable = true;
    generator.Invert = true;
    generator.Mode = 1;
    generator.Update();  // the harmonic synthesis' transform is set up on first use
    generator.Mode = 0;
    generator.Update();  // builds the evaluated curves once
    // Other generators' renders on other threads hold every shared scratch block meanwhile.
    RTest::RScratchPoolDrain drain;
    RTest::RAllocationCounter counter;
    // 0.05 takes the direct smoothing path and 0.9 the FFT path, so both are covered.
    s.Smoothness = 0.05;
    generator.Update();
    s.Smoothness = 0.9;
    EXPECT_TRUE(generator.TryUpdate());
    generator.Mode = 1;
    generator.SampleChanged = true;
    generator.Update();
    EXPECT_EQ(counter.Allocations(), 0);
}

// The owner's render on the audio thread (TryUpdate) builds the envelope layer and both transforms
// into room the construction made; an envelope that grew since then waits for that room.
TEST(SignalGeneratorRenderTest, TheAudioThreadsRenderBuildsTheCurvesIntoRoomMadeBefore)
{
    RSignalGenerator generator;
    RGeneratorShapeSettings& shape = generator.ShapeSettings;
    for (REnvelope* envelope : {&shape.Envelope, &shape.Transform, &shape.AmplitudeTransform})
        for (const double x : {0.3, 0.6})
            envelope->AddPoint(new REnvelopePoint(x, 0.5 - x / 2.0, 0.0));
    // The points were added without regard to their place in the curve, so each envelope is sorted
    // and updated before it is rendered.
    for (REnvelope* envelope : {&shape.Envelope, &shape.Transform, &shape.AmplitudeTransform}) {
        envelope->SortPoints();
        envelope->Update();
    }
    // At this point the envelope depth is 0 and both transforms are off, so the room for their
    // curves has to exist before they are first switched on.
    generator.Update();
    generator.ActiveSettings.EnvelopeDepth = 0.5;
    shape.TransformEnable = true;
    shape.AmplitudeTransformEnable = true;
    {
        RTest::RAllocationCounter counter;
        EXPECT_TRUE(generator.TryUpdate());
        EXPECT_EQ(counter.Allocations(), 0);
    }
    const std::vector<float> before(generator.GetTable(), generator.GetTable() + N);

    // Ten points more than any build had: the render waits (the table stays) until room is made.
    for (int32_t i = 0; i < 10; ++i)
        shape.Envelope.AddPoint(new REnvelopePoint(0.05 + 0.09 * i, i % 2 ? 0.8 : -0.8, 0.0));
    shape.Envelope.SortPoints();
    shape.Envelope.Update();
    {
        RTest::RAllocationCounter counter;
        // A refusal, not an allocation: the table keeps its last complete cycle until
        // ReserveCurves has made room.
        EXPECT_FALSE(generator.TryUpdate());
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(std::vector<float>(generator.GetTable(), generator.GetTable() + N), before);
    generator.ReserveCurves();
    {
        RTest::RAllocationCounter counter;
        EXPECT_TRUE(generator.TryUpdate());
        EXPECT_EQ(counter.Allocations(), 0);
    }
    const std::vector<float> afterRoom(generator.GetTable(), generator.GetTable() + N);
    EXPECT_NE(afterRoom, before);
    // The ordinary update must give the same cycle, so the audio thread's way of building the
    // curves loses no precision.
    generator.Update();
    EXPECT_EQ(std::vector<float>(generator.GetTable(), generator.GetTable() + N), afterRoom);
}

// A copy for its table alone integrates to what a full copy integrates to, and allocates nothing.
TEST(SignalGeneratorTest, ATableCopyIntegratesAsAFullCopy)
{
    RSignalGenerator source;
    source.ActiveSettings.ShapeValue = 7.4;
    source.ActiveSettings.EnvelopeDepth = 0.3;
    source.ActiveSettings.Smoothness = 0.2;
    source.ActiveSettings.Skew = 0.4;
    // The rate factor and the guard choice are changed as well, because the result of a table copy
    // depends on more than the samples.
    source.RateFactor = 2.0;
    source.Interpolate10 = false;
    source.Update();
    RSignalGenerator full, table;
    full.CopyFrom(source);
    full.IntegrateTable(true);
    // Rendered once before the counter starts, so anything a first render sets up is not charged
    // to the copy.
    table.Update();
    {
        RTest::RAllocationCounter counter;
        table.CopyTableFrom(source);
        table.IntegrateTable(true);
        EXPECT_EQ(counter.Allocations(), 0);
        // Frees are counted too, since releasing memory is just as unwelcome on the audio thread
        // as taking it.
        EXPECT_EQ(counter.Frees(), 0);
    }
    // The range includes the guard entries, one before the table and two behind it, which reads
    // near the ends rely on.
    EXPECT_EQ(std::vector<float>(table.GetTable() - 1, table.GetTable() + N + 2),
              std::vector<float>(full.GetTable() - 1, full.GetTable() + N + 2));
    EXPECT_EQ(table.ReadScale.load(), full.ReadScale.load());
    EXPECT_EQ(table.ValueAt(0.37), full.ValueAt(0.37));
}

TEST(SignalGeneratorTest, TryUpdateSkipsWhileTheLockIsTaken)
{
    RSignalGenerator generator;
    generator.ActiveSettings.ShapeValue = 1;
    {
        // While the lock is held elsewhere TryUpdate must return at once instead of waiting, and
        // the table still reads as the sine, about 0.707 at an eighth of a cycle.
        RTest::RLockHolder holder(*generator.Lock);
        EXPECT_FALSE(generator.TryUpdate());
        EXPECT_NEAR(generator.ValueAt(0.125), std::sin(M_PI / 4), 1e-5);
    }
    EXPECT_TRUE(generator.TryUpdate());
    // The triangle rises in a straight line to 1 at a quarter, so an eighth reads 0.5. The skipped
    // change was not lost.
    EXPECT_NEAR(generator.ValueAt(0.125), 0.5, 1e-6);
}

// A reader on another thread never sees a cycle that is half old and half new.
TEST(SignalGeneratorTest, TryUpdateNeverOverwritesAPinnedTable)
{
    RSignalGenerator generator;
    generator.Update();
    // While this object lives, the storage it points to is pinned and must not be rendered into.
    const RSignalGenerator::RTableRead read(generator);
    const float first = read.GetTable()[100];
    generator.Invert = !generator.Invert;
    EXPECT_TRUE(generator.TryUpdate());   // renders the other storage
    // There are two storages: one is published by now and the other is pinned, so no room is left
    // for a further render.
    EXPECT_FALSE(generator.TryUpdate());  // the next one would overwrite the pinned storage
    EXPECT_EQ(read.GetTable()[100], first);
    EXPECT_NE(generator.GetTable(), read.GetTable());
}

TEST(SignalGeneratorTest, ReadersNeverSeeATornTable)
{
    RSignalGenerator generator;
    generator.ShapeSettings.CustomSample = true;
    generator.ActiveSettings.CustomSampleDepth = 1.0;
    std::fill_n(generator.ShapeSettings.EditCustomSampleTable(), RSignalGenerator::kTableLength, 0.5f);
    // The flat 0.5 is normalised to 1, and inverting gives a flat -1. Interpolating between equal
    // neighbours changes nothing, so a value other than 1 or -1 can only come from a mix of two
    // cycles.
    generator.Update();  // every sample 1 after normalisation
    std::atomic<bool> done{false};
    std::atomic<int64_t> bad{0};
    // Makes sure the reader thread is running before the first table is exchanged.
    std::latch started(1);
    std::thread reader([&] {
        started.count_down();
        double phase = 0.0;
        while (!done.load()) {
            const double v = generator.ValueAt(phase);
            if (v != 1.0 && v != -1.0)
                bad.fetch_add(1);
            // A step of 0.37 spreads the reads over the cycle instead of testing the same few
            // places.
            phase += 0.37;
        }
    });
    started.wait();
    for (int32_t k = 0; k < 400; ++k) {
        generator.Invert = (k % 2) == 0;
        generator.Update();
    }
    done = true;
    // The thread has to end before the generator and the counters it refers to go out of scope.
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

// A preset manager that only records what the generator asks of it.
class RRecordingPresetManager : public RPresetManagerInterface {
public:
    // Keeps only what the test compares; the control is left unnamed because it is not used.
    void SetTarget(RPresetable* newTarget, const char* kindName, RControl*, const RString& subFolder) override
    {
        target = newTarget;
        kind = kindName;
        folderEmpty = subFolder.IsEmpty();
    }
    RPresetable* target = nullptr;
    std::string kind;
    bool folderEmpty = false;
};

TEST(SignalGeneratorTest, RegistersWithItsPresetManager)
{
    // The factory has to be in place before the generator is constructed, as the generator gets
    // its manager there. It is removed right after, so generators made later are not affected.
    SetPresetManagerFactory([]() -> std::unique_ptr<RPresetManagerInterface> {
        return std::make_unique<RRecordingPresetManager>();
    });
    RSignalGenerator generator;
    SetPresetManagerFactory(nullptr);
    // The cast is valid because the factory above makes managers of this type only. A null pointer
    // stays null and is caught by the assertion.
    auto* manager = static_cast<RRecordingPresetManager*>(generator.PresetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->target, static_cast<RPresetable*>(&generator));
    EXPECT_EQ(manager->kind, "RSignalGenerator");
    EXPECT_TRUE(manager->folderEmpty);
    EXPECT_EQ(generator.Lock, &generator.OwnLock);

    // Plays the manager's part after a preset was loaded: the event must mark both the table and
    // the sample for a new render.
    RPresetLoadedEvent loaded;
    loaded.Target = &generator;
    manager->PresetLoaded.ExecuteImmediately(loaded);
    EXPECT_TRUE(generator.Changed);
    EXPECT_TRUE(generator.SampleChanged);

    // Without a name prompt a new preset counts as cancelled; skipping the prompt stores it.
    RXmlElement element;
    RString name;
    EXPECT_FALSE(generator.AskNewPresetName(element, name, false));
    EXPECT_TRUE(generator.AskNewPresetName(element, name, true));
    // The element is empty, so there is no name to read from it.
    EXPECT_FALSE(generator.ReadName(element, name));
}

// In both modes the identity sits on the generator's own element.
TEST(SignalGeneratorTest, StoreKeepsTheCurrentPresetInBothModes)
{
    SetPresetManagerFactory([]() -> std::unique_ptr<RPresetManagerInterface> {
        return std::make_unique<RRecordingPresetManager>();
    });
    RSignalGenerator generator;
    SetPresetManagerFactory(nullptr);
    RPresetManagerInterface& manager = *generator.PresetManager;
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        generator.Mode = mode;
        manager.CurrentPresetId = RString(u"Basic~Saw");
        manager.CurrentPresetName = RString(u"Shown");
        RXmlElement element;
        generator.Store(RStorer{1, &element});
        // Both are cleared between saving and loading, so what the checks below see can only come
        // from the element.
        manager.CurrentPresetId = manager.CurrentPresetName = RString();
        generator.Store(RStorer{0, &element});
        EXPECT_EQ(generator.Mode, mode);
        EXPECT_EQ(manager.CurrentPresetId.ToUTF8String(), "Basic~Saw");
        // The name is the part of the ID behind the "~", so the different name "Shown" set before
        // the save does not come back.
        EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "Saw");  // derived from the ID
    }
}

}  // namespace
