// A stepped control of the product (a switch, a trigger, controls of 2 to 120 steps) set through
// the VST 2 entry (its floats) plays the step a state reads its value as, at every step and either
// side of every midpoint, before resume, while running on sound or silence, and loaded with a
// chunk; and a press of RANDOM draws once, falls back with an audioMasterAutomate the host
// hears, and the host's values sent again after the chunk is loaded draw nothing; a lane held at
// 1 draws once, a host that holds the fall back presses again, and a press while the effect is
// switched off is held.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductSteppedControls.h"
#include "product/RProductTriggerPresses.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

class RVST2ProductSteppedControlTest : public testing::TestWithParam<RSteppedControl> {};

TEST_P(RVST2ProductSteppedControlTest, EveryValueIsTheStepAChunkReadsItAs)
{
    ExpectEveryStepReadAsAStateReadsIt<RVST2Product, float>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Controls, RVST2ProductSteppedControlTest, testing::ValuesIn(kSteppedControls),
                         SteppedControlCaseName);

TEST(RVST2ProductTriggerTest, APressDrawsOnceAndTheHostsValuesRestoredAfterALoadDrawNothing)
{
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST2Product>(false);
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST2Product>(true);
}

TEST(RVST2ProductTriggerTest, ALaneHeldAtOneDrawsOnceAndAfterAReloadNothing)
{
    ExpectALaneHeldAtOneDrawsOnce<RVST2Product>();
}

TEST(RVST2ProductTriggerTest, EachPressOfAHostThatHoldsTheFallBackDrawsOnce)
{
    ExpectEachPressOfAHostTakingTheEditsDrawsOnce<RVST2Product>(true);
    ExpectEachPressOfAHostTakingTheEditsDrawsOnce<RVST2Product>(false);
}

TEST(RVST2ProductTriggerTest, APressWhileTheEffectIsSwitchedOffIsHeld)
{
    ExpectAPressWhileStoppedIsHeld<RVST2Product>([](RVST2Product& p) { p.Suspend(); },
                                                 [](RVST2Product& p) { p.Resume(); });
}

TEST(RVST2ProductTriggerTest, ThePressAfterOneTheEffectsSwitchOffAndOnEndedDraws)
{
    ExpectTheRiseAfterAPressASetUpEndedDraws<RVST2Product>([](RVST2Product& p) {
        p.Suspend();
        p.Resume();
    });
}

}  // namespace
