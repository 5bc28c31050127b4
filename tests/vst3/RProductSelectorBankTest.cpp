// A bank of one of the product's selectors (the module selectors and "Oversampling") gives the
// same result however it arrives: in the first block's parameter changes, during play (offline,
// where the block sets switched modules up itself, and in real time, where a worker does), or
// with a state that holds it. A bank switches the modules of its group on and off; the module
// it switches on must run in its host's chain as it does after a load. And each bank of a group's
// selector sounds unlike every other bank of it, and the hidden macros of a bank move its sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RVST3Product.h"
#include "RVST3TestHost.h"
#include "core/RLock.h"
#include "core/RThreadPool.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductSelectorBanks.h"
#include "support/RWorkerWait.h"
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
    RProductSelector selector;
    const std::vector<uint8_t> groupsOn = GroupsOnState<RVST3Product>(GetParam(), selector);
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
        // A module switched in a real-time block is set up, and the chains prepared, by a worker
        // off the tree's locks, and a later block takes them in; what the owner's thread was
        // handed runs between the blocks. The worker's set-up takes what it takes on a loaded
        // machine: the rounds go on until it is in, for as long as no load would keep it.
        std::vector<std::string> outcome;
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        while (std::chrono::steady_clock::now() < deadline) {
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
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(outcome, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, RProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);

// The selectors of the five groups' modules ("Oversampling" changes the sound only by rounding).
const char* const kModuleSelectorNames[] = {"fsel", "asel", "esel", "wsel", "aesel"};

// Two seconds of the test signal (a tone on each side and a pluck every 4096 frames) through the
// product with the selector at one bank and the entries `settings` at their values, all five
// groups on.
std::vector<float> RenderBank(const std::vector<uint8_t>& groupsOn, const RProductSelector& selector,
                              int32_t bank, const std::vector<std::pair<int32_t, double>>& settings = {})
{
    RVST3Product host;
    EXPECT_TRUE(host.Load(groupsOn));
    host.Set(selector.hostIndex, selector.BankValue(bank));
    for (const auto& [index, value] : settings)
        host.Set(index, value);
    host.Start();
    for (int32_t b = 0; b < 2 * 48000 / kProductBlock; ++b)
        host.Play();
    return host.rendered;
}

class RProductSelectorSoundTest : public testing::TestWithParam<const char*> {};

// A bank that renders as another bank of its selector gives the user nothing new: every two
// banks differ by more than -60 dB of the louder one's peak.
TEST_P(RProductSelectorSoundTest, EveryBankSoundsUnlikeEveryOtherBank)
{
    RProductSelector selector;
    const std::vector<uint8_t> groupsOn = GroupsOnState<RVST3Product>(GetParam(), selector);
    ASSERT_GT(selector.banks, 1);
    std::vector<std::vector<float>> renders;
    for (int32_t bank = 0; bank < selector.banks; ++bank)
        renders.push_back(RenderBank(groupsOn, selector, bank));
    for (int32_t a = 0; a < selector.banks; ++a)
        for (int32_t b = a + 1; b < selector.banks; ++b) {
            const double difference = std::min(RelativeDifference(renders[a], renders[b]),
                                               RelativeDifference(renders[b], renders[a]));
            EXPECT_GT(difference, 1e-3)
                << selector.name << " banks " << a + 1 << " and " << b + 1 << " differ by "
                << 20.0 * std::log10(std::max(difference, 1e-30)) << " dB";
        }
}

INSTANTIATE_TEST_SUITE_P(Selectors, RProductSelectorSoundTest, testing::ValuesIn(kModuleSelectorNames),
                         SelectorCaseName);

// A hidden macro of a bank moves what its name says: its two ends sound apart (all five groups
// on, the selector at the bank).
struct RMacroCase {
    const char* selector;
    int32_t bank;  // 0-based
    const char* macro;
};

const RMacroCase kMacroCases[] = {
    // DOVI's parallel blend (fsel's eighth bank) mixes the dry signal with the amp stage's.
    {"fsel", 7, "frr"},
    // AETHER's gate sequencer alone (aesel's second bank): the gate's pattern, depth, attack,
    // release and swing.
    {"aesel", 1, "aegs"},
    {"aesel", 1, "aegd"},
    {"aesel", 1, "aega"},
    {"aesel", 1, "aegr"},
    {"aesel", 1, "aegx"},
};

class RProductMacroTest : public testing::TestWithParam<RMacroCase> {};

TEST_P(RProductMacroTest, TheMacrosTwoEndsSoundApart)
{
    const RMacroCase& c = GetParam();
    RProductSelector selector;
    const std::vector<uint8_t> groupsOn = GroupsOnState<RVST3Product>(c.selector, selector);
    ASSERT_GT(selector.banks, c.bank);
    int32_t macro = -1;
    {
        RVST3Product instance;
        macro = HostIndexOf(instance.Plugin(), c.macro);
    }
    ASSERT_GE(macro, 0);
    const std::vector<float> low = RenderBank(groupsOn, selector, c.bank, {{macro, 0.0}});
    const std::vector<float> high = RenderBank(groupsOn, selector, c.bank, {{macro, 1.0}});
    const double difference = std::min(RelativeDifference(low, high), RelativeDifference(high, low));
    EXPECT_GT(difference, 1e-3) << c.macro << "'s ends differ by " << 20.0 * std::log10(std::max(difference, 1e-30))
                                << " dB";
}

INSTANTIATE_TEST_SUITE_P(Macros, RProductMacroTest, testing::ValuesIn(kMacroCases),
                         [](const testing::TestParamInfo<RMacroCase>& info) { return std::string(info.param.macro); });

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
