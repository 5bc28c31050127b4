// A state whose A/B value slot is there but cannot be read (its zlib data damaged or cut short,
// or a byte count that is no whole number of values) is refused whole through setState: the
// host hears the failure and the instance keeps every value, both slots and its settings, where
// taking defaults for the slot would have reset every value. A short slot (a state of a build
// with fewer public multi-parameters) still loads, completed with the defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 128;
constexpr int32_t kPublicMultiParameters = 119;

struct RInstance : RInstanceReference {
    RInstance() : RInstanceReference(CreateInstance(kProductName, ""))
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.1f);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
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
        ProcessData data{kOffline, kSample32, kBlock, 1, 1, &inBus, &outBus, &changes, nullptr, nullptr, nullptr,
                         nullptr};
        Processor()->process(data);
    }
    std::vector<uint8_t> Save()
    {
        RTestStream saved;
        EXPECT_EQ(Component()->getState(&saved), kResultOk);
        return saved.bytes;
    }
    tresult Load(const std::vector<uint8_t>& bytes)
    {
        RTestStream stream;
        stream.bytes = bytes;
        return Component()->setState(&stream);
    }
    // The public multi-parameters' values as the plug-in has them.
    std::vector<double> Values()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < kPublicMultiParameters; ++i)
            values.push_back(AsMultiParameter(Plugin().multiParameters[i])->valueParameter.GetNormalizedValue());
        return values;
    }

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
};

// Values of two instances that differ everywhere a test looks, also beyond the 100th public
// multi-parameter (the selectors).
const std::vector<std::pair<const char*, double>> kFirstValues = {
    {"In", 0.2}, {"Out", 0.3}, {"Mix", 0.4}, {"fsel", 0.5}};
const std::vector<std::pair<const char*, double>> kSecondValues = {
    {"In", 0.7}, {"Out", 0.8}, {"Mix", 0.9}, {"EARTH -> Enable", 0.0}, {"asel", 0.5}};

}  // namespace

TEST(VST3ProductStateSlots, ADamagedSlotFailsTheLoadAndTheInstanceKeepsItsState)
{
    RInstance source;
    source.Set(kSecondValues);
    const std::vector<uint8_t> other = source.Save();

    RInstance instance;
    instance.Set(kFirstValues);
    const std::vector<uint8_t> before = instance.Save();
    const std::vector<double> values = instance.Values();
    {
        // The whole state would change what the test holds: the check can fail.
        RInstance control;
        control.Set(kFirstValues);
        ASSERT_EQ(control.Load(other), kResultOk);
        ASSERT_NE(control.Values(), values);
    }
    const std::vector<std::vector<const char*>> slotSets = {{"a"}, {"b"}, {"a", "b"}};
    for (const std::vector<const char*>& slots : slotSets)
        for (RSlotChange change :
             {RSlotChange::kRandomBehindHeader, RSlotChange::kCutInHalf, RSlotChange::kNotWholeValues}) {
            SCOPED_TRACE(testing::Message() << "slot " << slots[0] << (slots.size() > 1 ? " and b" : "") << ", "
                                            << SlotChangeName(change));
            const std::vector<uint8_t> damaged = WithSlots(other, slots, change);
            ASSERT_FALSE(damaged.empty());
            EXPECT_EQ(instance.Load(damaged), kInternalError);
            EXPECT_EQ(instance.Values(), values);
            // Both slots and every setting as before: the same state, byte for byte.
            EXPECT_EQ(instance.Save(), before);
        }
}

TEST(VST3ProductStateSlots, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    RInstance source;
    source.Set(kSecondValues);
    const std::vector<double> stored = source.Values();
    const std::vector<uint8_t> shortState = WithSlots(source.Save(), {"a", "b"}, RSlotChange::kHundredValues);

    RInstance instance;
    instance.Set(kFirstValues);
    ASSERT_EQ(instance.Load(shortState), kResultOk);
    const std::vector<double> loaded = instance.Values();
    for (int32_t i = 0; i < kPublicMultiParameters; ++i) {
        SCOPED_TRACE(i);
        const double expected =
            i < 100 ? stored[size_t(i)]
                    : AsMultiParameter(instance.Plugin().multiParameters[i])->valueParameter.GetDefaultNormalizedValue();
        EXPECT_NEAR(loaded[size_t(i)], expected, 1e-12);
    }
}
