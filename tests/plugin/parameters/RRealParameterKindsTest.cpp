/*
 * Checks the kinds of real parameter, which differ in the curve, the text, the stored form and the
 * ramp they give a value. A helper sets range and default, and the tests then go through the
 * host's calls in both directions, from position to text or value and back. Storing is checked
 * through a settings tree in both written forms, and ramps by asking twice, since the first
 * request uses up the pending move.
 */
#include "plugin/parameters/RRealParameterKinds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RParameterTestTools.h"

using namespace RParameterTest;

namespace {

// Range and default go in before Setup, and the parameter then starts at that default. The second
// name stays empty, so the attribute keys below are built from the first one.
template <class P>
void SetupRange(P& p, double minimum, double maximum, double defaultValue, const char* name)
{
    p.GetValue().SetRange(minimum, maximum);
    p.GetValue().SetDefault(defaultValue);
    p.Setup(nullptr, RString(name), RString(), RString());
}

}  // namespace

TEST(RRealParameterKindsTest, HostTextsAndReadingThroughTheKinds)
{
    RDecimalCommaLocale locale;
    // The dynamics detector's parameters.
    RRealParameterTimeSquareOff rms(RString::Literal("Peak"));
    SetupRange(rms, 0.0, 0.1, 0.001, "RMS length");
    EXPECT_EQ(Utf8(rms.GetValueTextOf(0.0)), "Peak");
    EXPECT_EQ(Utf8(rms.GetValueText()), "1.0 ms");
    // A number without a unit is read as milliseconds. On the square curve 25 ms of 100 ms is a
    // quarter, whose root is 0.5.
    EXPECT_DOUBLE_EQ(rms.ParseNormalizedValue(RString("25")), 0.5);

    RRealParameterTime hold;
    SetupRange(hold, 0.0, 1.0, 0.0, "Peak hold");
    // The curve is steeper here: 0.5 to the fourth power is 0.0625 of the 1 s range, shown as 62
    // ms.
    EXPECT_EQ(Utf8(hold.GetValueTextOf(0.5)), "62 ms");

    RRealParameterFrequencyOffLog minimal;
    SetupRange(minimal, 20.0, 20000.0, 20.0, "Minimal");
    EXPECT_EQ(Utf8(minimal.GetValueTextOf(0.0)), "Off");
    // The range spans three decades, so a third of the way is one decade above 20 Hz.
    EXPECT_EQ(Utf8(minimal.GetValueTextOf(1.0 / 3.0)), "200.0 Hz");
    EXPECT_NEAR(minimal.ParseNormalizedValue(RString("2 kHz")), 2.0 / 3.0, 1e-12);

    RRealParameterFrequencyOffAtMaxLog maximal;
    SetupRange(maximal, 20.0, 20000.0, 20000.0, "Maximal");
    EXPECT_EQ(Utf8(maximal.GetValueTextOf(1.0)), "Off");
    EXPECT_EQ(Utf8(maximal.GetValueTextOf(2.0 / 3.0)), "2000 Hz");

    RRealParameterRatio ratio;
    SetupRange(ratio, -1.0, 20.0, 1.0, "Ratio");
    EXPECT_EQ(Utf8(ratio.GetValueTextOf(1.0)), "Infinity");
    EXPECT_EQ(Utf8(ratio.GetValueText()), "1.00 : 1");
    EXPECT_EQ(ratio.ParseNormalizedValue(RString("1 : 4")), 0.0);

    RRealParameterGain gain;
    // The value is the square root of the amplitude factor: 2.0 stands for a factor of 4, which is
    // why the top reads 12.0 dB.
    SetupRange(gain, 0.0, 2.0, 1.0, "Gain");
    EXPECT_EQ(Utf8(gain.GetValueText()), "0.00 dB");
    EXPECT_EQ(Utf8(gain.GetValueTextOf(1.0)), "12.0 dB");
}

TEST(RRealParameterKindsTest, FrequencyAppliedValuesFollowTheLogarithmicCurve)
{
    RRealParameterFrequencyOff f;
    SetupRange(f, 20.0, 20000.0, 200.0, "Frequency");
    EXPECT_NEAR(f.GetDefaultNormalizedValue(), 1.0 / 3.0, 1e-12);
    f.ApplyNormalizedValue(0.5);
    // The middle of a logarithmic range is the geometric mean, about 632 Hz, and not the
    // arithmetic 10010 Hz.
    EXPECT_NEAR(f.GetAppliedValue(), std::sqrt(20.0 * 20000.0), 1e-9);
    EXPECT_NEAR(f.GetAppliedNormalizedValue(), 0.5, 1e-12);
    EXPECT_TRUE(f.SetNormalizedValue(2.0 / 3.0));
    EXPECT_NEAR(f.GetParameterValue(), 2000.0, 1e-9);
}

TEST(RRealParameterKindsTest, LogStorage)
{
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        RRealParameterFrequencyOffLog f;
        SetupRange(f, 20.0, 20000.0, 20.0, "Minimal");
        f.GetValue().SetValue(1000.0);
        RXmlElement tree(RTextRef("settings"));
        f.Store(StoreInto(tree), false);
        EXPECT_EQ(AttributeText(tree, "#Minimal"), "3");

        auto loaded = RoundTrip(tree, form);
        RRealParameterFrequencyOffLog g;
        SetupRange(g, 20.0, 20000.0, 20.0, "Minimal");
        g.Store(LoadFrom(*loaded), false);
        EXPECT_NEAR(g.GetParameterValue(), 1000.0, 1e-9);
    }

    // Logs a hair inside a bound snap to the bound exactly. -5 gives 0.00001 Hz and is raised to
    // 20, and 10 to the power 400 overflows a double but still ends at 20000.
    const struct
    {
        double stored;
        double expected;
    } cases[] = {{std::log10(20.00005), 20.0}, {std::log10(19999.99995), 20000.0}, {-5.0, 20.0},
                 {400.0, 20000.0},            {2.0, 100.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        RRealParameterFrequencyOffAtMaxLog f;
        SetupRange(f, 20.0, 20000.0, 20000.0, "Maximal");
        EXPECT_EQ(f.FromStoredValue(c.stored), c.expected);
        RXmlElement tree(RTextRef("settings"));
        RVariant value;
        value.SetDouble(c.stored);
        // The tree is filled by hand and never passed through StoreInto, so its key begins with
        // "parameter" instead of the "#" used above.
        tree.SetAttribute(RAttributeKey("parameterMaximal"), value);
        f.Store(LoadFrom(tree), false);
        EXPECT_NEAR(f.GetParameterValue(), c.expected, 1e-9);
    }
}

TEST(RRealParameterKindsTest, GainRamps)
{
    RRealParameterGainRamped gain;
    SetupRange(gain, 0.0, 2.0, 0.5, "Gain");
    gain.SetAppliedValue(1.0);
    double start = 0.0, step = 0.0;
    // The ramp runs in squared values times the scale: from 0.5 x 0.5 x 2 = 0.5 to 1 x 1 x 2 = 2,
    // so each of the 100 steps adds 0.015.
    ASSERT_TRUE(gain.GetRamp(100, start, step, 2.0));
    EXPECT_DOUBLE_EQ(start, 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(step, (2.0 - 0.5) / 100.0);
    // The first call moved the ramp start to the target, so nothing is left to ramp and the result
    // is the constant target with a zero step.
    EXPECT_FALSE(gain.GetRamp(100, start, step, 2.0));
    EXPECT_DOUBLE_EQ(start, 2.0);
    EXPECT_EQ(step, 0.0);

    gain.GetValue().SetValue(1.0);
    // A factor of 4 on the amplitude doubles the value, as that is its square root. The applied
    // value follows at once.
    EXPECT_TRUE(gain.ApplyGainFactor(4.0));
    EXPECT_DOUBLE_EQ(gain.GetParameterValue(), 2.0);
    EXPECT_DOUBLE_EQ(gain.GetAppliedValue(), 2.0);
    gain.ApplyGainFactor(100.0);
    EXPECT_DOUBLE_EQ(gain.GetParameterValue(), 2.0);  // clamped

    RRealParameterDecibelOffAtMaxRamped db;
    SetupRange(db, -60.0, 0.0, -20.0, "Level");
    db.SetAppliedValue(0.0);
    // -20 dB is a factor of 0.1 and 0 dB is 1, so ten steps of 0.09 cover the move, linear in
    // amplitude and not in decibels.
    ASSERT_TRUE(db.GetRamp(10, start, step, 1.0));
    EXPECT_NEAR(start, 0.1, 1e-15);
    EXPECT_NEAR(step, 0.09, 1e-15);
    EXPECT_FALSE(db.GetRamp(10, start, step, 1.0));
    EXPECT_NEAR(start, 1.0, 1e-15);
    db.GetValue().SetValue(-20.0);
    // A factor of 10 adds 20 dB, which takes -20 dB to the top of the range.
    EXPECT_TRUE(db.ApplyGainFactor(10.0));
    EXPECT_NEAR(db.GetParameterValue(), 0.0, 1e-12);
    EXPECT_EQ(Utf8(db.GetValueTextOf(1.0)), "Off");
}
