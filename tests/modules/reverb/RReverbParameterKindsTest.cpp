/*
 * Checks how the reverb's parameter kinds turn a stored value into display text, a normalized
 * position or a display-axis coordinate, and back. Each test builds its values or parameters
 * locally, without a module, and sets the range before the value wherever a mapping depends on it.
 * Results that should be exact, such as range ends and texts, are compared for equality, while
 * logarithms and roots get a tolerance.
 */
#include "modules/reverb/RReverbParameterKinds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RReverbParameterKindsTest, MixTextsShowBothAmountsInPercent)
{
    struct Case
    {
        double value;
        RMixValue::Texts texts;
        const char* text;
    };
    // Each amount is capped at 100%: the first is min(v, 1), the second min(2 - v, 1). So 1.5
    // gives 100% and 50%, and at 1.0 both are full.
    const Case cases[] = {
        {0.0, RMixValue::Texts::WetDry, "0% wet, 100% dry"},
        {0.25, RMixValue::Texts::PreviousDry, "25% prev, 100% dry"},
        {1.0, RMixValue::Texts::WetDry, "100% wet, 100% dry"},
        {1.5, RMixValue::Texts::OutPrevious, "100% out, 50% prev"},
        {2.0, RMixValue::Texts::WetDry, "100% wet, 0% dry"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        RMixValue value(nullptr, 0.0, 2.0, c.value, c.texts);
        EXPECT_EQ(value.FormatValue().ToUTF8String(), c.text);
        // FormatNormalized takes a position in 0..1, so over the range 0..2 the value 1.5 is
        // passed as 0.75 and must give the same text.
        EXPECT_EQ(value.FormatNormalized(c.value / 2.0).ToUTF8String(), c.text);
    }
    // Over 0..1 the second amount stays 100.
    RMixValue narrow(nullptr, 0.0, 1.0, 0.0);
    // 0.125 is exact in binary, so the loop really reaches 1.0.
    for (double v = 0.0; v <= 1.0; v += 0.125)
        EXPECT_EQ(narrow.MixText(v).ToUTF8String().substr(narrow.MixText(v).ToUTF8String().find(", ")),
                  ", 100% dry");
    // A value outside the 32-bit range prints as the smallest int32.
    EXPECT_EQ(narrow.MixText(-1e12).ToUTF8String(), "-2147483648% wet, 100% dry");
}

TEST(RReverbParameterKindsTest, AMixValueBuiltOutOfRangeIsClampedMarkedAndKeepsItsDefault)
{
    RMixValue value(nullptr, 0.0, 2.0, 3.0);
    EXPECT_EQ(value.GetValue(), 2.0);
    EXPECT_TRUE(value.IsChanged());
    EXPECT_EQ(value.defaultValue, 3.0);

    RMixParameter parameter(RMixValue::Texts::PreviousDry);
    parameter.GetValue().SetRange(0.0, 2.0);
    parameter.GetValue().SetValue(0.25);
    EXPECT_EQ(parameter.GetValueText().ToUTF8String(), "25% prev, 100% dry");
    // The argument is a position, not a value: 0.75 of 0..2 is 1.5. The current value 0.25 plays
    // no part.
    EXPECT_EQ(parameter.GetValueTextOf(0.75).ToUTF8String(), "100% prev, 50% dry");
}

TEST(RReverbParameterKindsTest, FineParametersMapThePositionExponentially)
{
    RRealParameterFineLog parameter;
    parameter.GetValue().SetRange(20.0, 20000.0);
    RDoubleValue& value = parameter.GetValue();
    // 20 * 1000^0.5 = 632.46, the geometric middle of the range. Likewise 200 = 20 * 1000^(1/3)
    // sits at one third.
    EXPECT_NEAR(value.Denormalize(0.5), 632.455532, 1e-6);
    value.SetValue(200.0);
    EXPECT_NEAR(parameter.GetNormalizedValue(), 1.0 / 3.0, 1e-12);
    value.SetValue(5.0);  // below the minimum, set directly
    // Unclamped, the position would be log(5/20) / log(1000), about -0.2.
    EXPECT_EQ(parameter.GetNormalizedValue(), 0.0);
    ASSERT_TRUE(parameter.SetNormalizedValue(0.5));
    EXPECT_NEAR(value.GetValue(), 632.455532, 1e-6);

    EXPECT_DOUBLE_EQ(RRealParameterFineLog::ToDisplayAxis(1000.0), 3.0);
    // An axis value a hair above the minimum (20.00005) snaps to exactly 20, and 10^5 is limited
    // to the maximum.
    EXPECT_EQ(parameter.FromDisplayAxis(std::log10(20.0 + 5e-5)), 20.0);
    EXPECT_EQ(parameter.FromDisplayAxis(5.0), 20000.0);
    EXPECT_DOUBLE_EQ(parameter.FromDisplayAxis(2.0), 100.0);
}

TEST(RReverbParameterKindsTest, TheCenterCurveIsSymmetricAndInvertible)
{
    EXPECT_EQ(RCenterCurveValue::FromPosition(0.5), 0.5);
    EXPECT_EQ(RCenterCurveValue::FromPosition(1.0), 1.0);
    EXPECT_EQ(RCenterCurveValue::FromPosition(0.0), 0.0);
    // With a = 2 * 0.75 - 1 = 0.5, the fraction is 0.5 + 0.5^4 / 2 = 0.53125.
    EXPECT_DOUBLE_EQ(RCenterCurveValue::FromPosition(0.75), 0.53125);
    for (int32_t i = 0; i <= 1000; ++i)
    {
        const double p = i / 1000.0;
        // Near the centre the fraction 0.5 + a^4/2 keeps few digits of a^4, and its fourth root
        // magnifies the loss (1e-8 at p = 0.501): the inverse is ill-conditioned there.
        ASSERT_NEAR(RCenterCurveValue::ToPosition(RCenterCurveValue::FromPosition(p)), p, 1e-7) << p;
    }
    // The right delay at three quarters of the travel: 0.00625 s.
    RRealParameterCenterTime delay;
    delay.GetValue().SetRange(-0.1, 0.1);
    ASSERT_TRUE(delay.SetNormalizedValue(0.75));
    // -0.1 + 0.53125 * 0.2 = 0.00625.
    EXPECT_NEAR(delay.GetParameterValue(), 0.00625, 1e-15);
    float positions[3] = {0.0f, 0.5f, 0.75f};
    // The array is converted in place and holds curve fractions afterwards, not seconds.
    delay.GetValue().CurveFromNormalizedArray(positions, 3);
    EXPECT_EQ(positions[0], 0.0f);
    EXPECT_EQ(positions[1], 0.5f);
    EXPECT_EQ(positions[2], 0.53125f);
}

TEST(RReverbParameterKindsTest, WideningValuesShowMonoAtTheirMinimum)
{
    RRealParameterPercentOff widening;
    SetupWideningValue(widening.GetKindValue());
    RPercentOffValue& value = widening.GetKindValue();
    // Zero lies one third of the way from -1 to 2.
    EXPECT_DOUBLE_EQ(value.referenceFraction, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(value.increment, 0.00075);
    value.SetValue(-1.0);
    EXPECT_EQ(value.FormatValue().ToUTF8String(), "Mono");
    value.SetValue(2.0);
    // Large percentages print with one decimal, small ones with two.
    EXPECT_EQ(value.FormatValue().ToUTF8String(), "200.0%");
    value.SetValue(0.0);
    EXPECT_EQ(value.FormatValue().ToUTF8String(), "0.00%");
}

}  // namespace
