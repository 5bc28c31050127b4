// A bank of one of the product's selectors set through the AAX adapter (before the first render
// or between renders, offline as a host's bounce) gives what a chunk that holds the bank gives:
// the same targets and the same modules in every chain, and, set before the first render, the
// same render.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductSelectorBanks.h"

using namespace RAAXTest;
using namespace RProductTest;

namespace {

class RAAXProductSelectorBankTest : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RAAXProductSelectorBankTest, ABankSetByTheHostIsTheBankOfAChunk)
{
    ExpectEveryBankAsLoaded<RAAXProduct>(GetParam(), "set before the first render", "set between renders");
}

INSTANTIATE_TEST_SUITE_P(Selectors, RAAXProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);
