#pragma once

// The latency a binding answers once a block has run is the latency of the chain that block ran,
// however the values that change it arrived: a group's Enable, every bank of its selector and the
// oversampling, given before the first block with "Limiter" switched off before them, after them
// or not at all, on a fresh instance and after a state holding AETHER's gate sequencer bank was
// loaded. Each latency and render is held against an instance that loaded the same values with a
// state. The product's Mix is half way: its dry path, which the chain delays by the latency of the
// modules before the mix, is heard, so a chain whose compensation lags its modules renders
// otherwise.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "product/RProductFirstBlockValues.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"

namespace RProductTest {

// A selector of the product and the switch of the group whose modules it switches (none for
// "Oversampling").
struct RLatencySelector {
    const char* selector;
    const char* group;
};

inline const RLatencySelector kLatencySelectors[] = {
    {"fsel", "DOVI -> Enable"},  {"asel", "AIR -> Enable"},     {"esel", "EARTH -> Enable"},
    {"wsel", "WATER -> Enable"}, {"aesel", "AETHER -> Enable"}, {"Oversampling", nullptr}};

// The selectors the tables run: all six, or under the address and thread checkers (whose instances
// cost many times as much, and which look for what the paths do) AETHER's, whose banks change the
// latency, and the oversampling, which sets the whole product up.
inline std::vector<RLatencySelector> TabledLatencySelectors()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return {kLatencySelectors[4], kLatencySelectors[5]};
#else
    return std::vector<RLatencySelector>(std::begin(kLatencySelectors), std::end(kLatencySelectors));
#endif
}

inline std::string LatencySelectorName(const testing::TestParamInfo<RLatencySelector>& info)
{
    return info.param.selector;
}

// AETHER's bank that runs its gate sequencer, which delays the element by a few samples of its own.
constexpr double kSequencerBank = 0.125;

// How the values reach an instance: with "Limiter" (on in the default state) switched off before
// them, after them or not at all, and on a fresh instance or after the sequencer's state.
struct RLatencyVariant {
    const char* name;
    int limiterOff;  // -1 before the values, 1 after them, 0 not sent
    bool afterState;
};

inline const RLatencyVariant kLatencyVariants[] = {
    {"on a fresh instance", 0, false},
    {"with the Limiter switched off before them", -1, false},
    {"with the Limiter switched off after them", 1, false},
    {"after a state holding the gate sequencer's bank", 0, true},
};

// The banks a row sets: every one, or under the address and thread checkers (whose instances cost
// many times as much) the first, the third (AETHER's first without the sequencer) and the last.
inline std::vector<int32_t> TabledBanks(int32_t banks)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return {0, 2, banks - 1};
#else
    std::vector<int32_t> all;
    for (int32_t bank = 0; bank < banks; ++bank)
        all.push_back(bank);
    return all;
#endif
}

constexpr int32_t kLatencyBlocks = 8;

// Every bank of the row's selector with its group on, then the last bank with its group off,
// through each variant at each of `moments`. `Instance` is a binding's product as the bank checks
// drive it (RProductSelectorBanks.h), with `static double Held(double)` (RProductFirstBlockValues.h)
// and `int32_t Latency()`: the latency the binding answers the host now.
template <typename Instance>
void ExpectTheLatencyOfTheChainRun(const RLatencySelector& row, const std::vector<RValueMoment>& moments)
{
    RProductSelector selector;
    int32_t group = -1, limiter = -1, mix = -1;
    int32_t groupMulti = -1, limiterMulti = -1, mixMulti = -1, aetherMulti = -1, aeselMulti = -1;
    std::vector<uint8_t> fresh;
    int32_t defaultLatency = -1;
    {
        Instance maker;
        RAudioPlugin& product = maker.Plugin();
        for (const RProductSelector& candidate : ProductSelectors(product))
            if (candidate.name == row.selector)
                selector = candidate;
        const auto multiOf = [&](int32_t hostIndex) { return detail::MultiOfHostIndex(product, hostIndex); };
        if (row.group) {
            group = HostIndexOf(product, row.group);
            groupMulti = multiOf(group);
        }
        limiter = HostIndexOf(product, "Limiter");
        mix = HostIndexOf(product, "Mix");
        limiterMulti = multiOf(limiter);
        mixMulti = multiOf(mix);
        aetherMulti = multiOf(HostIndexOf(product, "AETHER -> Enable"));
        aeselMulti = multiOf(HostIndexOf(product, "aesel"));
        maker.Start();
        maker.Play();
        defaultLatency = maker.Latency();
        fresh = maker.Save();
    }
    ASSERT_GT(selector.banks, 1) << row.selector;
    ASSERT_TRUE(!row.group || groupMulti >= 0) << row.group;
    ASSERT_GE(limiterMulti, 0);
    ASSERT_GE(mixMulti, 0);
    ASSERT_GE(aetherMulti, 0);
    ASSERT_GE(aeselMulti, 0);
    fresh = WithSlotValues(fresh, {{mixMulti, Instance::Held(0.5)}});
    const std::vector<uint8_t> sequencer = WithSlotValues(
        fresh, {{aetherMulti, Instance::Held(1.0)}, {aeselMulti, Instance::Held(kSequencerBank)}});

    // The rows: (group value, bank); the group's value not sent for Oversampling.
    std::vector<std::pair<double, int32_t>> rows;
    for (const int32_t bank : TabledBanks(selector.banks))
        rows.push_back({1.0, bank});
    if (group >= 0)
        rows.push_back({0.0, selector.banks - 1});

    std::vector<int32_t> latencies;
    for (const auto& [groupValue, bank] : rows) {
        const double bankValue = selector.BankValue(bank);
        SCOPED_TRACE(testing::Message()
                     << row.selector << " bank " << bank + 1
                     << (group >= 0 ? (groupValue > 0.5 ? ", group on" : ", group off") : ""));
        std::vector<std::pair<int32_t, double>> values;  // (host index, value) in the order sent
        std::vector<std::pair<int32_t, double>> loadedValues = {{selector.multi, Instance::Held(bankValue)}};
        if (group >= 0) {
            values.push_back({group, groupValue});
            loadedValues.push_back({groupMulti, Instance::Held(groupValue)});
        }
        values.push_back({selector.hostIndex, bankValue});
        // One loaded reference per state and Limiter: its latency and its render.
        std::map<std::pair<bool, bool>, std::pair<int32_t, std::vector<float>>> references;
        for (const RLatencyVariant& variant : kLatencyVariants) {
            SCOPED_TRACE(variant.name);
            const std::pair<bool, bool> key{variant.afterState, variant.limiterOff != 0};
            if (!references.count(key)) {
                std::vector<std::pair<int32_t, double>> held = loadedValues;
                if (variant.limiterOff != 0)
                    held.push_back({limiterMulti, Instance::Held(0.0)});
                Instance loaded;
                ASSERT_TRUE(loaded.Load(WithSlotValues(variant.afterState ? sequencer : fresh, held)));
                loaded.Start();
                for (int32_t b = 0; b < kLatencyBlocks; ++b)
                    loaded.Play();
                references[key] = {loaded.Latency(), loaded.rendered};
                latencies.push_back(loaded.Latency());
            }
            const auto& [expectedLatency, expectedRender] = references[key];
            for (const RValueMoment& moment : moments) {
                SCOPED_TRACE(moment.name);
                Instance host;
                if (variant.afterState) {
                    ASSERT_TRUE(host.Load(sequencer));
                }
                if (moment.afterStart)
                    host.Start();
                if (!variant.afterState)
                    host.Set(mix, 0.5);
                if (variant.limiterOff < 0)
                    host.Set(limiter, 0.0);
                for (const auto& [index, value] : values)
                    host.Set(index, value);
                if (variant.limiterOff > 0)
                    host.Set(limiter, 0.0);
                if (!moment.afterStart)
                    host.Start();
                host.Play();
                EXPECT_EQ(host.Latency(), expectedLatency) << "after the first block";
                for (int32_t b = 1; b < kLatencyBlocks; ++b)
                    host.Play();
                EXPECT_EQ(host.Latency(), expectedLatency) << "after the last block";
                EXPECT_LE(RelativeDifference(host.rendered, expectedRender), kSameRender);
            }
        }
    }
    // The table reaches latencies other than the default chain's: the checks above could fail.
    if (std::string(row.selector) == "aesel" || std::string(row.selector) == "Oversampling") {
        int32_t others = 0;
        for (const int32_t latency : latencies)
            others += latency != defaultLatency && latency != 0 ? 1 : 0;
        EXPECT_GT(others, 0) << "the default chain's latency is " << defaultLatency;
    }
}

}  // namespace RProductTest
