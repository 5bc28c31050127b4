// The product's warm blocks through the VST 2 entry allocate and free nothing, offline and in
// real time (tests/product/RProductQuietBlocks.h).

#include <gtest/gtest.h>

#include <memory>

#include "RVST2Product.h"
#include "product/RProductQuietBlocks.h"

using namespace RVST2Test;

TEST(VST2ProductQuietBlocks, WarmBlocksThroughTheVST2EntryAllocateAndFreeNothing)
{
    RProductTest::ExpectWarmBlocksAllocateNothing<RVST2Product>(
        [](bool offline) { return std::make_unique<RVST2Product>(offline); });
}
