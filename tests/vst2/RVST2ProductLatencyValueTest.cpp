// The latency a VST 2 effect reports after a block is the latency of the chain the block ran,
// when the values that change it are set before the first block (before the effect is switched
// on, or after), in any order, on a fresh effect and after a chunk was loaded.

#include <gtest/gtest.h>

#include "RVST2Product.h"
#include "product/RProductLatencyValues.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

class RVST2ProductLatencyValueTest : public testing::TestWithParam<RLatencySelector> {};

}  // namespace

TEST_P(RVST2ProductLatencyValueTest, TheLatencyReportedAfterABlockIsTheChainsItRan)
{
    ExpectTheLatencyOfTheChainRun<RVST2Product>(GetParam(), {{"set before the effect was switched on", false},
                                                             {"set after it was switched on", true}});
}

INSTANTIATE_TEST_SUITE_P(Selectors, RVST2ProductLatencyValueTest, testing::ValuesIn(TabledLatencySelectors()),
                         LatencySelectorName);
