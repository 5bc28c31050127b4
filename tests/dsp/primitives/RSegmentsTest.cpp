// Curve-segment renderers against their formulas, in both forms and both precisions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

using RRampF = RPrimitives::Pointer_RenderMode1SegmentRamp RPrimitiveBodies::*;
using RAtF = RPrimitives::Pointer_RenderMode1SegmentAt RPrimitiveBodies::*;
using RRampD = RPrimitives::Pointer_RenderMode1SegmentRampDouble RPrimitiveBodies::*;
using RAtD = RPrimitives::Pointer_RenderMode1SegmentAtDouble RPrimitiveBodies::*;

// A quartic in the shifted position t = x + r[0], with coefficients from the fourth power down to
// the constant in r[5].
double Mode2(const double* r, double x)
{
    const double t = x + r[0];
    return r[1] * std::pow(t, 4) + r[2] * std::pow(t, 3) + r[3] * t * t + r[4] * t + r[5];
}
double Mode3(const double* r, double x)
{
    // The position is shifted and scaled first, then bent by the exponent r[4]. The record is
    // chosen so that the base does not go negative over the tested range.
    const double t = std::pow((x + r[0]) * r[1], r[4]);
    // Rounding can push t slightly above 1, and a negative base with a fractional exponent would
    // give NaN, hence the floor at 0. The curve starts at r[2] for t = 0 and reaches r[2] + r[3]
    // for t = 1.
    return r[2] + (1 - std::pow(std::max(1 - t, 0.0), r[5])) * r[3];
}

// One segment kind: the coefficient record handed to the renderers, an independent formula reading
// the same record, and pointers to the table members that render it. Because these are pointers to
// members, the same case works with the table of any level.
struct RSegmentCase {
    const char* name;
    std::vector<double> record;
    double (*formula)(const double* r, double x);
    // Null for the kinds that have no ramp form. rampF and rampD are null together, so the tests
    // look at rampF alone before using either.
    RRampF rampF;
    RAtF atF;
    RRampD rampD;
    RAtD atD;
    // Scaled by 1 + |expected| where it is used, so it acts as an absolute bound near zero and a
    // relative one for large values. Kinds built on powers or sines get more room.
    double floatTolerance;
};

// Expands to four initializers in the order of the fields rampF, atF, rampD and atD; the macro and
// the struct must be kept in step.
#define R_ENTRIES(Kind)                                                                       \
    &RPrimitiveBodies::Render##Kind##SegmentRamp, &RPrimitiveBodies::Render##Kind##SegmentAt, \
        &RPrimitiveBodies::Render##Kind##SegmentRampDouble, &RPrimitiveBodies::Render##Kind##SegmentAtDouble
// For kinds rendered at given positions only: null takes the place of both ramp forms.
#define R_AT_ENTRIES(Kind)                                        \
    nullptr, &RPrimitiveBodies::Render##Kind##SegmentAt, nullptr, \
        &RPrimitiveBodies::Render##Kind##SegmentAtDouble

// Not every value in a record enters its formula; Linear, for instance, ignores r[0]. The two-half
// kinds store six values for each half and the break position in r[12], and the second half is
// reached by moving the record pointer on by 6. The Sines factor makes the phase run from -pi/2 at
// x = 0.05 to 4.5 pi at x = 1, from a trough to a crest.
const RSegmentCase kCases[] = {
    {"Linear",
     {1.0, 0.25, -1.5},
     [](const double* r, double x) { return r[2] * x + r[1]; },
     R_ENTRIES(Linear),
     1e-6},
    {"Mode 1",
     {0.8, -1.1, 0.3},
     [](const double* r, double x) { return r[0] * x * x + r[1] * x + r[2]; },
     R_ENTRIES(Mode1),
     2e-6},
    {"Free 1",
     {0.4, 0.6, -0.2, 0.0, 0.0, 0.1, 0.3, 1.7, 0.9},
     [](const double* r, double x) {
         // The root's argument is floored at 0, so positions where r[6] + r[7] * x turns negative
         // give u = r[5] instead of NaN.
         const double u = r[5] + r[8] * std::sqrt(std::max(0.0, r[6] + r[7] * x));
         return r[0] * u * u + r[1] * u + r[2];
     },
     R_ENTRIES(Free1),
     1e-6},
    {"Smooth",
     {-2.0, 3.0, 0.1, -0.4},
     [](const double* r, double x) { return r[0] * x * x * x + r[1] * x * x + r[2] * x + r[3]; },
     R_ENTRIES(Smooth),
     1e-6},
    {"Mode 2", {-0.2, 1.5, -0.7, 0.3, 0.8, -0.1}, &Mode2, R_ENTRIES(Mode2), 1e-6},
    {"Double 1",
     {-0.0, 1.5, -0.7, 0.3, 0.8, -0.1, -0.5, -2.0, 1.0, 0.5, 0.2, 0.4, 0.5},
     [](const double* r, double x) { return Mode2(x < r[12] ? r : r + 6, x); },
     R_AT_ENTRIES(Double1),
     1e-6},
    {"Mode 3", {-0.0, 1.0, 0.2, 0.7, 2.5, 0.4}, &Mode3, R_ENTRIES(Mode3), 2e-5},
    {"Double 2",
     {-0.0, 2.0, 0.2, 0.35, 0.6, 1.0 / 0.6, -0.5, 2.0, 0.55, 0.35, 1.8, 1.0 / 1.8, 0.5},
     [](const double* r, double x) { return Mode3(x < r[12] ? r : r + 6, x); },
     R_AT_ENTRIES(Double2),
     1e-6},
    {"Stairs",
     {1.0, 0.0, -0.5, 0.2, 5.0, 0.3},
     [](const double* r, double x) { return r[2] + std::trunc((x - r[1]) * r[4]) * r[5]; },
     R_ENTRIES(Stairs),
     1e-6},
    {"Pulses",
     {1.0, 0.0, 0.9, -0.3, 0.125, 8.0},
     [](const double* r, double x) {
         // Even intervals take r[2] and odd ones r[3]: x = 0.2 gives 1.6, so k = 1 and -0.3, while
         // x = 0.3 gives 2.4, so k = 2 and 0.9.
         const int64_t k = static_cast<int64_t>(std::trunc((x - r[1]) * r[5]));
         return (k & 1) ? r[3] : r[2];
     },
     R_ENTRIES(Pulses),
     1e-6},
    {"Saw",
     {1.0, 0.05, -0.2, 0.8, 3.0},
     [](const double* r, double x) {
         // floor, unlike trunc, keeps the fraction in [0, 1) in front of the start: at x = 0, t is
         // -0.15, the fraction 0.85 and the value 0.48.
         const double t = (x - r[1]) * r[4];
         return r[2] + (t - std::floor(t)) * r[3];
     },
     R_ENTRIES(Saw),
     2e-6},
    {"Triangles",
     {1.0, 0.05, 0.1, 0.6, 0.0, 2.5},
     [](const double* r, double x) {
         // The fraction is folded into a triangle that is 0 at both ends and 1 in the middle: at x
         // = 0.25, t is 0.5 and the value peaks at 0.1 + 0.6 = 0.7.
         const double t = (x - r[1]) * r[5];
         return r[2] + (1 - std::fabs(2 * (t - std::floor(t)) - 1)) * r[3];
     },
     R_ENTRIES(Triangles),
     2e-6},
    {"Sines",
     {1.0, 0.05, 0.2, 0.5, 0.0, (2 * M_PI * 3 - M_PI) / 0.95},
     [](const double* r, double x) { return r[2] + std::sin((x - r[1]) * r[5] - M_PI / 2) * r[3]; },
     R_ENTRIES(Sines),
     1e-5},
};

class RSegmentTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RSegmentTest, EveryKindFollowsItsFormulaInBothFormsAndPrecisions)
{
    const uint32_t seed = 808;
    const int32_t count = 301;
    const std::vector<double> xd = RTest::RandomValues<double>(seed, count, 0.0, 0.999);
    const std::vector<float> xf(xd.begin(), xd.end());
    // The last ramp position is 0.0137 + 300 * 0.00313 = 0.9527, so the ramp stays within the unit
    // range like the random positions.
    const double xStart = 0.0137, xStep = 0.00313;
    for (const RSegmentCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << " level " << GetParam() << " seed " << seed);
        const double* r = c.record.data();
        RTest::RGuardedBuffer<float> of(count, 1);
        RTest::RGuardedBuffer<double> od(count, 1);
        (Bodies().*c.atF)(r, of.data(), xf.data(), count);
        (Bodies().*c.atD)(r, od.data(), xd.data(), count);
        ASSERT_TRUE(of.Intact() && od.Intact());
        for (int32_t i = 0; i < count; ++i) {
            // The formula gets the float position the renderer saw, not the double it came from.
            // Stairs, Pulses and Saw jump, so a rounding difference in x near an edge would
            // otherwise look like a full-step error.
            const double e = c.formula(r, static_cast<double>(xf[i]));
            ASSERT_NEAR(of[i], e, c.floatTolerance * (1 + std::fabs(e))) << "float at, x " << xf[i];
            const double ed = c.formula(r, xd[i]);
            ASSERT_NEAR(od[i], ed, 1e-12 * (1 + std::fabs(ed))) << "double at, x " << xd[i];
        }
        // In place: the output may be the position array.
        std::vector<float> inPlace = xf;
        (Bodies().*c.atF)(r, inPlace.data(), inPlace.data(), count);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(inPlace[i], of[i]) << i;
        // The two-half kinds stop here, so the ramp comparison and the zero-count check below do
        // not run for them.
        if (!c.rampF)
            continue;
        (Bodies().*c.rampF)(r, of.data(), xStart, xStep, count);
        (Bodies().*c.rampD)(r, od.data(), xStart, xStep, count);
        ASSERT_TRUE(of.Intact() && od.Intact());
        for (int32_t i = 0; i < count; ++i) {
            const double x = xStart + i * xStep;
            // The float ramp is expected to match the formula at the position rounded to float,
            // whereas the double ramp below uses the unrounded one.
            const double e = c.formula(r, static_cast<float>(x));
            ASSERT_NEAR(of[i], e, c.floatTolerance * (1 + std::fabs(e))) << "float ramp, sample " << i;
            const double ed = c.formula(r, x);
            ASSERT_NEAR(od[i], ed, 1e-10 * (1 + std::fabs(ed))) << "double ramp, sample " << i;
        }
        // Counts of 0 or less write nothing.
        of[0] = 7.0f;
        (Bodies().*c.rampF)(r, of.data(), xStart, xStep, 0);
        (Bodies().*c.atF)(r, of.data(), xf.data(), -3);
        EXPECT_EQ(of[0], 7.0f);
    }
}

TEST_P(RSegmentTest, PublishedValuesOfEachKind)
{
    const RPrimitiveBodies& b = Bodies();
    float out[8];
    double outD[8];
    // The line is 1 + 2x, giving 1, 2 and 3 at 0, 0.5 and 1. The leading 9 must have no influence.
    const double linear[] = {9.0, 1.0, 2.0};
    b.RenderLinearSegmentRamp(linear, out, 0.0, 0.5, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    b.RenderLinearSegmentRampDouble(linear, outD, 0.0, 0.5, 3);
    EXPECT_EQ(outD[2], 3.0);

    // Four steps of 0.25 per unit: 0.25 lies exactly on an edge and already takes the upper step,
    // and 0.99 gives trunc(3.96) = 3, so 0.75. For -0.1 the product -0.4 truncates to 0 and not to
    // -1, so the first step reaches back past the start.
    const double stairs[] = {1.0, 0.0, 0.0, 0.25, 4.0, 0.25};
    const float sx[] = {0.2f, 0.25f, 0.99f, -0.1f};
    const double sxd[] = {0.2, 0.25, 0.99, -0.1};
    b.RenderStairsSegmentAt(stairs, out, sx, 4);
    b.RenderStairsSegmentAtDouble(stairs, outD, sxd, 4);
    const float stairsExpected[] = {0.0f, 0.25f, 0.75f, 0.0f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], stairsExpected[i]) << i;
        EXPECT_EQ(outD[i], stairsExpected[i]) << i;
    }

    const double pulses[] = {2.0, 0.0, 1.0, 0.0, 0.5, 2.0};
    const float px[] = {0.0f, 0.49f, 0.5f, 0.99f, 1.0f, 1.3f, -0.2f, -0.6f};
    b.RenderPulsesSegmentAt(pulses, out, px, 8);
    const float pulsesExpected[] = {1, 1, 0, 0, 1, 1, 1, 0};  // -0.6 truncates to -1: odd
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], pulsesExpected[i]) << px[i];

    // At 0.25 the phase is 0.5. At 0.5 it is exactly 1, which wraps to 0 and starts the next
    // tooth.
    const double saw[] = {1.0, 0.0, 0.0, 1.0, 2.0};
    const float sawX[] = {0.25f, 0.5f};
    b.RenderSawSegmentAt(saw, out, sawX, 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    const double triangles[] = {1.0, 0.0, 0.0, 1.0, 0.0, 1.0};
    const float tx[] = {0.0f, 0.5f, 0.75f};
    b.RenderTrianglesSegmentAt(triangles, out, tx, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 0.5f);

    const double sines[] = {1.0, 0.3, 0.2, 0.5, 0.0, 7.0};
    // At x = r[1] the sine sits at its trough, 0.2 - 0.5 = -0.3. The step of 0 is a valid ramp
    // that stays in place.
    b.RenderSinesSegmentRamp(sines, out, 0.3, 0.0, 2);
    EXPECT_NEAR(out[0], 0.2f - 0.5f, 1e-7);
    b.RenderSinesSegmentRampDouble(sines, outD, 0.3, 1e-11, 2);  // a step below 1e-10 stays at xStart
    EXPECT_NEAR(outD[0], -0.3, 1e-15);
    EXPECT_EQ(outD[1], outD[0]);

    // Mode 3 with e1 = e2 = 1 is the straight line from y0 to y0 + dy.
    const double straight[] = {-0.5, 1.0, 1.0, 2.0, 1.0, 1.0};  // from (0.5, 1) to (1.5, 3)
    b.RenderMode3SegmentRamp(straight, out, 0.5, 0.5, 3);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
    // The limit applies to the size of the step: a tiny negative step also holds the start
    // position, where the line has the value 2.
    b.RenderMode3SegmentRamp(straight, out, 1.0, -5e-11, 3);
    EXPECT_FLOAT_EQ(out[2], 2.0f);
    b.RenderStairsSegmentRamp(stairs, out, 0.3, 0.0, 2);
    EXPECT_EQ(out[1], 0.25f);

    // The two-half kinds render breakX with the second half.
    double twoHalves[13] = {0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0, 2.0, 0.5};
    const float bx = 0.5f;
    const double bxd = 0.5;
    // With the other coefficients at 0, each half is a constant, 1 for the first and 2 for the
    // second, so the output shows directly which half was used at the break.
    b.RenderDouble1SegmentAt(twoHalves, out, &bx, 1);
    b.RenderDouble1SegmentAtDouble(twoHalves, outD, &bxd, 1);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(outD[0], 2.0);
    // The rise is 0 in both halves, which leaves the constants 1 and 5; the exponents of 1 keep
    // the powers well defined.
    double powerHalves[13] = {0, 1, 1, 0, 1, 1, 0, 1, 5, 0, 1, 1, 0.5};
    b.RenderDouble2SegmentAt(powerHalves, out, &bx, 1);
    EXPECT_EQ(out[0], 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Levels, RSegmentTest, testing::ValuesIn(RTest::kPrimitiveLevels));

// Compares the vector bodies with the generic ones, whose own accuracy the formula test covers.
TEST(RSegmentLevelsTest, EveryLevelMatchesTheGenericBody)
{
    const std::vector<float> xf = RTest::RandomValues<float>(12, 97, 0.0, 0.999);
    // The double positions are widened from the float ones, so both precisions are evaluated at
    // identical points.
    const std::vector<double> xd(xf.begin(), xf.end());
    const RPrimitiveBodies& g = GetPrimitiveBodiesForLevel(0);
    for (int32_t level : {8, 9}) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        const RPrimitiveBodies& b = GetPrimitiveBodiesForLevel(level);
        for (const RSegmentCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << " level " << level);
            std::vector<float> a(97), o(97);
            std::vector<double> ad(97), od(97);
            (g.*c.atF)(c.record.data(), a.data(), xf.data(), 97);
            (b.*c.atF)(c.record.data(), o.data(), xf.data(), 97);
            (g.*c.atD)(c.record.data(), ad.data(), xd.data(), 97);
            (b.*c.atD)(c.record.data(), od.data(), xd.data(), 97);
            for (int32_t i = 0; i < 97; ++i) {
                // The bound is the same for every kind and tighter than the formula tolerance of
                // Mode 3 and Sines: levels must agree with each other more closely than float
                // output must follow the exact curve there.
                ASSERT_NEAR(o[i], a[i], 2e-6 * (1 + std::fabs(a[i]))) << i;
                ASSERT_NEAR(od[i], ad[i], 1e-13 * (1 + std::fabs(ad[i]))) << i;
            }
            if (!c.rampF)
                continue;
            (g.*c.rampF)(c.record.data(), a.data(), 0.01, 0.0099, 97);
            (b.*c.rampF)(c.record.data(), o.data(), 0.01, 0.0099, 97);
            (g.*c.rampD)(c.record.data(), ad.data(), 0.01, 0.0099, 97);
            (b.*c.rampD)(c.record.data(), od.data(), 0.01, 0.0099, 97);
            // The double ramps are allowed ten times the difference of the position form, 1e-12
            // instead of 1e-13; the float bound is unchanged.
            for (int32_t i = 0; i < 97; ++i) {
                ASSERT_NEAR(o[i], a[i], 2e-6 * (1 + std::fabs(a[i]))) << i;
                ASSERT_NEAR(od[i], ad[i], 1e-12 * (1 + std::fabs(ad[i]))) << i;
            }
        }
    }
}

}  // namespace
