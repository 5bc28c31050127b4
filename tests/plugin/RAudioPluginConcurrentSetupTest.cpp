// Set-up that the owner's thread runs while a host plays: an oversampling change made and its
// event delivered between blocks that run on another thread. Under ThreadSanitizer any access
// the block path and that set-up do not both make under one lock fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "core/REvent.h"
#include "dsp/filters/ROversampler.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"

using namespace RPluginTest;

namespace {

constexpr int32_t kBlock = 256;

// Passes its input through with a latency of its own at the internal rate.
class RLatePlugin : public RAudioPlugin {
public:
    explicit RLatePlugin(const RPluginCreationContext* context = nullptr) : RAudioPlugin(context) {}
    int32_t GetLatency() override { return 64; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] = inputs ? inputs[c][i] : 0.0f;
    }
};

RAudioPlugin* CreateLatePlugin(const RPluginCreationContext& context)
{
    return new RLatePlugin(&context);
}
const RModuleCatalogueEntry kLateEntry("Late", "", "", "", &CreateLatePlugin, "", 1, 1, false);

// Blocks of a tone on a thread of their own, as a host's audio thread plays, until stopped.
// The library's services run in a host: the events the blocks post (a latency re-check) and the
// ones this thread delivers change their lists under the global lock.
class RPlayingHost {
public:
    explicit RPlayingHost(RAudioPlugin& plugin) : plugin(plugin), audio([this] { Play(); }) {}
    ~RPlayingHost() { Stop(); }
    void Stop()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }
    // Returns once two more blocks have run.
    void WaitForBlocks() const
    {
        const int64_t seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    bool Finite() const { return finite.load(); }

private:
    void Play()
    {
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.25f * std::sin(0.13f * float(i));
        // The arrays hold the plug-in's whole layout (a list has a side-chain bus); the stereo
        // pair is its first bus, the rest stays null.
        const size_t stride = size_t(std::max(plugin.channelStride, 2));
        std::vector<float*> inputs(size_t(plugin.GetInputBusCount()) * stride, nullptr),
            outputs(size_t(plugin.GetOutputBusCount()) * stride, nullptr);
        inputs[0] = left.data();
        inputs[1] = right.data();
        outputs[0] = outLeft.data();
        outputs[1] = outRight.data();
        while (!stop) {
            plugin.ProcessBlock(inputs.data(), outputs.data(), kBlock, nullptr);
            for (int32_t i = 0; i < kBlock; ++i)
                if (!std::isfinite(outLeft[size_t(i)]) || !std::isfinite(outRight[size_t(i)]))
                    finite = false;
            ++blocks;
        }
    }

    // On before the blocks start, as it was after they stopped.
    struct RGlobalLockOn {
        RGlobalLockOn() { SetGlobalLockActive(true); }
        ~RGlobalLockOn() { SetGlobalLockActive(was); }
        const bool was = globalLockActive.load();
    };

    RAudioPlugin& plugin;
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int64_t> blocks{0};
    RGlobalLockOn globalLock;
    std::thread audio;
};

// The user flips the choice (1x, 2x, 4x) as the editor's button does, each change's event
// delivered on this thread while the blocks go on, and ends on 2x.
void FlipOversampling(RAudioPlugin& target, const RPlayingHost& host)
{
    for (int32_t round = 0; round <= 30; ++round) {
        const int32_t choice = round == 30 ? 1 : round % 3 == 0 ? 0 : round % 3 == 1 ? 1 : 3;
        target.oversampling.SetNormalizedValue(choice / 14.0);
        GetGlobalEventSender().ExecutePendingEvents();
        host.WaitForBlocks();
    }
}

int32_t OversamplerLatency(bool hq)
{
    ROversampler reference;
    reference.Setup(48000.0, 2, hq);
    return reference.GetLatency();
}

}  // namespace

TEST(RAudioPluginConcurrentSetupTest, OversamplingChangedWhileBlocksRun)
{
    RHostedPlugin<RLatePlugin> hosted;
    RLatePlugin& plugin = *hosted.plugin;
    plugin.hostSampleRate = 48000.0;
    plugin.maxBlockSize = kBlock;
    plugin.Setup();
    GetGlobalEventSender().ExecutePendingEvents();
    {
        RPlayingHost host(plugin);
        FlipOversampling(plugin, host);
        host.Stop();
        EXPECT_TRUE(host.Finite());
    }
    EXPECT_EQ(plugin.oversamplingFactor, 2);
    // The host was told the last latency: the plug-in's own at 2x and the oversampler's.
    EXPECT_EQ(hosted.host.GetReportedLatency(), 32 + OversamplerLatency(plugin.hqOversamplingOn));
}

// A module's own oversampling changes while its list plays: the list feeds the module's meters
// from its own block, under its own locks.
TEST(RAudioPluginConcurrentSetupTest, AModulesOversamplingChangedWhileItsListPlays)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(&kLateEntry);
    list.Order.Reset(1);
    list.hostSampleRate = 48000.0;
    list.maxBlockSize = kBlock;
    list.Setup();
    GetGlobalEventSender().ExecutePendingEvents();
    RAudioPlugin& module = *list.SubPlugins[0]->Plugin;
    {
        RPlayingHost host(list);
        FlipOversampling(module, host);
        host.Stop();
        EXPECT_TRUE(host.Finite());
    }
    EXPECT_EQ(module.oversamplingFactor, 2);
    EXPECT_EQ(module.GetLatencyAtHostRate(), 32 + OversamplerLatency(module.hqOversamplingOn));
}
