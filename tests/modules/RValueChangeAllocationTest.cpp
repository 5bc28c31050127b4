// Every catalogue module alone in a module list, as the product hosts it, with new values for
// every parameter the host lists arriving before every block (as a VST 3 host hands them to the
// audio thread, inside the block's path): after a warm-up block with the defaults, the blocks and the value changes they
// take (resets, rebuilt curves and patterns, new oversampling) allocate and free nothing, whether
// the list processes a block or sleeps through it.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "RModuleTestTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"

namespace {

constexpr int32_t kBlock = 256;

struct RCount {
    int64_t allocations = 0;
    int64_t frees = 0;
    int32_t skipped = 0;
};

// Blocks of noise and of digital silence (which the list sleeps through once its tails end), each
// after new values for every host parameter drawn by `seed`.
RCount CountChangingBlocks(const RString& name, unsigned seed, int32_t blocks)
{
    RModuleTest::RHostedModule hosted(name, kBlock, false);
    RAudioPlugin& module = hosted.Module();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> inputL(kBlock), inputR(kBlock), left(kBlock), right(kBlock);
    float* in[4] = {inputL.data(), inputR.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    hosted.list.ProcessBlock(in, out, kBlock, nullptr);

    RCount count;
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < blocks; ++b) {
        const bool silent = b % 16 >= 10;
        for (int32_t i = 0; i < kBlock; ++i) {
            inputL[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
            inputR[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
        }
        {
            // The values come with the block, inside its path, as a VST 3 host's process call
            // brings them.
            const RAudioPlugin::RAudioBlockScope inBlock;
            for (int32_t p = 0; p < module.GetHostParameterCount(); ++p)
                module.SetParameterFromHost(0, p, unit(random));
            hosted.list.ProcessBlock(in, out, kBlock, nullptr);
        }
        count.skipped += hosted.list.IsSleeping() ? 1 : 0;
    }
    count.allocations = counter.Allocations();
    count.frees = counter.Frees();
    return count;
}

}  // namespace

TEST(RValueChangeAllocationTest, EveryModuleTakesNewValuesInEveryBlockWithoutAllocating)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const unsigned seeds[] = {1};
    constexpr int32_t kBlocks = 32;
#else
    const unsigned seeds[] = {1, 2, 3};
    constexpr int32_t kBlocks = 96;
#endif
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    ASSERT_GE(catalogue.Modules.size(), 40u);
    for (const auto& entry : catalogue.Modules)
        for (const unsigned seed : seeds) {
            const RCount count = CountChangingBlocks(entry->Name, seed, kBlocks);
            std::printf("%-12s seed %u: %lld allocations, %lld frees (%d of %d blocks asleep)\n",
                        entry->Name.ToUTF8String().c_str(), seed, static_cast<long long>(count.allocations),
                        static_cast<long long>(count.frees), count.skipped, kBlocks);
            EXPECT_EQ(count.allocations, 0) << entry->Name.ToUTF8String() << ", values of seed " << seed;
            EXPECT_EQ(count.frees, 0) << entry->Name.ToUTF8String() << ", values of seed " << seed;
        }
}
