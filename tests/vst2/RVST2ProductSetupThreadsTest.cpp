// Set-ups of the product through the VST 2 entry while two threads of the host write into it: the
// host's own thread switches the effect off, gives it another rate and block size and switches it
// on again, then plays a few blocks in real time, round after round, while one of the host's
// threads flips the five elements' Enables and another steps their module selectors' banks.
// Switched off, a write is applied on its thread; switched on, it waits for a block: either way
// what it switches is set up and compiled by the pool's workers while the host plays on, and a
// worker that sets up an element that was off at the set-up meets another that prepares the
// element's chain for a module switched in it. The thread checker's build reports any access to
// the element's layout that its set-up writes and the chain's build reads at once. Once the
// writes are over and their work taken in, the product holds what each thread wrote last and the
// blocks played finite output all through.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "product/RProductSelectorBanks.h"
#include "support/RWorkerWait.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

struct RSetupCase {
    float rate;
    int32_t block;
};
// Every round changes both.
const RSetupCase kSetups[] = {{48000.0f, 256}, {44100.0f, 64}, {96000.0f, 512}};
constexpr int32_t kLargestBlock = 512;
#if defined(__SANITIZE_THREAD__)
constexpr int32_t kRounds = 6;
#else
constexpr int32_t kRounds = 12;
#endif
constexpr int32_t kBlocksPerRound = 8;
const char* const kSelectorNames[] = {"fsel", "asel", "esel", "wsel", "aesel"};

// The host's writers: from the start until the host's thread is done with its rounds, each
// writes its parameters in turn (at least once each), remembering what it wrote last.
struct RWriter {
    std::vector<int32_t> indices;
    std::vector<std::vector<double>> values;  // per parameter, the values it steps through
    std::vector<double> last;
    int64_t writes = 0;

    void Run(AEffect* effect, const std::atomic<bool>& done)
    {
        last.assign(indices.size(), -1.0);
        for (int64_t round = 0; round == 0 || !done.load(); ++round)
            for (size_t i = 0; i < indices.size(); ++i) {
                const std::vector<double>& steps = values[i];
                const double value = steps[size_t(round + int64_t(i)) % steps.size()];
                effect->setParameter(effect, indices[i], float(value));
                last[i] = value;
                ++writes;
            }
    }
};

}  // namespace

TEST(VST2ProductSetupThreads, SetUpsWhileTwoHostThreadsWriteBanksAndEnablesEndAsWritten)
{
    RVST2TestHost host;
    host.processLevel = RVST2::kVstProcessLevelRealtime;
    RAudioPluginVSTAdapter* adapter =
        RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    host.Adopt(adapter->getAeffect());
    host.Start(kSetups[0].rate, kSetups[0].block);
    RAudioPlugin& product = *adapter->GetPlugin();
    auto& modules = dynamic_cast<RAudioPluginWithFX&>(product);

    RWriter enables, banks;
    for (const char* name : kGroupSwitches) {
        enables.indices.push_back(HostIndexOf(product, name));
        enables.values.push_back({0.0, 1.0});
        ASSERT_GE(enables.indices.back(), 0) << name;
    }
    for (const RProductSelector& selector : ProductSelectors(product))
        for (const char* name : kSelectorNames)
            if (selector.name == name) {
                banks.indices.push_back(selector.hostIndex);
                banks.values.emplace_back();
                for (int32_t bank = 0; bank < selector.banks; ++bank)
                    banks.values.back().push_back(selector.BankValue(bank));
            }
    ASSERT_EQ(banks.indices.size(), std::size(kSelectorNames));

    std::vector<std::vector<float>> in(2, std::vector<float>(kLargestBlock)),
        out(2, std::vector<float>(kLargestBlock));
    int64_t frame = 0, blocks = 0, unfinished = 0;
    int32_t block = kSetups[0].block;
    auto play = [&] {
        for (size_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block; ++i)
                in[c][size_t(i)] = TestSignal(frame + i, int32_t(c));
        frame += block;
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        host.effect->processReplacing(host.effect, inputs, outputs, block);
        for (size_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block; ++i)
                unfinished += std::isfinite(out[c][size_t(i)]) ? 0 : 1;
        ++blocks;
    };
    for (int32_t b = 0; b < kBlocksPerRound; ++b)
        play();

    std::atomic<bool> done{false};
    {
        // Declared after the host: each ends, its last call returned, before the effect goes.
        RVST2HostThread enableThread, bankThread;
        enableThread.Begin([&] { enables.Run(host.effect, done); });
        bankThread.Begin([&] { banks.Run(host.effect, done); });
        for (int32_t round = 1; round <= kRounds; ++round) {
            const RSetupCase& setup = kSetups[size_t(round) % std::size(kSetups)];
            host.Dispatch(RVST2::effMainsChanged, 0, 0);
            host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, setup.rate);
            host.Dispatch(RVST2::effSetBlockSize, 0, setup.block);
            host.Dispatch(RVST2::effMainsChanged, 0, 1);
            block = setup.block;
            for (int32_t b = 0; b < kBlocksPerRound; ++b)
                play();
        }
        done.store(true);
        enableThread.Wait();
        bankThread.Wait();
    }
    EXPECT_GT(enables.writes, 0);
    EXPECT_GT(banks.writes, 0);

    // The last writes are taken in, and what they switched is set up and joins the chains.
    EXPECT_TRUE(RTest::WaitUntil(
        [&] {
            return !product.GetAutomationSchedule().HasPosted() && !modules.IsPreparing() &&
                   !modules.HasPreparedWork() && !product.handOverPending.load();
        },
        play))
        << "the writes' work is still in hand";
    play();
    for (const RWriter* writer : {&enables, &banks})
        for (size_t i = 0; i < writer->indices.size(); ++i) {
            const int32_t index = writer->indices[i];
            SCOPED_TRACE(product.GetHostParameterName(index, true).ToUTF8String());
            EXPECT_NEAR(host.effect->getParameter(host.effect, index), writer->last[i], 1e-6);
            EXPECT_NEAR(product.GetHostParameter(index)->parameter->GetNormalizedValue(), writer->last[i], 1e-6);
        }
    EXPECT_EQ(unfinished, 0) << "samples in " << blocks << " blocks";
}
