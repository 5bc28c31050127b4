// A chunk whose A/B value slot is there but cannot be read is refused whole through
// effSetChunk: the host hears the failure (0) and the effect keeps every value, both slots and
// its settings. A short slot still loads, completed with the defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 256;

// The product through the VST 2 entry, running. One at a time: the test host takes the
// callbacks of the last one made.
struct RProduct {
    RProduct()
    {
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        EXPECT_NE(adapter, nullptr);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Start(48000.0f, kBlock);
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    void Set(const std::vector<std::pair<const char*, double>>& values)
    {
        for (const auto& [name, value] : values) {
            const int32_t index = HostIndexOf(Plugin(), name);
            EXPECT_GE(index, 0) << name;
            host.effect->setParameter(host.effect, index, static_cast<float>(value));
        }
        host.Process(in, out);
    }
    std::vector<uint8_t> Save()
    {
        void* data = nullptr;
        const intptr_t size = host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
        EXPECT_GT(size, 0);
        return size > 0
                   ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                   : std::vector<uint8_t>();
    }
    // effSetChunk answers 1 for a loaded chunk and 0 for a refused one.
    bool Load(std::vector<uint8_t> bytes)
    {
        const intptr_t result =
            host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
        EXPECT_TRUE(result == 0 || result == 1) << result;
        return result == 1;
    }

    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(kBlock, 0.1f)},
        out{2, std::vector<float>(kBlock)};
};

}  // namespace

TEST(RVST2ProductStateSlotsTest, ADamagedSlotFailsTheLoadAndTheEffectKeepsItsState)
{
    ExpectDamagedSlotsRefused<RProduct>();
}

TEST(RVST2ProductStateSlotsTest, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    ExpectShortSlotsCompleted<RProduct>();
}
