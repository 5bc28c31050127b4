#pragma once

// The product's bank multi-parameters (the module selectors and "Oversampling") and what a bank
// makes of an instance: the value of every target of the selector's links, and in every module
// host of the tree the modules it runs (a modular host's compiled chain, an ordered list's
// enabled and set-up modules). The binding tests select banks through their host paths and hold
// the outcome against an instance that loaded a state with the same bank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/links/RMultiParameter.h"

namespace RProductTest {

struct RProductSelector {
    std::string name;
    int32_t multi = 0;      // index in the multi-parameter list
    int32_t hostIndex = 0;  // host index of its Value parameter
    int32_t banks = 0;
    double BankValue(int32_t bank) const { return banks > 1 ? double(bank) / double(banks - 1) : 0.0; }
};

// The public multi-parameters in Banks mode, in list order (none of the product's wraps).
inline std::vector<RProductSelector> ProductSelectors(RAudioPlugin& product)
{
    std::vector<RProductSelector> selectors;
    for (int32_t i = 0; i < product.multiParameters.GetCount(); ++i) {
        RMultiParameter* multi = AsMultiParameter(product.multiParameters[i]);
        const int32_t hostIndex = multi ? product.FindHostParameterIndex(&multi->valueParameter) : -1;
        if (!multi || multi->mode != RMultiParameter::kBanks || multi->CyclicMode || hostIndex < 0 ||
            hostIndex >= product.GetAutomatableParameterCount())
            continue;
        selectors.push_back({multi->Name.ToUTF8String(), i, hostIndex, multi->GetBankCount()});
    }
    return selectors;
}

// What ProductSelectors gives for the product, as the binding tests' table of cases.
inline const char* const kProductSelectorNames[] = {"fsel", "asel", "esel", "wsel", "aesel", "Oversampling"};

inline std::string SelectorCaseName(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

// The host index of the entry whose full name is `name`, or -1.
inline int32_t HostIndexOf(RAudioPlugin& product, const std::string& name)
{
    for (int32_t i = 0; i < product.GetAutomatableParameterCount(); ++i)
        if (product.GetHostParameterName(i, true).ToUTF8String() == name)
            return i;
    return -1;
}

// The switches of the five module groups: a selector's sound is heard only while its group is on.
inline const char* const kGroupSwitches[] = {"DOVI -> Enable", "AIR -> Enable", "EARTH -> Enable",
                                             "WATER -> Enable", "AETHER -> Enable"};

namespace detail {

inline void DescribeHosts(RAudioPlugin& plugin, const std::string& path, std::vector<std::string>& lines)
{
    auto* host = dynamic_cast<RAudioPluginWithFX*>(&plugin);
    if (!host)
        return;
    std::string runs = path + " runs:";
    if (auto* modular = dynamic_cast<RAudioPluginModular*>(host)) {
        for (int32_t i = 0; i < modular->GetSubPluginCount(); ++i)
            runs += " [" + modular->GetSubPlugin(i)->FullName.ToUTF8String() + "]";
    } else if (auto* list = dynamic_cast<RAudioPluginListBase*>(host)) {
        for (RSubPluginSlot* slot : list->SubPlugins)
            if (static_cast<RAudioPluginListBase::ListSlot*>(slot)->Runs())
                runs += " [" + slot->FullName.ToUTF8String() + "]";
    }
    lines.push_back(runs);
    for (RSubPluginSlot* slot : host->SubPlugins) {
        if (!slot->Plugin)
            continue;
        const std::string below = path + " / " + slot->FullName.ToUTF8String();
        // A module a worker sets up while the tree plays is written by the worker, under none of
        // the locks a reader can take: it is read once the worker is done with it.
        if (slot->Plugin->preparing.load(std::memory_order_acquire))
            lines.push_back(below + " is being set up");
        else
            DescribeHosts(*slot->Plugin, below, lines);
    }
}

}  // namespace detail

// What the selector's bank made of the product, a line each: "target = value" for every link,
// then what every module host runs. Read under the tree's locks: the latency check's compile may
// change the chains meanwhile (a module a worker sets up is left out until it is done).
inline std::vector<std::string> BankOutcome(RAudioPlugin& product, const RProductSelector& selector)
{
    const RTreeSetupLocks locks(product);
    std::vector<std::string> lines;
    RMultiParameter* multi = AsMultiParameter(product.multiParameters[selector.multi]);
    char value[64];
    std::snprintf(value, sizeof(value), "%.9f", multi->valueParameter.GetNormalizedValue());
    lines.push_back(selector.name + " = " + value);
    for (int32_t i = 0; i < multi->GetLinkCount(); ++i) {
        const RParameterLink* link = multi->GetLink(i);
        const RParameter* target = link->GetTarget();
        std::snprintf(value, sizeof(value), "%.9f", target ? target->GetNormalizedValue() : -1.0);
        lines.push_back(link->parameterName.ToUTF8String() + " = " + value);
    }
    detail::DescribeHosts(product, "product", lines);
    return lines;
}

// The largest difference between two renders relative to the reference's peak (1 where their
// lengths differ or the reference is silent).
inline double RelativeDifference(const std::vector<float>& render, const std::vector<float>& reference)
{
    if (render.size() != reference.size())
        return 1.0;
    double peak = 0.0, difference = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        peak = std::max(peak, std::fabs(double(reference[i])));
        difference = std::max(difference, std::fabs(double(render[i]) - double(reference[i])));
    }
    return peak > 0.0 ? difference / peak : 1.0;
}

// Renders that must be the same but for float rounding: 120 dB below the reference's peak.
constexpr double kSameRender = 1e-6;

// A steady test signal with a pluck every 4096 frames: the delays and reverbs a bank switches on
// ring, the dynamics move. Frame `frame` of channel `c`.
inline float TestSignal(int64_t frame, int32_t c)
{
    const double t = double(frame) / 48000.0;
    const double pluck = std::exp(-double(frame % 4096) / 600.0);
    return static_cast<float>(0.2 * std::sin(2.0 * M_PI * (220.0 + 55.0 * c) * t) +
                              0.3 * pluck * std::sin(2.0 * M_PI * 1375.0 * t));
}

// Blocks an instance renders for a comparison, and the blocks played before a change during play.
constexpr int32_t kBankBlocks = 32;
constexpr int32_t kBankPlayedBlocks = 8;

// `Instance` below is a binding's product as its host drives it, offline:
//   bool Load(const State&)     a state, before Start
//   void Start()                the host's start of processing
//   void Set(int32_t, double)   a host's write of an entry, heard from the next block
//   void Play()                 one block of TestSignal, appended to `rendered`
//   State Save()
//   RAudioPlugin& Plugin()

// A state with all five groups on, so that each selector's modules are heard, and in `selector`
// the selector named `name` (no banks where the product has none of that name).
template <typename Instance>
auto GroupsOnState(const std::string& name, RProductSelector& selector)
{
    Instance maker;
    maker.Start();
    for (const RProductSelector& candidate : ProductSelectors(maker.Plugin()))
        if (candidate.name == name)
            selector = candidate;
    for (const char* group : kGroupSwitches) {
        const int32_t index = HostIndexOf(maker.Plugin(), group);
        EXPECT_GE(index, 0) << group;
        if (index >= 0)
            maker.Set(index, 1.0);
    }
    maker.Play();
    return maker.Save();
}

// Every bank of the selector named `name`, selected through a binding's host path, against an
// instance that loaded a state holding the bank: set before the first block, the same targets
// and chains after the second block and the same render; set during play, the same targets and
// chains one block after the block that carried it. Every instance starts from GroupsOnState.
// `before` and `during` name the binding's two moments in failure messages.
template <typename Instance>
void ExpectEveryBankAsLoaded(const std::string& name, const char* before, const char* during)
{
    using State = decltype(std::declval<Instance&>().Save());
    RProductSelector selector;
    const State groupsOn = GroupsOnState<Instance>(name, selector);
    ASSERT_GT(selector.banks, 1) << name << " is no bank selector of the product";
    for (int32_t bank = 0; bank < selector.banks; ++bank) {
        SCOPED_TRACE(testing::Message() << selector.name << " bank " << bank + 1);
        const double value = selector.BankValue(bank);
        State state;
        {
            Instance maker;
            ASSERT_TRUE(maker.Load(groupsOn));
            maker.Start();
            maker.Set(selector.hostIndex, value);
            maker.Play();
            state = maker.Save();
        }
        std::vector<float> expectedRender;
        std::vector<std::string> expected;
        {
            Instance loaded;
            ASSERT_TRUE(loaded.Load(state));
            loaded.Start();
            for (int32_t b = 0; b < kBankBlocks; ++b) {
                loaded.Play();
                if (b == 1)
                    expected = BankOutcome(loaded.Plugin(), selector);
            }
            expectedRender = loaded.rendered;
        }
        {
            Instance host;
            ASSERT_TRUE(host.Load(groupsOn));
            host.Set(selector.hostIndex, value);
            host.Start();
            for (int32_t b = 0; b < kBankBlocks; ++b) {
                host.Play();
                if (b == 1) {
                    EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << before;
                }
            }
            EXPECT_LE(RelativeDifference(host.rendered, expectedRender), kSameRender) << before;
        }
        {
            Instance host;
            ASSERT_TRUE(host.Load(groupsOn));
            host.Start();
            for (int32_t b = 0; b < kBankPlayedBlocks; ++b)
                host.Play();
            host.Set(selector.hostIndex, value);
            host.Play();
            host.Play();
            EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << during;
        }
    }
}

}  // namespace RProductTest
