#pragma once

// How the product reads a normalized value of a stepped control, whichever way the value comes:
// the binding tests set a switch and controls of 2, 3, 4 and 120 steps at each step and just
// either side of each midpoint (and at it), and hold what the control then plays (its targets'
// values) against what the same control plays at the step a state reads the value as. The step
// is numpy's: rint(x (steps - 1)), a midpoint going to the even step; a switch reads 0.5 and
// above as on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "support/RTestTools.h"

namespace RProductTest {

struct RSteppedControl {
    const char* name;  // its host name
    int32_t steps;
};

// A switch, and the product's controls of 2, 3, 4 and 120 steps.
inline const RSteppedControl kSteppedControls[] = {
    {"Limiter", 2}, {"ada", 2}, {"adp", 3}, {"fsm", 4}, {"Order", 120}};

inline std::string SteppedControlCaseName(const testing::TestParamInfo<RSteppedControl>& info)
{
    return info.param.name;
}

inline void PrintTo(const RSteppedControl& control, std::ostream* out)
{
    *out << control.name;
}

struct RStepCase {
    double value;
    int32_t step;  // the step a state reads it as
    bool onStep;   // the value is the step's own
};

// The values a host of numbers of type `Number` (VST 2's are floats) sends a control of `steps`
// steps, in the order sent, each with its step: every step, and after each but the last the
// numbers just below and just above the midpoint to the next and the midpoint itself, each
// boundary crossed both ways (below, above, below, at, above, at). `onHalf`: the control reads
// 0.5 and above as on. `sparse` keeps the cases around the first, middle and last steps only.
template <typename Number>
std::vector<RStepCase> StepCases(int32_t steps, bool onHalf, bool sparse)
{
    const char* script = R"(
n = int(args[0])
f = np.float32 if args[1] == 'float' else np.float64
k = np.arange(n)
at = (k / (n - 1)).astype(f)
mids = ((k[:-1] + 0.5) / (n - 1)).astype(f)
below = np.nextafter(mids, f(0))
above = np.nextafter(mids, f(1))
rows = []
for i in range(n):
    rows.append(at[i])
    if i < n - 1:
        rows += [below[i], above[i], below[i], mids[i], above[i], mids[i]]
v = np.array(rows, dtype=f).astype(np.float64)
s = (v >= 0.5).astype(np.float64) if args[2] == 'half' else np.rint(v * (n - 1))
emit(np.concatenate([v, s]))
)";
    const std::vector<double> table =
        RTest::RunNumpy(script, {},
                        {std::to_string(steps), std::is_same_v<Number, float> ? "float" : "double",
                         onHalf ? "half" : "steps"});
    std::vector<RStepCase> cases;
    const size_t count = table.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        const int32_t around = static_cast<int32_t>(i / 7);  // the step whose row this is
        const bool kept = around <= 1 || std::abs(around - steps / 2) <= 1 || around >= steps - 2;
        if (!sparse || kept)
            cases.push_back({table[i], static_cast<int32_t>(table[count + i]), i % 7 == 0});
    }
    return cases;
}

// What a control plays: its targets' values.
inline std::string PlayedOutcome(const RMultiParameter& multi)
{
    std::string outcome;
    for (int32_t i = 0; i < multi.GetLinkCount(); ++i) {
        const RParameter* target = multi.GetLink(i)->GetTarget();
        char text[64];
        std::snprintf(text, sizeof(text), "%.17g ", target ? target->GetNormalizedValue() : -1.0);
        outcome += text;
    }
    return outcome;
}

// Blocks until the control has reached what it plays (its glide or ramp done), at most 64.
template <typename Instance>
void PlayUntilSettled(Instance& instance, const RMultiParameter& multi)
{
    const bool ramps = multi.mode == RMultiParameter::kSwitch || multi.mode == RMultiParameter::kTrigger;
    for (int32_t b = 0; b < 64; ++b) {
        instance.Play();
        const bool glides =
            std::fabs(multi.currentValue - multi.valueParameter.GetProcessingValue()) >= 1e-10;
        if (b >= 1 && !multi.ramping && (ramps || !glides))
            return;
    }
}

// A state of the product's defaults in which public multi-parameter `multi` holds `value`.
template <typename Instance>
std::vector<uint8_t> StateHolding(Instance& maker, int32_t multi, double value)
{
    AsMultiParameter(maker.Plugin().multiParameters[multi])->valueParameter.GetValue().SetValue(value);
    return maker.Save();
}

// The control `control` at each of its StepCases through a binding, against the state: before
// the first block, during play on sound and on silence (the values sent one after the other to one
// instance), and loaded with a state. `Instance` is a binding's product as the bank checks drive
// it (RProductSelectorBanks.h), with `bool silent` (Play gives silence) and `Number` the type of
// the numbers its host sends.
template <typename Instance, typename Number>
void ExpectEveryStepReadAsAStateReadsIt(const RSteppedControl& control)
{
    R_REQUIRE_PYTHON("numpy");
    Instance maker;
    RAudioPlugin& source = maker.Plugin();
    const int32_t index = HostIndexOf(source, control.name);
    ASSERT_GE(index, 0) << control.name;
    const RMultiParameter& probe = *AsMultiParameter(source.multiParameters[index]);
    ASSERT_EQ(&probe.valueParameter, source.GetHostParameter(index)->parameter);
    const bool onHalf = probe.mode == RMultiParameter::kSwitch;
    ASSERT_EQ(onHalf ? 2 : probe.stepCountParameter.GetValue().GetValue(), control.steps) << control.name;
    const std::vector<RStepCase> all = StepCases<Number>(control.steps, onHalf, false);
    const std::vector<RStepCase> some = StepCases<Number>(control.steps, onHalf, true);
    ASSERT_FALSE(all.empty());
    const char* const moments[] = {"before the first block", "during play", "during play on silence",
                                   "loaded with a state"};

    // What the control plays at each step, set during play: the reference the other moments meet.
    std::map<int32_t, std::string> played;
    std::vector<std::string> duringPlay;
    {
        Instance instance;
        instance.Start();
        instance.Play();
        RMultiParameter& multi = *AsMultiParameter(instance.Plugin().multiParameters[index]);
        for (const RStepCase& c : all) {
            instance.Set(index, c.value);
            PlayUntilSettled(instance, multi);
            duringPlay.push_back(PlayedOutcome(multi));
            if (c.onStep)
                played[c.step] = duringPlay.back();
        }
    }
    ASSERT_EQ(played.size(), size_t(control.steps));
    for (int32_t k = 1; k < control.steps; ++k)
        ASSERT_NE(played[k], played[k - 1])
            << control.name << ": steps " << k - 1 << " and " << k << " sound alike";
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(testing::Message() << control.name << " at " << all[i].value << ", " << moments[1]);
        EXPECT_EQ(duringPlay[i], played[all[i].step]);
    }
    {
        Instance instance;
        instance.silent = true;
        instance.Start();
        instance.Play();
        RMultiParameter& multi = *AsMultiParameter(instance.Plugin().multiParameters[index]);
        for (const RStepCase& c : all) {
            SCOPED_TRACE(testing::Message() << control.name << " at " << c.value << ", " << moments[2]);
            instance.Set(index, c.value);
            PlayUntilSettled(instance, multi);
            EXPECT_EQ(PlayedOutcome(multi), played[c.step]);
        }
    }
    {
        Instance reader;
        reader.Start();
        RMultiParameter& multi = *AsMultiParameter(reader.Plugin().multiParameters[index]);
        for (const RStepCase& c : some) {
            SCOPED_TRACE(testing::Message() << control.name << " at " << c.value << ", " << moments[3]);
            ASSERT_TRUE(reader.Load(StateHolding(maker, index, c.value)));
            PlayUntilSettled(reader, multi);
            EXPECT_EQ(PlayedOutcome(multi), played[c.step]);
        }
    }
    for (const RStepCase& c : some) {
        SCOPED_TRACE(testing::Message() << control.name << " at " << c.value << ", " << moments[0]);
        Instance instance;
        instance.Set(index, c.value);
        instance.Start();
        RMultiParameter& multi = *AsMultiParameter(instance.Plugin().multiParameters[index]);
        PlayUntilSettled(instance, multi);
        EXPECT_EQ(PlayedOutcome(multi), played[c.step]);
    }
}

}  // namespace RProductTest
