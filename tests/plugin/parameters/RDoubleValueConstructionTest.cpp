#include "plugin/parameters/RValue.h"

#include <gtest/gtest.h>

#include <limits>

#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RValueKinds.h"

namespace {

struct ConstructionCase
{
    double bound, minimum, maximum;
    double value, defaultValue, step;
};

// The default is the bound value as given; the value is clamped into the range (a value that is
// no number counts as above the maximum, and its default is the clamped value).
TEST(RDoubleValueConstructionTest, ClampsTheBoundValueAndKeepsItAsTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ConstructionCase cases[] = {
        {5.0, 0.0, 1.0, 1.0, 5.0, 2.5e-4},
        {0.5, 0.0, 1.0, 0.5, 0.5, 2.5e-4},
        {-3.0, -2.0, 2.0, -2.0, -3.0, 1e-3},
        {0.3, 1.0, 1.0, 1.0, 0.3, 1.0},
        {nan, 0.0, 1.0, 1.0, 1.0, 2.5e-4},
        {nan, 2.0, 1.0, 2.0, 2.0, 1.0},  // a reversed range ends at the minimum
    };
    for (const ConstructionCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bound << " in " << c.minimum << ".." << c.maximum);
        double bound = c.bound;
        RDoubleValue value(&bound, c.minimum, c.maximum);
        EXPECT_EQ(value.GetValue(), c.value);
        EXPECT_EQ(bound, c.value);  // the value object edits the bound double
        EXPECT_EQ(value.defaultValue, c.defaultValue);
        EXPECT_TRUE(value.IsChanged());
        EXPECT_DOUBLE_EQ(value.increment, c.step);
        EXPECT_DOUBLE_EQ(value.maximumIncrement, 10.0 * c.step);
    }
}

TEST(RDoubleValueConstructionTest, PercentWithOffReadsOffUpToJustAboveTheMinimum)
{
    RPercentOffValue value(nullptr, 0.0, 1.0);
    const struct
    {
        double v;
        const char* text;
    } cases[] = {{0.0, "Off"}, {1e-10, "Off"}, {0.005, "0.50%"}, {0.5, "50.0%"}, {1.0, "100.0%"}};
    for (const auto& c : cases)
    {
        value.SetValue(c.v);
        EXPECT_EQ(value.FormatValue().ToUTF8String(), c.text) << c.v;
    }
    EXPECT_EQ(value.FormatNormalized(1e-10).ToUTF8String(), "Off");
    EXPECT_EQ(value.FormatNormalized(std::numeric_limits<double>::quiet_NaN()).ToUTF8String(), "Off");
    EXPECT_EQ(value.FormatNormalized(0.25).ToUTF8String(), "25.0%");
}

}  // namespace
