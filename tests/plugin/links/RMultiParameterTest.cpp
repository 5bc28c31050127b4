// Multi-parameters against a plug-in with real target parameters: defaults, propagation in every
// mode (checked against a python model of the transfer, bank and XY formulas), the guards
// against cycles, dependents, glide and ramps over blocks, the meter, the need-processing flag,
// the randomizer and the audio path's allocations.

#include "plugin/links/RMultiParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "../RTestPlugin.h"
#include "../parameters/RParameterTestTools.h"
#include "core/RRandom48.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"

namespace {

class RMultiPlugin : public RPluginTest::RTestPlugin
{
public:
    RMultiPlugin()
    {
        InitializePlugin();
        internalSampleRate = 48000.0;
        // The tests run the multi-parameters' block steps themselves: the plug-in plays.
        awaitingFirstBlock = false;
    }
    // Multi-parameters are built after the plug-in's parameters, in list order.
    RMultiParameter multis[4] = {RMultiParameter(this), RMultiParameter(this), RMultiParameter(this),
                                 RMultiParameter(this)};

    // A link of multi-parameter `m` to the host entry of `target`.
    RMultiParameterLink& Link(int32_t m, RParameter& target)
    {
        RMultiParameterLink& link = *multis[m].AddBankLink();
        int32_t index = -1;
        for (int32_t i = 0; i < GetHostParameterCount() && index < 0; ++i)
            if (GetHostParameter(i)->parameter == &target)
                index = i;
        if (index < 0)
        {
            index = GetHostParameterCount();
            AddParameterName(&target, RString());
        }
        link.targetIndex = index;
        return link;
    }
    // Sets the value as host automation does: value, then processing value with its event.
    void Set(int32_t m, double value)
    {
        RMultiParameterValue& v = multis[m].valueParameter;
        v.SetNormalizedValue(value);
        v.ApplyNormalizedValue(value);
    }
    double Gain1() const { return gain1.GetNormalizedValue(); }
};

// A target that refuses every value: the failure reaches the propagating caller.
class RThrowingParameter : public RRealParameterPlain
{
public:
    bool SetNormalizedValue(double) override { throw std::runtime_error("refused"); }
};

}  // namespace

TEST(RMultiParameterTest, NewMultiParameterHasTheDefaultsAndIsNotInUseUntilGivenContent)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[2];
    EXPECT_EQ(m.GetIndex(), 2);
    EXPECT_EQ(m.mode, RMultiParameter::kNormal);
    EXPECT_DOUBLE_EQ(m.valueParameter.GetParameterValue(), 0.5);
    EXPECT_DOUBLE_EQ(m.speedParameter.GetParameterValue(), 0.0);
    EXPECT_DOUBLE_EQ(m.switchTimeParameter.GetParameterValue(), 0.0);
    EXPECT_EQ(m.stepCountParameter.GetValue().GetValue(), 1);
    EXPECT_EQ(m.GetBankCount(), 4);
    EXPECT_EQ(m.bankNames.GetCount(), 4);
    EXPECT_EQ(m.GetLinkCount(), 0);
    EXPECT_EQ(m.GUIColor, 0x808080u);
    EXPECT_EQ(m.GUIGroupColor, 0x808080u);
    EXPECT_EQ(m.valueParameter.GetStoreName().ToUTF8String(), "Param 3");
    EXPECT_EQ(m.valueParameter.ParameterFlagsB & RParameterFlags::kStored, 0);
    EXPECT_FALSE(m.HasContent());

    m.Name = "Drive";
    EXPECT_TRUE(m.HasContent());
    m.Name = RString();
    m.mode = RMultiParameter::kMeter;
    EXPECT_TRUE(m.HasContent());
    m.mode = RMultiParameter::kNormal;
    m.GUIEditorMode = 22;
    EXPECT_TRUE(m.HasContent());
    m.GUIEditorMode = 0;
    m.GetDependents()->AddDependent(0);
    EXPECT_TRUE(m.HasContent());
    m.GetDependents()->ClearDependents();
    RMultiParameterLink& link = plugin.Link(2, plugin.gain1);
    link.enabled = false;
    EXPECT_FALSE(m.HasContent());
    link.enabled = true;
    EXPECT_TRUE(m.HasContent());

    // A crafted bank count never exceeds the bank slots, and the texts follow it exactly.
    for (const auto& [asked, kept] : {std::pair{1000, 128}, std::pair{0, 1}, std::pair{-5, 1}, std::pair{7, 7}})
    {
        m.SetBankCount(asked);
        EXPECT_EQ(m.GetBankCount(), kept);
        EXPECT_EQ(m.bankNames.GetCount(), kept);
        EXPECT_EQ(m.bankCheckNames.GetCount(), kept);
    }
}

// Normal mode: value, step count, invert and the five range modes against the python model.
TEST(RMultiParameterTest, NormalPropagationMatchesThePythonModel)
{
    R_REQUIRE_PYTHON("numpy");
    // value, steps, invert, mode, h, N, M
    const std::vector<std::vector<double>> cases = {
        {0.0, 1, 0, 4, 0.2, 1.0, 0.9}, {1.0, 1, 0, 4, 0.2, 1.0, 0.9}, {1.0, 1, 1, 4, 0.2, 1.0, 0.9},
        {0.0, 1, 1, 4, 0.2, 1.0, 0.9}, {0.3, 1, 0, 0, 0.4, 0.5, 1.0}, {0.8, 1, 1, 1, 0.9, 0.6, 1.0},
        {0.7, 1, 0, 2, 0.6, 0.8, 1.0}, {0.7, 1, 0, 3, 0.3, 0.5, 1.0}, {0.3, 2, 0, 4, 0.0, 1.0, 1.0},
        {0.7, 2, 0, 4, 0.0, 1.0, 1.0}, {0.5, 2, 0, 4, 0.0, 1.0, 1.0},  // tie to even: 0
        {0.62, 5, 0, 4, 0.0, 1.0, 1.0}, {0.37, 1, 0, 4, 0.1, 1.0, 0.6},
    };
    std::vector<double> flat;
    for (const auto& row : cases)
        flat.insert(flat.end(), row.begin(), row.end());
    const std::vector<double> expected = RTest::RunNumpy(R"(
out = []
for v, steps, inv, mode, h, N, M in data.reshape(-1, 7):
    if steps >= 2:
        v = np.rint(v * (steps - 1)) / (steps - 1)
    m = 2 * v - 1
    if inv:
        m = -m
    u = (m + 1) / 2
    r = {0: h + m * min(h, 1 - h, N / 2),
         1: max(N / 2, min(h, 1 - N / 2)) + m * N / 2,
         2: h + u * min(N, 1 - h),
         3: h - u * min(N, h),
         4: h + u * (M - h)}[int(mode)]
    out.append(min(max(r, 0.0), 1.0))
emit(np.array(out))
)",
                                                         flat);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        RMultiPlugin plugin;
        RMultiParameter& m = plugin.multis[0];
        m.stepCountParameter.GetValue().SetValue(static_cast<int32_t>(c[1]));
        RMultiParameterLink& link = plugin.Link(0, plugin.gain1);
        link.invert = c[2] != 0.0;
        link.rangeMode = static_cast<int32_t>(c[3]);
        link.value.GetValue().SetValue(c[4]);
        link.range.GetValue().SetValue(c[5]);
        link.maxValue.GetValue().SetValue(c[6]);
        plugin.Set(0, c[0] == 0.5 ? 0.4 : 0.5);  // a move first, so the case value is a change
        plugin.Set(0, c[0]);
        EXPECT_NEAR(plugin.Gain1(), expected[i], 1e-12) << "case " << i;
    }
}

TEST(RMultiParameterTest, BanksMatchThePythonModel)
{
    R_REQUIRE_PYTHON("numpy");
    const std::vector<double> bank = {0.1, 0.9, 0.4, 0.6, 0.25};
    // value, bank count, cyclic, interpolate, power
    const std::vector<std::vector<double>> cases = {
        {0.0, 4, 0, 1, 1.0}, {1.0, 4, 0, 1, 1.0}, {0.5, 4, 0, 1, 1.0},  {1.0, 4, 1, 1, 1.0},
        {0.9, 4, 1, 1, 1.0}, {0.45, 4, 0, 0, 1.0}, {0.62, 4, 1, 0, 1.0}, {0.4, 4, 0, 1, 2.0},
        {0.7, 5, 0, 1, 0.5}, {0.3, 1, 0, 1, 1.0},  {1.0, 1, 0, 1, 1.0},  {0.6, 1, 1, 1, 1.0},
    };
    std::vector<double> flat(bank);
    for (const auto& row : cases)
        flat.insert(flat.end(), row.begin(), row.end());
    const std::vector<double> expected = RTest::RunNumpy(R"(
bank = list(data[:5]) + [0.0] * 124
out = []
for v, count, cyclic, interp, power in data[5:].reshape(-1, 5):
    count = int(count)
    p = v * (count if cyclic else count - 1)
    lower = int(np.trunc(p)); frac = p - lower; nearest = int(np.rint(p))
    if cyclic:
        y = bank[lower % count] + (bank[(lower + 1) % count] - bank[lower % count]) * frac if interp else bank[nearest % count]
    else:
        y = bank[lower] + (bank[lower + 1] - bank[lower]) * frac if interp else bank[nearest]
    out.append(y ** power)
emit(np.array(out))
)",
                                                         flat);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        RMultiPlugin plugin;
        RMultiParameter& m = plugin.multis[0];
        m.mode = RMultiParameter::kBanks;
        m.SetBankCount(static_cast<int32_t>(c[1]));
        m.CyclicMode = c[2] != 0.0;
        m.BankValuePower = c[4];
        RMultiParameterLink& link = plugin.Link(0, plugin.gain1);
        std::copy(bank.begin(), bank.end(), link.EditBankValues().begin());
        link.bankInterpolate = c[3] != 0.0;
        ASSERT_TRUE(m.PropagateValue(false, false));  // from 0.5 first
        plugin.Set(0, c[0]);
        m.PropagateValue(false, true);
        EXPECT_NEAR(plugin.Gain1(), expected[i], 1e-12) << "case " << i;
        EXPECT_NEAR(m.GetBankValueAt(link, c[0]), expected[i], 1e-12) << "case " << i;
    }
}

TEST(RMultiParameterTest, BankShapeIsAppliedTwiceAsStoredProjectsExpect)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    m.mode = RMultiParameter::kBanks;
    RMultiParameterLink& link = plugin.Link(0, plugin.gain1);
    link.EditBankValues()[0] = 0.5;
    link.shapeEnabled = true;
    link.EditShape().ResetToLine(0.0, 0.5);  // y -> y / 2
    link.RebuildShape();
    plugin.Set(0, 0.0);
    EXPECT_NEAR(plugin.Gain1(), link.ApplyShape(link.ApplyShape(0.5)), 1e-12);
    EXPECT_LT(plugin.Gain1(), link.ApplyShape(0.5) - 1e-3);
}

TEST(RMultiParameterTest, XYPadWeightsTheBanksAndItsYAxisPropagatesThePad)
{
    R_REQUIRE_PYTHON("numpy");
    RMultiPlugin plugin;
    RMultiParameter& pad = plugin.multis[0];
    pad.mode = RMultiParameter::kBanks;
    pad.XYPad4Banks = true;
    RMultiParameterLink& link = plugin.Link(0, plugin.gain1);
    const double bank[4] = {0.1, 0.3, 0.6, 0.95};
    std::copy(bank, bank + 4, link.EditBankValues().begin());
    RMultiParameterLink& own = plugin.Link(1, plugin.gain2);  // never driven: Y is the pad's axis
    own.EditBankValues().fill(0.0);
    const double gain2 = plugin.gain2.GetNormalizedValue();

    const std::vector<double> points = {0.0, 1.0, 1.0, 0.0, 0.3, 0.8, 0.65, 0.2};
    const std::vector<double> expected = RTest::RunNumpy(R"(
b = np.array([0.1, 0.3, 0.6, 0.95])
out = []
for x, ymp in data.reshape(-1, 2):
    y = 1 - ymp
    w = np.array([(1 - y) * (1 - x), (1 - y) * x, y * (1 - x), y * x])
    out.append(float(np.dot(w, b)))
emit(np.array(out))
)",
                                                         points);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_NEAR(expected[0], bank[0], 1e-12);  // X 0, Y at 1: all weight on bank 0
    EXPECT_NEAR(expected[1], bank[3], 1e-12);  // X 1, Y at 0: all weight on bank 3
    for (size_t i = 0; i < 4; ++i)
    {
        plugin.Set(1, points[2 * i + 1]);  // the Y axis alone propagates the pad
        plugin.Set(0, points[2 * i]);
        EXPECT_NEAR(plugin.Gain1(), expected[i], 1e-12) << "point " << i;
        plugin.Set(0, points[2 * i] == 0.5 ? 0.4 : 0.5);
        plugin.Set(1, points[2 * i + 1] == 0.5 ? 0.4 : 0.5);
        plugin.Set(0, points[2 * i]);
        plugin.Set(1, points[2 * i + 1]);
        EXPECT_NEAR(plugin.Gain1(), expected[i], 1e-12) << "point " << i << " from Y";
    }
    EXPECT_DOUBLE_EQ(plugin.gain2.GetNormalizedValue(), gain2);

    // Other counts: inverse-distance weights that sum to 1 and peak at a bank's own position.
    double weights[RMultiParameter::kMaxBanks];
    for (int32_t banks : {3, 5, 128})
    {
        RMultiParameter::ComputeXYWeights(banks, 0.37, 0.81, 3.0, weights);
        double sum = 0.0;
        for (int32_t i = 0; i < banks; ++i)
        {
            EXPECT_GE(weights[i], 0.0);
            sum += weights[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << banks;
    }
}

TEST(RMultiParameterTest, CyclesEndAtTheGuardAndDependentsFollowTheirOwner)
{
    RMultiPlugin plugin;
    // Self link: the nested value-changed event finds the guard set.
    plugin.Link(0, plugin.multis[0].valueParameter);
    plugin.Set(0, 0.8);
    EXPECT_NEAR(plugin.multis[0].valueParameter.GetParameterValue(), 0.8, 1e-12);

    // Mutual links: one hop each way, then the guard.
    RMultiParameterLink& to2 = plugin.Link(1, plugin.multis[2].valueParameter);
    to2.rangeMode = 4;
    plugin.Link(2, plugin.multis[1].valueParameter);
    plugin.Set(1, 0.3);
    EXPECT_NEAR(plugin.multis[2].valueParameter.GetParameterValue(), 0.3, 1e-12);
    EXPECT_NEAR(plugin.multis[1].valueParameter.GetParameterValue(), 0.3, 1e-12);
    for (RMultiParameter& m : plugin.multis)
        EXPECT_TRUE(m.PropagateValue(false, false)) << "guard left set on " << m.GetIndex();

    // Multi-parameter 3 reads the second one (mp2): it re-propagates after that one moves.
    RMultiParameterLink& reader = plugin.Link(3, plugin.gain1);
    reader.expressionEnabled = true;
    reader.expression = "mp2";  // names count from 1
    reader.CompileExpression(false);
    reader.RegisterExpressionDependencies(3, true);
    ASSERT_EQ(plugin.multis[1].GetDependents()->GetCount(), 1);
    plugin.Set(1, 0.7);
    EXPECT_NEAR(plugin.Gain1(), 0.7, 1e-9);
}

TEST(RMultiParameterTest, NormalGlideFollowsSpeedOverBlocks)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    plugin.Link(0, plugin.gain1);
    plugin.Set(0, 0.0);
    m.SyncToValue();
    m.speedParameter.GetValue().SetValue(1.0);
    m.speedParameter.ApplyImmediately();
    RMultiParameter::UpdateProcessingFlag(plugin);
    EXPECT_TRUE(plugin.multiParametersNeedProcessing);

    plugin.Set(0, 1.0);
    EXPECT_NEAR(plugin.Gain1(), 0.0, 1e-12);  // the glide, not the jump
    int32_t blocks = 0;
    while (plugin.multis[0].PrepareBlock() && blocks < 1000)
    {
        m.ProcessBlock(480);
        ++blocks;
        if (blocks <= 99) {
            EXPECT_NEAR(plugin.Gain1(), 0.01 * blocks, 1e-9) << blocks;
        }
    }
    EXPECT_EQ(blocks, 100);
    EXPECT_NEAR(plugin.Gain1(), 1.0, 1e-12);

    // Speed 0: the targets follow in the same call.
    m.speedParameter.GetValue().SetValue(0.0);
    plugin.Set(0, 0.25);
    EXPECT_NEAR(plugin.Gain1(), 0.25, 1e-12);
}

TEST(RMultiParameterTest, AGlideEndsOnceItIsOnTheStepOfItsValue)
{
    // Three steps (0, 0.5, 1) and Speed 0.64 s in blocks of 480 samples (1/64 a block): a glide
    // that stays on its step sends nothing new, so nothing moves (the block path keeps its
    // sub-blocks); one from 0 to 1 steps the target past 0.25 and at 0.75 (ties to even) and ends
    // there, on the last step.
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    plugin.Link(0, plugin.gain1);
    m.stepCountParameter.GetValue().SetValue(3);
    m.speedParameter.GetValue().SetValue(0.64);
    plugin.Set(0, 0.5);
    m.SyncToValue();
    m.PropagateValue(false, true);
    plugin.Set(0, 0.4);
    EXPECT_FALSE(m.PrepareBlock());
    EXPECT_DOUBLE_EQ(m.currentValue, 0.4);
    EXPECT_DOUBLE_EQ(plugin.Gain1(), 0.5);

    plugin.Set(0, 0.0);
    m.SyncToValue();
    m.PropagateValue(false, true);
    plugin.Set(0, 1.0);
    int32_t blocks = 0;
    while (m.PrepareBlock() && blocks < 1000) {
        m.ProcessBlock(480);
        ++blocks;
        EXPECT_DOUBLE_EQ(plugin.Gain1(), blocks <= 16 ? 0.0 : blocks < 48 ? 0.5 : 1.0) << blocks;
    }
    EXPECT_EQ(blocks, 48);
    EXPECT_DOUBLE_EQ(m.currentValue, 1.0);
}

TEST(RMultiParameterTest, TriggerAndSwitchRampsOverBlocks)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    plugin.Link(0, plugin.gain1);
    m.mode = RMultiParameter::kTrigger;
    m.switchTimeParameter.GetValue().SetValue(0.5);
    plugin.Set(0, 0.0);
    m.SyncToValue();

    // A press: 0 -> 1 over 0.5 s (50 blocks of 480 at 48 kHz), Value back to 0, then down.
    m.valueParameter.GetValue().SetValue(1.0);
    m.valueParameter.SetAppliedValue(1.0);
    std::vector<double> trace;
    for (int32_t b = 0; b < 120; ++b)
        if (m.PrepareBlock())
        {
            m.ProcessBlock(480);
            trace.push_back(plugin.Gain1());
        }
    // The top is reached after 50 steps of 0.02, give or take the rounding of the sum.
    const size_t top = std::max_element(trace.begin(), trace.end()) - trace.begin();
    ASSERT_GE(top, 49u);
    ASSERT_LE(top, 50u);
    EXPECT_NEAR(trace[24], 0.5, 1e-9);
    EXPECT_NEAR(trace[top], 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(m.valueParameter.GetParameterValue(), 0.0);
    EXPECT_NEAR(trace[top + 25], 0.5, 1e-9);
    EXPECT_NEAR(trace.back(), 0.0, 1e-12);
    EXPECT_LE(trace.size(), top + 52);
    EXPECT_FALSE(m.ramping);

    // Switch: toggling back during the rise reverses from where it is.
    m.mode = RMultiParameter::kSwitch;
    m.SyncToValue();
    m.valueParameter.GetValue().SetValue(1.0);
    m.valueParameter.SetAppliedValue(1.0);
    for (int32_t b = 0; b < 10; ++b)
        if (m.PrepareBlock())
            m.ProcessBlock(480);
    EXPECT_NEAR(plugin.Gain1(), 0.2, 1e-9);
    m.valueParameter.GetValue().SetValue(0.0);
    m.valueParameter.SetAppliedValue(0.0);
    ASSERT_TRUE(m.PrepareBlock());
    m.ProcessBlock(480);
    EXPECT_NEAR(plugin.Gain1(), 0.18, 1e-9);

    // Suspended: neither ramps nor propagates until resumed.
    m.suspended = true;
    EXPECT_FALSE(m.PrepareBlock());
    m.ProcessBlock(480);
    EXPECT_NEAR(plugin.Gain1(), 0.18, 1e-9);
    m.ResumeAndSync();
    EXPECT_FALSE(m.ramping);
}

TEST(RMultiParameterTest, RandomizerActsOncePerRisingCrossingAndNotDuringAWholeStateLoad)
{
    R_REQUIRE_PYTHON("numpy");
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    m.mode = RMultiParameter::kTrigger;
    m.Randomizer = true;
    plugin.Link(0, plugin.gain1);
    plugin.Link(0, plugin.gain2);
    RRandom48::SetSeed(12345);
    const std::vector<double> expected = RTest::RunNumpy(R"(
state = 12345
out = []
for i in range(2):
    state = (state * 25214903917 + 11) % (1 << 48)
    k = state >> 16
    out.append(0.0 if k == 4294967295 else k / 4294967295)
emit(np.array(out))
)",
                                                         {});
    ASSERT_EQ(expected.size(), 2u);

    for (double level : {0.2, 0.9, 0.95, 1.0})  // one rising crossing
    {
        m.rampPosition = level;
        m.PropagateValue(false, false);
    }
    // Range mode 4 from 0 to 1: the target is the draw.
    EXPECT_NEAR(plugin.Gain1(), expected[0], 1e-9);
    EXPECT_NEAR(plugin.gain2.GetNormalizedValue(), expected[1], 1e-9);
    EXPECT_EQ(RRandom48::GetSeed(), (((12345ull * 25214903917ull + 11) & ((1ull << 48) - 1)) * 25214903917ull + 11) &
                                        ((1ull << 48) - 1));

    m.rampPosition = 0.0;
    m.PropagateValue(false, false);
    {
        const RStateTransferMark mark(plugin);
        m.rampPosition = 1.0;
        const uint64_t seed = RRandom48::GetSeed();
        m.PropagateValue(false, false);
        EXPECT_EQ(RRandom48::GetSeed(), seed);
    }

    // A transfer on another thread (a host's autosave) holds no press back.
    m.rampPosition = 0.0;
    m.PropagateValue(false, false);
    std::latch marked(1);
    std::latch pressed(1);
    std::thread saver([&] {
        const RStateTransferMark mark(plugin);
        marked.count_down();
        pressed.wait();
    });
    marked.wait();
    const uint64_t seed = RRandom48::GetSeed();
    m.rampPosition = 1.0;
    m.PropagateValue(false, false);
    EXPECT_NE(RRandom48::GetSeed(), seed);
    pressed.count_down();
    saver.join();
}

TEST(RMultiParameterTest, AFailingTargetDuringARandomizerPressLeavesUndoAndTheGuardUsable)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    m.mode = RMultiParameter::kTrigger;
    m.Randomizer = true;
    RThrowingParameter refusing;
    refusing.Setup(nullptr, "Refusing", "Refusing", "");
    plugin.Link(0, refusing);
    const int32_t before = plugin.undoBusy.load();
    EXPECT_THROW(m.PressRandomizer(), std::runtime_error);
    EXPECT_EQ(plugin.undoBusy.load(), before);
    m.ClearLinksLocked();
    EXPECT_TRUE(m.PropagateValue(false, false));
}

TEST(RMultiParameterTest, MeterReadsTheFirstEnabledLinkThroughItsWindowAndWritesNothing)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    m.mode = RMultiParameter::kMeter;
    RMultiParameterLink& skipped = plugin.Link(0, plugin.gain2);
    skipped.enabled = false;
    RMultiParameterLink& source = plugin.Link(0, plugin.gain1);
    RMultiParameterLink& other = plugin.Link(0, plugin.gain2);
    other.rangeMode = 4;
    const double gain2 = plugin.gain2.GetNormalizedValue();
    for (const auto& [base, top, target, shown] :
         {std::tuple{0.2, 0.8, 0.5, 0.5}, std::tuple{0.2, 0.8, 0.9, 1.0}, std::tuple{0.2, 0.8, 0.1, 0.0},
          std::tuple{0.4, 0.4, 0.7, 0.0}})
    {
        source.value.GetValue().SetValue(base);
        source.value.ApplyImmediately();
        source.maxValue.GetValue().SetValue(top);
        source.maxValue.ApplyImmediately();
        plugin.gain1.SetNormalizedValue(target);
        m.ProcessMeter(64);
        EXPECT_NEAR(m.valueParameter.GetParameterValue(), shown, 1e-12);
        EXPECT_NEAR(m.valueParameter.GetProcessingValue(), shown, 1e-12);
        EXPECT_NEAR(plugin.Gain1(), target, 1e-12);
    }
    EXPECT_DOUBLE_EQ(plugin.gain2.GetNormalizedValue(), gain2);
    EXPECT_FALSE(m.PropagateValue(false, false));
}

// An open editor repaints a meter only when it moved: a block that leaves the meter where it
// was posts nothing; a change whose post met the global lock held by the editor thread (only
// tried inside a block) is posted at the next block, though the meter stands still by then.
TEST(RMultiParameterTest, AMeterPostsItsChangesOnlyAndAPostRefusedByTheBusyLockFollowsAtTheNextBlock)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    m.mode = RMultiParameter::kMeter;
    plugin.Link(0, plugin.gain1);
    RParameterTest::REventCounter counter;
    m.valueParameter.PendingChangeEvent.Connect(&counter, &RParameterTest::REventCounter::OnEvent);
    // One block with the meter's source at `target`; how many changes are now waiting for the
    // editor.
    auto block = [&](double target) {
        const RAudioPlugin::RAudioBlockScope inBlock;
        plugin.gain1.SetNormalizedValue(target);
        m.ProcessMeter(64);
        return m.valueParameter.PendingChangeEvent.GetQueuedCount();
    };
    auto editorTick = [&] { GetGlobalEventSender().ExecutePendingEvents(); };
    EXPECT_EQ(block(0.25), 1);
    editorTick();
    EXPECT_EQ(block(0.25), 0);
    EXPECT_EQ(block(0.25), 0);
    EXPECT_EQ(block(0.5), 1);
    editorTick();
    EXPECT_EQ(counter.count, 2);

    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        RTest::RLockHolder editor(GetGlobalLock());
        EXPECT_EQ(block(0.75), 0);
    }
    EXPECT_EQ(block(0.75), 1);
    editorTick();
    EXPECT_EQ(block(0.75), 0);
    SetGlobalLockActive(wasActive);
    EXPECT_EQ(counter.count, 3);
    EXPECT_NEAR(m.valueParameter.GetParameterValue(), 0.75, 1e-12);
}

TEST(RMultiParameterTest, NeedProcessingFlagIsClearWithoutLinksWhateverTheModes)
{
    RMultiPlugin plugin;
    for (RMultiParameter& m : plugin.multis)
    {
        m.mode = RMultiParameter::kTrigger;
        m.speedParameter.GetValue().SetValue(1.0);
    }
    plugin.multis[3].mode = RMultiParameter::kMeter;
    RMultiParameter::UpdateProcessingFlag(plugin);
    EXPECT_FALSE(plugin.multiParametersNeedProcessing);

    plugin.multis[0].mode = RMultiParameter::kNormal;
    plugin.Link(0, plugin.gain1);
    plugin.multis[0].speedParameter.GetValue().SetValue(0.0);
    RMultiParameter::UpdateProcessingFlag(plugin);
    EXPECT_FALSE(plugin.multiParametersNeedProcessing);  // Normal without speed never moves alone
    plugin.multis[0].speedParameter.GetValue().SetValue(0.5);
    plugin.multis[0].speedParameter.ApplyNormalizedValue(0.05);  // its change event updates the flag
    EXPECT_TRUE(plugin.multiParametersNeedProcessing);
}

TEST(RMultiParameterTest, AudioPathAllocatesNothingAfterWarmUp)
{
    RMultiPlugin plugin;
    RMultiParameter& glide = plugin.multis[0];
    RMultiParameter& trigger = plugin.multis[1];
    RMultiParameter& banks = plugin.multis[2];
    RMultiParameter& meter = plugin.multis[3];
    plugin.Link(0, plugin.gain1).expressionEnabled = true;
    glide.GetBankLink(0)->expression = "x * mp2";
    glide.GetBankLink(0)->CompileExpression(false);
    glide.speedParameter.GetValue().SetValue(0.1);
    trigger.mode = RMultiParameter::kTrigger;
    trigger.Randomizer = true;
    trigger.switchTimeParameter.GetValue().SetValue(0.01);
    plugin.Link(1, plugin.gain2);
    banks.mode = RMultiParameter::kBanks;
    banks.XYPad4Banks = true;
    banks.SetBankCount(7);
    plugin.Link(2, plugin.ratio);
    meter.mode = RMultiParameter::kMeter;
    plugin.Link(3, plugin.attack);
    auto run = [&](int32_t blocks) {
        for (int32_t b = 0; b < blocks; ++b)
        {
            glide.valueParameter.SetAppliedValue((b / 40) % 2 ? 1.0 : 0.0);
            trigger.valueParameter.SetAppliedValue(b % 60 == 0 ? 1.0 : trigger.valueParameter.GetProcessingValue());
            for (RMultiParameter& m : plugin.multis)
            {
                m.PrepareBlock();
                m.ProcessMeter(64);
                m.ProcessBlock(64);
            }
            banks.PropagateValue(false, true);
        }
    };
    run(200);
    RTest::RAllocationCounter counter;
    run(400);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RMultiParameterTest, ASetUpSendsAValueThatMovedSinceItWasLastSent)
{
    // The set-up ends glides and ramps; what moved reaches the targets there, or no later block
    // would send it. A settled value is not sent again, and a trigger's press is not fired.
    struct RCase {
        const char* name;
        int32_t mode;
        double expected;
    };
    const RCase cases[] = {{"gliding", RMultiParameter::kNormal, 1.0},
                           {"ramping", RMultiParameter::kSwitch, 1.0},
                           {"pressed", RMultiParameter::kTrigger, 0.0}};
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        RMultiPlugin plugin;
        RMultiParameter& m = plugin.multis[0];
        plugin.Link(0, plugin.gain1);
        m.mode = c.mode;
        m.speedParameter.GetValue().SetValue(1.0);
        m.switchTimeParameter.GetValue().SetValue(0.5);
        plugin.Set(0, 0.0);
        m.SyncToValue();
        m.PropagateValue(false, true);
        plugin.Set(0, 1.0);
        if (c.mode != RMultiParameter::kTrigger)
            for (int32_t b = 0; b < 3; ++b)
                if (m.PrepareBlock())
                    m.ProcessBlock(480);
        EXPECT_LT(plugin.Gain1(), 0.1);  // on its way
        m.Setup(plugin);
        EXPECT_NEAR(plugin.Gain1(), c.expected, 1e-12);
        EXPECT_FALSE(m.PrepareBlock());

        // Settled: a target moved by other means keeps its value through the next set-up.
        plugin.gain1.SetNormalizedValue(0.7);
        m.Setup(plugin);
        EXPECT_NEAR(plugin.Gain1(), 0.7, 1e-12);
    }
}

namespace {

// Records the block path's calls.
class RCountingMultiParameter : public RMultiParameter
{
public:
    using RMultiParameter::RMultiParameter;
    bool PrepareBlock() override
    {
        ++prepared;
        return RMultiParameter::PrepareBlock();
    }
    void ProcessBlock(int32_t samples) override
    {
        processed.push_back(samples);
        RMultiParameter::ProcessBlock(samples);
    }
    int32_t prepared = 0;
    std::vector<int32_t> processed;
};

class RBlockPathPlugin : public RPluginTest::RTestPlugin
{
public:
    RBlockPathPlugin() { InitializePlugin(); }
    RCountingMultiParameter multi{this};
};

}  // namespace

TEST(RMultiParameterTest, PluginBlockPathGlidesOncePerSubBlockAndSkipsIdleMultiParameters)
{
    RBlockPathPlugin plugin;
    plugin.settings.maxLFOBlockSize = 256;
    plugin.hostSampleRate = 48000.0;
    plugin.channelCount = 2;
    plugin.Setup();
    std::vector<float> in(1000, 0.25f), out(1000);
    float* inputs[2] = {in.data(), in.data()};
    std::vector<float> out2(1000);
    float* outputs[2] = {out.data(), out2.data()};

    // No links: the need-processing flag is clear and no multi-parameter is asked.
    plugin.ProcessBlock(inputs, outputs, 1000, nullptr);
    EXPECT_FALSE(plugin.multiParametersNeedProcessing);
    EXPECT_EQ(plugin.multi.prepared, 0);

    RMultiParameterLink& link = *plugin.multi.AddBankLink();
    link.targetIndex = plugin.FindHostParameterIndex(&plugin.gain1);
    plugin.multi.speedParameter.GetValue().SetValue(1.0);
    plugin.multi.valueParameter.GetValue().SetValue(0.0);
    plugin.multi.valueParameter.SetAppliedValue(0.0);
    plugin.multi.PropagateValue(false, true);
    plugin.Setup();
    EXPECT_TRUE(plugin.multiParametersNeedProcessing);
    // Written between the set-up and the first block: the block starts at the value, as from
    // one the set-up found, and nothing glides.
    plugin.multi.valueParameter.SetNormalizedValue(1.0);
    plugin.multi.valueParameter.ApplyNormalizedValue(1.0);
    EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 1.0);
    plugin.ProcessBlock(inputs, outputs, 1000, nullptr);
    EXPECT_TRUE(plugin.multi.processed.empty());
    EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 1.0);
    // During play it glides.
    plugin.multi.valueParameter.SetNormalizedValue(0.0);
    plugin.multi.valueParameter.ApplyNormalizedValue(0.0);
    plugin.ProcessBlock(inputs, outputs, 1000, nullptr);
    EXPECT_EQ(plugin.multi.processed, (std::vector<int32_t>{256, 256, 256, 232}));
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 1.0 - 1000.0 / 48000.0, 1e-9);
}

TEST(RMultiParameterTest, BlockPathNeverWaitsForLocksHeldElsewhere)
{
    RMultiPlugin plugin;
    RMultiParameter& m = plugin.multis[0];
    plugin.Link(0, plugin.gain1);
    plugin.Set(0, 0.0);
    m.speedParameter.GetValue().SetValue(1.0);
    plugin.Set(0, 1.0);
    for (RLock* held : {static_cast<RLock*>(&m.GetLinkLock()), static_cast<RLock*>(&plugin.GetInnerProcessingLock())})
    {
        const double before = plugin.Gain1();
        {
            RTest::RLockHolder holder(*held);
            ASSERT_TRUE(m.PrepareBlock());
            m.ProcessBlock(480);  // returns instead of waiting
            EXPECT_DOUBLE_EQ(plugin.Gain1(), before);
        }
        m.ProcessBlock(480);  // the glide goes on once the lock is free
        EXPECT_GT(plugin.Gain1(), before);
    }
}

// A glide step on the audio thread that chains into a dependent whose links are held elsewhere
// does not wait for it: the dependent is marked and propagates at a later block of its own.
TEST(RMultiParameterTest, ChainedPropagationOnTheAudioThreadRetriesABusyDependentNextBlock)
{
    RMultiPlugin plugin;
    RMultiParameter& owner = plugin.multis[1];
    RMultiParameter& dependent = plugin.multis[3];
    RMultiParameterLink& reader = plugin.Link(3, plugin.gain1);
    reader.expressionEnabled = true;
    reader.expression = "mp2";
    reader.CompileExpression(false);
    reader.RegisterExpressionDependencies(3, true);
    plugin.Set(1, 0.0);
    ASSERT_NEAR(plugin.Gain1(), 0.0, 1e-9);
    owner.speedParameter.GetValue().SetValue(1.0);
    plugin.Set(1, 1.0);  // glides; the dependent reads the value itself and follows at once
    ASSERT_NEAR(plugin.Gain1(), 1.0, 1e-9);
    plugin.gain1.SetNormalizedValue(0.5);  // moved elsewhere: the next propagation restores it
    {
        RTest::RLockHolder holder(dependent.GetLinkLock());
        ASSERT_TRUE(owner.PrepareBlock());
        owner.ProcessBlock(4800);  // returns although the dependent's links are taken
        EXPECT_NEAR(plugin.Gain1(), 0.5, 1e-9);
        EXPECT_TRUE(dependent.PrepareBlock()) << "the dependent is not marked for a retry";
    }
    dependent.ProcessBlock(64);
    EXPECT_NEAR(plugin.Gain1(), 1.0, 1e-9);
    EXPECT_FALSE(dependent.PrepareBlock()) << "the retry mark stays after a propagation";

    // While the owner's list of dependents is being changed elsewhere, the glide's last step
    // reaches no dependent: the owner is marked and reaches it at its next block.
    plugin.Set(1, 0.0);
    ASSERT_NEAR(plugin.Gain1(), 0.0, 1e-9);
    plugin.gain1.SetNormalizedValue(0.5);
    {
        RTest::RLockHolder holder(owner.GetDependents()->GetLock());
        ASSERT_TRUE(owner.PrepareBlock());
        owner.ProcessBlock(480000);  // the whole glide, without waiting for the list
        EXPECT_NEAR(plugin.Gain1(), 0.5, 1e-9);
    }
    EXPECT_TRUE(owner.PrepareBlock()) << "the owner is not marked for a retry";
    owner.ProcessBlock(64);
    EXPECT_NEAR(plugin.Gain1(), 0.0, 1e-9);
    EXPECT_FALSE(owner.PrepareBlock());
}
