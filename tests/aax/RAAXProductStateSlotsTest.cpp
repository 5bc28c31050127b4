// A chunk whose A/B value slot is there but cannot be read, or holds a value that is not a
// number, is refused whole through SetChunk: the host hears the failure and the instance keeps
// every value, both slots and its settings. A short slot, numbers out of range and every text
// form that decodes whole still load.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductStateSlots.h"

using namespace RAAXTest;
using namespace RProductTest;

TEST(RAAXProductStateSlotsTest, ADamagedSlotFailsTheLoadAndTheInstanceKeepsItsState)
{
    ExpectSlotsRefused<RAAXProduct>(DamagedSlotCases());
}

TEST(RAAXProductStateSlotsTest, AShortSlotAndNumbersOutOfRangeLoadWithinTheRange)
{
    ExpectSlotsLoaded<RAAXProduct>([](const RSlotSource&) { return ReadableSlotCases(); });
}

TEST(RAAXProductStateSlotsTest, ASlotAsTextLoadsInEachFormThatDecodesWhole)
{
    R_REQUIRE_PYTHON("base64", "zlib");
    ExpectSlotsLoaded<RAAXProduct>(TextSlotCases);
}
