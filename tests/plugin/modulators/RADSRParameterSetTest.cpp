/*
 * Checks a set of envelope parameters before and after Setup binds it to an RADSR. Setup takes
 * defaults from the envelope; afterwards a parameter change can reach two places, the envelope's
 * Settings and the ActiveSettings, and applying is the step that updates the latter and raises
 * NeedsUpdate. The remaining tests cover the published mark and the reserved parameters, which
 * depend on flags and an option chosen before Setup.
 */
#include "plugin/modulators/RADSRParameterSet.h"

#include <gtest/gtest.h>

#include "core/RValueFormatting.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RParameterTestTools.h"

using RParameterTest::StoreInto;

namespace {

TEST(RADSRParameterSetTest, ConstructionValues)
{
    RADSRParameterSet set;
    // These values hold only until Setup: once bound to the fixture's envelope, Sustain reads 0.5
    // instead of 1.0.
    EXPECT_EQ(set.Sustain.GetParameterValue(), 1.0);
    EXPECT_EQ(set.HoldLevel.GetParameterValue(), 1.0);
    EXPECT_EQ(set.TremoloRate.GetParameterValue(), 2.6434526764861874);
    EXPECT_EQ(set.Delay.GetParameterValue(), 0.0);
    EXPECT_EQ(set.flags, RADSRParameterSet::kFullSet);
    // Destroying a set that was never set up touches no envelope.
}

class RADSRParameterSetBound : public testing::Test
{
protected:
    RADSRParameterSetBound()
    {
        envelope.SampleRate = 48000.0;
        // Changed before Setup, because the Attack parameter takes its default value from the
        // envelope at that point.
        envelope.Settings.Attack = 0.2;
        envelope.ActiveSettings = envelope.Settings;
        set.Setup(nullptr, envelope);
    }

    // Declared before the set bound to it: members are destroyed in reverse order, so the envelope
    // outlives the set.
    RADSR envelope;
    RADSRParameterSet set;
};

TEST_F(RADSRParameterSetBound, DefaultsRangesAndTexts)
{
    EXPECT_EQ(set.Attack.GetValue().defaultValue, 0.2);
    EXPECT_EQ(set.Attack.GetParameterValue(), 0.2);
    EXPECT_EQ(set.Attack.GetValue().maximum, 10.0);
    EXPECT_EQ(set.ReleaseShape.GetValue().minimum, -1.0);
    EXPECT_EQ(set.Sustain.GetParameterValue(), 0.5);
    // A sustain of 0.5 is 20 * log10(0.5) = -6.02 dB.
    EXPECT_EQ(set.Sustain.GetValueText().ToUTF8String(), "-6.02 dB");
    EXPECT_EQ(set.TremoloRate.GetValueText().ToUTF8String(), FormatFrequency(6.0).ToUTF8String());
    EXPECT_EQ(set.HoldLevel.GetStoreName().ToUTF8String(), "HoldLevel");
}

TEST_F(RADSRParameterSetBound, ListingMarksTheEnvelopePublished)
{
    EXPECT_FALSE(envelope.Published);
    RAudioPlugin plugin;
    set.AddParameterNames(&plugin);
    EXPECT_TRUE(envelope.Published);
    EXPECT_GT(plugin.GetHostParameterCount(), 0);
}

TEST_F(RADSRParameterSetBound, ApplyingMarksTheEnvelopeAndMovesOnlyItsOwnValue)
{
    const RADSRSettings before = envelope.ActiveSettings;
    // Cleared so that the two steps can be told apart: setting leaves the mark alone, applying
    // raises it.
    envelope.NeedsUpdate = false;
    set.Decay.SetNormalizedValue(0.5);
    EXPECT_FALSE(envelope.NeedsUpdate);
    set.Decay.ApplyNormalizedValue(0.5);
    EXPECT_TRUE(envelope.NeedsUpdate);
    EXPECT_DOUBLE_EQ(envelope.ActiveSettings.Decay, envelope.Settings.Decay);
    EXPECT_NE(envelope.ActiveSettings.Decay, before.Decay);
    EXPECT_EQ(envelope.ActiveSettings.Attack, before.Attack);
    EXPECT_EQ(envelope.ActiveSettings.Sustain, before.Sustain);
}

TEST_F(RADSRParameterSetBound, ApplyImmediatelyCopiesAllFourteen)
{
    envelope.Settings.Release = 0.7;
    envelope.Settings.Tremolo = 0.3;
    envelope.Settings.TremoloRate = 1.0;
    // The new values went straight into Settings, past the parameters. Applying through Smoothing
    // still carries Release and both tremolo values across, so the copy is not limited to the
    // parameter it is called on.
    set.Smoothing.ApplyImmediately();
    EXPECT_EQ(envelope.ActiveSettings.Release, 0.7);
    EXPECT_EQ(envelope.ActiveSettings.Tremolo, 0.3);
    EXPECT_EQ(envelope.ActiveSettings.TremoloRate, 1.0);
}

TEST_F(RADSRParameterSetBound, ReservedParametersAreNeverStored)
{
    RXmlElement element;
    for (auto& r : set.reserved)
        r.Store(StoreInto(element), true);
    EXPECT_EQ(element.GetAttributeCount(), 1);  // only the parameter-list marker

    RADSR other;
    RADSRParameterSet withReserved;
    // Flag and option must both be in place before Setup, which drops the flag when no option is
    // set, as zeroOption shows below.
    withReserved.flags |= RADSRParameterSet::kReserved;
    withReserved.option = 1;
    withReserved.Setup(nullptr, other);
    EXPECT_EQ(withReserved.reserved[3].GetName().ToUTF8String(), "Reserved 16");
    withReserved.reserved[3].Store(StoreInto(element), true);
    // The same element is used again, so the count also shows that the marker is not added twice.
    EXPECT_EQ(element.GetAttributeCount(), 1);

    RADSRParameterSet zeroOption;
    zeroOption.flags |= RADSRParameterSet::kReserved;
    zeroOption.Setup(nullptr, other);
    EXPECT_EQ(zeroOption.flags & RADSRParameterSet::kReserved, 0);
}

}  // namespace
