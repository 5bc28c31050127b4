// The product's warm blocks through the VST 3 entry allocate and free nothing, offline and in
// real time (tests/product/RProductQuietBlocks.h).

#include <gtest/gtest.h>

#include <memory>

#include "RVST3Product.h"
#include "product/RProductQuietBlocks.h"

using namespace RVST3Test;

TEST(ProductQuietBlocks, WarmBlocksThroughTheVST3EntryAllocateAndFreeNothing)
{
    RProductTest::ExpectWarmBlocksAllocateNothing<RVST3Product>(
        [](bool offline) { return std::make_unique<RVST3Product>(offline ? kOffline : kRealtime); });
}
