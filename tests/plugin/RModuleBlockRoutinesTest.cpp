#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "RTestPlugin.h"
#include "parameters/RParameterTestTools.h"
#include "support/RLockHolder.h"

using namespace RPluginTest;

namespace {

// A parameter whose last block ended on `from` and that now holds `to`.
void Move(RRealParameter& parameter, double from, double to)
{
    parameter.MoveRampStart(from);
    parameter.SetAppliedValue(to);
}

// Gain1 (range -24..24) of a plug-in set up at 48 kHz serves as meter and amount.
struct RRoutineFixture : RHostedPlugin<>
{
    RRoutineFixture() : RHostedPlugin(true) {}
};

}  // namespace

TEST(RModuleBlockRoutinesTest, MetersFallDecayAndShowReduction)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& meter = f.plugin->gain1;

    meter.SetAppliedValue(0.0);
    p.SetMeterValue(meter, -100.0, 4800);  // forty units per second for 0.1 s
    EXPECT_NEAR(meter.GetAppliedValue(), -4.0, 1e-9);
    EXPECT_NEAR(meter.GetValue().GetValue(), -4.0, 1e-9);
    p.SetMeterValue(meter, -100.0, 480000);
    EXPECT_DOUBLE_EQ(meter.GetAppliedValue(), -24.0);  // never below the range
    p.SetMeterValue(meter, 3.0, 64);
    EXPECT_DOUBLE_EQ(meter.GetAppliedValue(), 3.0);  // a higher peak at once

    meter.SetAppliedValue(10.0);
    p.SetMeterValueDecay(meter, -100.0, 48000);
    EXPECT_NEAR(meter.GetAppliedValue(), 10.0 * std::exp(-1.0), 1e-9);
    p.SetMeterValueDecay(meter, 12.0, 48000);
    EXPECT_DOUBLE_EQ(meter.GetAppliedValue(), 12.0);

    // A reduction of -6 dB with the gain back at 1 decays towards 0 dB; a gain of 0.25 shows at once.
    meter.SetAppliedValue(-6.0);
    p.SetReductionMeterValue(meter, 1.0, 48000);
    const double left = (1.0 - std::pow(10.0, -6.0 / 20.0)) * std::exp(-1.0);
    EXPECT_NEAR(meter.GetAppliedValue(), 20.0 * std::log10(1.0 - left), 1e-9);
    p.SetReductionMeterValue(meter, 0.25, 64);
    EXPECT_NEAR(meter.GetAppliedValue(), 20.0 * std::log10(0.25), 1e-9);
}

// An open editor repaints a meter only when it moved: a still meter posts nothing, and a change
// whose post met the global lock held by the editor thread (only tried inside a block) is posted
// at the next block, the meter standing still by then.
TEST(RModuleBlockRoutinesTest, AMeterPostsOnlyItsChangesAndAPostRefusedByTheBusyLockAtTheNextBlock)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& meter = f.plugin->gain1;
    RParameterTest::REventCounter counter;
    meter.PendingChangeEvent.Connect(&counter, &RParameterTest::REventCounter::OnEvent);
    // One block with the peak; how many changes are now waiting for the editor.
    auto block = [&](double peak) {
        const RAudioPlugin::RAudioBlockScope inBlock;
        p.SetMeterValue(meter, peak, 64);
        return meter.PendingChangeEvent.GetQueuedCount();
    };
    auto editorTick = [] { GetGlobalEventSender().ExecutePendingEvents(); };
    meter.SetAppliedValue(-24.0);
    meter.GetValue().SetValue(-24.0);
    EXPECT_EQ(block(-100.0), 0);  // at the floor
    EXPECT_EQ(block(3.0), 1);
    editorTick();
    EXPECT_EQ(block(3.0), 0);
    EXPECT_EQ(block(1.0), 1);  // falling
    editorTick();
    EXPECT_EQ(counter.count, 2);

    meter.SetAppliedValue(-23.99);
    meter.GetValue().SetValue(-23.99);
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        RTest::RLockHolder editor(GetGlobalLock());
        EXPECT_EQ(block(-100.0), 0);
        EXPECT_DOUBLE_EQ(meter.GetAppliedValue(), -24.0);
        EXPECT_DOUBLE_EQ(meter.GetValue().GetValue(), -23.99);  // the editor's value waits
    }
    EXPECT_EQ(block(-100.0), 1);
    EXPECT_DOUBLE_EQ(meter.GetValue().GetValue(), -24.0);
    editorTick();
    EXPECT_EQ(block(-100.0), 0);
    SetGlobalLockActive(wasActive);
    EXPECT_EQ(counter.count, 3);
}

// The same when the global sender has no room left for a post made inside a block (which may
// not allocate): the change waits until an editor's drain made room again.
TEST(RModuleBlockRoutinesTest, AMeterChangeTheSenderHasNoRoomForIsPostedAfterTheNextDrain)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& meter = f.plugin->gain1;
    RParameterTest::REventCounter counter;
    meter.PendingChangeEvent.Connect(&counter, &RParameterTest::REventCounter::OnEvent);
    auto block = [&](double peak) {
        const RAudioPlugin::RAudioBlockScope inBlock;
        p.SetMeterValue(meter, peak, 64);
        return meter.PendingChangeEvent.GetQueuedCount();
    };
    GetGlobalEventSender().ExecutePendingEvents();
    meter.SetAppliedValue(-23.99);
    meter.GetValue().SetValue(-23.99);

    // Other events fill the room the sender keeps for the audio thread.
    REventReceiver sink;
    std::vector<std::unique_ptr<REvent<REventPayload>>> others;
    constexpr size_t kMost = 20000;
    while (others.size() < kMost)
    {
        others.push_back(std::make_unique<REvent<REventPayload>>());
        others.back()->Connect(&sink, +[](REventReceiver*, const void*, const REventPayload&) {});
        if (!others.back()->PostPending(&GetGlobalEventSender(), REventPayload(), false))
            break;
    }
    ASSERT_LT(others.size(), kMost);
    EXPECT_EQ(block(-100.0), 0);
    EXPECT_DOUBLE_EQ(meter.GetValue().GetValue(), -23.99);  // the editor's value waits
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(block(-100.0), 1);
    EXPECT_DOUBLE_EQ(meter.GetValue().GetValue(), -24.0);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 1);
}

TEST(RModuleBlockRoutinesTest, DryWetFollowsTheAmountParameter)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& amount = f.plugin->gain1;
    constexpr int32_t n = 64;
    std::vector<float> dry[2], wet[2];
    float* dryPointers[2];
    float* wetPointers[2];
    const auto fill = [&](float dryValue, float wetValue) {
        for (int32_t c = 0; c < 2; ++c)
        {
            dry[c].assign(n, dryValue);
            wet[c].assign(n, wetValue);
            dryPointers[c] = dry[c].data();
            wetPointers[c] = wet[c].data();
        }
    };

    // Moving from 0 to 1 over a block: pure dry first, one step short of pure wet last.
    amount.MoveRampStart(0.0);
    amount.SetAppliedValue(1.0);
    fill(1.0f, 2.0f);
    p.MixDryWet(amount, dryPointers, wetPointers, n, false);
    EXPECT_FLOAT_EQ(wet[0][0], 1.0f);
    EXPECT_FLOAT_EQ(wet[1][n - 1], 1.0f + static_cast<float>(n - 1) / n);
    EXPECT_DOUBLE_EQ(amount.GetRampStart(), 1.0);

    // Fully wet and steady: untouched.
    fill(1.0f, 2.0f);
    p.MixDryWet(amount, dryPointers, wetPointers, n, true);
    EXPECT_EQ(wet[0], std::vector<float>(n, 2.0f));

    // Moving with equal power: sin and cos of each sample's amount times pi/2.
    Move(amount, 0.2, 0.9);
    fill(1.0f, 3.0f);
    p.MixDryWet(amount, dryPointers, wetPointers, n, true);
    for (int32_t i : {0, 1, 2, 3, 4, 5, 31, n - 1})
    {
        const double theta = (0.2 + i * 0.7 / n) * 1.5707963267948966;
        EXPECT_NEAR(wet[0][i], 3.0 * std::sin(theta) + std::cos(theta), 1e-6) << i;
    }

    // Steady 0.5 with equal power weighs both by about 0.7071.
    amount.MoveRampStart(0.5);
    amount.SetAppliedValue(0.5);
    fill(1.0f, 1.0f);
    p.MixDryWet(amount, dryPointers, wetPointers, n, true);
    EXPECT_NEAR(wet[1][n / 2], 2.0 * std::sqrt(0.5), 1e-6);
}

namespace {

// Two channels of n samples each, with the pointer arrays the routines take.
struct RStereoBuffers
{
    explicit RStereoBuffers(int32_t n, float left = 0.0f, float right = 0.0f)
        : channel{std::vector<float>(n, left), std::vector<float>(n, right)}
    {
        pointers[0] = channel[0].data();
        pointers[1] = channel[1].data();
    }
    std::vector<float> channel[2];
    float* pointers[2];
};

// A test signal that differs per channel and per sample.
RStereoBuffers Signal(int32_t n)
{
    RStereoBuffers s(n);
    for (int32_t i = 0; i < n; ++i)
    {
        s.channel[0][i] = 0.5f + 0.25f * std::sin(0.1f * i);
        s.channel[1][i] = -0.3f + 0.2f * std::cos(0.07f * i);
    }
    return s;
}

// The pan matrix written out: the far side moves into the near one, |p| of it.
void PanModel(double p, double gain, double l, double r, double& left, double& right)
{
    if (p >= 0.0)
    {
        left = l * (1.0 - p) * gain;
        right = (l * p + r) * gain;
    }
    else
    {
        left = (l + r * -p) * gain;
        right = r * (1.0 + p) * gain;
    }
}

}  // namespace

TEST(RModuleBlockRoutinesTest, GainRampsScaleCopyAndAccumulate)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& decibels = f.plugin->gain2;  // ramps in linear gain
    constexpr int32_t n = 64;

    // Unity: the samples stay bit for bit; distinct buffers copy, one buffer is left alone.
    Move(decibels, 0.0, 0.0);
    RStereoBuffers signal = Signal(n);
    const RStereoBuffers original = Signal(n);
    p.ApplyGainRamp(decibels, signal.pointers, n, 1.0);
    EXPECT_EQ(signal.channel[0], original.channel[0]);
    RStereoBuffers copy(n, 9.0f, 9.0f);
    p.ApplyGainRampCopy(decibels, signal.pointers, copy.pointers, n, 1.0, false);
    EXPECT_EQ(copy.channel[1], original.channel[1]);

    // 0 dB to +6 dB over the block: the gain ramps in linear terms from 1, one step short of the end.
    Move(decibels, 0.0, 6.0);
    p.ApplyGainRamp(decibels, signal.pointers, n, 1.0);
    const double end = std::pow(10.0, 6.0 / 20.0);
    for (int32_t i : {0, 1, n / 2, n - 1})
        EXPECT_NEAR(signal.channel[0][i], original.channel[0][i] * (1.0 + i * (end - 1.0) / n), 1e-6) << i;

    // The same ramp squared, and a steady +6 dB squared.
    Move(decibels, 0.0, 6.0);
    signal = Signal(n);
    p.ApplyGainRampPower(decibels, signal.pointers, n, 1.0, 2.0);
    EXPECT_NEAR(signal.channel[1][n - 1], original.channel[1][n - 1] * (1.0 + (n - 1) * (end * end - 1.0) / n), 1e-6);
    p.ApplyGainRampPower(decibels, signal.pointers, n, 1.0, 2.0);  // now steady at +6 dB
    EXPECT_NEAR(signal.channel[1][3],
                original.channel[1][3] * (1.0 + 3 * (end * end - 1.0) / n) * end * end, 1e-5);

    // Accumulating: a steady gain adds its share, a gain of 0 adds nothing (the plain parameter
    // has no ramp: gain 0).
    RStereoBuffers sum(n, 1.0f, 1.0f);
    p.ApplyGainRampToBuffer(decibels, original.channel[0].data(), sum.channel[0].data(), n, 0.5, true);
    EXPECT_NEAR(sum.channel[0][7], 1.0 + original.channel[0][7] * end * 0.5, 1e-6);
    p.ApplyGainRampCopy(f.plugin->gain1, signal.pointers, sum.pointers, n, 1.0, true);
    EXPECT_EQ(sum.channel[1], std::vector<float>(n, 1.0f));
}

TEST(RModuleBlockRoutinesTest, PanRampsStayInsideTheRangeAndFollowTheLaw)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& pan = f.plugin->gain1;  // range -24..24 holds any pan
    RRealParameter& law = f.plugin->ratio;
    constexpr int32_t n = 100;
    RStereoBuffers in = Signal(n);

    // From 0.9 towards 2.0: the ramp ends at 1.0, and the next block is a steady full right.
    Move(pan, 0.9, 2.0);
    RStereoBuffers out(n);
    p.ApplyPan(pan, in.pointers[0], in.pointers[1], out.pointers[0], out.pointers[1], n, false);
    for (int32_t i : {0, 50, n - 1})
    {
        double left = 0.0, right = 0.0;
        PanModel(0.9 + i * 0.1 / n, 1.0, in.channel[0][i], in.channel[1][i], left, right);
        EXPECT_NEAR(out.channel[0][i], left, 1e-6) << i;
        EXPECT_NEAR(out.channel[1][i], right, 1e-6) << i;
    }
    p.ApplyPan(pan, in.pointers[0], in.pointers[1], out.pointers[0], out.pointers[1], n, false);
    EXPECT_EQ(out.channel[0], std::vector<float>(n, 0.0f));

    // Centred: copied, or added with accumulate.
    Move(pan, 0.0, 0.0);
    RStereoBuffers sum(n, 1.0f, 1.0f);
    p.ApplyPan(pan, in.pointers[0], in.pointers[1], sum.pointers[0], sum.pointers[1], n, true);
    EXPECT_FLOAT_EQ(sum.channel[1][5], 1.0f + in.channel[1][5]);

    // A law of 6 dB keeps the sum (plain pan); 0 dB leaves 10^(-6/20) of the level at full pan.
    Move(pan, -0.5, -0.5);
    law.SetAppliedValue(6.0);
    RStereoBuffers plain(n), lawed(n);
    p.ApplyPanWithLaw(pan, law, in.pointers[0], in.pointers[1], plain.pointers[0], plain.pointers[1], n, false);
    double left = 0.0, right = 0.0;
    PanModel(-0.5, 1.0, in.channel[0][9], in.channel[1][9], left, right);
    EXPECT_NEAR(plain.channel[0][9], left, 1e-6);
    law.SetAppliedValue(0.0);
    Move(pan, -1.0, -1.0);
    p.ApplyPanWithLaw(pan, law, in.pointers[0], in.pointers[1], lawed.pointers[0], lawed.pointers[1], n, false);
    PanModel(-1.0, std::pow(10.0, -6.0 / 20.0), in.channel[0][9], in.channel[1][9], left, right);
    EXPECT_NEAR(lawed.channel[0][9], left, 1e-6);
    EXPECT_NEAR(lawed.channel[1][9], right, 1e-6);
}

TEST(RModuleBlockRoutinesTest, GainAndPanTogether)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& decibels = f.plugin->gain2;
    RRealParameter& pan = f.plugin->gain1;
    constexpr int32_t n = 64;
    RStereoBuffers in = Signal(n);
    const double g = std::pow(10.0, 6.0 / 20.0);

    // A steady pan of 0.25 plus an offset of 0.25, with the gain moving from 0 to +6 dB.
    Move(pan, 0.25, 0.25);
    Move(decibels, 0.0, 6.0);
    RStereoBuffers out(n);
    p.ApplyGainAndPan(decibels, pan, in.pointers, out.pointers, n, 1.0, 0.25, false);
    for (int32_t i : {0, n - 1})
    {
        double left = 0.0, right = 0.0;
        PanModel(0.5, 1.0 + i * (g - 1.0) / n, in.channel[0][i], in.channel[1][i], left, right);
        EXPECT_NEAR(out.channel[0][i], left, 1e-6) << i;
        EXPECT_NEAR(out.channel[1][i], right, 1e-6) << i;
    }

    // Steady gain and steady pan; then a mono plug-in: the gain alone.
    p.ApplyGainAndPan(decibels, pan, in.pointers, out.pointers, n, 1.0, 0.0, false);
    double left = 0.0, right = 0.0;
    PanModel(0.25, g, in.channel[0][3], in.channel[1][3], left, right);
    EXPECT_NEAR(out.channel[1][3], right, 1e-6);
    p.effectiveChannelCount = 1;
    RStereoBuffers mono(n, 7.0f, 7.0f);
    p.ApplyGainAndPan(decibels, pan, in.pointers, mono.pointers, n, 1.0, 0.0, false);
    EXPECT_NEAR(mono.channel[0][3], in.channel[0][3] * g, 1e-6);
    EXPECT_EQ(mono.channel[1], std::vector<float>(n, 7.0f));
}

TEST(RModuleBlockRoutinesTest, WidthAndBlend)
{
    RRoutineFixture f;
    RAudioPlugin& p = *f.plugin;
    RRealParameter& amount = f.plugin->gain1;
    constexpr int32_t n = 64;
    RStereoBuffers in = Signal(n);

    // Width: 0 (unchanged) leaves the samples; +1 (width 2) normalised is the width matrix.
    Move(amount, 0.0, 0.0);
    RStereoBuffers wide = Signal(n);
    p.ApplyStereoWidth(amount, wide.pointers, n, true);
    EXPECT_EQ(wide.channel[0], in.channel[0]);
    Move(amount, 1.0, 1.0);
    p.ApplyStereoWidth(amount, wide.pointers, n, true);
    const double k = 0.5 / std::sqrt((1.0 + 4.0) / 2.0);
    EXPECT_NEAR(wide.channel[0][4], k * (3.0 * in.channel[0][4] - in.channel[1][4]), 1e-6);
    p.effectiveChannelCount = 1;
    RStereoBuffers mono = Signal(n);
    p.ApplyStereoWidth(amount, mono.pointers, n, true);
    EXPECT_EQ(mono.channel[0], in.channel[0]);
    p.effectiveChannelCount = 2;

    // Blend: 0 leaves the second signal, 1 with equal power is 0.70710677 (first + second), 2 the
    // first alone; moving from 0 to 2 weighs each sample by its own amount.
    struct Case
    {
        double amount;
        bool equalPower;
        double first, second;
    };
    for (const Case& c : {Case{0.0, true, 0.0, 1.0}, Case{1.0, true, 0.70710677, 0.70710677},
                          Case{1.0, false, 1.0, 1.0}, Case{2.0, true, 1.0, 0.0}, Case{0.5, false, 0.5, 1.0}})
    {
        Move(amount, c.amount, c.amount);
        RStereoBuffers second(n, 0.25f, 0.25f);
        p.MixBlend(amount, in.pointers, second.pointers, n, c.equalPower);
        EXPECT_NEAR(second.channel[0][6], c.first * in.channel[0][6] + c.second * 0.25, 1e-6) << c.amount;
    }
    Move(amount, 0.0, 2.0);
    RStereoBuffers second(n, 0.25f, 0.25f);
    p.MixBlend(amount, in.pointers, second.pointers, n, false);
    for (int32_t i : {0, n / 4, n / 2, n - 1})
    {
        const double u = 2.0 * i / n;
        EXPECT_NEAR(second.channel[1][i], std::min(u, 1.0) * in.channel[1][i] + std::min(2.0 - u, 1.0) * 0.25, 1e-6)
            << i;
    }
}
