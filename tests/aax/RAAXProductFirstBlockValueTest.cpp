// A value an AAX host sets after the adapter's initialization and before its first render is
// heard from the first sample as the same value loaded with a chunk, on a fresh instance and
// after a chunk was loaded.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductFirstBlockValues.h"

using namespace RAAXTest;
using namespace RProductTest;

namespace {

class RAAXProductFirstBlockValueTest : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(RAAXProductFirstBlockValueTest, AValueSetBeforeTheFirstRenderIsHeardAsLoaded)
{
    ExpectValuesBeforeTheFirstBlockAsLoaded<RAAXProduct>(GetParam(),
                                                         {{"set before the first render", false}});
}

INSTANTIATE_TEST_SUITE_P(Public, RAAXProductFirstBlockValueTest, testing::ValuesIn(TabledMultiParameters()),
                         PublicCaseName);
