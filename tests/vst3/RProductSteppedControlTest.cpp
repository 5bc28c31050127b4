// A stepped control of the product (a switch, a trigger, controls of 2 to 120 steps) set through
// the VST 3 binding plays the step a state reads its value as, at every step and either side of
// every midpoint, in the first block's changes, during play on sound or silence, and loaded with
// a state; and a press of RANDOM draws once, falls back with an edit the host hears, and the
// host's values sent again after the state is loaded draw nothing; and a press while the host has
// the plug-in deactivated is held.

#include <gtest/gtest.h>

#include "RVST3Product.h"
#include "product/RProductSteppedControls.h"
#include "product/RProductTriggerPresses.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

class RProductSteppedControlTest : public testing::TestWithParam<RSteppedControl> {};

TEST_P(RProductSteppedControlTest, EveryValueIsTheStepAStateReadsItAs)
{
    ExpectEveryStepReadAsAStateReadsIt<RVST3Product, double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Controls, RProductSteppedControlTest, testing::ValuesIn(kSteppedControls),
                         SteppedControlCaseName);

TEST(RProductTriggerTest, APressDrawsOnceAndTheHostsValuesRestoredAfterALoadDrawNothing)
{
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST3Product>(false);
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST3Product>(true);
}

TEST(RProductTriggerTest, APressWhileTheHostHasThePlugInDeactivatedIsHeld)
{
    {
        SCOPED_TRACE("processing stopped, deactivated");
        ExpectAPressWhileStoppedIsHeld<RVST3Product>([](RVST3Product& p) { p.Suspend(); },
                                                     [](RVST3Product& p) { p.Resume(); });
    }
    SCOPED_TRACE("deactivated only");
    ExpectAPressWhileStoppedIsHeld<RVST3Product>([](RVST3Product& p) { p.Suspend(false); },
                                                 [](RVST3Product& p) { p.Resume(false); });
}

}  // namespace
