#include "gui/controls/RXYPad.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(XYPadTest, ScaleValueRoundsToNearestAndStaysInRange)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RXYPad pad(&root, RString("Pad"));
    struct Case {
        double factor, value;
        int32_t expected;
    } cases[] = {
        {1.0, 2.4, 2},
        {1.0, 2.6, 3},
        {1.5, 3.0, 4},
        {1.5, 1.0, 2},
        {2.0, -1.25, -2},
        {100, 0.333, 33},
        {1e10, 1.0, 2147483647},
        {1e10, -1.0, -2147483647 - 1},
        {1.0, std::numeric_limits<double>::quiet_NaN(), 0},
        {1.0, std::numeric_limits<double>::infinity(), 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " x " << c.value);
        pad.ScaleFactor = c.factor;
        EXPECT_EQ(pad.ScaleValue(c.value), c.expected);
    }
}

}  // namespace
