// A state whose A/B value slot is there but cannot be read (its zlib data damaged or cut short,
// or a byte count that is no whole number of values) is refused whole through setState: the
// host hears the failure and the instance keeps every value, both slots and its settings, where
// taking defaults for the slot would have reset every value. A short slot (a state of a build
// with fewer public multi-parameters) still loads, completed with the defaults.

#include <gtest/gtest.h>

#include "RVST3Product.h"
#include "product/RProductStateSlots.h"

using namespace RVST3Test;
using namespace RProductTest;

TEST(VST3ProductStateSlots, ADamagedSlotFailsTheLoadAndTheInstanceKeepsItsState)
{
    ExpectDamagedSlotsRefused<RVST3Product>();
}

TEST(VST3ProductStateSlots, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    ExpectShortSlotsCompleted<RVST3Product>();
}
