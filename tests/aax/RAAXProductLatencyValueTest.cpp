// The latency an AAX instance reports after a render is the latency of the chain the render ran,
// when the values that change it are set before the first render, in any order, on a fresh
// instance and after a chunk was loaded.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductLatencyValues.h"

using namespace RAAXTest;
using namespace RProductTest;

namespace {

class RAAXProductLatencyValueTest : public testing::TestWithParam<RLatencySelector> {};

}  // namespace

TEST_P(RAAXProductLatencyValueTest, TheLatencyReportedAfterARenderIsTheChainsItRan)
{
    ExpectTheLatencyOfTheChainRun<RAAXProduct>(GetParam(), {{"set before the first render", false}});
}

INSTANTIATE_TEST_SUITE_P(Selectors, RAAXProductLatencyValueTest, testing::ValuesIn(TabledLatencySelectors()),
                         LatencySelectorName);
