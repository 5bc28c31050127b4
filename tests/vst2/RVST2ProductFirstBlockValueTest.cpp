// A value a VST 2 host gives with setParameter before the first block, before it switches the
// effect on (as a host restores a project) or after, is heard from the first sample as the same
// value loaded with a chunk: a stepped control that VST 2's float holds a hair off its step plays
// its step with nothing moving, on a fresh effect and after a chunk was loaded.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductFirstBlockValues.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

class RVST2ProductFirstBlockValueTest : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(RVST2ProductFirstBlockValueTest, AValueSetBeforeTheFirstBlockIsHeardAsLoaded)
{
    ExpectValuesBeforeTheFirstBlockAsLoaded<RVST2Product>(
        GetParam(),
        {{"set before the effect was switched on", false}, {"set after it was switched on", true}});
}

INSTANTIATE_TEST_SUITE_P(Public, RVST2ProductFirstBlockValueTest, testing::ValuesIn(TabledMultiParameters()),
                         PublicCaseName);
