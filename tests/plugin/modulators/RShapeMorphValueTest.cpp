/*
 * Pins down how a position from 0 to 15 along a row of wave shapes is turned into text, clamped
 * and snapped to a grid. The same mix text is reached through the free function, the value and the
 * parameter, so a change to the formatting shows up in several tests.
 */
#include "plugin/modulators/RShapeMorphValue.h"

#include "core/RVariant.h"
#include "io/RXmlElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Text(const RString& s) { return s.ToUTF8String(); }

TEST(ShapeMorphValueTest, MixTexts)
{
    struct Case {
        double position;
        const char* text;
    };
    // The whole part picks a shape and the fraction is the share of the next one: 5.3 gives 30% of
    // the shape after Sine. A share that rounds to 0 or 100 leaves a single name, as 5.004 and
    // 5.996 show. Positions outside 0 to 15 read as the end shapes, and NaN as the first.
    const Case kCases[] = {{5.3, "70% Sine, 30% Harmonics"},
                           {5.25, "75% Sine, 25% Harmonics"},
                           {5.0, "Sine"},
                           {5.004, "Sine"},
                           {5.996, "Harmonics"},
                           {15.0, "Mess"},
                           {40.0, "Mess"},
                           {-2.0, "Exponential"},
                           {14.5, "50% Noise, 50% Mess"},
                           {0.005, "Exponential"},  // 0.5 rounds to the even 0
                           {0.015, "98% Exponential, 2% Triangle"},
                           {NAN, "Exponential"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(Text(FormatShapeMix(c.position)), c.text);
    }
    RShapeMorphValue value;
    // Normalized 0.5 is position 7.5, halfway between shapes 7 and 8.
    EXPECT_EQ(Text(value.FormatNormalized(0.5)), "50% More harmonics, 50% Disharmonics");
}

TEST(ShapeMorphValueTest, ClampSnapsToTheGrid)
{
    double bound = 7.123;
    // The value works on the caller's variable through the pointer, so Clamp changes `bound`
    // itself.
    RShapeMorphValue value(&bound);
    EXPECT_EQ(value.defaultValue, 7.123);
    EXPECT_EQ(value.minimum, 0.0);
    EXPECT_EQ(value.maximum, 15.0);
    EXPECT_EQ(value.increment, 0.01);
    EXPECT_EQ(value.maximumIncrement, 0.1);
    EXPECT_EQ(Text(value.GetName()), "value");
    // Cleared first, so that the flag seen below can come from Clamp alone.
    value.SetChanged(false);
    value.Clamp();
    // 7.123 is 712.3 steps of 0.01 and rounds to 712 steps.
    EXPECT_NEAR(bound, 7.12, 1e-12);
    EXPECT_TRUE(value.IsChanged());
    bound = 15.004;
    value.Clamp();
    EXPECT_EQ(bound, 15.0);
    bound = -0.3;
    value.Clamp();
    EXPECT_EQ(bound, 0.0);
    EXPECT_EQ(Text(value.FormatValue()), "Exponential");

    double outside = 22.0;
    RShapeMorphValue clamped(&outside);
    // Construction already clamps the bound variable, while the default keeps the number as it was
    // given.
    EXPECT_EQ(outside, 15.0);
    EXPECT_EQ(clamped.defaultValue, 22.0);
}

TEST(ShapeMorphValueTest, DefinitionStepSnapsToWholeShapes)
{
    RShapeMorphValue value;
    RXmlElement definition;
    RVariant text;
    text.SetText(RTextRef("1"));
    definition.SetAttribute(RAttributeKey("step"), text);
    value.LoadDefinition(definition);
    EXPECT_EQ(value.SnapStep, 1.0);
    value.SetValue(6.6);
    value.Clamp();
    EXPECT_EQ(value.GetValue(), 7.0);
    EXPECT_EQ(Text(value.FormatValue()), "More harmonics");

    // A grid of zero would divide by zero: it is ignored.
    text.SetText(RTextRef("0"));
    definition.SetAttribute(RAttributeKey("step"), text);
    value.LoadDefinition(definition);
    EXPECT_EQ(value.SnapStep, 1.0);
}

TEST(ShapeMorphValueTest, ParameterTextsForward)
{
    RShapeMorphParameter parameter;
    EXPECT_EQ(Text(parameter.GetValueTextOf(5.3 / 15.0)), "70% Sine, 30% Harmonics");
}

}  // namespace
