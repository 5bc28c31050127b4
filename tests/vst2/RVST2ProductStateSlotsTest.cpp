// A chunk whose A/B value slot is there but cannot be read is refused whole through
// effSetChunk: the host hears the failure (0) and the effect keeps every value, both slots and
// its settings. A short slot still loads, completed with the defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kPublicMultiParameters = 119;

// The product through the VST 2 entry, running. One at a time: the test host takes the
// callbacks of the last one made.
struct RProduct {
    RProduct()
    {
        adapter = RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Start(48000.0f, kBlock);
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    void Set(const std::vector<std::pair<const char*, float>>& values)
    {
        for (const auto& [name, value] : values) {
            const int32_t index = HostIndexOf(Plugin(), name);
            EXPECT_GE(index, 0) << name;
            host.effect->setParameter(host.effect, index, value);
        }
        host.Process(in, out);
    }
    std::vector<uint8_t> Save()
    {
        void* data = nullptr;
        const intptr_t size = host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
        EXPECT_GT(size, 0);
        return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                        : std::vector<uint8_t>();
    }
    intptr_t Load(std::vector<uint8_t> bytes)
    {
        return host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    std::vector<double> Values()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < kPublicMultiParameters; ++i)
            values.push_back(AsMultiParameter(Plugin().multiParameters[i])->valueParameter.GetNormalizedValue());
        return values;
    }

    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(kBlock, 0.1f)}, out{2, std::vector<float>(kBlock)};
};

const std::vector<std::pair<const char*, float>> kFirstValues = {
    {"In", 0.2f}, {"Out", 0.3f}, {"Mix", 0.4f}, {"fsel", 0.5f}};
const std::vector<std::pair<const char*, float>> kSecondValues = {
    {"In", 0.7f}, {"Out", 0.8f}, {"Mix", 0.9f}, {"EARTH -> Enable", 0.0f}, {"asel", 0.5f}};

// The chunk of an effect set to kSecondValues, and the values it holds.
std::vector<uint8_t> OtherChunk(std::vector<double>* values = nullptr)
{
    RProduct source;
    source.Set(kSecondValues);
    if (values)
        *values = source.Values();
    return source.Save();
}

}  // namespace

TEST(RVST2ProductStateSlotsTest, ADamagedSlotFailsTheLoadAndTheEffectKeepsItsState)
{
    const std::vector<uint8_t> other = OtherChunk();
    RProduct effect;
    ASSERT_NE(effect.adapter, nullptr);
    effect.Set(kFirstValues);
    const std::vector<uint8_t> before = effect.Save();
    const std::vector<double> values = effect.Values();
    const std::vector<std::vector<const char*>> slotSets = {{"a"}, {"b"}, {"a", "b"}};
    for (const std::vector<const char*>& slots : slotSets)
        for (RSlotChange change :
             {RSlotChange::kRandomBehindHeader, RSlotChange::kCutInHalf, RSlotChange::kNotWholeValues}) {
            SCOPED_TRACE(testing::Message() << "slot " << slots[0] << (slots.size() > 1 ? " and b" : "") << ", "
                                            << SlotChangeName(change));
            const std::vector<uint8_t> damaged = WithSlots(other, slots, change);
            ASSERT_FALSE(damaged.empty());
            EXPECT_EQ(effect.Load(damaged), 0);
            EXPECT_EQ(effect.Values(), values);
            EXPECT_EQ(effect.Save(), before);
        }
    // The whole chunk loads and moves the values: the checks above could fail.
    EXPECT_EQ(effect.Load(other), 1);
    EXPECT_NE(effect.Values(), values);
}

TEST(RVST2ProductStateSlotsTest, AShortSlotLoadsAndTakesTheDefaultsForWhatItLacks)
{
    std::vector<double> stored;
    const std::vector<uint8_t> shortChunk = WithSlots(OtherChunk(&stored), {"a", "b"}, RSlotChange::kHundredValues);
    RProduct effect;
    ASSERT_NE(effect.adapter, nullptr);
    effect.Set(kFirstValues);
    ASSERT_EQ(effect.Load(shortChunk), 1);
    const std::vector<double> loaded = effect.Values();
    for (int32_t i = 0; i < kPublicMultiParameters; ++i) {
        SCOPED_TRACE(i);
        const double expected =
            i < 100 ? stored[size_t(i)]
                    : AsMultiParameter(effect.Plugin().multiParameters[i])->valueParameter.GetDefaultNormalizedValue();
        EXPECT_NEAR(loaded[size_t(i)], expected, 1e-12);
    }
}
