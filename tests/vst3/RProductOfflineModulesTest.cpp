// The product's modules while the host renders offline and another thread holds a module's own
// processing lock, as a module panel's editor operation or a worker's set-up of that module does:
// the blocks wait for it rather than play that module's input through, so the render is the same
// sample for sample as one nobody disturbed. In real time a held module lock still never makes a
// block wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "RDirectHost.h"
#include "core/RLock.h"
#include "core/RModule.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RWorkerWait.h"

using RVST3Test::RDirectHost;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 160;
// The block before which a thread takes the module's lock and holds it.
constexpr int32_t kHeldAt = 60;

// The product with its default state, set up for stereo blocks of kBlock at 48 kHz.
struct RProduct {
    explicit RProduct(bool offline)
    {
        const RString name("Cadmira");
        GetModuleInstance(name);
        RPluginCreationContext context;
        context.module = FindModule(name);
        context.pluginName = name;
        EXPECT_TRUE(host.AttachPlugin(CreatePluginInstance(context), RString("VST3")));
        host.GetPlugin()->maxBlockSize = kBlock;
        host.SetChannelCounts(2, 2);
        host.SetSampleRate(48000.0);
        host.SetOfflineMode(offline);
        host.UpdateChannels(false);
    }
    RAudioPlugin& Plugin() { return *host.GetPlugin(); }
    RDirectHost host;
};

// A module of the tree: the slots' full names from the product down, then a band of the
// multiband module reached there (-1 for the module itself).
struct RModulePath {
    const char* label;
    std::vector<const char*> slots;
    int32_t band;
};

RAudioPlugin* FindTreeModule(RAudioPlugin& product, const RModulePath& path)
{
    RAudioPlugin* plugin = &product;
    for (const char* name : path.slots) {
        auto* host = dynamic_cast<RAudioPluginWithFX*>(plugin);
        if (!host)
            return nullptr;
        RAudioPlugin* found = nullptr;
        for (RSubPluginSlot* slot : host->SubPlugins)
            if (slot->FullName == RString(name))
                found = slot->Plugin.get();
        if (!found)
            return nullptr;
        plugin = found;
    }
    if (path.band < 0)
        return plugin;
    auto* multiband = dynamic_cast<RAudioPluginMB*>(plugin);
    return multiband && path.band < multiband->GetBandInstanceCount() ? multiband->GetBand(path.band)
                                                                      : nullptr;
}

// kBlocks blocks of noise (the same for every render) and everything that came out.
class RRender {
public:
    RRender()
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
            rendered[c].reserve(size_t(kBlocks) * kBlock);
        }
    }
    void Block(RDirectHost& host)
    {
        for (int c = 0; c < 2; ++c)
            for (float& sample : in[c])
                sample = noise(random);
        host.ProcessAudio(inputs, outputs, kBlock);
        bool same = true;
        for (int c = 0; c < 2; ++c) {
            same = same && std::memcmp(in[c].data(), out[c].data(), sizeof(float) * kBlock) == 0;
            rendered[c].insert(rendered[c].end(), out[c].begin(), out[c].end());
        }
        dry += same ? 1 : 0;
        done.fetch_add(1);
    }
    std::vector<float> rendered[2];
    std::atomic<int32_t> done{0};
    int32_t dry = 0;

private:
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    std::mt19937 random{0x170u};
    std::uniform_real_distribution<float> noise{-0.5f, 0.5f};
};

// The first frame at which two renders differ, or -1.
int64_t FirstDifference(const RRender& a, const RRender& b)
{
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < a.rendered[c].size() && i < b.rendered[c].size(); ++i)
            if (std::memcmp(&a.rendered[c][i], &b.rendered[c][i], sizeof(float)) != 0)
                return int64_t(i);
    return a.rendered[0].size() == b.rendered[0].size()
               ? -1
               : int64_t(std::min(a.rendered[0].size(), b.rendered[0].size()));
}

const RModulePath kModules[] = {
    {"a module of the product's chain", {"BandPass 1"}, -1},
    {"a module three hosts down", {"Order", "AIR", "Delay 1"}, -1},
    {"a band of a multiband module", {"Order", "EARTH", "DynamicsMB 1"}, 0},
};

}  // namespace

// One long hold from a block on: the block waits until the lock is given back. Then a thread that
// takes the lock again and again for a moment all through the render. Both renders equal the one
// nobody disturbed.
TEST(ProductOfflineModules, OfflineBlocksWaitForAModuleLockAndRenderAsUndisturbed)
{
    RRender undisturbed;
    {
        RProduct product(true);
        for (int32_t b = 0; b < kBlocks; ++b)
            undisturbed.Block(product.host);
    }
    ASSERT_EQ(undisturbed.dry, 0);
    for (const RModulePath& path : kModules) {
        SCOPED_TRACE(path.label);
        {
            RProduct product(true);
            RAudioPlugin* module = FindTreeModule(product.Plugin(), path);
            ASSERT_NE(module, nullptr);
            ASSERT_NE(module, &product.Plugin());
            RRender held;
            std::latch reached(1), taken(1);
            std::thread audio([&] {
                for (int32_t b = 0; b < kBlocks; ++b) {
                    if (b == kHeldAt) {
                        reached.count_down();
                        taken.wait();
                    }
                    held.Block(product.host);
                }
            });
            reached.wait();
            {
                RLockGuard busy(module->GetProcessingLock());
                taken.count_down();
                // However long the holder takes, the block in flight waits for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                EXPECT_EQ(held.done.load(), kHeldAt);
            }
            audio.join();
            EXPECT_EQ(FirstDifference(held, undisturbed), -1);
        }
        {
            RProduct product(true);
            RAudioPlugin* module = FindTreeModule(product.Plugin(), path);
            ASSERT_NE(module, nullptr);
            RRender raced;
            std::atomic<bool> stop{false};
            std::atomic<int64_t> holds{0};
            std::latch started(1);
            std::thread holder([&] {
                started.count_down();
                while (!stop.load()) {
                    {
                        RLockGuard busy(module->GetProcessingLock());
                        holds.fetch_add(1);
                    }
                    std::this_thread::yield();
                }
            });
            started.wait();
            // The holder takes the lock before the render, however late it runs: the render
            // then meets a thread that takes it.
            EXPECT_TRUE(RTest::WaitUntil([&] { return holds.load() > 0; }))
                << "the holder never took the lock";
            for (int32_t b = 0; b < kBlocks; ++b)
                raced.Block(product.host);
            stop = true;
            holder.join();
            EXPECT_GT(holds.load(), 0);
            EXPECT_EQ(FirstDifference(raced, undisturbed), -1);
        }
    }
}

// In real time a block never waits: with the module's lock held it comes back at once (the
// module passes its input through meanwhile).
TEST(ProductOfflineModules, RealTimeBlocksDoNotWaitForAModuleLock)
{
    for (const RModulePath& path : kModules) {
        SCOPED_TRACE(path.label);
        RProduct product(false);
        RAudioPlugin* module = FindTreeModule(product.Plugin(), path);
        ASSERT_NE(module, nullptr);
        RRender render;
        for (int32_t b = 0; b < 8; ++b)
            render.Block(product.host);
        RLockGuard busy(module->GetProcessingLock());
        auto blocks = std::async(std::launch::async, [&] {
            for (int32_t b = 0; b < 8; ++b)
                render.Block(product.host);
        });
        EXPECT_EQ(blocks.wait_for(RTest::kWorkerWait), std::future_status::ready);
        busy.Release();
        blocks.get();
        EXPECT_EQ(render.done.load(), 16);
    }
}
