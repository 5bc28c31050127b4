#include <gtest/gtest.h>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

TEST(RAudioPluginPhaseSyncTest, LaterModulatorsOfAGroupAdoptTheFirstOnesPhaseAndRate)
{
    RPluginSharedState shared;
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        shared.ResetPhaseSlots();  // the per-block pass of the block preparation
        double phaseA = 0.25 + 0.1 * block, rateA = 0.001;
        double phaseB = 0.75, rateB = 0.002;
        EXPECT_FALSE(RAudioPlugin::SyncModulatorPhase(&shared, 0, &phaseA, &rateA, 64));
        EXPECT_DOUBLE_EQ(phaseA, 0.25 + 0.1 * block);  // the publisher keeps its own
        EXPECT_TRUE(RAudioPlugin::SyncModulatorPhase(&shared, 0, &phaseB, &rateB, 64));
        EXPECT_DOUBLE_EQ(phaseB, phaseA);
        EXPECT_DOUBLE_EQ(rateB, 0.001);
        EXPECT_DOUBLE_EQ(shared.phaseSlots[0].phaseAfter, phaseA + 64 * 0.001);
    }
    // A lone oscillator publishes in every block and never adopts.
    for (int block = 0; block < 3; ++block)
    {
        shared.ResetPhaseSlots();
        double phase = 0.5, rate = 0.003;
        EXPECT_FALSE(RAudioPlugin::SyncModulatorPhase(&shared, 1, &phase, &rate, 64));
        EXPECT_DOUBLE_EQ(phase, 0.5);
    }
    // Groups beyond the four slots are left alone.
    double phase = 0.5, rate = 0.003;
    EXPECT_FALSE(RAudioPlugin::SyncModulatorPhase(&shared, 4, &phase, &rate, 64));
    EXPECT_FALSE(RAudioPlugin::SyncModulatorPhase(&shared, -1, &phase, &rate, 64));
}

TEST(RAudioPluginPhaseSyncTest, ModulesSynchroniseByIndexOrAllInSlotZero)
{
    RAudioPlugin first, second;
    second.sharedState = first.sharedState;  // one tree
    first.internalSampleRate = second.internalSampleRate = 48000.0;
    RRealParameterPlain rateParameter;
    rateParameter.GetValue().SetRange(0.01, 50.0);
    rateParameter.Setup(&second, "Rate", "Rate", "");

    // Index -1 without the tree-wide switch: never synchronised.
    double phase = 0.1, rate = 1.0 / 480.0;
    EXPECT_FALSE(first.SyncModulePhase(&phase, &rate, 64, nullptr));

    // With the switch every module shares slot 0 whatever its index; the adopted rate shows in
    // Hz, clamped to the parameter's range (100 Hz to 50).
    first.sharedState->synchronizePhase = true;
    second.synchronizePhaseIndex = 3;
    first.sharedState->ResetPhaseSlots();
    double otherPhase = 0.6, otherRate = 1.0 / 4800.0;
    EXPECT_FALSE(first.SyncModulePhase(&phase, &rate, 64, nullptr));
    EXPECT_TRUE(second.SyncModulePhase(&otherPhase, &otherRate, 64, &rateParameter));
    EXPECT_DOUBLE_EQ(otherRate, 1.0 / 480.0);
    EXPECT_DOUBLE_EQ(otherPhase, 0.1);
    EXPECT_DOUBLE_EQ(rateParameter.GetParameterValue(), 50.0);
    rateParameter.GetValue().SetRange(0.01, 200.0);
    first.sharedState->ResetPhaseSlots();
    otherRate = 1.0 / 4800.0;
    first.SyncModulePhase(&phase, &rate, 64, nullptr);
    EXPECT_TRUE(second.SyncModulePhase(&otherPhase, &otherRate, 64, &rateParameter));
    EXPECT_NEAR(rateParameter.GetParameterValue(), 100.0, 1e-9);
}
