#pragma once

// The product's state chunk with one of its A/B value slots ("a" or "b") damaged or shortened,
// written back in the chunk's own form, and the checks the binding tests run with it: a slot that
// is there but cannot be read fails the load, and a short one still loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/RBuffer.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"

namespace RProductTest {

enum class RSlotChange {
    kRandomBehindHeader,  // the zlib header kept, random bytes after it
    kCutInHalf,           // the compressed stream's first half
    kNotWholeValues,      // a whole zlib stream of 3 bytes less than whole values
    kHundredValues,       // a whole slot of 100 values (a build with fewer public multi-parameters)
};

inline const char* SlotChangeName(RSlotChange change)
{
    switch (change) {
        case RSlotChange::kRandomBehindHeader:
            return "random bytes behind the zlib header";
        case RSlotChange::kCutInHalf:
            return "cut in half";
        case RSlotChange::kNotWholeValues:
            return "not whole values";
        case RSlotChange::kHundredValues:
            return "100 values";
    }
    return "";
}

// `chunk` with its slots named in `slots` changed as `change` says.
inline std::vector<uint8_t> WithSlots(const std::vector<uint8_t>& chunk,
                                      const std::vector<const char*>& slots, RSlotChange change)
{
    RMemoryStream in;
    in.AttachData(chunk.data(), static_cast<int64_t>(chunk.size()));
    RXmlElement root;
    root.Load(in);
    for (const char* slot : slots) {
        RXmlElement* item = root.FindSubItem(RTextRef(slot));
        EXPECT_NE(item, nullptr) << slot;
        if (!item)
            return {};
        RVariant& value = item->GetValue();
        EXPECT_TRUE(value.IsCompressed()) << slot;
        if (!value.IsCompressed() || !value.GetBuffer())
            return {};
        std::vector<uint8_t> stored(value.GetBuffer()->GetData(),
                                    value.GetBuffer()->GetData() + value.GetBuffer()->GetSize());
        std::vector<double> values(119);
        item->ReadValueData(values.data(), int64_t(values.size() * sizeof(double)), true,
                            RXmlElement::kReadExact);
        switch (change) {
            case RSlotChange::kRandomBehindHeader: {
                std::mt19937 random(0x182u);
                for (size_t i = 2; i < stored.size(); ++i)
                    stored[i] = static_cast<uint8_t>(random());
                value.SetStoredBytes(stored.data(), int64_t(stored.size()), true);
                break;
            }
            case RSlotChange::kCutInHalf:
                value.SetStoredBytes(stored.data(), int64_t(stored.size() / 2), true);
                break;
            case RSlotChange::kNotWholeValues:
                item->SetValueData(values.data(), int64_t(values.size() * sizeof(double)) - 3, true);
                break;
            case RSlotChange::kHundredValues:
                item->SetValueData(values.data(), 100 * int64_t(sizeof(double)), true);
                break;
        }
    }
    RMemoryStream out;
    root.SaveRBX(out, true);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

constexpr int32_t kPublicMultiParameters = 119;

// The public multi-parameters' values, and one's default.
inline std::vector<double> PublicValues(RAudioPlugin& product)
{
    std::vector<double> values;
    for (int32_t i = 0; i < kPublicMultiParameters; ++i)
        values.push_back(AsMultiParameter(product.multiParameters[i])->valueParameter.GetNormalizedValue());
    return values;
}

inline double PublicDefault(RAudioPlugin& product, int32_t i)
{
    return AsMultiParameter(product.multiParameters[i])->valueParameter.GetDefaultNormalizedValue();
}

// Values of two instances that differ everywhere a test looks, also beyond the 100th public
// multi-parameter (the selectors).
inline const std::vector<std::pair<const char*, double>> kFirstSlotValues = {
    {"In", 0.2}, {"Out", 0.3}, {"Mix", 0.4}, {"fsel", 0.5}};
inline const std::vector<std::pair<const char*, double>> kSecondSlotValues = {
    {"In", 0.7}, {"Out", 0.8}, {"Mix", 0.9}, {"EARTH -> Enable", 0.0}, {"asel", 0.5}};

// The named entries of a started instance set through its host path, heard in one block.
template <typename Instance>
void SetAndPlay(Instance& instance, const std::vector<std::pair<const char*, double>>& values)
{
    for (const auto& [name, value] : values) {
        const int32_t index = HostIndexOf(instance.Plugin(), name);
        EXPECT_GE(index, 0) << name;
        instance.Set(index, value);
    }
    instance.Play();
}

// A state whose slot "a", "b" or both is damaged in each way fails the load, and the instance
// keeps every value and saves the same bytes as before. `Instance` is a binding's product as the
// bank checks drive it (RProductSelectorBanks.h); its Load answers false for a refusal, which it
// checks is the binding's failure answer.
template <typename Instance>
void ExpectDamagedSlotsRefused()
{
    std::vector<uint8_t> other;
    {
        Instance source;
        source.Start();
        SetAndPlay(source, kSecondSlotValues);
        other = source.Save();
    }
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kFirstSlotValues);
    const std::vector<uint8_t> before = instance.Save();
    const std::vector<double> values = PublicValues(instance.Plugin());
    const std::vector<std::vector<const char*>> slotSets = {{"a"}, {"b"}, {"a", "b"}};
    for (const std::vector<const char*>& slots : slotSets)
        for (RSlotChange change :
             {RSlotChange::kRandomBehindHeader, RSlotChange::kCutInHalf, RSlotChange::kNotWholeValues}) {
            SCOPED_TRACE(testing::Message() << "slot " << slots[0] << (slots.size() > 1 ? " and b" : "")
                                            << ", " << SlotChangeName(change));
            const std::vector<uint8_t> damaged = WithSlots(other, slots, change);
            ASSERT_FALSE(damaged.empty());
            EXPECT_FALSE(instance.Load(damaged));
            EXPECT_EQ(PublicValues(instance.Plugin()), values);
            // Both slots and every setting as before: the same state, byte for byte.
            EXPECT_EQ(instance.Save(), before);
        }
    // The whole state loads and moves the values: the checks above could fail.
    EXPECT_TRUE(instance.Load(other));
    EXPECT_NE(PublicValues(instance.Plugin()), values);
}

// A state whose slots hold 100 values loads them and takes the defaults for the rest.
template <typename Instance>
void ExpectShortSlotsCompleted()
{
    std::vector<double> stored;
    std::vector<uint8_t> shortState;
    {
        Instance source;
        source.Start();
        SetAndPlay(source, kSecondSlotValues);
        stored = PublicValues(source.Plugin());
        shortState = WithSlots(source.Save(), {"a", "b"}, RSlotChange::kHundredValues);
    }
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kFirstSlotValues);
    ASSERT_TRUE(instance.Load(shortState));
    const std::vector<double> loaded = PublicValues(instance.Plugin());
    ASSERT_EQ(loaded.size(), stored.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        const double expected = i < 100 ? stored[i] : PublicDefault(instance.Plugin(), int32_t(i));
        EXPECT_NEAR(loaded[i], expected, 1e-12);
    }
}

}  // namespace RProductTest
