// A chunk that holds or inflates to far more than any state of the product (a small chunk of
// zlib data that inflates to 64 MB of zeros, whole, as "$" text, as a padded real state or as a
// value slot; a few megabytes of random bytes) is refused through effSetChunk: the host hears
// the failure, the message says why, and the instance saves the same bytes as before.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductInflatedStates.h"

using namespace RVST2Test;
using namespace RProductTest;

TEST(VST2ProductStateBound, AChunkThatInflatesPastAnyStateIsRefusedAndTheInstanceKeepsItsState)
{
    R_REQUIRE_PYTHON("zlib", "base64", "random");
    ExpectInflatedStatesRefused<RVST2Product>();
}
