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

constexpr int32_t kBlock = 256;

class RMarkerJob final : public RJob {
public:
    void Execute(RThreadPool&, RPoolWorker&) override {}
};

// The product as a VST 3 host drives it, rendering the test signal and keeping what came out.
class RInstance {
public:
    explicit RInstance(ProcessModes mode = kOffline) : reference(CreateInstance(kProductName, "")), mode(mode)
    {
        data = ProcessData{mode,  kSample32, kBlock,    1,          1,      &buffers.inBus, &buffers.outBus,
                           &none, nullptr,   &noEvents, &outEvents, nullptr};
        initialized =
            reference.object && reference.Component()->initialize(&reference.application) == kResultOk;
    }
    // A project's state, before processing starts.
    bool Load(const std::vector<uint8_t>& state)
    {
        RTestStream stream;
        stream.bytes = state;
        return initialized && reference.Component()->setState(&stream) == kResultOk;
    }
    void Start()
    {
        ProcessSetup setup{mode, kSample32, kBlock, 48000.0};
        ASSERT_TRUE(initialized);
        ASSERT_EQ(reference.Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(reference.Component()->setActive(1), kResultOk);
        ASSERT_EQ(reference.Processor()->setProcessing(1), kResultOk);
    }
    // A change at the start of the next block.
    void Set(int32_t index, double value) { pending.push_back({index, value}); }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                buffers.in[c][size_t(i)] = TestSignal(frame + i, c);
        frame += kBlock;
        RTestParameterChanges changes;
        for (const auto& [index, value] : pending)
            changes.Add(ParamID(index), {{0, value}});
        data.inputParameterChanges = pending.empty() ? static_cast<IParameterChanges*>(&none) : &changes;
        reference.Processor()->process(data);
        pending.clear();
        for (int c = 0; c < 2; ++c)
            rendered.insert(rendered.end(), buffers.out[c].begin(), buffers.out[c].end());
    }
    std::vector<uint8_t> Save()
    {
        RTestStream state;
        EXPECT_EQ(reference.Component()->getState(&state), kResultOk);
        return state.bytes;
    }
    RAudioPlugin& Plugin() { return reference.Plugin(); }

    std::vector<float> rendered;

private:
    RInstanceReference reference;
    ProcessModes mode;
    bool initialized = false;
    std::vector<std::pair<int32_t, double>> pending;
    RStereoBuffers buffers{kBlock};
    RTestParameterChanges none;
    RTestEventList noEvents, outEvents;
    ProcessData data;
    int64_t frame = 0;
};

class RProductSelectorBankTest : public testing::TestWithParam<const char*> {};

TEST_P(RProductSelectorBankTest, ABankSetByTheHostIsTheBankLoadedWithAState)
{
    ExpectEveryBankAsLoaded<RInstance>(GetParam(), "set in the first block", "set during play");
}

TEST_P(RProductSelectorBankTest, ABankSetInRealTimeJoinsTheChainOnceTheWorkerIsDone)
{
    std::vector<uint8_t> groupsOn;
    RProductSelector selector;
    {
        RInstance maker;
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
            RInstance loaded;
            ASSERT_TRUE(loaded.Load(groupsOn));
            loaded.Start();
            loaded.Set(selector.hostIndex, selector.BankValue(bank));
            loaded.Play();
            state = loaded.Save();
        }
        {
            RInstance loaded;
            ASSERT_TRUE(loaded.Load(state));
            loaded.Start();
            loaded.Play();
            expected = BankOutcome(loaded.Plugin(), selector);
        }

        RInstance host(kRealtime);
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
    RInstance instance;
    instance.Start();
    std::vector<std::string> names;
    for (const RProductSelector& selector : ProductSelectors(instance.Plugin()))
        names.push_back(selector.name);
    EXPECT_EQ(names,
              std::vector<std::string>(std::begin(kProductSelectorNames), std::end(kProductSelectorNames)));
}

}  // namespace
