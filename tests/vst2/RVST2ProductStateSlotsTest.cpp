// A chunk whose A/B value slot is there but cannot be read, or holds a value that is not a
// number, is refused whole through effSetChunk: the host hears the failure (0) and the effect
// keeps every value, both slots and its settings. A short slot, numbers out of range and every
// text form that decodes whole still load.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductStateSlots.h"

using namespace RVST2Test;
using namespace RProductTest;

TEST(RVST2ProductStateSlotsTest, ADamagedSlotFailsTheLoadAndTheEffectKeepsItsState)
{
    ExpectSlotsRefused<RVST2Product>(DamagedSlotCases());
}

TEST(RVST2ProductStateSlotsTest, AShortSlotAndNumbersOutOfRangeLoadWithinTheRange)
{
    ExpectSlotsLoaded<RVST2Product>([](const RSlotSource&) { return ReadableSlotCases(); });
}

TEST(RVST2ProductStateSlotsTest, ASlotAsTextLoadsInEachFormThatDecodesWhole)
{
    R_REQUIRE_PYTHON("base64", "zlib");
    ExpectSlotsLoaded<RVST2Product>(TextSlotCases);
}
