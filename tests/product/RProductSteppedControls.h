#pragma once

// How the product reads a normalized value of a stepped control, whichever way the value comes:
// the binding tests set a switch, a trigger and controls of 2, 3, 4 and 120 steps at each step
// and just either side of each midpoint (and at it), and hold what the control then plays (its
// targets' values; a trigger's press) against what the same control plays at the step a state
// reads the value as. The step is numpy's: rint(x (steps - 1)), a midpoint going to the even
// step; a switch and a trigger read 0.5 and above as on.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/RRandom48.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"

namespace RProductTest {

struct RSteppedControl {
    const char* name;  // its host name
    int32_t steps;
};

// A switch, a trigger, and the product's controls of 2, 3, 4 and 120 steps.
inline const RSteppedControl kSteppedControls[] = {{"Limiter", 2}, {"RANDOM", 2}, {"ada", 2},
                                                   {"adp", 3},     {"fsm", 4},    {"Order", 120}};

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

// How many public values other than `except` differ between two readings.
inline int32_t MovedValues(const std::vector<double>& before, const std::vector<double>& after,
                           int32_t except)
{
    int32_t moved = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        moved += int32_t(i) != except && std::fabs(before[i] - after[i]) > 1e-9 ? 1 : 0;
    return moved;
}

// A state of the product's defaults in which public multi-parameter `multi` holds `value`.
template <typename Instance>
std::vector<uint8_t> StateHolding(Instance& maker, int32_t multi, double value)
{
    AsMultiParameter(maker.Plugin().multiParameters[multi])->valueParameter.GetValue().SetValue(value);
    return maker.Save();
}

namespace detail {

// A trigger at `value` through the binding's moment `when` (0 before the first block, 1 during
// play on sound, 2 during play on silence, 3 loaded with a state), released by the host when it
// fired: true when the value reads as pressed. During play that is when it fires. Before the
// first block and from a state the value is held and never fires; the host then presses the
// trigger, which fires only from the released step (the press of the step it holds is none).
template <typename Instance>
bool TriggerFires(int32_t when, int32_t index, int32_t multi, double value, Instance& maker,
                  Instance* running)
{
    std::unique_ptr<Instance> own;
    Instance* instance = running;
    if (!instance) {
        own = std::make_unique<Instance>();
        instance = own.get();
    }
    RAudioPlugin& product = instance->Plugin();
    if (when == 0) {
        instance->Set(index, value);
        instance->Start();
    } else if (when == 3) {
        instance->Start();
        EXPECT_TRUE(instance->Load(StateHolding(maker, multi, value)));
    }
    instance->Play();
    std::vector<double> before = PublicValues(product);
    if (when == 0 || when == 3) {
        // Held, as a state's value is: no draw, and the host's press of the step it holds already
        // is none either.
        instance->Play();
        EXPECT_EQ(MovedValues(before, PublicValues(product), index), 0) << "held, no press";
        value = 1.0;
    }
    instance->Set(index, value);
    for (int32_t b = 0; b < 3; ++b)
        instance->Play();
    const bool fired = MovedValues(before, PublicValues(product), index) > 10;
    if (fired) {
        // The press is over: the trigger is back at 0, and the host releases it.
        EXPECT_EQ(AsMultiParameter(product.multiParameters[multi])->valueParameter.GetParameterValue(), 0.0);
        instance->Set(index, 0.0);
        instance->Play();
    }
    return when == 0 || when == 3 ? !fired : fired;
}

}  // namespace detail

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
    const bool trigger = probe.mode == RMultiParameter::kTrigger;
    const bool onHalf = trigger || probe.mode == RMultiParameter::kSwitch;
    ASSERT_EQ(onHalf ? 2 : probe.stepCountParameter.GetValue().GetValue(), control.steps) << control.name;
    const std::vector<RStepCase> all = StepCases<Number>(control.steps, onHalf, false);
    const std::vector<RStepCase> some = StepCases<Number>(control.steps, onHalf, true);
    ASSERT_FALSE(all.empty());
    const char* const moments[] = {"before the first block", "during play", "during play on silence",
                                   "loaded with a state"};

    if (trigger) {
        for (int32_t when = 0; when < 4; ++when) {
            std::unique_ptr<Instance> running;
            if (when == 1 || when == 2) {
                running = std::make_unique<Instance>();
                running->silent = when == 2;
                running->Start();
                running->Play();
            }
            for (const RStepCase& c : all) {
                SCOPED_TRACE(testing::Message()
                             << control.name << " at " << c.value << ", " << moments[when]);
                EXPECT_EQ(detail::TriggerFires(when, index, index, c.value, maker, running.get()),
                          c.step == 1);
            }
        }
        return;
    }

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

// The public values the host holds that differ from the plug-in's by more than a float's
// rounding (VST 2's values are floats).
inline int32_t ValuesApart(const std::vector<double>& held, const std::vector<double>& values)
{
    int32_t apart = 0;
    for (size_t i = 0; i < values.size(); ++i)
        apart += i >= held.size() || std::fabs(held[i] - values[i]) > 1e-6 ? 1 : 0;
    return apart;
}

// RANDOM pressed through the binding (on sound, or after silence only), the state saved, loaded
// into a new instance, and every value the host holds sent to it again (with the first block, as
// a host restores a project, and once more during play): the press drew once, the trigger came
// back to 0 and the host was told so, the trigger's value sent again right after the press draws
// nothing, the host holds every value the plug-in has, and the new instance keeps every value of
// the state, drawing nothing. The host first sets each public control of its own (not the
// switches, triggers and selectors) to an end away from its default, so that a draw landing on
// the value the plug-in last told the host reaches the host too. `Instance` is a binding's
// product as the bank checks drive it, with `bool silent` and `std::vector<double> HostValues()`
// (what its host holds of each host index).
template <typename Instance>
void ExpectAPressDrawsOnceAndTheRestoredValuesNothing(bool silent)
{
    constexpr uint64_t kSeed = 0x187;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << (silent ? ", silence" : ", sound"));
    std::vector<uint8_t> state;
    std::vector<double> saved, held;
    {
        Instance pressed;
        pressed.silent = silent;
        pressed.Start();
        RAudioPlugin& product = pressed.Plugin();
        const int32_t random = HostIndexOf(product, "RANDOM");
        ASSERT_GE(random, 0);
        for (int32_t i = 0; i < kPublicMultiParameters; ++i) {
            const RMultiParameter& multi = *AsMultiParameter(product.multiParameters[i]);
            if (multi.mode != RMultiParameter::kNormal)
                continue;
            const bool stepped = multi.stepCountParameter.GetValue().GetValue() >= 2;
            const bool low = PublicDefault(product, i) < 0.5;
            pressed.Set(i, low ? (stepped ? 1.0 : 0.75) : (stepped ? 0.0 : 0.25));
        }
        for (int32_t b = 0; b < 4; ++b)
            pressed.Play();
        const std::vector<double> before = PublicValues(product);
        RRandom48::SetSeed(kSeed);
        pressed.Set(random, 1.0);
        for (int32_t b = 0; b < 4; ++b)
            pressed.Play();
        EXPECT_GT(MovedValues(before, PublicValues(product), random), 20) << "the press drew";
        EXPECT_EQ(PublicValues(product)[size_t(random)], 0.0) << "the trigger is back at 0";
        {
            // The host sends again what it holds of the trigger: the press, or the 0 it was told
            // of. The framework's thread waits meanwhile, so that its report does not cross it.
            const ROwnerThreadScope reportsWait;
            const std::vector<double> drawn = PublicValues(product);
            pressed.Set(random, pressed.HostValues()[size_t(random)]);
            for (int32_t b = 0; b < 4; ++b)
                pressed.Play();
            EXPECT_EQ(MovedValues(drawn, PublicValues(product), -1), 0)
                << "the value the host holds drew again";
        }
        // The plug-in tells the host on the framework's thread, not on the audio thread.
        RTest::WaitUntil([&] { return ValuesApart(pressed.HostValues(), PublicValues(product)) == 0; },
                         [] {
                             ROwnerThreadRunner::RunRound();
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         });
        saved = PublicValues(product);
        held = pressed.HostValues();
        EXPECT_EQ(ValuesApart(held, saved), 0) << "values the host was not told of";
        state = pressed.Save();
    }
    Instance restored;
    restored.silent = silent;
    ASSERT_TRUE(restored.Load(state));
    restored.Start();
    for (int32_t round = 0; round < 2; ++round) {
        for (int32_t i = 0; i < kPublicMultiParameters && size_t(i) < held.size(); ++i)
            restored.Set(i, held[size_t(i)]);
        for (int32_t b = 0; b < 4; ++b)
            restored.Play();
        EXPECT_EQ(ValuesApart(PublicValues(restored.Plugin()), saved), 0)
            << (round == 0 ? "restored with the first block" : "sent again during play");
    }
}

}  // namespace RProductTest
