#pragma once

// A value a host gives the product before its first block is heard from the first sample as the
// same value loaded from a state: the binding tests set each public multi-parameter at 0, 0.25,
// 0.5, 0.75, 1 and at each of its steps through their host paths and hold the render against an
// instance that loaded a state holding the value, with the module the value drives playing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"

namespace RProductTest {

// The values a test sends public multi-parameter `i`: 0, 0.25, 0.5, 0.75 and 1, and each step
// its value takes (a stepped control's positions, a selector's banks), in rising order. Under the
// thread checker, whose instances cost some twenty times as much, only 0.25 and 0.75: a stepped
// value between steps, both sides of a switch; the other builds run the whole table.
inline std::vector<double> ValuesToSend(RAudioPlugin& product, int32_t i)
{
#if defined(__SANITIZE_THREAD__)
    return {0.25, 0.75};
#endif
    std::vector<double> values = {0.0, 0.25, 0.5, 0.75, 1.0};
    const RMultiParameter& multi = *AsMultiParameter(product.multiParameters[i]);
    int32_t steps = multi.valueParameter.GetStepCount();
    if (multi.mode == RMultiParameter::kBanks)
        steps = multi.GetBankCount();
    else if (multi.mode == RMultiParameter::kNormal)
        steps = std::max(steps, multi.stepCountParameter.GetValue().GetValue());
    for (int32_t k = 0; steps >= 2 && k < steps; ++k)
        values.push_back(double(k) / double(steps - 1));
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

namespace detail {

// The multi-parameter whose Value is host entry `hostIndex`, or -1.
inline int32_t MultiOfHostIndex(RAudioPlugin& product, int32_t hostIndex)
{
    for (int32_t m = 0; m < product.multiParameters.GetCount(); ++m)
        if (RMultiParameter* multi = AsMultiParameter(product.multiParameters[m]))
            if (product.FindHostParameterIndex(&multi->valueParameter) == hostIndex)
                return m;
    return -1;
}

}  // namespace detail

// The values of other public multi-parameters (index, value) under which public multi-parameter
// `i` is heard: when its first link drives a parameter of a group ("Order - DOVI - ..."), that
// group on and, when a selector switches the module the parameter belongs to, the selector at
// the first bank that switches it on. Empty for a control of the whole product.
inline std::vector<std::pair<int32_t, double>> HearingValues(RAudioPlugin& product, int32_t i)
{
    std::vector<std::pair<int32_t, double>> values;
    RMultiParameter* multi = AsMultiParameter(product.multiParameters[i]);
    if (!multi || multi->GetLinkCount() == 0)
        return values;
    const std::string target = multi->GetLink(0)->parameterName.ToUTF8String();
    for (const char* groupSwitch : kGroupSwitches) {
        const std::string switchName = groupSwitch;
        const std::string group = switchName.substr(0, switchName.find(" -> "));
        const std::string prefix = "Order - " + group + " - ";
        if (target.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int32_t enable = detail::MultiOfHostIndex(product, HostIndexOf(product, groupSwitch));
        if (enable >= 0 && enable != i)
            values.push_back({enable, 1.0});
        const std::string rest = target.substr(prefix.size());
        const std::string suffix = " - Enabled";
        for (const RProductSelector& selector : ProductSelectors(product)) {
            if (selector.multi == i)
                continue;
            RMultiParameter* banks = AsMultiParameter(product.multiParameters[selector.multi]);
            for (int32_t l = 0; l < banks->GetLinkCount(); ++l) {
                const std::string switched = banks->GetLink(l)->parameterName.ToUTF8String();
                if (switched.compare(0, prefix.size(), prefix) != 0 ||
                    switched.size() < prefix.size() + suffix.size())
                    continue;
                const std::string module =
                    switched.substr(prefix.size(), switched.size() - prefix.size() - suffix.size());
                if (rest.compare(0, module.size() + 3, module + " - ") != 0)
                    continue;
                for (int32_t b = 0; b < selector.banks; ++b)
                    if (banks->GetBankLink(l)->GetBankValue(b) >= 0.5) {
                        values.push_back({selector.multi, selector.BankValue(b)});
                        break;
                    }
            }
        }
    }
    return values;
}

inline std::string PublicCaseName(const testing::TestParamInfo<int32_t>& info)
{
    return "Public" + std::to_string(info.param);
}

// The public multi-parameters the tables run: all of them, or, under the address and thread
// checkers (whose instances cost many times as much, and which look for what the paths do, not
// for which value sounds how), one of each kind the product has: RANDOM, an element's Random,
// Enable and Mix, Order, In, Limiter, LP, a lock, a four-step ("fsm"), a three-step ("adp") and
// a two-step ("ada") control, the double tracker's Space ("ets"), the granular's size and pitch
// random ("aens", "aenr"), the gate sequence ("aegs"), three selectors and Oversampling.
inline std::vector<int32_t> TabledMultiParameters()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return {0, 1, 2, 3, 16, 17, 20, 22, 24, 30, 49, 50, 73, 99, 106, 108, 113, 114, 117, 118};
#else
    std::vector<int32_t> all(kPublicMultiParameters);
    for (int32_t i = 0; i < kPublicMultiParameters; ++i)
        all[size_t(i)] = i;
    return all;
#endif
}

// Blocks a comparison renders: the glides of the product's controls (50 ms) and its parameters'
// smoothing (20 ms) end well inside them.
constexpr int32_t kFirstBlockValueBlocks = 24;

// When a binding's host gives the values: before its Start or after it, named for the messages.
struct RValueMoment {
    const char* name;
    bool afterStart;
};

// Public multi-parameter `i` at each of ValuesToSend through the binding before the first block,
// against an instance that loaded a state holding the value (and the HearingValues): the same
// render (to float rounding) and the same public values afterwards. Sent at each of `moments` to
// a fresh instance with the HearingValues, as a host restoring a project sends its values, and
// right after a state holding the HearingValues and another value was loaded. `Instance` is a
// binding's product as the bank checks drive it (RProductSelectorBanks.h), with `static double
// Held(double)`: the value the plug-in receives for one the test sends (VST 2's are floats).
template <typename Instance>
void ExpectValuesBeforeTheFirstBlockAsLoaded(int32_t i, const std::vector<RValueMoment>& moments)
{
    std::vector<uint8_t> base;
    std::vector<double> sent;
    std::vector<std::pair<int32_t, double>> hearing;
    std::vector<std::pair<int32_t, double>> hearingHeld;
    std::vector<int32_t> hostIndices;
    int32_t hostIndex = -1;
    std::string name;
    {
        Instance maker;
        RAudioPlugin& product = maker.Plugin();
        RMultiParameter* multi = AsMultiParameter(product.multiParameters[i]);
        ASSERT_NE(multi, nullptr);
        name = multi->Name.ToUTF8String();
        hostIndex = product.FindHostParameterIndex(&multi->valueParameter);
        ASSERT_GE(hostIndex, 0);
        ASSERT_LT(hostIndex, product.GetAutomatableParameterCount());
        sent = ValuesToSend(product, i);
        hearing = HearingValues(product, i);
        for (const auto& [m, value] : hearing) {
            hostIndices.push_back(product.FindHostParameterIndex(
                &AsMultiParameter(product.multiParameters[m])->valueParameter));
            hearingHeld.push_back({m, Instance::Held(value)});
        }
        base = WithSlotValues(maker.Save(), hearingHeld);
    }
    ASSERT_FALSE(base.empty());
    for (const double value : sent) {
        const double held = Instance::Held(value);
        SCOPED_TRACE(testing::Message() << name << " at " << value);
        std::vector<float> expected;
        std::vector<double> expectedValues;
        {
            Instance loaded;
            ASSERT_TRUE(loaded.Load(WithSlotValues(base, {{i, held}})));
            loaded.Start();
            for (int32_t b = 0; b < kFirstBlockValueBlocks; ++b)
                loaded.Play();
            expected = loaded.rendered;
            expectedValues = PublicValues(loaded.Plugin());
        }
        // The other value a loaded state holds: as far from this one as the range allows.
        const double other = Instance::Held(value < 0.5 ? 1.0 : 0.0);
        for (const RValueMoment& moment : moments)
            for (const bool afterLoad : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << moment.name << ", "
                             << (afterLoad ? "after a state holding " + std::to_string(other) + " was loaded"
                                           : std::string("on a fresh instance")));
                Instance host;
                if (afterLoad) {
                    ASSERT_TRUE(host.Load(WithSlotValues(base, {{i, other}})));
                }
                if (moment.afterStart)
                    host.Start();
                if (!afterLoad)
                    for (size_t h = 0; h < hearing.size(); ++h)
                        host.Set(hostIndices[h], hearing[h].second);
                host.Set(hostIndex, value);
                if (!moment.afterStart)
                    host.Start();
                for (int32_t b = 0; b < kFirstBlockValueBlocks; ++b)
                    host.Play();
                EXPECT_LE(RelativeDifference(host.rendered, expected), kSameRender);
                EXPECT_EQ(PublicValues(host.Plugin()), expectedValues);
            }
    }
}

}  // namespace RProductTest
