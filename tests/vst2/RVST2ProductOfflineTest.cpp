// The product through the VST 2 adapter while the host's process level changes between blocks,
// as a host answers it for an offline bounce and the playback after it: the switch runs no set-up
// in the block (the product's oversampling factor stays), and a block that returns to real time
// allocates nothing and is no dry copy of its input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "support/RAllocationCounter.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;

namespace {

constexpr int32_t kBlock = 512;

}  // namespace

TEST(RVST2ProductOfflineTest, AProcessLevelSwitchSetsNothingUpAndTheWayBackAllocatesNothing)
{
    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter =
        RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    host.Adopt(adapter->getAeffect());
    host.Start(48000.0f, kBlock);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    const int32_t factor = plugin.oversamplingFactor;

    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    int64_t frame = 0;
    auto block = [&] {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][size_t(i)] = 0.3f * static_cast<float>(std::sin(0.01 * double(frame + i) * (c + 1)));
        frame += kBlock;
        host.effect->processReplacing(host.effect, inputs, outputs, kBlock);
    };
    auto dry = [&] {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                if (out[c][size_t(i)] != in[c][size_t(i)])
                    return false;
        return true;
    };
    // The test host records every callback: room for them, so that its records allocate nothing.
    host.opcodes.reserve(1 << 16);
    host.timeFilters.reserve(1 << 16);
    for (int32_t b = 0; b < 8; ++b)
        block();

    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        host.processLevel = RVST2::kVstProcessLevelOffline;
        for (int32_t b = 0; b < 4; ++b) {
            block();
            EXPECT_FALSE(dry());
        }
        EXPECT_NE(plugin.processingFlags & RAudioPlugin::kOffline, 0);
        EXPECT_EQ(plugin.oversamplingFactor, factor);

        host.processLevel = 0;
        {
            RTest::RAllocationCounter counter;
            block();
            EXPECT_EQ(counter.Allocations(), 0);
        }
        EXPECT_FALSE(dry());
        EXPECT_EQ(plugin.processingFlags & RAudioPlugin::kOffline, 0);
        for (int32_t b = 0; b < 4; ++b) {
            block();
            EXPECT_FALSE(dry());
        }
    }
    for (int c = 0; c < 2; ++c)
        for (float sample : out[c])
            ASSERT_TRUE(std::isfinite(sample));
    host.Close();
}
