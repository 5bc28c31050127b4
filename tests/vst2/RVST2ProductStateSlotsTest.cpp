// A chunk whose A/B value slot is there but cannot be read is refused whole through
// effSetChunk: the host hears the failure (0) and the effect keeps every value, both slots and
// its settings. A short slot still loads, completed with the defaults.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductStateSlots.h"

using namespace RVST2Test;
using namespace RProductTest;

TEST(RVST2ProductStateSlotsTest, ADamagedSlotFailsTheLoadAndTheEffectKeepsItsState)
{
    ExpectDamagedSlotsRefused<RVST2Product>();
}

TEST(RVST2ProductStateSlotsTest, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    ExpectShortSlotsCompleted<RVST2Product>();
}
