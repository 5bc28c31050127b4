// Offline rendering as the host says it: a block of a host's plug-in waits for the processing lock
// while the host renders offline (a real-time one passes its input through), and the offline bit
// follows the host from block to block through the tree: a switch to offline sets the tree up in
// its block; on the way back to real time only the bits change, with nothing allocated or waited
// for in the block, and a set-up that the oversampling factor needs is left to the owner's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "core/REvent.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RSubPluginSlot.h"
#include "plugin/RSurroundSettings.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

using namespace RPluginTest;

namespace {

constexpr int32_t kBlock = 256;

// Halves its input, so that a block passed through dry shows; counts its set-ups and records the
// offline bit it saw in its last block.
class RHalvingPlugin : public RAudioPlugin {
public:
    explicit RHalvingPlugin(const RPluginCreationContext* context = nullptr) : RAudioPlugin(context) {}
    void ProcessReset() override { ++resets; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        sawOffline = (processingFlags & kOffline) != 0;
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] = inputs ? 0.5f * inputs[c][i] : 0.0f;
    }
    std::atomic<int32_t> resets{0};
    std::atomic<bool> sawOffline{false};
};

RAudioPlugin* CreateHalvingPlugin(const RPluginCreationContext& context)
{
    return new RHalvingPlugin(&context);
}
const RModuleCatalogueEntry kHalvingEntry("Halving", "", "", "", &CreateHalvingPlugin, "", 1, 1, false);

// A tone in, the plug-in's whole layout of pointers (a list has a side-chain bus), and what came
// out of the last block.
struct RBlocks {
    explicit RBlocks(RAudioPlugin& plugin)
    {
        for (int32_t i = 0; i < kBlock; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.25f * std::sin(0.13f * float(i));
        const size_t stride = size_t(std::max(plugin.channelStride, 2));
        inputs.assign(size_t(std::max(plugin.GetInputBusCount(), 1)) * stride, nullptr);
        outputs.assign(size_t(std::max(plugin.GetOutputBusCount(), 1)) * stride, nullptr);
        inputs[0] = left.data();
        inputs[1] = right.data();
        outputs[0] = outLeft.data();
        outputs[1] = outRight.data();
    }
    void Run(RAudioPluginInterface& host) { host.ProcessAudio(inputs.data(), outputs.data(), kBlock); }
    // Every output sample half its input (the halving module ran), or equal to it (dry).
    bool Halved() const
    {
        return Each([](float in, float out) { return out == 0.5f * in; });
    }
    bool Dry() const
    {
        return Each([](float in, float out) { return out == in; });
    }
    template <class Test>
    bool Each(Test test) const
    {
        for (size_t i = 0; i < size_t(kBlock); ++i)
            if (!test(left[i], outLeft[i]) || !test(right[i], outRight[i]))
                return false;
        return true;
    }

    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::vector<float> outLeft = std::vector<float>(kBlock), outRight = std::vector<float>(kBlock);
    std::vector<float*> inputs, outputs;
};

// A module list with the halving module, attached to a recording host and set up at 48 kHz
// stereo for blocks of kBlock, in real time.
struct RHostedList {
    explicit RHostedList(int32_t offlineChoice = 0, int32_t moduleOfflineChoice = 0)
    {
        host.AttachPlugin(list, "VST");
        list->AddModule(&kHalvingEntry);
        list->Order.Reset(1);
        module = static_cast<RHalvingPlugin*>(list->SubPlugins[0]->Plugin.get());
        list->offlineOversamplingChoice = offlineChoice;
        module->offlineOversamplingChoice = moduleOfflineChoice;
        list->hostSampleRate = 48000.0;
        list->maxBlockSize = kBlock;
        host.SetChannelCounts(2, 2);
        host.SetOfflineMode(false);
        host.UpdateChannels(false);
        GetGlobalEventSender().ExecutePendingEvents();
    }
    RRecordingInterface host;
    RAudioPluginListBase* list = new RAudioPluginListBase();
    RHalvingPlugin* module = nullptr;
};

}  // namespace

// While another thread holds the processing lock (a set-up, a state load), a real-time block
// passes its input through at once; an offline block waits until the lock is free, then processes.
TEST(RAudioPluginOfflineModeTest, AnOfflineBlockWaitsForTheProcessingLock)
{
    RHostedList hosted;
    RBlocks blocks(*hosted.list);
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        hosted.host.SetOfflineMode(offline);
        blocks.Run(hosted.host);
        ASSERT_TRUE(blocks.Halved());
        std::future<void> block;
        {
            RTest::RLockHolder busy(hosted.list->GetProcessingLock());
            block = std::async(std::launch::async, [&] { blocks.Run(hosted.host); });
            if (offline) {
                EXPECT_EQ(block.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
            } else {
                block.wait();
            }
        }
        block.get();
        EXPECT_EQ(blocks.Halved(), offline);
        EXPECT_EQ(blocks.Dry(), !offline);
    }
}

// Blocks marked offline after a real-time set-up (a host that exports without setting up again):
// the first marked block sets the tree up, as a host's offline set-up would, and the module sees
// the bit from there on; back in real time only the bits change, and that block allocates
// nothing. The blocks on either side process.
TEST(RAudioPluginOfflineModeTest, ToOfflineTheTreeIsSetUpInTheBlockAndBackOnlyTheBitsChange)
{
    RHostedList hosted;
    RBlocks blocks(*hosted.list);
    blocks.Run(hosted.host);
    blocks.Run(hosted.host);
    for (const bool offline : {true, false, true, false}) {
        SCOPED_TRACE(offline ? "to offline" : "to real time");
        const int32_t resets = hosted.module->resets;
        hosted.host.UpdateOfflineMode(offline);
        RTest::RAllocationCounter counter;
        blocks.Run(hosted.host);
        if (!offline) {
            EXPECT_EQ(counter.Allocations(), 0);
        }
        EXPECT_TRUE(blocks.Halved());
        EXPECT_EQ(hosted.module->sawOffline, offline);
        EXPECT_EQ((hosted.list->processingFlags & RAudioPlugin::kOffline) != 0, offline);
        EXPECT_EQ(hosted.module->resets > resets, offline);
        // The host says the same again: nothing more happens.
        const int32_t after = hosted.module->resets;
        hosted.host.UpdateOfflineMode(offline);
        blocks.Run(hosted.host);
        EXPECT_EQ(hosted.module->resets, after);
    }
}

// An offline oversampling choice above the normal one: the switch to offline sets the tree up
// for the larger factor in that block; back in real time the block allocates nothing and plays on
// at that factor until the owner's thread has set it up (the latency re-check), and the host is
// told each latency from the owner's thread. The same when only a module has the larger choice
// (its list's next real-time block asks for the set-up).
TEST(RAudioPluginOfflineModeTest, AChangingOversamplingFactorIsSetUpInTheBlockOfflineAndLaterInRealTime)
{
    struct RCase {
        int32_t listChoice, moduleChoice;
    };
    for (const RCase& c : {RCase{1, 0}, RCase{0, 1}}) {
        SCOPED_TRACE(c.listChoice ? "the list's choice" : "the module's choice");
        RHostedList hosted(c.listChoice, c.moduleChoice);
        RBlocks blocks(*hosted.list);
        blocks.Run(hosted.host);
        ASSERT_DOUBLE_EQ(hosted.module->internalSampleRate, 48000.0);
        const int32_t resets = hosted.module->resets;

        hosted.host.UpdateOfflineMode(true);
        blocks.Run(hosted.host);
        EXPECT_DOUBLE_EQ(hosted.module->internalSampleRate, 96000.0);
        EXPECT_GT(hosted.module->resets, resets);
        EXPECT_TRUE(hosted.module->sawOffline);
        EXPECT_GE(hosted.host.latencyCheckRequest.load(), 1);

        hosted.host.UpdateOfflineMode(false);
        const int32_t offlineResets = hosted.module->resets;
        {
            RTest::RAllocationCounter counter;
            blocks.Run(hosted.host);
            EXPECT_EQ(counter.Allocations(), 0);
        }
        EXPECT_FALSE(hosted.module->sawOffline);
        EXPECT_DOUBLE_EQ(hosted.module->internalSampleRate, 96000.0);
        EXPECT_EQ(hosted.module->resets, offlineResets);
        for (float sample : blocks.outLeft)
            ASSERT_TRUE(std::isfinite(sample));
        EXPECT_FALSE(blocks.Dry());
        blocks.Run(hosted.host);
        GetGlobalEventSender().ExecutePendingEvents();
        EXPECT_DOUBLE_EQ(hosted.module->internalSampleRate, 48000.0);
        blocks.Run(hosted.host);
        EXPECT_TRUE(blocks.Halved());
    }
}

// Offline blocks back to back on the host's audio thread while the owner's thread sets the plug-in
// up and loads states: none plays its input dry, and neither side waits for ever (a set-up or load
// never waits for the audio thread). Under ThreadSanitizer every access both make is ordered.
TEST(RAudioPluginOfflineModeTest, OfflineBlocksNeverPlayDryWhileSetUpsAndLoadsRun)
{
    RHostedPlugin<RHalvingPlugin> hosted;
    RHalvingPlugin& plugin = *hosted.plugin;
    plugin.hostSampleRate = 48000.0;
    plugin.maxBlockSize = kBlock;
    hosted.host.SetChannelCounts(2, 2);
    hosted.host.SetOfflineMode(true);
    hosted.host.UpdateChannels(false);
    GetGlobalEventSender().ExecutePendingEvents();
    RBlocks blocks(plugin);
    blocks.Run(hosted.host);
    ASSERT_TRUE(blocks.Halved());
    RMemoryStream state;
    ASSERT_TRUE(hosted.host.SaveSettingsChunk(state));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> played{0}, dry{0};
    std::thread audio([&] {
        while (!stop) {
            blocks.Run(hosted.host);
            dry += blocks.Halved() ? 0 : 1;
            ++played;
        }
    });
    for (int32_t round = 0; round < 40; ++round) {
        plugin.UpdateLatencyUnlocked();
        ASSERT_TRUE(hosted.host.LoadSettingsChunk(state.GetData(), state.GetSize()));
        const int32_t seen = played;
        while (played < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_GT(played.load(), 80);
    EXPECT_EQ(dry.load(), 0);
}

// A module's own operations on another thread while the host renders offline, each as a panel of
// the module or a worker makes it: a surround preset of the module, its own set-up, a randomizer
// press on one of its multi-parameters while the tree's latency check is due (the press runs the
// pending events, and the check sets the tree up under the root's locks), and its whole-state
// load. Each takes the root's locks before the module's, so the offline blocks, which wait for
// either, neither play dry nor deadlock with it (and under ThreadSanitizer no lock order is
// inverted).
TEST(RAudioPluginOfflineModeTest, AModulesOwnOperationsTakeTheRootsLocksFirst)
{
    struct RCase {
        const char* label;
        std::function<void(RHostedList&, RXmlElement&)> run;
    };
    const RCase cases[] = {
        {"a surround preset",
         [](RHostedList& hosted, RXmlElement& saved) {
             RSurroundSettings surround(*hosted.module);
             if (saved.GetAttributeCount() == 0)
                 surround.Store(RStorer{1, &saved});
             surround.LoadPreset(saved);
         }},
        {"its own set-up", [](RHostedList& hosted, RXmlElement&) { hosted.module->Setup(); }},
        {"a randomizer press",
         [](RHostedList& hosted, RXmlElement&) {
             RMultiParameter* multi = AsMultiParameter(hosted.module->multiParameters[0]);
             ASSERT_NE(multi, nullptr);
             multi->mode = RMultiParameter::kTrigger;
             multi->Randomizer = true;
             hosted.list->LatencyEvent.PostPending(&GetGlobalEventSender(), REventPayload(), true);
             multi->PressRandomizer();
         }},
        {"a whole-state load",
         [](RHostedList& hosted, RXmlElement& saved) {
             if (saved.GetSubItemCount() == 0 && saved.GetAttributeCount() == 0)
                 hosted.module->StoreLockHosted(RStorer{1, &saved});
             hosted.module->StoreLockHosted(RStorer{0, &saved});
         }},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.label);
        RHostedList hosted;
        hosted.host.SetOfflineMode(true);
        hosted.host.UpdateChannels(false);
        GetGlobalEventSender().ExecutePendingEvents();
        RBlocks blocks(*hosted.list);
        blocks.Run(hosted.host);
        ASSERT_TRUE(blocks.Halved());
        std::atomic<bool> stop{false};
        std::atomic<int32_t> played{0}, dry{0};
        std::thread audio([&] {
            while (!stop) {
                blocks.Run(hosted.host);
                dry += blocks.Halved() ? 0 : 1;
                ++played;
            }
        });
        auto operations = std::async(std::launch::async, [&] {
            RXmlElement saved("Module");
            for (int32_t round = 0; round < 20; ++round) {
                c.run(hosted, saved);
                const int32_t seen = played;
                while (played < seen + 2)
                    std::this_thread::yield();
            }
        });
        if (operations.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // The blocks and the operations wait for each other: nothing can be joined.
            ADD_FAILURE() << "the operations and the blocks deadlocked";
            std::abort();
        }
        operations.get();
        stop = true;
        audio.join();
        EXPECT_EQ(dry.load(), 0) << "of " << played.load() << " blocks";
    }
}
