/*
 * Checks the waveshaper kernels against independent models: double-precision formulas,
 * antiderivative differences and a numpy script, then against each other across instruction-set
 * levels, block splits and ramps. SetupCases lists the settings, MakeShaper turns one into a
 * record, and the kernel under test is either the one Setup stored or one selected for a given
 * level. The direct references take their scales and gain from that record, so they test a
 * kernel's arithmetic and not Setup's choice of scales. Anti-aliased kernels carry history in a
 * WaveshaperState, so each compared run needs its own zeroed state and must see its samples in
 * order. The anti-aliasing switch is global, and the test that turns it off has to turn it on
 * again.
 */
#include "dsp/shapers/RWaveshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RWaveshaperKernels.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// The seven curve groups in double precision: the direct curve's argument and output scales, the
// raw curve, and the anti-aliased form's scale and antiderivative (body for |v| <= 1, line beyond).
struct RGroupReference {
    const char* name;
    double (*raw)(
        double z);  // the direct curve before the output scale ("Soft 4": t / (z^2 + 1) handled apart)
    // Maps an input to the antiderivative's argument, u = v * k, so that full scale, |v| = 1,
    // falls at |u| = k. Body and line meet there: for "Soft 3", k is 1 and both give 2/3.
    double k;
    // Even in u and 0 at u = 0, which is why a zeroed history is a valid start. Its derivative for
    // u >= 0 is the raw curve.
    double (*body)(double u);
    // Takes |u|, not the signed argument. Its slope is the raw curve's value at k, so the
    // anti-aliased output stays level beyond full scale, for example 3 * 36 / 108 = 1 for "Clip
    // 2".
    double (*line)(double au);
};

const RGroupReference kGroups[7] = {
    {"Soft 1", [](double z) { return std::sin(z); }, 1.5707963267948966,
     [](double u) { return 1 - std::cos(u); }, [](double a) { return a - (M_PI / 2 - 1); }},
    {"Soft 2", [](double z) { return z - 0.15 * z * z - 0.15 * z * z * z; }, 1.1941918983186133,
     [](double u) { return u * u * (0.5 - 0.05 * std::fabs(u) - 0.0375 * u * u); },
     [](double a) { return 0.7248232177119183 * a - 0.31394781631824953; }},
    {"Soft 3", [](double z) { return 1 - (z - 1) * (z - 1); }, 1.0,
     [](double u) { return u * u - std::fabs(u) * u * u / 3; }, [](double a) { return a - 1.0 / 3; }},
    {"Soft 4", nullptr, 1.0, [](double u) { return 0.5 * std::log1p(u * u); },
     [](double a) { return 0.5 * a - (0.5 - 0.5 * std::log(2.0)); }},
    {"Clip 1", [](double z) { return std::tanh(z); }, M_PI, [](double u) { return std::log(std::cosh(u)); },
     [](double a) { return std::tanh(M_PI) * a - 0.6795698613736127; }},
    {"Clip 2", [](double z) { return z * (z * z + 27) / (9 * z * z + 27); }, 3.0,
     [](double u) { return u * u / 18 - 4 * std::log(27.0) / 3 + 4 * std::log(9 * u * u + 27) / 3; },
     [](double a) { return a - 0.651607518834374; }},
    {"Clip 3", [](double z) { return std::atan(z); }, 2 * M_PI,
     [](double u) { return std::fabs(u) * std::atan(std::fabs(u)) - 0.5 * std::log1p(u * u); },
     [](double a) { return std::atan(2 * M_PI) * a - 1.8503844667068492; }},
};
// Shapes 7 and 8 have no curve of their own: they fold the input and then use the curves of groups
// 1 and 6, the same as shapes 1 and 6.
constexpr int32_t kGroupOfShape[9] = {0, 1, 2, 3, 4, 5, 6, 1, 6};

// Expects a magnitude t >= 0, since a raw curve such as "Soft 3" is only right on that side;
// DirectReference puts the sign back. Group 3 has no raw function and divides t itself, not z, so
// it must be caught before the table is used, and it takes no output scale.
double Curve(const RWaveshaper& w, int32_t group, double t)
{
    const double z = t * w.inputScale;
    if (group == 3)
        return t / (z * z + 1);
    return kGroups[group].raw(z) * w.outputScale;
}

// Folds a nonnegative v into 0 to 1 with period 2: odd whole parts run backwards. So 1.25 gives 1
// - 0.25 = 0.75, 2.25 gives 0.25, and 2 gives 0.
double Triangle(double v)
{
    const double n = std::trunc(v);
    const double r = v - n;
    return std::fmod(n, 2.0) != 0 ? 1 - r : r;
}

// The direct forms sample by sample, as the per-sample formulas state them.
double DirectReference(const RWaveshaper& w, int32_t group, bool knee, bool fold, double v)
{
    // The shape is computed on the magnitude and the sign applied afterwards, which makes y odd in
    // v. Without folding, an input at or beyond full scale takes the record's ceiling and not the
    // curve. With folding and a knee, only the travel above the threshold is folded, and the
    // factor 1 - x brings the triangle's 0 to 1 back to the span between threshold and full scale.
    const double a = std::fabs(v), g = w.outputGain, x = w.threshold;
    double magnitude;
    if (!knee)
        magnitude = fold ? g * Curve(w, group, a > 1 ? Triangle(a) : a)
                         : (a >= 1 ? w.fullScaleValue : g * Curve(w, group, a));
    else if (a < x)
        magnitude = g * a;
    else if (fold)
        magnitude = g * (Curve(w, group, a > 1 ? Triangle((a - x) * w.foldFactor) * (1 - x) : a - x) + x);
    else
        magnitude = a >= 1 ? w.fullScaleValue : g * (Curve(w, group, a - x) + x);
    const double y = v < 0 ? -magnitude : magnitude;
    double difference = y - v;
    // Compared in double on purpose: the float 1e-8f lies slightly below the double 1e-8, so that
    // weight still leaves the even term out.
    if (static_cast<double>(w.evenWeight) > 1e-8) {
        // The smaller of the output and the change made by the curve, so the term vanishes where
        // the curve changes nothing. It is the same for v and -v. With v = 0.5, y = 0.7 and weight
        // 0.6 it is 0.2, which adds 0.6 * 0.04 = 0.024 to the difference of 0.2; a mix of 0.8 then
        // gives 0.5 + 0.8 * 0.224 = 0.6792.
        const double g2 = std::min(std::fabs(y), std::fabs(y - v));
        difference += w.evenWeight * g2 * g2;
    }
    return v + w.mix * difference;
}

// Models the anti-aliased form: the output is the average of the curve between two successive
// inputs, taken as the difference of the antiderivative over the difference of the arguments. The
// fields hold the previous argument, its antiderivative and the last slope, so Step must be called
// once for each sample, in order.
struct RAntialiasReference {
    double u = 0, integral = 0, slope = 0;
    double Step(const RWaveshaper& w, int32_t group, float v)
    {
        const double nu = static_cast<double>(v) * kGroups[group].k;
        const double f = std::fabs(v) > 1 ? kGroups[group].line(std::fabs(nu)) : kGroups[group].body(nu);
        // Two nearly equal arguments would divide by about zero, so the previous slope is kept.
        // For "Soft 3", an input of 0.5 after the zero start gives (0.25 - 0.125 / 3) / 0.5 =
        // 0.41667, and a second 0.5 repeats that value.
        if (std::fabs(nu - u) > 1e-10)
            slope = (f - integral) / (nu - u);
        u = nu;
        integral = f;
        const double y = static_cast<float>(slope) * static_cast<double>(w.outputGain);
        const double g = std::min(std::fabs(y), std::fabs(y - v));
        return (g * g * w.evenWeight + (y - v)) * w.mix + v;
    }
};

std::vector<float> Inputs(uint32_t seed, size_t count, double range)
{
    return RTest::RandomValues<float>(seed, count, -range, range);
}

// A threshold above 0 selects the knee forms and a shape of 7 or more the folding ones. The tests
// derive both flags from these fields when they ask for a kernel.
struct RSetupCase {
    int32_t shape;
    double threshold;
    bool normalize;
    bool antialias;
    float mix;
    float even;
};

// Builds 9 * 3 * 2 * 3 = 162 direct cases and 7 * 2 * 2 = 28 anti-aliased ones. The latter stop at
// shape 6, because Setup turns anti-aliasing off for a folding shape and the check that the record
// matches the case would fail.
std::vector<RSetupCase> SetupCases()
{
    std::vector<RSetupCase> cases;
    for (int32_t shape = 0; shape <= 8; ++shape)
        for (double threshold : {0.0, 0.3, 0.75})
            for (bool normalize : {true, false})
                for (float even : {0.0f, 1e-8f, 0.6f})
                    cases.push_back({shape, threshold, normalize, false, even == 0.6f ? 0.8f : 1.0f, even});
    for (int32_t shape = 0; shape <= 6; ++shape)
        for (bool normalize : {true, false})
            for (float even : {0.0f, 0.45f})
                cases.push_back({shape, 0.0, normalize, true, 0.7f, even});
    return cases;
}

std::string Describe(const RSetupCase& c, uint32_t seed)
{
    return "shape " + std::to_string(c.shape) + " threshold " + std::to_string(c.threshold) + " normalize " +
           std::to_string(c.normalize) + " antialias " + std::to_string(c.antialias) + " even " +
           std::to_string(c.even) + " seed " + std::to_string(seed);
}

// Setup receives neither the mix nor the even weight, so both are written straight into the record
// afterwards.
RWaveshaper MakeShaper(const RSetupCase& c)
{
    RWaveshaper w;
    w.Setup(c.shape, c.threshold, c.normalize, c.antialias);
    w.mix = c.mix;
    w.evenWeight = c.even;
    return w;
}

TEST(RWaveshaperTest, EveryKernelFollowsItsFormulaOnRandomInput)
{
    const uint32_t seed = 20241;
    // 1003 samples leave a remainder for groups of 4, 8 and 16, so the samples after the last full
    // group are checked too. The range of 3.5 takes the folding shapes through several turns.
    const std::vector<float> in = Inputs(seed, 1003, 3.5);
    for (const RSetupCase& c : SetupCases()) {
        SCOPED_TRACE(Describe(c, seed));
        RWaveshaper w = MakeShaper(c);
        ASSERT_EQ(w.antialiased, c.antialias);
        const int32_t group = kGroupOfShape[c.shape];
        std::vector<float> out(in.size());
        WaveshaperState state{};
        w.kernel(w, state, in.data(), out.data(), static_cast<int32_t>(in.size()));
        // Starts at zero like the kernel's state and is advanced in the same order as the samples;
        // a skipped or repeated step would shift every later slope.
        RAntialiasReference reference;
        for (size_t i = 0; i < in.size(); ++i) {
            const double expected = c.antialias
                                        ? reference.Step(w, group, in[i])
                                        : DirectReference(w, group, c.threshold > 0, c.shape >= 7, in[i]);
            ASSERT_NEAR(out[i], expected, 4e-6 * (1 + std::fabs(expected)))
                << "sample " << i << " input " << in[i];
        }
    }
}

TEST(RWaveshaperTest, SelectsTheKernelOfEveryShapeAndForm)
{
    using Kernel = WaveshaperKernel;
    using namespace RPrimitives;
// One row for each curve group, holding the generic, AVX2 and AVX-512 kernels in that order. The
// five columns are anti-aliased, plain, fold, knee, and knee with fold, and the column formula
// further down depends on this order.
#define R_ROW(Group)                                                                                       \
    {{&generic::Waveshape##Group##Antialiased, &generic::Waveshape##Group##Plain,                          \
      &generic::Waveshape##Group##Fold, &generic::Waveshape##Group##Knee,                                  \
      &generic::Waveshape##Group##KneeFold},                                                               \
     {&avx2::Waveshape##Group##Antialiased, &avx2::Waveshape##Group##Plain, &avx2::Waveshape##Group##Fold, \
      &avx2::Waveshape##Group##Knee, &avx2::Waveshape##Group##KneeFold},                                   \
     {&avx512::Waveshape##Group##Antialiased, &avx512::Waveshape##Group##Plain,                            \
      &avx512::Waveshape##Group##Fold, &avx512::Waveshape##Group##Knee,                                    \
      &avx512::Waveshape##Group##KneeFold}},
    const Kernel kernels[7][3][5] = {R_WAVESHAPER_GROUPS(R_ROW)};
#undef R_ROW
    // The index into this list also picks the row of the table, so the order has to stay generic,
    // AVX2, AVX-512. Only addresses are compared and no kernel runs, which is why there is no
    // check that the machine supports a level.
    const int32_t levels[3] = {0, 8, 9};
    for (int32_t l = 0; l < 3; ++l) {
        const auto select = GetPrimitiveBodiesForLevel(levels[l]).SelectWaveshaperKernel;
        for (int32_t shape = -2; shape <= 10; ++shape)
            for (int32_t flags = 0; flags < 8; ++flags) {
                const bool aa = flags & 4, knee = flags & 2, fold = flags & 1;
                SCOPED_TRACE(testing::Message() << "level " << levels[l] << " shape " << shape << " aa " << aa
                                                << " knee " << knee << " fold " << fold);
                const Kernel k = select(aa, knee, fold, shape);
                if (shape < 0 || shape > 8) {
                    EXPECT_EQ(k, nullptr);
                    continue;
                }
                // Anti-aliasing wins over the other two flags, so all four of its combinations
                // expect column 0. Without it, knee alone gives 1 + 2 = 3 and knee with fold gives
                // 1 + 2 + 1 = 4.
                const int32_t column = aa ? 0 : 1 + (knee ? 2 : 0) + (fold ? 1 : 0);
                EXPECT_EQ(k, kernels[kGroupOfShape[shape]][l][column]);
            }
    }
}

TEST(RWaveshaperTest, EveryLevelMatchesTheGenericKernels)
{
    const uint32_t seed = 777;
    // 517 is 32 * 16 + 5, so groups of 4, 8 or 16 samples all leave a rest to be handled apart.
    const std::vector<float> in = Inputs(seed, 517, 3.0);
    for (int32_t level : RTest::kPrimitiveLevels) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        for (const RSetupCase& c : SetupCases()) {
            SCOPED_TRACE(Describe(c, seed) + " level " + std::to_string(level));
            RWaveshaper w = MakeShaper(c);
            // The flags come from the record and the case in the same way for both selections, so
            // the two kernels differ in nothing but their level.
            const WaveshaperKernel generic = RPrimitives::generic::SelectWaveshaperKernel(
                w.antialiased, c.threshold > 0, c.shape >= 7, c.shape);
            const WaveshaperKernel body =
                RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
                    w.antialiased, c.threshold > 0, c.shape >= 7, c.shape);
            RTest::RGuardedBuffer<float> a(static_cast<int32_t>(in.size()), 1),
                b(static_cast<int32_t>(in.size()), 3);
            WaveshaperState sa{}, sb{};
            generic(w, sa, in.data(), a.data(), a.size());
            body(w, sb, in.data(), b.data(), b.size());
            ASSERT_TRUE(a.Intact() && b.Intact());
            for (int32_t i = 0; i < a.size(); ++i)
                ASSERT_NEAR(b[i], a[i], 2e-6 * (1 + std::fabs(a[i]))) << "sample " << i;
            // The state must agree as well as the samples: a following block with a held input
            // would repeat this slope.
            EXPECT_NEAR(sa.lastSlope, sb.lastSlope, 1e-9 * (1 + std::fabs(sa.lastSlope)));
        }
    }
}

// The wider levels' sine knee lanes clamp the level to full scale and take the ceiling from the
// series itself where the two meet (Setup's records), the former lanes where they do not (a
// ceiling moved off the curve): both hold the generic kernel's ceiling, knee and signs, on full
// vector groups with a NaN, infinities and inputs far beyond full scale.
TEST(RWaveshaperTest, SineKneeLanesHoldTheCeilingAndPassANaN)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Besides the special values, the list has the neighbours of 1 and of the threshold 0.4, where
    // a comparison that is off by one float would choose the wrong branch. Both signs appear,
    // since lanes work on magnitudes and restore the sign.
    std::vector<float> in = {std::numeric_limits<float>::quiet_NaN(),
                             inf,
                             -inf,
                             1e30f,
                             -1e30f,
                             3e7f,
                             -3e7f,
                             1.0f,
                             -1.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(1.0f, 0.0f),
                             0.4f,
                             -0.4f,
                             std::nextafter(0.4f, 1.0f),
                             0.0f,
                             -0.0f,
                             1e-30f,
                             0.7f,
                             -0.7f,
                             2.5f,
                             -100.0f,
                             0.2f};
    // Filled up to 64 with a value between knee and full scale, so groups of 4, 8 or 16 lanes come
    // out even and every listed input goes through a full group.
    in.resize(64, 0.55f);
    struct {
        const char* name;
        float ceiling;  // 0: Setup's
    } const records[] = {{"Setup's ceiling", 0.0f}, {"ceiling off the curve", 0.9f}};
    for (const auto& r : records)
        for (float even : {0.0f, 0.3f})
            for (float mix : {1.0f, 0.8f}) {
                RWaveshaper w;
                w.Setup(0, 0.4, true, false);
                // Replaced after Setup, so the curve still rises to 1 just below full scale and
                // then drops to 0.9. A lane that took its ceiling from the series here would give
                // 1 and fail.
                if (r.ceiling > 0.0f)
                    w.fullScaleValue = r.ceiling;
                w.mix = mix;
                w.evenWeight = even;
                std::vector<float> expected(in.size());
                WaveshaperState s0{};
                RPrimitives::generic::SelectWaveshaperKernel(false, true, false, 0)(
                    w, s0, in.data(), expected.data(), static_cast<int32_t>(in.size()));
                for (int32_t level : {8, 9}) {
                    if (!RTest::PrimitiveLevelSupported(level))
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << r.name << " even " << even << " mix " << mix << " level " << level);
                    std::vector<float> out(in.size());
                    WaveshaperState s{};
                    RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
                        false, true, false, 0)(w, s, in.data(), out.data(), static_cast<int32_t>(in.size()));
                    for (size_t i = 0; i < in.size(); ++i) {
                        // NaN compares unequal even to itself, and the difference of two equal
                        // infinities is NaN, so both are dealt with before the tolerance check.
                        if (std::isnan(expected[i]))
                            EXPECT_TRUE(std::isnan(out[i])) << "input " << in[i];
                        else if (std::isinf(expected[i]))
                            EXPECT_EQ(out[i], expected[i]) << "input " << in[i];
                        else
                            EXPECT_NEAR(out[i], expected[i], 2e-6 * (1 + std::fabs(expected[i])))
                                << "input " << in[i];
                    }
                }
            }
}

TEST(RWaveshaperTest, SplitBlocksGiveTheOutputOfOneBlock)
{
    const uint32_t seed = 4242;
    const std::vector<float> in = Inputs(seed, 300, 2.5);
    // Holds an empty block and lengths below, at and above the usual group sizes. One round covers
    // 69 samples; four rounds and the next six entries reach 296, and the following 16 is cut to
    // the last 4.
    const int32_t splits[] = {0, 1, 3, 4, 5, 7, 16, 33};
    for (int32_t level : RTest::kPrimitiveLevels) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        for (const RSetupCase& c : SetupCases()) {
            SCOPED_TRACE(Describe(c, seed) + " level " + std::to_string(level));
            RWaveshaper w = MakeShaper(c);
            const WaveshaperKernel k = RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
                w.antialiased, c.threshold > 0, c.shape >= 7, c.shape);
            std::vector<float> whole(in.size()), split(in.size());
            WaveshaperState s1{}, s2{};
            k(w, s1, in.data(), whole.data(), static_cast<int32_t>(in.size()));
            size_t done = 0;
            for (size_t n = 0; done < in.size(); ++n) {
                const size_t len = std::min<size_t>(splits[n % 8], in.size() - done);
                // The state s2 is passed from block to block; the anti-aliased kernels need it to
                // form the first slope of a block from the last sample of the one before.
                k(w, s2, in.data() + done, split.data() + done, static_cast<int32_t>(len));
                done += len;
            }
            for (size_t i = 0; i < in.size(); ++i) {
                // Anti-aliased kernels are one scalar loop: a split changes nothing. Direct kernels
                // may differ in the last bit between the grouped and the per-sample form.
                if (w.antialiased)
                    ASSERT_EQ(split[i], whole[i]) << i;
                else
                    ASSERT_NEAR(split[i], whole[i], 1e-6 * (1 + std::fabs(whole[i]))) << i;
            }
        }
    }
}

TEST(RWaveshaperTest, NormalisedShapesReachFullScaleAndFoldersRepeat)
{
    RWaveshaper soft1;
    soft1.Setup(0, 0.0, true, false);
    struct Case {
        float in, out;
    };
    // With "Soft 1", half of full scale gives sin(pi / 4) = 0.7071, and anything from full scale
    // on stays at 1 with the input's sign. The record is fresh, so these values also rely on its
    // default mix and even weight applying the curve alone.
    for (const Case& c : {Case{0.5f, 0.70710678f}, Case{1.0f, 1.0f}, Case{3.0f, 1.0f}, Case{-2.0f, -1.0f}}) {
        float out;
        WaveshaperState s{};
        soft1.kernel(soft1, s, &c.in, &out, 1);
        EXPECT_NEAR(out, c.out, 1e-6) << c.in;
    }

    RWaveshaper folder;
    folder.Setup(7, 0.0, true, true);  // folding forms are never anti-aliased
    EXPECT_FALSE(folder.antialiased);
    // Folding gives 1.5, 2.5 and 3.5 the same output as 0.5, brings 2.0 back to 0 and leaves 1.0
    // at the peak. -1.5 gives the negated value, because the sign is applied last.
    const float in[] = {0.5f, 1.5f, 2.0f, 2.5f, -1.5f, 1.0f, 0.0f, 3.5f};
    float out[8];
    WaveshaperState s{};
    folder.kernel(folder, s, in, out, 8);
    EXPECT_NEAR(out[1], out[0], 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    EXPECT_NEAR(out[3], out[0], 1e-6);
    EXPECT_NEAR(out[4], -out[0], 1e-6);
    EXPECT_NEAR(out[5], 1.0f, 1e-6);
    EXPECT_NEAR(out[7], out[0], 1e-6);

    // A threshold: linear below it, continuous at it, exactly 1 at and beyond full scale.
    for (int32_t shape = 0; shape <= 6; ++shape) {
        SCOPED_TRACE(shape);
        RWaveshaper w;
        w.Setup(shape, 0.5, true, false);
        const float probe[] = {0.3f, 0.5f, 0.49999f, 1.0f, 4.0f, -1.0f};
        float y[6];
        w.kernel(w, s, probe, y, 6);
        // Normalisation scales the sum of threshold and curve height to 1. The linear part gets
        // the same gain, or the two parts would not meet at the threshold.
        const float gain = 1.0f / (0.5f + w.fullScaleCurve);
        EXPECT_FLOAT_EQ(y[0], 0.3f * gain);
        EXPECT_NEAR(y[1], y[2], 1e-4);
        EXPECT_EQ(y[3], 1.0f);
        EXPECT_EQ(y[4], 1.0f);
        EXPECT_EQ(y[5], -1.0f);
    }
}

TEST(RWaveshaperTest, AntialiasedSlopeHoldsAndSaturates)
{
    for (int32_t shape = 0; shape <= 6; ++shape) {
        SCOPED_TRACE(shape);
        const RGroupReference& g = kGroups[shape];
        RWaveshaper w;
        w.Setup(shape, 0.0, true, true);
        ASSERT_TRUE(w.antialiased);
        WaveshaperState s{};
        // A held input holds the first divided difference.
        std::vector<float> in(9, 0.5f), out(9);
        w.kernel(w, s, in.data(), out.data(), 9);
        const double first = (g.body(0.5 * g.k) - g.body(0.0)) / (0.5 * g.k) * w.outputGain;
        for (float y : out)
            EXPECT_NEAR(y, first, 1e-6);
        // Successive inputs beyond full scale with one sign: the slope of the line, 1 normalised.
        const float beyond[] = {1.5f, 2.0f, 3.0f, -1.5f};
        float y[4];
        // The state still holds the 0.5 from above, so y[0] mixes body and line and is left
        // unchecked. From 1.5 to 2.0 and from 2.0 to 3.0 both ends lie on the line. The last step,
        // 3.0 to -1.5, covers -4.5 in input while the antiderivative falls by only 1.5 parts,
        // which gives one third of the line's slope.
        w.kernel(w, s, beyond, y, 4);
        EXPECT_NEAR(y[1], 1.0f, 1e-6);
        EXPECT_NEAR(y[2], 1.0f, 1e-6);
        // 3.0 to -1.5 crosses the even line: the slope there is 0.
        EXPECT_NEAR(s.lastSlope * w.outputGain,
                    (g.line(1.5 * g.k) - g.line(3.0 * g.k)) / (-4.5 * g.k) * w.outputGain, 1e-9);
        // The antiderivative is even, so it has the same value at 1.5 and at -1.5. The divided
        // difference is therefore 0 although the input moves by 3.
        const float swing[] = {1.5f, -1.5f};
        w.kernel(w, s, swing, y, 2);
        EXPECT_NEAR(y[1], 0.0f, 1e-12);
    }
    // The published slopes of the lines.
    EXPECT_NEAR(kGroups[1].raw(kGroups[1].k), 0.7248232177119183, 1e-12);
    EXPECT_NEAR(std::tanh(M_PI), 0.99627207622075, 1e-12);
}

TEST(RWaveshaperTest, MixZeroPassesInputAndEvenTermFollowsItsThreshold)
{
    const std::vector<float> in = Inputs(5, 64, 2.0);
    for (const RSetupCase& c : SetupCases()) {
        SCOPED_TRACE(Describe(c, 5));
        RWaveshaper w = MakeShaper(c);
        // A mix of 0 multiplies the whole difference, even term included, and adds the input to
        // it, so the output can be compared for exact equality.
        w.mix = 0.0f;
        std::vector<float> out(in.size());
        WaveshaperState s{};
        w.kernel(w, s, in.data(), out.data(), 64);
        EXPECT_EQ(out, in);
    }
    // An even weight of exactly 1e-8 adds nothing; above it, the term has one sign for v and -v.
    RWaveshaper w;
    w.Setup(4, 0.0, true, false);
    WaveshaperState s{};
    // The curve is odd, so without the even term the two outputs mirror each other. The term then
    // lifts both by the same positive amount, which breaks that symmetry and adds even harmonics.
    const float pair[] = {0.4f, -0.4f};
    float plain[2], tiny[2], even[2];
    w.kernel(w, s, pair, plain, 2);
    w.evenWeight = 1e-8f;
    w.kernel(w, s, pair, tiny, 2);
    EXPECT_EQ(tiny[0], plain[0]);
    EXPECT_EQ(tiny[1], plain[1]);
    w.evenWeight = 0.5f;
    w.kernel(w, s, pair, even, 2);
    EXPECT_GT(even[0] - plain[0], 0.0f);
    EXPECT_NEAR(even[0] - plain[0], even[1] - plain[1], 1e-6);
}

TEST(RWaveshaperTest, SetupSkipsUnchangedSettingsAndFollowsTheGlobalSwitch)
{
    RWaveshaper w;
    // The shape of -1 marks a record without settings, and its gain of 0 would silence the signal
    // if the kernel used it.
    EXPECT_EQ(w.shape, -1);
    EXPECT_EQ(w.outputGain, 0.0f);
    float x = 0.25f, y = 0.0f;
    WaveshaperState s{};
    w.kernel(w, s, &x, &y, 1);  // a record not set up yet passes its input
    EXPECT_EQ(y, x);

    w.Setup(2, 0.0, true, true);
    EXPECT_TRUE(w.antialiased);
    w.outputGain = 123.0f;  // marks whether a set-up ran
    w.Setup(2, 0.0, true, true);
    EXPECT_EQ(w.outputGain, 123.0f);
    // A threshold that moves by 1e-11 counts as unchanged, so the marker has to survive this call
    // as well.
    w.Setup(2, 1e-11, true, true);
    EXPECT_EQ(w.outputGain, 123.0f);

    // The arguments stay the same but the effective anti-aliasing does not, so Setup must run
    // again and overwrite the marker. The switch is put back before the checks, since other tests
    // expect anti-aliased records.
    SetSaturationAntialiasing(false);
    w.Setup(2, 0.0, true, true);
    SetSaturationAntialiasing(true);
    EXPECT_FALSE(w.antialiased);
    EXPECT_NE(w.outputGain, 123.0f);
    EXPECT_EQ(w.kernel, SelectWaveshaperKernel(false, false, false, 2));

    // A shape outside 0 to 8 gives a record that passes its input, through the block path and
    // through the per-sample function alike, with gain and ceiling at 1.
    w.Setup(12, 0.0, true, true);
    EXPECT_EQ(w.outputGain, 1.0f);
    EXPECT_EQ(w.fullScaleValue, 1.0f);
    const float in[] = {3.0f, -7.0f};
    float out[2];
    w.ProcessRamped(s, in, out, 2, 1.0, 0.0);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], -7.0f);
    EXPECT_EQ(w.perSample(w, s, 2.5f), 2.5f);
}

TEST(RWaveshaperTest, RampedBlocksMatchTheKernelSampleBySample)
{
    const std::vector<float> in = Inputs(99, 200, 2.0);
    for (const RSetupCase& c : SetupCases()) {
        SCOPED_TRACE(Describe(c, 99));
        RWaveshaper w = MakeShaper(c);
        // A step of 1e-11 counts as constant and runs the kernel at the start value.
        std::vector<float> viaKernel(in.size()), constant(in.size());
        WaveshaperState s1{}, s2{};
        w.ProcessRamped(s1, in.data(), constant.data(), 200, 0.6, 1e-11);
        EXPECT_EQ(w.mix, 0.6f);
        w.mix = 0.6f;
        w.kernel(w, s2, in.data(), viaKernel.data(), 200);
        EXPECT_EQ(constant, viaKernel);

        // A real ramp runs the per-sample function, one sample of the kernel at the running mix;
        // blocks of either kind carry the anti-aliasing state on.
        std::vector<float> ramped(in.size());
        WaveshaperState s3{}, s4{};
        // The mix climbs from 0.2 by 0.004 for 100 samples and so reaches 0.6, where the constant
        // block after it goes on. That second call does not take an even weight and keeps the one
        // the ramp left behind.
        w.ProcessRamped2(s3, in.data(), ramped.data(), 100, 0.2, 0.004, c.even, 1e-9);
        w.ProcessRamped(s3, in.data() + 100, ramped.data() + 100, 100, 0.6, 0.0);
        // The running values are summed in double and narrowed to float for each sample. Summing
        // in float would let the rounding errors pile up over the ramp.
        double mix = 0.2, even = c.even;
        for (int32_t i = 0; i < 200; ++i) {
            w.mix = static_cast<float>(i < 100 ? mix : 0.6);
            w.evenWeight = static_cast<float>(i < 100 ? even : c.even + 100 * 1e-9);
            float expected;
            // One sample per call at the current values. The state s4 lives through all 200 calls,
            // so the anti-aliased history is the same as in the two ramped blocks.
            w.kernel(w, s4, in.data() + i, &expected, 1);
            ASSERT_NEAR(ramped[i], expected, 1e-6 * (1 + std::fabs(expected))) << i;
            mix += 0.004;
            even += 1e-9;
        }
    }
}

// The "Soft 1" (sine) kernels of every level, plain and with a knee, with and without the
// even-harmonic term, against the same formula written with numpy's sine in double precision,
// from the record's own float scales: the wider levels take the sine's series without reduction
// there, the curve's whole argument range being within [-pi/2, pi/2].
TEST(RWaveshaperTest, SineKernelsFollowNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    const uint32_t seed = 31337;
    // 4099 is 4096 + 3, which leaves three samples after the last full group. The copy below to
    // double is exact, so the script sees the very inputs the kernels see.
    const std::vector<float> in = Inputs(seed, 4099, 2.5);
    const std::vector<double> data(in.begin(), in.end());
    for (double threshold : {0.0, 0.4}) {
        for (float even : {0.0f, 0.3f}) {
            RWaveshaper w;
            w.Setup(0, threshold, true, false);
            w.mix = 0.8f;
            w.evenWeight = even;
            // The record's float fields, each given exactly.
            std::vector<std::string> fields;
            // The script unpacks its arguments by position, so this order has to match its first
            // line: input scale, output scale, gain, threshold, ceiling, mix, even weight.
            for (float f : {w.inputScale, w.outputScale, w.outputGain, w.threshold, w.fullScaleValue, w.mix,
                            w.evenWeight}) {
                char text[32];
                // Nine significant digits are enough to recover any float exactly, so the script
                // works with the record's own values and not with rounded ones.
                std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(f));
                fields.push_back(text);
            }
            const std::vector<double> model = RTest::RunNumpy(R"(
s, so, g, x, ceiling, mix, even = (float(v) for v in args)
a = np.abs(data)
if x > 0:
    mag = np.where(a < x, g * a, np.where(a >= 1, ceiling, (np.sin((a - x) * s) * so + x) * g))
else:
    mag = np.where(a >= 1, ceiling, np.sin(a * s) * so * g)
y = np.where(data < 0, -mag, mag)
h = np.minimum(np.abs(y), np.abs(y - data))
emit(data * (1 - mix) + mix * (y + even * h * h)))",
                                                              data, fields);
            ASSERT_EQ(model.size(), in.size());
            for (int32_t level : RTest::kPrimitiveLevels) {
                if (!RTest::PrimitiveLevelSupported(level))
                    continue;
                SCOPED_TRACE(testing::Message() << "threshold " << threshold << " even " << even << " level "
                                                << level << " seed " << seed);
                const WaveshaperKernel kernel =
                    RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
                        false, threshold > 0, false, 0);
                std::vector<float> out(in.size());
                WaveshaperState state{};
                kernel(w, state, in.data(), out.data(), static_cast<int32_t>(in.size()));
                double worst = 0.0;
                for (size_t i = 0; i < in.size(); ++i) {
                    // Within 4 float ulps at the output's scale (the full scale of 1 at most).
                    const double error = std::fabs(out[i] - model[i]);
                    worst = std::max(worst, error);
                    // 2^-24 is the spacing of floats just below 1, so the bound is about 2.4e-7.
                    // It grows only where the output exceeds 1, as for an input of 2.5, where the
                    // dry part of 0.2 * 2.5 adds to the shaped 0.8.
                    ASSERT_LE(error, 4 * 0x1p-24 * std::max(1.0, std::fabs(model[i])))
                        << "sample " << i << " input " << in[i] << " gives " << out[i] << ", numpy "
                        << model[i];
                }
                // Keeps the largest error of each combination in the test report, in units of
                // 2^-24, so a loss of accuracy shows before it reaches the limit of 4.
                RecordProperty("worst " + std::to_string(level) + " " + std::to_string(threshold) + " " +
                                   std::to_string(even),
                               std::to_string(worst / 0x1p-24) + " ulps of 1");
            }
        }
    }
}

TEST(RWaveshaperTest, ProcessingAllocatesNothing)
{
    // Processed in place again and again, so later cases get samples that are already shaped. That
    // does not matter here, where only allocations are counted.
    std::vector<float> buffer = Inputs(8, 512, 2.0);
    for (const RSetupCase& c : SetupCases()) {
        RWaveshaper w = MakeShaper(c);
        WaveshaperState s{};
        w.ProcessRamped(s, buffer.data(), buffer.data(), 512, 0.5, 0.0);  // warm-up: binds the entries
        RTest::RAllocationCounter counter;
        w.ProcessRamped(s, buffer.data(), buffer.data(), 512, 0.5, 0.0);
        w.ProcessRamped(s, buffer.data(), buffer.data(), 512, 0.5, 0.001);
        w.ProcessRamped2(s, buffer.data(), buffer.data(), 512, 0.5, 0.0, 0.2, 0.0001);
        // The count is read before the failure text is built; Describe makes strings and could
        // allocate itself.
        EXPECT_EQ(counter.Allocations(), 0) << Describe(c, 8);
    }
}

}  // namespace
