#pragma once

// Values a host set that no block has carried yet, around a state load, through a binding's
// product as the bank and slot checks drive it (RProductSelectorBanks.h): a refused load keeps
// them (the next save holds them, byte for byte what a twin that never saw the refused state
// saves, and the next block plays them), an accepted one replaces them with the state's, and a
// value set after the load wins. The host's writes land at once while the plug-in's locks are
// free, and wait for the next block while another thread holds its processing lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "support/RLockHolder.h"
#include "support/RStreamTestHelpers.h"

namespace RProductTest {

// `state`'s tree under another root, as XML text or as a compressed binary tree.
inline std::vector<uint8_t> UnderRoot(const std::vector<uint8_t>& state, const char* root, bool xml)
{
    const std::string bytes =
        RTest::TreeUnderRoot(state.data(), static_cast<int64_t>(state.size()), root, xml);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Chunks every load refuses as they stand: damaged value slots (a, b, both), bytes that hold
// no settings tree, and trees that are not the product's state (another plug-in's root).
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> RefusedStates(
    const std::vector<uint8_t>& good)
{
    const std::string otherPlugin = "<OtherPluginSettings/>";
    const RSlotSource source{SlotValues(good, "a"), {}};
    const std::vector<RSlotCase> damaged = DamagedSlotCases();
    const auto damage = [&](const std::vector<const char*>& slots, const std::string& name) {
        const auto found = std::find_if(damaged.begin(), damaged.end(),
                                        [&](const RSlotCase& change) { return change.name == name; });
        EXPECT_NE(found, damaged.end()) << name;
        return found == damaged.end() ? std::vector<uint8_t>() : WithSlots(good, slots, *found, source);
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> states = {
        {"slot a cut in half", damage({"a"}, "cut in half")},
        {"slot b not whole values", damage({"b"}, "not whole values")},
        {"slots a and b random behind the header", damage({"a", "b"}, "random bytes behind the zlib header")},
        {"slot a not a number", damage({"a"}, "the first value not a number")},
        {"no settings tree", std::vector<uint8_t>(64, 0x5a)},
        {"another plug-in's empty state", std::vector<uint8_t>(otherPlugin.begin(), otherPlugin.end())},
        {"the state under another root, as text", UnderRoot(good, "OtherPluginSettings", true)},
        {"the state under another root, as a binary tree", UnderRoot(good, "OtherPluginSettings", false)},
    };
    for (const auto& [what, bytes] : states)
        EXPECT_FALSE(bytes.empty()) << what;
    return states;
}

// A state whose "In" is 0.2 and every other value its default.
template <typename Instance>
std::vector<uint8_t> StateWithIn02()
{
    Instance source;
    source.Start();
    SetAndPlay(source, {{"In", 0.2}});
    return source.Save();
}

inline double HostValue(RAudioPlugin& product, const char* name)
{
    return product.GetHostParameter(HostIndexOf(product, name))->parameter->GetNormalizedValue();
}

// "In" as an instance that loads the state has it.
template <typename Instance>
double InOf(const std::vector<uint8_t>& state)
{
    Instance check;
    check.Start();
    EXPECT_TRUE(check.Load(state));
    return HostValue(check.Plugin(), "In");
}

template <typename Instance>
void ExpectHostValuesAroundALoad()
{
    const std::vector<uint8_t> good = StateWithIn02<Instance>();
    // What the state plays: the values of an instance that loaded it, after a block.
    std::vector<double> loaded;
    {
        Instance reference;
        reference.Start();
        ASSERT_TRUE(reference.Load(good));
        reference.Play();
        loaded = PublicValues(reference.Plugin());
    }
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "set while the processing lock is busy" : "set with the locks free");
        // "In" and "Out" held 0.3 and 0.35 (a block carried them); the host sets 0.9 and 0.65.
        const auto prepare = [busy](Instance& instance) {
            instance.Start();
            SetAndPlay(instance, {{"In", 0.3}, {"Out", 0.35}});
            std::unique_ptr<RTest::RLockHolder> holder;
            if (busy)
                holder = std::make_unique<RTest::RLockHolder>(instance.Plugin().GetProcessingLock());
            instance.Set(HostIndexOf(instance.Plugin(), "In"), 0.9);
            instance.Set(HostIndexOf(instance.Plugin(), "Out"), 0.65);
        };
        std::vector<uint8_t> expected;
        std::vector<double> played;
        {
            Instance twin;
            prepare(twin);
            expected = twin.Save();
            twin.Play();
            played = PublicValues(twin.Plugin());
            ASSERT_NEAR(HostValue(twin.Plugin(), "In"), 0.9, 1e-6);
        }
        for (const auto& [what, bytes] : RefusedStates(good)) {
            SCOPED_TRACE(what);
            Instance instance;
            prepare(instance);
            EXPECT_FALSE(instance.Load(bytes));
            EXPECT_EQ(instance.Save(), expected);
            instance.Play();
            EXPECT_EQ(PublicValues(instance.Plugin()), played);
        }
        // Accepted: the state's values, also once a block ran and in the save; then a value set
        // after the load is the one played and saved.
        std::vector<uint8_t> saved, after;
        {
            Instance instance;
            prepare(instance);
            ASSERT_TRUE(instance.Load(good));
            saved = instance.Save();
            instance.Play();
            EXPECT_EQ(PublicValues(instance.Plugin()), loaded);
            std::unique_ptr<RTest::RLockHolder> holder;
            if (busy)
                holder = std::make_unique<RTest::RLockHolder>(instance.Plugin().GetProcessingLock());
            instance.Set(HostIndexOf(instance.Plugin(), "In"), 0.6);
            holder.reset();
            after = instance.Save();
            instance.Play();
            EXPECT_NEAR(HostValue(instance.Plugin(), "In"), 0.6, 1e-6);
        }
        EXPECT_NEAR(InOf<Instance>(saved), 0.2, 1e-6);
        EXPECT_NEAR(InOf<Instance>(after), 0.6, 1e-6);
    }
}

}  // namespace RProductTest
