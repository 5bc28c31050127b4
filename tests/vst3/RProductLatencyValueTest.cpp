// The latency a VST 3 host reads after a block is the latency of the chain the block ran: offline,
// when the values that change it come with the first block's changes, in any order, on a fresh
// instance and after a state load; in real time, from the block that runs the chain a worker
// switched.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RVST3Product.h"
#include "core/RLock.h"
#include "core/RThreadPool.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductLatencyValues.h"
#include "support/RWorkerWait.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

class RProductLatencyValueTest : public testing::TestWithParam<RLatencySelector> {};

class RMarkerJob final : public RJob {
public:
    void Execute(RThreadPool&, RPoolWorker&) override {}
};

}  // namespace

TEST_P(RProductLatencyValueTest, TheLatencyReadAfterABlockIsTheChainsItRan)
{
    ExpectTheLatencyOfTheChainRun<RVST3Product>(GetParam(), {{"in the first block's changes", false}});
}

INSTANTIATE_TEST_SUITE_P(Selectors, RProductLatencyValueTest, testing::ValuesIn(TabledLatencySelectors()),
                         LatencySelectorName);

// In real time a worker makes the module switches of a block's values (it sets the modules up and
// compiles their chains): the block that first runs them runs the product's compensation for
// them, and the host reads their latency after it. AETHER switched on with its sequencer bank on a
// fresh instance (the worker sets the element up), and after the sequencer's state another bank
// (the worker compiles the element's chain without the sequencer).
TEST(ProductLatencyValues, InRealTimeTheLatencyReadAfterABlockIsTheChainsItRan)
{
    struct RCase {
        const char* name;
        bool afterState;
        std::vector<std::pair<const char*, double>> values;
    };
    const RCase cases[] = {
        {"AETHER on with its sequencer bank", false, {{"AETHER -> Enable", 1.0}, {"aesel", kSequencerBank}}},
        {"AETHER's third bank", true, {{"aesel", 0.25}}},
    };
    std::vector<uint8_t> sequencer;
    {
        RVST3Product maker;
        maker.Start();
        for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
                 {"Mix", 0.5}, {"AETHER -> Enable", 1.0}, {"aesel", kSequencerBank}})
            maker.Set(HostIndexOf(maker.Plugin(), name), value);
        maker.Play();
        sequencer = maker.Save();
    }
    RProductSelector aesel;
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t expectedLatency = -1, before = -1;
        std::vector<std::string> expected;
        std::vector<uint8_t> state;
        {
            RVST3Product maker;
            if (c.afterState) {
                ASSERT_TRUE(maker.Load(sequencer));
            }
            maker.Start();
            before = maker.Latency();
            maker.Set(HostIndexOf(maker.Plugin(), "Mix"), 0.5);
            for (const auto& [name, value] : c.values)
                maker.Set(HostIndexOf(maker.Plugin(), name), value);
            maker.Play();
            state = maker.Save();
            for (const RProductSelector& selector : ProductSelectors(maker.Plugin()))
                if (selector.name == "aesel")
                    aesel = selector;
        }
        {
            RVST3Product loaded;
            ASSERT_TRUE(loaded.Load(state));
            loaded.Start();
            loaded.Play();
            expectedLatency = loaded.Latency();
            expected = BankOutcome(loaded.Plugin(), aesel);
        }
        // The values change the latency: the checks below could fail.
        EXPECT_NE(expectedLatency, before);
        RVST3Product host(kRealtime);
        if (c.afterState) {
            ASSERT_TRUE(host.Load(sequencer));
        }
        host.Start();
        RAudioPlugin& plugin = host.Plugin();
        host.Set(HostIndexOf(plugin, "Mix"), 0.5);
        for (const auto& [name, value] : c.values)
            host.Set(HostIndexOf(plugin, name), value);
        host.Play();
        bool running = BankOutcome(plugin, aesel) == expected;
        // The workers' set-ups take what they take on a loaded machine: the bound is far above it.
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        while (!running && std::chrono::steady_clock::now() < deadline) {
            // The workers' set-ups and compiles done, with the locks they took given back; the
            // owner's thread left alone, so what it would read later is not what is checked.
            RMarkerJob marker;
            GetThreadPool().QueueJob(marker, 0, false);
            marker.Wait();
            {
                RLockGuard processing(plugin.GetProcessingLock());
            }
            host.Play();
            running = BankOutcome(plugin, aesel) == expected;
            if (!running)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(running);
        EXPECT_EQ(host.Latency(), expectedLatency);
        // The owner's thread's own re-checks, when they come, find nothing more to tell.
        for (int32_t round = 0; round < 4; ++round) {
            ROwnerThreadRunner::RunRound();
            host.Play();
        }
        EXPECT_EQ(host.Latency(), expectedLatency);
    }
}
