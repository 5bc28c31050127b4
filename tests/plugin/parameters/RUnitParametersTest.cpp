/*
 * Checks the parameter kinds whose stored number differs from what the user sees: gains shown in
 * decibels, pan sides, degrees, frequencies stored as logarithms and exponents shown as powers of
 * two. Each test takes a position or value through formatting and a typed text back through
 * parsing. Parsing exists in two forms: one only returns a position, the other changes the value
 * and reports whether it moved. All but the power-of-two test run on a fixture that holds a
 * decimal-comma locale.
 */
#include "plugin/parameters/RUnitParameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RParameterTestTools.h"

using RParameterTest::RDecimalCommaLocale;
using RParameterTest::Utf8;

namespace {

// Every unit text and every typed entry, under a decimal-comma locale: number texts never
// follow the process locale.
class RUnitParametersTest : public testing::Test
{
protected:
    // A fixture member, so it is constructed before each test body and lives until the body has
    // ended.
    RDecimalCommaLocale locale;
};

TEST_F(RUnitParametersTest, LinearGainShowsDecibelsAndReadsTypedDecibels)
{
    RRealParameterLinearGain gain;
    RDoubleValueDecibel& v = gain.GetKindValue();
    v.SetRange(0.0, 2.0);
    // Position 0.5 of 0 to 2 is gain 1, hence 0 dB; 0.25 is gain 0.5, or -6.02 dB. Gain 0 has no
    // logarithm and gets a word instead.
    EXPECT_EQ(Utf8(gain.GetValueTextOf(0.5)), "0.00 dB");
    EXPECT_EQ(Utf8(gain.GetValueTextOf(0.0)), "silence");
    EXPECT_EQ(Utf8(gain.GetValueTextOf(0.25)), "-6.02 dB");
    // The constant is ln(10) / 20, so this equals 10^(-6/20), about 0.501. Dividing by 2 below
    // turns the gain into a position in the 0 to 2 range.
    const double typed = std::exp(-6.0 * 0.11512925464970228);
    EXPECT_DOUBLE_EQ(gain.ParseNormalizedValue(RString(u"-6")), typed / 2.0);
    EXPECT_DOUBLE_EQ(v.ParseNormalized(RString(u"-6,0")), typed / 2.0);
    EXPECT_TRUE(v.ParseValue(RString(u"-6")));
    EXPECT_DOUBLE_EQ(v.GetValue(), typed);
    EXPECT_EQ(Utf8(v.FormatValue()), "-6.00 dB");
}

TEST_F(RUnitParametersTest, LinearGainRampedScalesByFactorsAndRampsInGain)
{
    RRealParameterLinearGainRamped gain;
    gain.GetValue().SetDefault(0.75);
    gain.ApplyImmediately();
    // 0.75 x 2 would be 1.5, but the value stops at the top of its range, 1.0. The ramp start
    // stays at 0.75 for the ramp below.
    EXPECT_TRUE(gain.ApplyGainFactor(2.0));
    EXPECT_DOUBLE_EQ(gain.GetParameterValue(), 1.0);
    EXPECT_DOUBLE_EQ(gain.GetAppliedValue(), 1.0);

    double start = 0.0, step = 0.0;
    // The factor of 2 scales both results: start 0.75 x 2 = 1.5, step 2 x (1.0 - 0.75) / 100 =
    // 0.005. The second call finds the ramp used up and returns the level 1.0 x 2.
    EXPECT_TRUE(gain.GetRamp(100, start, step, 2.0));
    EXPECT_DOUBLE_EQ(start, 1.5);
    EXPECT_DOUBLE_EQ(step, 2.0 * 0.25 / 100.0);
    EXPECT_FALSE(gain.GetRamp(100, start, step, 2.0));
    EXPECT_DOUBLE_EQ(start, 2.0);
    EXPECT_EQ(step, 0.0);
    EXPECT_FALSE(gain.GetRamp(0, start, step, 1.0));
}

TEST_F(RUnitParametersTest, SignedOffsetReadsZeroNearZeroAndSignsTheRest)
{
    RRealParameterSignedOffset offset;
    RDoubleValueSignedOffset& v = offset.GetKindValue();
    v.SetRange(-1.0, 1.0);
    // The reference is offset 0, the middle of a symmetric range.
    EXPECT_DOUBLE_EQ(v.GetReferenceNormalized(), 0.5);
    // Close enough to zero to show a bare "0", without a sign.
    v.SetValue(5e-11);
    EXPECT_EQ(Utf8(v.FormatValue()), "0");
    EXPECT_EQ(Utf8(offset.GetValueTextOf(0.5)), "0");
    v.SetValue(0.25);
    EXPECT_EQ(Utf8(v.FormatValue()), "+0.25");
    EXPECT_EQ(Utf8(offset.GetValueTextOf(0.375)), "-0.25");
    EXPECT_DOUBLE_EQ(offset.ParseNormalizedValue(RString(u"-0,5")), 0.25);
}

TEST_F(RUnitParametersTest, PanoramaNamesTheSideAndReadsPercent)
{
    RRealParameterPanorama pan;
    pan.GetKindValue().SetRange(-1.0, 1.0);
    EXPECT_EQ(Utf8(pan.GetValueTextOf(0.5)), "center");
    // Position 0.25 is the value -0.5: the sign becomes the side and the magnitude the percentage.
    EXPECT_EQ(Utf8(pan.GetValueTextOf(0.25)), "50% left");
    EXPECT_EQ(Utf8(pan.GetValueTextOf(1.0)), "100% right");
    // Only the number is read: the left side needs a negative entry.
    EXPECT_DOUBLE_EQ(pan.ParseNormalizedValue(RString(u"50")), 0.75);
    // The word is ignored and the minus sign decides: -0.5 lies at (-0.5 + 1) / 2 = 0.25.
    EXPECT_DOUBLE_EQ(pan.ParseNormalizedValue(RString(u"-50% left")), 0.25);
}

TEST_F(RUnitParametersTest, PhaseShowsDegreesAndReadsDegrees)
{
    RRealParameterPhase phase;
    phase.GetKindValue().SetRange(-1.0, 1.0);
    RPhaseValue& v = phase.GetKindValue();
    v.SetValue(0.25);
    EXPECT_EQ(Utf8(v.FormatValue()), "90\u00b0 (25.0%)");
    // Degrees are divided by 360, so 180 becomes 0.5 and -90 becomes -0.25.
    EXPECT_TRUE(v.ParseValue(RString(u"180")));
    EXPECT_DOUBLE_EQ(v.GetValue(), 0.5);
    EXPECT_TRUE(v.ParseValue(RString(u"-90")));
    EXPECT_DOUBLE_EQ(v.GetValue(), -0.25);
}

TEST_F(RUnitParametersTest, LogFrequencyShowsAndReadsHertz)
{
    RRealParameterLogFrequency frequency;
    RDoubleValueLogFrequency& v = frequency.GetKindValue();
    // Values of this kind are log10 of the frequency, so the limits are given as logarithms too,
    // about 1.301 to 4.301.
    v.SetRange(std::log10(20.0), std::log10(20000.0));
    v.SetValue(2.6434526764861874);
    EXPECT_EQ(Utf8(v.FormatValue()), Utf8(RDoubleValueLogFrequency::FrequencyText(std::log10(440.0))));
    // Moves away from 440 Hz first; otherwise the next ParseValue would find no change and return
    // false.
    v.SetValue(2.0);
    EXPECT_TRUE(v.ParseValue(RString(u"440")));
    EXPECT_EQ(v.GetValue(), std::log10(440.0));
    EXPECT_TRUE(v.ParseValue(RString(u"1 kHz")));
    EXPECT_DOUBLE_EQ(v.GetValue(), 3.0);
    EXPECT_TRUE(v.ParseValue(RString(u"1,5 kHz")));
    EXPECT_DOUBLE_EQ(v.GetValue(), std::log10(1500.0));

    // No frequency above 0 Hz: nothing changes and no change is reported.
    for (const char16_t* text : {u"0", u"-5", u"abc"})
    {
        SCOPED_TRACE(Utf8(RString(text)));
        EXPECT_FALSE(v.ParseValue(RString(text)));
        EXPECT_DOUBLE_EQ(v.GetValue(), std::log10(1500.0));
        // The form that only returns a position has no way to report failure, so it answers with
        // 0.0.
        EXPECT_EQ(frequency.ParseNormalizedValue(RString(text)), 0.0);
    }
    // Clamped to 20 kHz, which still counts as a change. The second time the value is already
    // there, hence false.
    EXPECT_TRUE(v.ParseValue(RString(u"30000")));
    EXPECT_DOUBLE_EQ(v.GetValue(), v.maximum);
    EXPECT_FALSE(v.ParseValue(RString(u"30000")));

    EXPECT_NEAR(frequency.ParseNormalizedValue(RString(u"20")), 0.0, 1e-12);
    EXPECT_NEAR(frequency.ParseNormalizedValue(RString(u"20000")), 1.0, 1e-12);
    // log10(2000 / 20) / log10(20000 / 20) = 2 / 3.
    EXPECT_NEAR(frequency.ParseNormalizedValue(RString(u"2000")), 2.0 / 3.0, 1e-12);

    // A period of 0.01 s is 100 Hz, stored as 2. Durations of zero or close to it are refused and
    // leave the value alone.
    EXPECT_TRUE(v.SetFromDuration(0.01));
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.0);
    EXPECT_FALSE(v.SetFromDuration(1e-10));
    EXPECT_FALSE(v.SetFromDuration(0.0));
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.0);
}

TEST_F(RUnitParametersTest, ModulatorFrequencyHasAFourthRootCurve)
{
    RRealParameterFrequency rate;
    RModulatorFrequencyValue& v = rate.GetKindValue();
    v.SetRange(0.0, 16.0);
    // 16 x 0.5^4 = 1, and back again (1 / 16)^(1/4) = 0.5.
    EXPECT_DOUBLE_EQ(v.Denormalize(0.5), 1.0);
    EXPECT_EQ(Utf8(rate.GetValueTextOf(0.5)), Utf8(FormatFrequency(1.0)));
    EXPECT_DOUBLE_EQ(rate.ParseNormalizedValue(RString(u"1")), 0.5);
}

}  // namespace

namespace {

TEST(RIntParameterPowerOfTwoTest, ShowsThePowerAndReadsTheExponent)
{
    RIntParameterPowerOfTwo size;
    // The range holds exponents: the top is 2^14 = 16384 and the middle 2^11 = 2048.
    size.GetValue().SetRange(8, 14);
    EXPECT_EQ(Utf8(size.GetValueTextOf(1.0)), "16384");
    EXPECT_EQ(Utf8(size.GetValueTextOf(0.5)), "2048");
    const struct
    {
        const char16_t* text;
        int32_t exponent;
    } cases[] = {{u"4096", 12}, {u"5000", 12}, {u"8191", 12}, {u"8192", 13}, {u"1", 8}, {u"0", 8}, {u"-8", 8}, {u"x", 8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Utf8(RString(c.text)));
        EXPECT_DOUBLE_EQ(size.ParseNormalizedValue(RString(c.text)), (c.exponent - 8) / 6.0);
    }
    // The helper itself does not apply the 8 to 14 range.
    EXPECT_EQ(RPowerOfTwoValue::ExponentOf(3), 1);
    EXPECT_EQ(RPowerOfTwoValue::ExponentOf(2), 1);
}

}  // namespace
