// The latency a VST 3 host reads after a block is the latency of the chain the block ran, when
// the values that change it come with the first block's changes, in any order, on a fresh
// instance and after a state load.

#include <gtest/gtest.h>

#include "RVST3Product.h"
#include "product/RProductLatencyValues.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

class RProductLatencyValueTest : public testing::TestWithParam<RLatencySelector> {};

}  // namespace

TEST_P(RProductLatencyValueTest, TheLatencyReadAfterABlockIsTheChainsItRan)
{
    ExpectTheLatencyOfTheChainRun<RVST3Product>(GetParam(), {{"in the first block's changes", false}});
}

INSTANTIATE_TEST_SUITE_P(Selectors, RProductLatencyValueTest, testing::ValuesIn(TabledLatencySelectors()),
                         LatencySelectorName);
