// A bank of one of the product's selectors (the module selectors and "Oversampling") gives the
// same result however it arrives: in the first block's parameter changes, during play (offline,
// where the block sets switched modules up itself, and in real time, where a worker does), or
// with a state that holds it. A bank switches the modules of its group on and off; the module
// it switches on must run in its host's chain as it does after a load.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "RVST3Product.h"
#include "RVST3TestHost.h"
#include "core/RLock.h"
#include "core/RThreadPool.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductSelectorBanks.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;
using namespace RProductTest;

namespace {

class RMarkerJob final : public RJob {
public:
    void Execute(RThreadPool&, RPoolWorker&) override {}
};

class RProductSelectorBankTest : public testing::TestWithParam<const char*> {};

TEST_P(RProductSelectorBankTest, ABankSetByTheHostIsTheBankLoadedWithAState)
{
    ExpectEveryBankAsLoaded<RVST3Product>(GetParam(), "set in the first block", "set during play");
}

TEST_P(RProductSelectorBankTest, ABankSetInRealTimeJoinsTheChainOnceTheWorkerIsDone)
{
    std::vector<uint8_t> groupsOn;
    RProductSelector selector;
    {
        RVST3Product maker;
        maker.Start();
        for (const RProductSelector& candidate : ProductSelectors(maker.Plugin()))
            if (candidate.name == GetParam())
                selector = candidate;
        for (const char* group : kGroupSwitches)
            maker.Set(HostIndexOf(maker.Plugin(), group), 1.0);
        maker.Play();
        groupsOn = maker.Save();
    }
    ASSERT_GT(selector.banks, 1);
    for (int32_t bank = 0; bank < selector.banks; ++bank) {
        SCOPED_TRACE(testing::Message() << selector.name << " bank " << bank + 1);
        std::vector<uint8_t> state;
        std::vector<std::string> expected;
        {
            RVST3Product loaded;
            ASSERT_TRUE(loaded.Load(groupsOn));
            loaded.Start();
            loaded.Set(selector.hostIndex, selector.BankValue(bank));
            loaded.Play();
            state = loaded.Save();
        }
        {
            RVST3Product loaded;
            ASSERT_TRUE(loaded.Load(state));
            loaded.Start();
            loaded.Play();
            expected = BankOutcome(loaded.Plugin(), selector);
        }

        RVST3Product host(kRealtime);
        ASSERT_TRUE(host.Load(groupsOn));
        host.Start();
        for (int32_t b = 0; b < kBankPlayedBlocks; ++b)
            host.Play();
        host.Set(selector.hostIndex, selector.BankValue(bank));
        host.Play();
        // A module switched in a real-time block is set up, and the chain compiled, by a worker
        // under the tree's locks; what the owner's thread was handed runs between the blocks.
        std::vector<std::string> outcome;
        for (int32_t round = 0; round < 200; ++round) {
            ROwnerThreadRunner::RunRound();
            RMarkerJob marker;
            GetThreadPool().QueueJob(marker, 0, false);
            marker.Wait();
            {
                RLockGuard processing(host.Plugin().GetProcessingLock());
            }
            host.Play();
            outcome = BankOutcome(host.Plugin(), selector);
            if (outcome == expected)
                break;
        }
        EXPECT_EQ(outcome, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, RProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);

TEST(ProductSelectors, TheProductsBankMultiParametersAreTheSixTheTestsCover)
{
    RVST3Product instance;
    instance.Start();
    std::vector<std::string> names;
    for (const RProductSelector& selector : ProductSelectors(instance.Plugin()))
        names.push_back(selector.name);
    EXPECT_EQ(names,
              std::vector<std::string>(std::begin(kProductSelectorNames), std::end(kProductSelectorNames)));
}

}  // namespace
