// A stepped control of the product (a switch, a trigger, controls of 2 to 120 steps) set through
// the AAX adapter plays the step a chunk reads its value as, at every step and either side of
// every midpoint, before the first render, between renders on sound or silence, and loaded with a
// chunk; and RANDOM held at 1 by a lane that answers no set of the plug-in's draws once, while a
// host that answers the fall back presses again.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductSteppedControls.h"
#include "product/RProductTriggerPresses.h"

using namespace RAAXTest;
using namespace RProductTest;

namespace {

class RAAXProductSteppedControlTest : public testing::TestWithParam<RSteppedControl> {};

TEST_P(RAAXProductSteppedControlTest, EveryValueIsTheStepAChunkReadsItAs)
{
    ExpectEveryStepReadAsAStateReadsIt<RAAXProduct, double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Controls, RAAXProductSteppedControlTest, testing::ValuesIn(kSteppedControls),
                         SteppedControlCaseName);

TEST(RAAXProductTriggerTest, ALaneHeldAtOneDrawsOnceAndAfterAReloadNothing)
{
    ExpectALaneHeldAtOneDrawsOnce<RAAXProduct>();
}

TEST(RAAXProductTriggerTest, EachPressOfAHostThatAnswersTheFallBackDrawsOnce)
{
    ExpectEachPressOfAHostTakingTheEditsDrawsOnce<RAAXProduct>(true);
    ExpectEachPressOfAHostTakingTheEditsDrawsOnce<RAAXProduct>(false);
}

}  // namespace
