#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RTestPlugin.h"

using namespace RPluginTest;

namespace {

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

    // Steady 0.5 with equal power weighs both by about 0.7071.
    amount.MoveRampStart(0.5);
    amount.SetAppliedValue(0.5);
    fill(1.0f, 1.0f);
    p.MixDryWet(amount, dryPointers, wetPointers, n, true);
    EXPECT_NEAR(wet[1][n / 2], 2.0 * std::sqrt(0.5), 1e-6);
}
