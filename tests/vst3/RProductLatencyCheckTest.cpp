// The owner's-thread latency check against the product's blocks: the timer (ProcessTouchTimeouts)
// and the runner's round, run with no editor while a host plays, must never make a block meet the
// processing lock busy, which would pass the block's input through unprocessed (a dry block:
// without the chain's 144 samples of latency the host compensates, it clicks at both ends).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "RDirectHost.h"
#include "RVST3TestHost.h"
#include "core/RModule.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RWorkerWait.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

// The default chain's latency at 48 kHz: the limiter's look-ahead.
constexpr int32_t kDefaultLatency = 144;

// Stereo blocks of noise, a new stretch each block, and the count of blocks whose output is
// exactly their input.
class RDryBlockCounter {
public:
    explicit RDryBlockCounter(int32_t samples) : samples(samples)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(static_cast<size_t>(samples), 0.0f);
            out[c].assign(static_cast<size_t>(samples), 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    void Fill()
    {
        for (int c = 0; c < 2; ++c)
            for (float& sample : in[c])
                sample = noise(random);
    }
    void Count()
    {
        ++blocks;
        bool same = true;
        for (int c = 0; c < 2 && same; ++c)
            same =
                std::memcmp(in[c].data(), out[c].data(), static_cast<size_t>(samples) * sizeof(float)) == 0;
        dry += same ? 1 : 0;
    }
    int32_t samples;
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    int32_t blocks = 0;
    int32_t dry = 0;

private:
    std::mt19937 random{0x170u};
    std::uniform_real_distribution<float> noise{-0.3f, 0.3f};
};

// The product attached to a host interface, set up at 48 kHz in stereo.
std::unique_ptr<RDirectHost> MakeProduct()
{
    const RString name("Cadmira");
    GetModuleInstance(name);
    RPluginCreationContext context;
    context.module = FindModule(name);
    context.pluginName = name;
    auto host = std::make_unique<RDirectHost>();
    EXPECT_TRUE(host->AttachPlugin(CreatePluginInstance(context), RString("VST3")));
    host->SetChannelCounts(2, 2);
    host->SetSampleRate(48000.0);
    host->UpdateChannels(false);
    return host;
}

// An editor's write of the product's parameter (any of the tree's, by its full name) as a
// normalized value, or as a value in the parameter's own unit for a real parameter. While the
// host plays the block applies it.
void Edit(RAudioPlugin& plugin, const char* name, double normalized)
{
    const int32_t index = plugin.FindParameterByName(RString(name));
    ASSERT_GE(index, 0) << name;
    plugin.SetParameterFromGUI(index, normalized);
}

// A write of the product's parameter on this thread that takes effect at once, as the editor's
// controls make it between blocks: what it switches is switched on this thread.
void SetAtOnce(RAudioPlugin& plugin, const char* name, double normalized)
{
    const int32_t index = plugin.FindParameterByName(RString(name));
    ASSERT_GE(index, 0) << name;
    RParameter* parameter = plugin.GetHostParameter(index)->parameter;
    if (parameter->SetNormalizedValue(normalized))
        parameter->ApplyNormalizedValue(normalized);
}

void EditValue(RAudioPlugin& plugin, const char* name, double value)
{
    const int32_t index = plugin.FindParameterByName(RString(name));
    ASSERT_GE(index, 0) << name;
    auto* real = dynamic_cast<RRealParameter*>(plugin.GetHostParameter(index)->parameter);
    ASSERT_NE(real, nullptr) << name;
    plugin.SetParameterFromGUI(index, real->GetValue().GetNormalizedOf(value));
}

}  // namespace

TEST(ProductLatencyCheck, AThreadLoopingTheCheckMakesNoBlockPlayDry)
{
    const RString name("Cadmira");
    GetModuleInstance(name);
    RPluginCreationContext context;
    context.module = FindModule(name);
    context.pluginName = name;
    RDirectHost host;
    ASSERT_TRUE(host.AttachPlugin(CreatePluginInstance(context), RString("VST3")));
    host.SetChannelCounts(2, 2);
    host.SetSampleRate(48000.0);
    host.UpdateChannels(false);
    ASSERT_EQ(host.GetPlugin()->GetReportedLatency(), kDefaultLatency);

    // The check as the timer runs it, asked for on every pass, and the runner's whole round
    // (the deferred events that need no editor, the latency re-check among them).
    std::atomic<bool> stop{false};
    std::atomic<int64_t> checks{0};
    std::latch started(1);
    std::thread checker([&] {
        started.count_down();
        while (!stop.load()) {
            host.latencyCheckRequest = 1;
            host.ProcessTouchTimeouts();
            ROwnerThreadRunner::RunRound();
            checks.fetch_add(1);
        }
    });
    started.wait();
    RDryBlockCounter blocks(512);
    const auto play = [&] {
        blocks.Fill();
        host.ProcessAudio(blocks.inputs, blocks.outputs, 512);
        blocks.Count();
    };
    // 5000 blocks, and on until more than 100 checks have met them however slowly the checking
    // thread runs.
    for (int i = 0; i < 5000; ++i)
        play();
    RTest::WaitUntil([&] { return checks.load() > 100; }, play);
    stop.store(true);
    checker.join();
    EXPECT_GT(checks.load(), 100);
    EXPECT_EQ(blocks.dry, 0) << "of " << blocks.blocks << " blocks";
    EXPECT_EQ(host.GetPlugin()->GetReportedLatency(), kDefaultLatency);
    EXPECT_EQ(host.GetReportedLatency(), kDefaultLatency);
}

TEST(ProductLatencyCheck, ProcessingSwitchedOffAndOnPlaysNoBlockDryInRealTimeAndOffline)
{
    // A host that plays (or renders) with no editor: each switch on sets the plug-in up and asks
    // for the latency check, which the framework's runner makes within 100 ms while the blocks
    // follow back to back.
    using namespace std::chrono;
    for (const int32_t mode : {int32_t(kRealtime), int32_t(kOffline)}) {
        SCOPED_TRACE(mode == kOffline ? "offline" : "real time");
        FUnknown* object = CreateInstance(kProductName, "");
        ASSERT_NE(object, nullptr);
        auto* processor = static_cast<IAudioProcessor*>(object);
        auto* component = static_cast<IComponent*>(static_cast<RAudioPluginVST3Adapter*>(processor));
        RTestHostApplication application;
        ASSERT_EQ(component->initialize(&application), kResultOk);
        ProcessSetup setup{mode, kSample32, 64, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
        EXPECT_TRUE(ROwnerThreadRunner::IsRunning());

        RDryBlockCounter blocks(64);
        AudioBusBuffers inBus{2, 0, {blocks.inputs}};
        AudioBusBuffers outBus{2, 0, {blocks.outputs}};
        ProcessData data{mode,    kSample32, 64,      1,       1,       &inBus,
                         &outBus, nullptr,   nullptr, nullptr, nullptr, nullptr};
        for (int round = 0; round < 20; ++round) {
            EXPECT_EQ(processor->setProcessing(0), kResultOk);
            EXPECT_EQ(processor->setProcessing(1), kResultOk);
            const auto end = steady_clock::now() + milliseconds(120);
            while (steady_clock::now() < end) {
                blocks.Fill();
                ASSERT_EQ(processor->process(data), kResultOk);
                blocks.Count();
            }
        }
        EXPECT_EQ(blocks.dry, 0) << "of " << blocks.blocks << " blocks";
        EXPECT_EQ(processor->getLatencySamples(), uint32_t(kDefaultLatency));
        EXPECT_EQ(processor->setProcessing(0), kResultOk);
        EXPECT_EQ(component->setActive(0), kResultOk);
        EXPECT_EQ(component->terminate(), kResultOk);
        object->release();
    }
}

TEST(ProductLatencyCheck, ReChecksThatFindTheLatencyUnchangedPlayNoBlockDryAndAChangeReachesTheHost)
{
    // Blocks back to back on this thread, the runner's rounds on another, which also makes the
    // changes an editor, a host's automation or a load make while the host plays: each one that
    // leaves the latency alone asks for a latency re-check (a look-ahead moved: a quarter of a
    // second of audio later), or for none, and none may make a block meet a busy processing lock.
    // The state load itself holds the locks (its blocks are not counted); what it asks for after
    // is. Then one change that does move the latency, which must reach the host.
    std::unique_ptr<RDirectHost> host = MakeProduct();
    RAudioPlugin& plugin = *host->GetPlugin();
    ASSERT_EQ(plugin.GetReportedLatency(), kDefaultLatency);
    // Switched on once before the blocks, at once on this thread (their first set-up is a
    // structure change of its own): AIR's first reverb stays on, the chain WATER and DOVI's
    // panorama module are switched later.
    for (const char* module : {"Order - AIR - BriskReverb 1 - Enabled", "Order - WATER - Enabled",
                               "Order - DOVI - Volume & Panorama 1 - Enabled"})
        SetAtOnce(plugin, module, 1.0);
    SetAtOnce(plugin, "Order - WATER - Enabled", 0.0);
    SetAtOnce(plugin, "Order - DOVI - Volume & Panorama 1 - Enabled", 0.0);
    ASSERT_EQ(plugin.GetReportedLatency(), kDefaultLatency);
    RMemoryStream state;
    ASSERT_TRUE(host->SaveSettingsChunk(state));

    const std::vector<std::function<void()>> changes = {
        // The reverb's look-ahead delays its detector only: the reverb has no latency.
        [&] { Edit(plugin, "Order - AIR - BriskReverb 1 - Globals - Look-ahead", 0.5); },
        [&] { Edit(plugin, "Order - AIR - BriskReverb 1 - Globals - Look-ahead", 0.0); },
        // The Limiter's attack below its peak hold (5 ms): its look-ahead stays.
        [&] { EditValue(plugin, "Limiter 1 - Advanced - Attack", 0.002); },
        [&] { EditValue(plugin, "Limiter 1 - Advanced - Attack", 0.0); },
        // The saturator's compander attack: the saturator has no latency.
        [&] { Edit(plugin, "Order - DOVI - Saturator 1 - Compander - Attack", 0.3); },
        // A chain without latency switched in the order list. (A module switched in a chain is
        // set up and compiled in by a worker, holding the locks: see the next test.)
        [&] { Edit(plugin, "Order - WATER - Enabled", 1.0); },
        [&] { Edit(plugin, "Order - WATER - Enabled", 0.0); },
    };
    // Odd while the runner's thread loads a state.
    std::atomic<uint32_t> loading{0};
    std::atomic<int32_t> blocksDone{0};
    std::atomic<int32_t> loadedAt{-1};  // the block count when the load had ended
    std::atomic<bool> stop{false};
    std::latch started(1);
    std::thread owner([&] {
        started.count_down();
        // A change every 60 blocks (640 ms of audio): its re-check is due after 24.
        size_t next = 0;
        while (!stop.load()) {
            host->ProcessTouchTimeouts();
            ROwnerThreadRunner::RunRound();
            const int32_t due = blocksDone.load() / 60;
            if (next < changes.size() && due > static_cast<int32_t>(next))
                changes[next++]();
            else if (next == changes.size() && loadedAt.load() < 0 && due > static_cast<int32_t>(next)) {
                loading.fetch_add(1);
                EXPECT_TRUE(host->LoadSettingsChunk(state.GetData(), state.GetSize()));
                loading.fetch_add(1);
                loadedAt.store(blocksDone.load());
            }
        }
    });
    started.wait();
    RDryBlockCounter blocks(512);
    // On for 60 blocks after the load.
    for (int32_t i = 0; loadedAt.load() < 0 || i < loadedAt.load() + 60; ++i) {
        blocks.Fill();
        const uint32_t before = loading.load();
        host->ProcessAudio(blocks.inputs, blocks.outputs, 512);
        if (before % 2 == 0 && loading.load() == before)
            blocks.Count();
        blocksDone.fetch_add(1);
        // A short rest between blocks, as a host's period leaves (a real one's is longer): a
        // thread that waits for the processing lock gets it there, and holds it into the next.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stop.store(true);
    owner.join();
    EXPECT_GT(blocks.blocks, 60 * static_cast<int32_t>(changes.size() + 1));
    EXPECT_EQ(blocks.dry, 0) << "of " << blocks.blocks << " blocks";
    EXPECT_EQ(plugin.GetReportedLatency(), kDefaultLatency);
    EXPECT_EQ(host->GetReportedLatency(), kDefaultLatency);

    // The Limiter's peak hold doubled: its look-ahead, and the host's latency, double. The
    // re-check sizes the delay lines of the bypass path again, under the locks.
    EditValue(plugin, "Limiter 1 - Advanced - Peak hold", 0.01);
    stop.store(false);
    std::thread again([&] {
        while (!stop.load()) {
            host->ProcessTouchTimeouts();
            ROwnerThreadRunner::RunRound();
        }
    });
    // Due a quarter of a second (24 blocks) after the change, then the worker's re-check and the
    // report, however late those come; the blocks stop once it arrived.
    EXPECT_TRUE(RTest::WaitUntil([&] { return host->GetReportedLatency() == 2 * kDefaultLatency; },
                                 [&] {
                                     blocks.Fill();
                                     host->ProcessAudio(blocks.inputs, blocks.outputs, 512);
                                     std::this_thread::sleep_for(std::chrono::microseconds(50));
                                 }))
        << "the doubled latency never reached the host";
    stop.store(true);
    again.join();
    EXPECT_EQ(plugin.GetReportedLatency(), 2 * kDefaultLatency);
    EXPECT_EQ(host->GetReportedLatency(), 2 * kDefaultLatency);
}

TEST(ProductLatencyCheck, AModuleSwitchedInARealTimeBlockIsCompiledInBetweenTheHostsBlocks)
{
    // A module switched on or off by a real-time block is set up, and its chain prepared, by a
    // worker after that block, off the locks the blocks take (the audio thread allocates
    // nothing), and a later block takes it in: no block meets a busy lock for it, however long
    // the worker takes.
    std::unique_ptr<RDirectHost> host = MakeProduct();
    RAudioPlugin& plugin = *host->GetPlugin();
    RDryBlockCounter blocks(512);
    // The period: a host's at least, and ten times the longest block here (a sanitizer's build
    // processes many times slower, and so does its worker).
    std::chrono::steady_clock::duration period = std::chrono::microseconds(10667), longest{};
    auto play = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            blocks.Fill();
            host->ProcessAudio(blocks.inputs, blocks.outputs, 512);
            longest = std::max(longest, std::chrono::steady_clock::now() - start);
            blocks.Count();
            std::this_thread::sleep_until(start + period);
        }
    };
    play(8);
    ASSERT_EQ(blocks.dry, 0);
    period = std::max(period, 10 * longest);
    constexpr int32_t kSwitches = 6;
    for (int32_t s = 0; s < kSwitches; ++s) {
        Edit(plugin, "Order - DOVI - Volume & Panorama 1 - Enabled", s % 2 == 0 ? 1.0 : 0.0);
        play(12);
    }
    EXPECT_EQ(blocks.dry, 0) << "of " << blocks.blocks << " blocks";
    EXPECT_EQ(host->GetReportedLatency(), kDefaultLatency);
}

TEST(ProductLatencyCheck, ASwitchMadeBetweenRealTimeBlocksIsReadWithTheChainItSwitched)
{
    // AETHER switched on between two real-time blocks on this thread (its first bank runs the gate
    // sequencer, which delays by a few samples), then the sequencer alone off again: the thread
    // sets the element up and compiles its chain under the tree's locks, and the product reads
    // the element's latency there too, before the next block runs the new chain beside its old
    // compensation. A full set-up of the product finds the same latency.
    std::unique_ptr<RDirectHost> host = MakeProduct();
    RAudioPlugin& plugin = *host->GetPlugin();
    RDryBlockCounter blocks(512);
    auto play = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            blocks.Fill();
            host->ProcessAudio(blocks.inputs, blocks.outputs, 512);
        }
    };
    play(4);
    int32_t before = plugin.GetReportedLatency();
    for (const auto& [name, value] : {std::pair{"Order - AETHER - Enabled", 1.0},
                                      std::pair{"Order - AETHER - Gatestep 1 - Enabled", 0.0}}) {
        SCOPED_TRACE(name);
        SetAtOnce(plugin, name, value);
        const int32_t switched = plugin.GetReportedLatency();
        play(2);
        host->UpdateChannels(false);
        EXPECT_EQ(switched, plugin.GetReportedLatency());
        EXPECT_NE(plugin.GetReportedLatency(), before);
        before = plugin.GetReportedLatency();
        play(2);
    }
}
