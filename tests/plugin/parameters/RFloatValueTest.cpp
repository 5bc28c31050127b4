/*
 * Checks a float value object and the real parameter built on one: defaults, texts under a
 * decimal-comma locale, single-precision positions, stepping, parsing and loading from a
 * definition element. Most tests use the value object alone, one of them bound to an outside
 * float. The last test drives a whole parameter, where an edit reaches the bound value first and
 * gets to the applied variable only through an apply or a load.
 */
#include "plugin/parameters/RFloatValue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/parameters/RParameterTestTools.h"

using RParameterTest::LoadFrom;
using RParameterTest::RDecimalCommaLocale;
using RParameterTest::StoreInto;
using RParameterTest::Utf8;

namespace {

TEST(RFloatValueTest, FreeStandingDefaults)
{
    RFloatValue v;
    EXPECT_EQ(Utf8(v.GetName()), "value");
    EXPECT_EQ(v.GetValue(), 0.0f);
    EXPECT_EQ(v.minimum, 0.0f);
    EXPECT_EQ(v.maximum, 1.0f);
    EXPECT_EQ(v.increment, 0.00025f);
    EXPECT_EQ(v.maximumIncrement, 0.0025f);
    // A new value is already marked as changed, before anything has been set.
    EXPECT_TRUE(v.IsChanged());
}

TEST(RFloatValueTest, TextsUseFixedDecimalsWhateverTheLocale)
{
    RDecimalCommaLocale locale;
    RFloatValue v;
    v.SetValue(0.5f);
    // ToText writes eight decimals and FormatValue four, both with a point although the locale
    // writes a comma.
    EXPECT_EQ(Utf8(v.ToText()), "0.50000000");
    EXPECT_EQ(Utf8(v.FormatValue()), "0.5000");
    // Reading is more lenient than writing: a decimal comma is accepted too.
    v.FromText(RString(u"0,25"));
    EXPECT_EQ(v.GetValue(), 0.25f);
}

TEST(RFloatValueTest, ComputesInSinglePrecision)
{
    float bound = 0.0f;
    RFloatValue v(&bound, 0.0f, 1.0f);
    EXPECT_TRUE(v.SetNormalized(0.1));
    // The float of 0.1, not the double.
    EXPECT_EQ(bound, 0.1f);
    // 1/3 has no exact float, so the result must equal the double rounded to float and widened
    // again.
    EXPECT_EQ(v.Denormalize(1.0 / 3.0), static_cast<double>(static_cast<float>(1.0 / 3.0)));
    // The result reports a change; the same position yields the same float, so nothing changed.
    EXPECT_FALSE(v.SetNormalized(0.1));
}

TEST(RFloatValueTest, EmptyRangeHasPositionZero)
{
    RFloatValue v(nullptr, 0.5f, 0.5f);
    // Minimum equals maximum, so dividing by the width would be 0/0; the position is defined as 0
    // instead.
    EXPECT_EQ(v.GetNormalized(), 0.0);
    EXPECT_EQ(v.increment, 1.0f);
}

TEST(RFloatValueTest, StepShiftIsTakenModulo32)
{
    RFloatValue v(nullptr, 0.0f, 1.0f);
    // The default cap of 0.0025 would cut the shifted step, so it is raised out of the way first.
    v.maximumIncrement = 1.0f;
    // 40 modulo 32 is 8, so the step is 0.00025 * 2^8 = 0.064.
    EXPECT_TRUE(v.StepBy(1, 40));
    EXPECT_FLOAT_EQ(v.GetValue(), 0.00025f * 256.0f);
    v.maximumIncrement = 0.01f;
    v.SetValue(0.0f);
    // The same 0.064 step is now cut to the cap of 0.01.
    v.StepBy(1, 40);
    EXPECT_FLOAT_EQ(v.GetValue(), 0.01f);
    EXPECT_TRUE(v.Step(-1));
    EXPECT_FLOAT_EQ(v.GetValue(), 0.01f - 0.00025f);
}

TEST(RFloatValueTest, TypedTextWithAndWithoutFormat)
{
    RFloatValue v;
    v.format = RString(u"f={0.2}");
    v.SetValue(0.5f);
    // With a format set, text that does not fit it is refused and the value stays.
    EXPECT_FALSE(v.ParseValue(RString(u"x")));
    EXPECT_EQ(v.GetValue(), 0.5f);
    // A failed parse gives position 0, not the current position 0.5.
    EXPECT_EQ(v.ParseNormalized(RString(u"x")), 0.0);
    EXPECT_TRUE(v.ParseValue(RString(u"f=0.75")));
    EXPECT_EQ(v.GetValue(), 0.75f);
    EXPECT_EQ(Utf8(v.FormatValue()), "f=0.75");

    v.format = RString();
    // Without a format, unreadable text counts as 0, so 0.75 becomes 0 and the call reports a
    // change.
    EXPECT_TRUE(v.ParseValue(RString(u"no number")));
    EXPECT_EQ(v.GetValue(), 0.0f);
}

TEST(RFloatValueTest, DefinitionReadsValueAsDefaultWhenNoDefaultIsGiven)
{
    struct Case
    {
        // Pairs not given are null pointers, which end the loop over the attributes.
        const char* attributes[4][2];
        float value;
        float defaultValue;
    };
    // In the last row the value starts from the default 2 and is limited to 1, while the default
    // itself stays at 2.
    const Case cases[] = {
        {{{"id", "level"}, {"value", "0.3"}}, 0.3f, 0.3f},
        {{{"id", "level"}, {"default", "0.2"}, {"value", "0.3"}}, 0.3f, 0.2f},
        {{{"id", "level"}, {"min", "-1"}, {"max", "1"}, {"default", "2"}}, 1.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        RXmlElement definition(RTextRef("value"));
        for (const auto& attribute : c.attributes)
        {
            if (!attribute[0])
                break;
            RVariant text;
            text.SetText(RTextRef(attribute[1]));
            definition.SetAttribute(RAttributeKey(attribute[0]), text);
        }
        RFloatValue v;
        v.LoadDefinition(definition);
        EXPECT_EQ(Utf8(v.GetName()), "level");
        EXPECT_FLOAT_EQ(v.GetValue(), c.value);
        EXPECT_FLOAT_EQ(v.defaultValue, c.defaultValue);
    }
}

TEST(RRealParameterFloatTest, AppliesStoresAndShowsPercent)
{
    RDecimalCommaLocale locale;
    float level = 0.0f, active = 0.0f;
    RRealParameterFloat p;
    p.GetValue().Bind(&level);
    p.BindApplied(&active);
    p.GetValue().SetRange(-1.0f, 1.0f);
    p.Setup(nullptr, RString(u"Level 1"), RString(), RString());

    // -1 + 0.75 * 2 = 0.5 goes to the edited variable only; the applied one waits for the next
    // call.
    EXPECT_TRUE(p.SetNormalizedValue(0.75));
    EXPECT_EQ(level, 0.5f);
    EXPECT_EQ(active, 0.0f);
    p.ApplyNormalizedValue(0.75);
    EXPECT_EQ(active, 0.5f);
    EXPECT_DOUBLE_EQ(p.GetAppliedNormalizedValue(), 0.75);
    EXPECT_EQ(Utf8(p.GetValueTextOf(0.75)), "50.0%");
    EXPECT_EQ(Utf8(p.GetValueText()), "0.5000");
    // The typed text is a percentage: -50 means -0.5, which lies a quarter of the way from -1 to
    // 1.
    EXPECT_DOUBLE_EQ(p.ParseNormalizedValue(RString(u"-50,0")), 0.25);

    // Save: a default value is written only when forced.
    RXmlElement element;
    p.GetValue().SetValue(0.0f);
    p.Store(StoreInto(element), false);
    EXPECT_FALSE(element.HasAttribute(RAttributeKey("#Level 1")));
    p.GetValue().SetValue(0.5f);
    p.Store(StoreInto(element), false);
    EXPECT_DOUBLE_EQ(element.GetAttribute(RAttributeKey("#Level 1")).GetDouble(), 0.5);

    // Load: out of range takes the nearest limit; absent takes the default.
    RVariant stored;
    stored.SetDouble(7.0);
    element.SetAttribute(RAttributeKey("#Level 1"), stored);
    p.Store(LoadFrom(element), false);
    EXPECT_EQ(level, 1.0f);
    EXPECT_EQ(active, 1.0f);
    RXmlElement empty;
    p.Store(LoadFrom(empty), false);
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(active, 0.0f);
}

}  // namespace
