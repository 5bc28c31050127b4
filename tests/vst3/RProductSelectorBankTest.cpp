// A bank of one of the product's selectors (the module selectors and "Oversampling") gives the
// same result however it arrives: in the first block's parameter changes, during play (offline,
// where the block sets switched modules up itself, and in real time, where a worker does), or
// with a state that holds it. A bank switches the modules of its group on and off; the module
// it switches on must run in its host's chain as it does after a load.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
constexpr int32_t kBlocks = 32;
// The block during play whose changes carry the bank.
constexpr int32_t kPlayedBlocks = 8;

class RMarkerJob final : public RJob {
public:
    void Execute(RThreadPool&, RPoolWorker&) override {}
};

// One instance as a host drives it, rendering the test signal and keeping what came out.
class RInstance {
public:
    explicit RInstance(ProcessModes mode = kOffline) : reference(CreateInstance(kProductName, "")), mode(mode)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
        data = ProcessData{mode, kSample32, kBlock, 1, 1, &inBus, &outBus, &none, nullptr, &noEvents, &outEvents,
                           nullptr};
        initialized = reference.object && reference.Component()->initialize(&reference.application) == kResultOk;
    }
    // A project's state, loaded before processing starts.
    bool Load(RTestStream& state)
    {
        state.position = 0;
        return reference.Component()->setState(&state) == kResultOk;
    }
    bool Start()
    {
        ProcessSetup setup{mode, kSample32, kBlock, 48000.0};
        return initialized && reference.Processor()->setupProcessing(setup) == kResultOk &&
               reference.Component()->setActive(1) == kResultOk && reference.Processor()->setProcessing(1) == kResultOk;
    }
    // One block; `changes` are the host's changes at its start.
    void Play(const std::vector<std::pair<int32_t, double>>& changes = {})
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][size_t(i)] = TestSignal(frame + i, c);
        frame += kBlock;
        RTestParameterChanges list;
        for (const auto& [id, value] : changes)
            list.Add(ParamID(id), {{0, value}});
        data.inputParameterChanges = changes.empty() ? static_cast<IParameterChanges*>(&none) : &list;
        reference.Processor()->process(data);
        for (int c = 0; c < 2; ++c)
            rendered.insert(rendered.end(), out[c].begin(), out[c].end());
    }
    bool Save(RTestStream& state) { return reference.Component()->getState(&state) == kResultOk; }
    RAudioPlugin& Plugin() { return reference.Plugin(); }

    std::vector<float> rendered;

private:
    RInstanceReference reference;
    ProcessModes mode;
    bool initialized = false;
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges none;
    RTestEventList noEvents, outEvents;
    ProcessData data;
    int64_t frame = 0;
};

class RProductSelectorBankTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        RInstance maker;
        ASSERT_TRUE(maker.Start());
        for (const RProductSelector& candidate : ProductSelectors(maker.Plugin()))
            if (candidate.name == GetParam())
                selector = candidate;
        ASSERT_GT(selector.banks, 1) << GetParam() << " is no bank selector of the product";
        // Every group on, so that each selector's modules are heard; then the state of each bank.
        std::vector<std::pair<int32_t, double>> groupsOn;
        for (const char* name : kGroupSwitches) {
            const int32_t index = HostIndexOf(maker.Plugin(), name);
            ASSERT_GE(index, 0) << name;
            groupsOn.push_back({index, 1.0});
        }
        maker.Play(groupsOn);
        ASSERT_TRUE(maker.Save(groupsOnState));
        bankStates.resize(size_t(selector.banks));
        for (int32_t bank = 0; bank < selector.banks; ++bank) {
            maker.Play({{selector.hostIndex, selector.BankValue(bank)}});
            ASSERT_TRUE(maker.Save(bankStates[size_t(bank)]));
        }
    }

    // An instance that loaded the bank's state and rendered kBlocks; its outcome after the
    // second block.
    void RenderLoaded(int32_t bank, std::vector<float>& render, std::vector<std::string>& outcome)
    {
        RInstance loaded;
        ASSERT_TRUE(loaded.Load(bankStates[size_t(bank)]));
        ASSERT_TRUE(loaded.Start());
        for (int32_t b = 0; b < kBlocks; ++b) {
            loaded.Play();
            if (b == 1)
                outcome = BankOutcome(loaded.Plugin(), selector);
        }
        render = loaded.rendered;
    }

    RProductSelector selector;
    RTestStream groupsOnState;
    std::vector<RTestStream> bankStates;
};

TEST_P(RProductSelectorBankTest, ABankSetByTheHostIsTheBankLoadedWithAState)
{
    for (int32_t bank = 0; bank < selector.banks; ++bank) {
        SCOPED_TRACE(testing::Message() << selector.name << " bank " << bank + 1);
        std::vector<float> expectedRender;
        std::vector<std::string> expected;
        RenderLoaded(bank, expectedRender, expected);
        const std::pair<int32_t, double> change{selector.hostIndex, selector.BankValue(bank)};

        // In the first block's changes: the same render from the first sample on.
        {
            RInstance host;
            ASSERT_TRUE(host.Load(groupsOnState));
            ASSERT_TRUE(host.Start());
            for (int32_t b = 0; b < kBlocks; ++b) {
                host.Play(b == 0 ? std::vector<std::pair<int32_t, double>>{change}
                                 : std::vector<std::pair<int32_t, double>>{});
                if (b == 1) {
                    EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << "set in the first block";
                }
            }
            EXPECT_LE(RelativeDifference(host.rendered, expectedRender), kSameRender) << "set in the first block";
        }
        // During play, offline: one block after the change.
        {
            RInstance host;
            ASSERT_TRUE(host.Load(groupsOnState));
            ASSERT_TRUE(host.Start());
            for (int32_t b = 0; b < kPlayedBlocks; ++b)
                host.Play();
            host.Play({change});
            host.Play();
            EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << "set during play";
        }
    }
}

TEST_P(RProductSelectorBankTest, ABankSetInRealTimeJoinsTheChainOnceTheWorkerIsDone)
{
    for (int32_t bank = 0; bank < selector.banks; ++bank) {
        SCOPED_TRACE(testing::Message() << selector.name << " bank " << bank + 1);
        std::vector<float> expectedRender;
        std::vector<std::string> expected;
        RenderLoaded(bank, expectedRender, expected);

        RInstance host(kRealtime);
        ASSERT_TRUE(host.Load(groupsOnState));
        ASSERT_TRUE(host.Start());
        for (int32_t b = 0; b < kPlayedBlocks; ++b)
            host.Play();
        host.Play({{selector.hostIndex, selector.BankValue(bank)}});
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

INSTANTIATE_TEST_SUITE_P(Selectors, RProductSelectorBankTest,
                         testing::ValuesIn(kProductSelectorNames), SelectorCaseName);

TEST(ProductSelectors, TheProductsBankMultiParametersAreTheSixTheTestsCover)
{
    RInstance instance;
    ASSERT_TRUE(instance.Start());
    std::vector<std::string> names;
    for (const RProductSelector& selector : ProductSelectors(instance.Plugin()))
        names.push_back(selector.name);
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kProductSelectorNames), std::end(kProductSelectorNames)));
}

}  // namespace
