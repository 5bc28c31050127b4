// A bank of one of the product's selectors set through the VST 2 entry, before resume or while
// the effect runs (offline, as a host's bounce), gives what a chunk that holds the bank gives:
// the same targets and the same modules in every chain, and, set before resume, the same render.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RVST2Product.h"
#include "product/RProductSelectorBanks.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

class RVST2ProductSelectorBankTest : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RVST2ProductSelectorBankTest, ABankSetBeforeResumeOrWhileRunningIsTheBankOfAChunk)
{
    ExpectEveryBankAsLoaded<RVST2Product>(GetParam(), "set before resume", "set while running");
}

INSTANTIATE_TEST_SUITE_P(Selectors, RVST2ProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);
