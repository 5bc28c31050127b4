// A value a VST 3 host sends with the first block's changes is heard from the first sample as
// the same value loaded with a state: a control that glides during play starts at its value, and
// the parameters it drives start there too, on a fresh instance and after a state load.

#include <gtest/gtest.h>

#include "RVST3Product.h"
#include "product/RProductFirstBlockValues.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

class RProductFirstBlockValueTest : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(RProductFirstBlockValueTest, AValueInTheFirstBlockIsHeardAsLoaded)
{
    ExpectValuesBeforeTheFirstBlockAsLoaded<RVST3Product>(GetParam(),
                                                          {{"in the first block's changes", false}});
}

INSTANTIATE_TEST_SUITE_P(Public, RProductFirstBlockValueTest, testing::ValuesIn(TabledMultiParameters()),
                         PublicCaseName);
