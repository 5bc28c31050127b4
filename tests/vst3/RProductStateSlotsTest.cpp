// A state whose A/B value slot is there but cannot be read (its zlib data damaged or cut short,
// a byte count that is no whole number of values, a text that does not decode whole) or holds a
// value that is not a number is refused whole through setState: the host hears the failure and
// the instance keeps every value, both slots and its settings, where taking defaults for the slot
// would have reset every value. A short slot (a state of a build with fewer public
// multi-parameters), numbers out of range and every text form that decodes whole still load.

#include <gtest/gtest.h>

#include "RVST3Product.h"
#include "product/RProductStateSlots.h"

using namespace RVST3Test;
using namespace RProductTest;

TEST(VST3ProductStateSlots, ADamagedSlotFailsTheLoadAndTheInstanceKeepsItsState)
{
    ExpectSlotsRefused<RVST3Product>(DamagedSlotCases());
}

TEST(VST3ProductStateSlots, AShortSlotAndNumbersOutOfRangeLoadWithinTheRange)
{
    ExpectSlotsLoaded<RVST3Product>([](const RSlotSource&) { return ReadableSlotCases(); });
}

TEST(VST3ProductStateSlots, ASlotAsTextLoadsInEachFormThatDecodesWhole)
{
    R_REQUIRE_PYTHON("base64", "zlib");
    ExpectSlotsLoaded<RVST3Product>(TextSlotCases);
}
