// A chunk that holds or inflates to far more than any state of the product (a small chunk of
// zlib data that inflates to 64 MB of zeros, whole, as "$" text, as a padded real state or as a
// value slot; a few megabytes of random bytes) is refused through SetChunk: the host hears the
// failure, the message says why, and the instance saves the same bytes as before.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductInflatedStates.h"

using namespace RAAXTest;
using namespace RProductTest;

TEST(AAXProductStateBound, AChunkThatInflatesPastAnyStateIsRefusedAndTheInstanceKeepsItsState)
{
    R_REQUIRE_PYTHON("zlib", "base64", "random");
    ExpectInflatedStatesRefused<RAAXProduct>();
}
