// The owner's-thread latency check against the product's blocks: the timer (ProcessTouchTimeouts)
// and the runner's round, run with no editor while a host plays, must never make a block meet the
// processing lock busy, which would pass the block's input through unprocessed (a dry block:
// without the chain's 144 samples of latency the host compensates, it clicks at both ends).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "RVST3TestHost.h"
#include "core/RModule.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/RPluginCreationContext.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

// The default chain's latency at 48 kHz: the limiter's look-ahead.
constexpr int32_t kDefaultLatency = 144;

// The host interface alone, as a binding embeds it, with no host behind it.
class RDirectHost : public RAudioPluginInterface {
public:
    void BeginEdit(int32_t) override {}
    void PerformEdit(int32_t, double) override {}
    void EndEdit(int32_t) override {}
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
};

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
    for (int i = 0; i < 5000; ++i) {
        blocks.Fill();
        host.ProcessAudio(blocks.inputs, blocks.outputs, 512);
        blocks.Count();
    }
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
