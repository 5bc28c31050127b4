// A state whose A/B value slot is there but cannot be read (its zlib data damaged or cut short,
// or a byte count that is no whole number of values) is refused whole through setState: the
// host hears the failure and the instance keeps every value, both slots and its settings, where
// taking defaults for the slot would have reset every value. A short slot (a state of a build
// with fewer public multi-parameters) still loads, completed with the defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 128;

struct RInstance : RInstanceReference {
    RInstance() : RInstanceReference(CreateInstance(kProductName, ""))
    {
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(Component()->initialize(&application), kResultOk);
        ProcessSetup setup{kOffline, kSample32, kBlock, 48000.0};
        EXPECT_EQ(Processor()->setupProcessing(setup), kResultOk);
        EXPECT_EQ(Component()->setActive(1), kResultOk);
        EXPECT_EQ(Processor()->setProcessing(1), kResultOk);
    }
    // One block that sets the named entries to their values.
    void Set(const std::vector<std::pair<const char*, double>>& values)
    {
        RTestParameterChanges changes;
        for (const auto& [name, value] : values) {
            const int32_t index = HostIndexOf(Plugin(), name);
            EXPECT_GE(index, 0) << name;
            changes.Add(ParamID(index), {{0, value}});
        }
        ProcessData data{kOffline,        kSample32, kBlock,  1,       1,       &buffers.inBus,
                         &buffers.outBus, &changes,  nullptr, nullptr, nullptr, nullptr};
        Processor()->process(data);
    }
    std::vector<uint8_t> Save()
    {
        RTestStream saved;
        EXPECT_EQ(Component()->getState(&saved), kResultOk);
        return saved.bytes;
    }
    // A refusal answers the binding's failure for a chunk it cannot load.
    bool Load(const std::vector<uint8_t>& bytes)
    {
        RTestStream stream;
        stream.bytes = bytes;
        const tresult result = Component()->setState(&stream);
        if (result != kResultOk) {
            EXPECT_EQ(result, kInternalError);
        }
        return result == kResultOk;
    }

    RStereoBuffers buffers{kBlock, 0.1f};
};

}  // namespace

TEST(VST3ProductStateSlots, ADamagedSlotFailsTheLoadAndTheInstanceKeepsItsState)
{
    ExpectDamagedSlotsRefused<RInstance>();
}

TEST(VST3ProductStateSlots, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    ExpectShortSlotsCompleted<RInstance>();
}
