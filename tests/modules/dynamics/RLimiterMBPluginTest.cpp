/*
 * Checks the multiband limiter inside a module list: what it is built from, how it derives its
 * bands' threshold offsets and level compensation, how its slope and mode are stored, and that it
 * runs in each mode. Settings take effect in PrepareModulation, so the tests change a parameter,
 * call it for one block and then read the bands. A band's pending reset tells whether that block
 * changed something its curve depends on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RDynamicsModuleTestTools.h"
#include "io/RXmlElement.h"
#include "modules/dynamics/RLimiterMBPlugin.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/dynamics/RSaturatorPlugin.h"

using namespace RDynamicsModuleTest;

namespace {

struct RHostedLimiterMB {
    RHostedLimiterMB() : chain("LimiterMB"), wrapper(dynamic_cast<RLimiterMBPlugin*>(chain.Module())) {}
    // The cast is unchecked, so it relies on each band instance being an RLimiterPlugin and on b
    // being a valid band index.
    RLimiterPlugin& Band(int32_t b) { return *static_cast<RLimiterPlugin*>(wrapper->GetBand(b)); }
    // Six bands whose edges put band 1's centre at 200 Hz and band 2's at 2 kHz (log10 means).
    void SixBands()
    {
        wrapper->SetBandDefaults(6);
        // Splits are log10 of hertz: 1.80103 is about 63 Hz and 2.80103 about 632 Hz, whose mean
        // 2.30103 is 200 Hz.
        const double splits[5] = {1.80103, 2.80103, 3.80103, 4.0, 4.2};
        for (int32_t s = 0; s < 5; ++s)
            RModuleTest::SetReal(*wrapper->SplitParameters[static_cast<size_t>(s)], splits[s]);
    }
    // Must stay declared before wrapper: members are initialised in this order, and wrapper is
    // taken from the chain's module.
    RModuleInList chain;
    RLimiterMBPlugin* wrapper;
};

}  // namespace

TEST(RLimiterMBPluginTest, CatalogueRowBuildsLimiterBandsAndASaturationStage)
{
    RHostedLimiterMB hosted;
    RLimiterMBPlugin* wrapper = hosted.wrapper;
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->IsNamed(RString("RLimiterMB")));
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandLimiter");
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    for (int32_t b = 0; b < 6; ++b) {
        EXPECT_TRUE(hosted.Band(b).BandMode);
        // The bands hold a pointer to the wrapper's own factor, not a copy, so one write in the
        // wrapper reaches all six.
        EXPECT_EQ(hosted.Band(b).BandLevelFactor, &wrapper->ThresholdCompensation);
    }
    auto* saturation = dynamic_cast<RSaturatorPlugin*>(wrapper->GetMaster());
    ASSERT_NE(saturation, nullptr);
    EXPECT_TRUE(saturation->CeilingLayout);
    EXPECT_EQ(wrapper->Slope.GetValue().minimum, -12.0);
    EXPECT_EQ(wrapper->Slope.GetValue().maximum, 12.0);
    EXPECT_EQ(wrapper->Slope.GetParameterValue(), -3.0);
    EXPECT_GE(wrapper->FindParameterByName(RString("Slope")), 0) << "the host can automate it";

    // The legacy name of the saturator's threshold reaches the stage's threshold.
    const int32_t published = wrapper->FindParameterByName(RString("Saturation - Threshold"));
    ASSERT_GE(published, 0);
    EXPECT_EQ(wrapper->FindParameterByStoredName(RString("Threshold"), nullptr), published);

    EXPECT_DOUBLE_EQ(wrapper->GetOutputCeiling(), saturation->GetOutputCeiling());
    EXPECT_GT(wrapper->GetOutputCeiling(), 0.0);
    // The ceiling belongs to the saturation stage; with that stage switched off, -1 says there is
    // none.
    wrapper->MasterEnabled = false;
    EXPECT_EQ(wrapper->GetOutputCeiling(), -1.0);
}

TEST(RLimiterMBPluginTest, BandOffsetsFollowSlopeAndActiveBandCount)
{
    RHostedLimiterMB hosted;
    RLimiterMBPlugin& wrapper = *hosted.wrapper;
    hosted.SixBands();
    struct OffsetCase {
        double slope;
        int32_t band;
        double offset;
    };
    // Six bands have a base of -7.2 dB, and the slope only adds to it. With t as the band centre's
    // place between 20 Hz and 20 kHz on the log scale, a positive slope adds slope * t and a
    // negative one adds |slope| * (1 - t). Band 1 at 200 Hz has t = 1/3, so slope -3 adds 2 dB and
    // gives -5.2.
    for (const OffsetCase& c :
         {OffsetCase{0.0, 0, -7.2}, OffsetCase{0.0, 5, -7.2}, OffsetCase{-3.0, 1, -5.2},
          OffsetCase{3.0, 2, -5.2}, OffsetCase{3.0, 0, -7.2 + 3.0 * (1.80103 - 1.30103) / 6.0},
          OffsetCase{-3.0, 5, -7.2 + 3.0 - 3.0 * (4.2 + 4.30103 - 2 * 1.30103) / 6.0}}) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " band " << c.band);
        RModuleTest::SetReal(wrapper.Slope, c.slope);
        wrapper.PrepareModulation(kBlock);
        EXPECT_NEAR(hosted.Band(c.band).BandThresholdOffset, c.offset, 1e-4);
    }
    // A change of offset asks every band to rebuild its curve; an unchanged block does not.
    EXPECT_TRUE(hosted.Band(3).ConsumeResetPending());
    // Reading the flag also clears it, so a second block with the same settings must leave it
    // clear.
    wrapper.PrepareModulation(kBlock);
    EXPECT_FALSE(hosted.Band(3).ConsumeResetPending());

    // Three active bands: their base level, and the last one reaches up to 20 kHz.
    wrapper.SetBandDefaults(3);
    // Without a slope the tilt vanishes and the offset is the bare base level, -5 dB for three
    // bands.
    RModuleTest::SetReal(wrapper.Slope, 0.0);
    wrapper.PrepareModulation(kBlock);
    for (int32_t b = 0; b < 3; ++b)
        EXPECT_NEAR(hosted.Band(b).BandThresholdOffset, -5.0, 1e-12);
    EXPECT_DOUBLE_EQ(RLimiterMBPlugin::BaseLevel(1), 0.0);
    EXPECT_DOUBLE_EQ(RLimiterMBPlugin::BaseLevel(4), -6.0);
}

TEST(RLimiterMBPluginTest, CompensationModesShareTheSumOfTheBandThresholdLevels)
{
    RHostedLimiterMB hosted;
    RLimiterMBPlugin& wrapper = *hosted.wrapper;
    hosted.SixBands();
    RModuleTest::SetReal(wrapper.Slope, 0.0);
    // Each band's threshold level is 10^(-7.2 / 20), about 0.4365; six of them sum to about 2.619,
    // and the compensation is the inverse of that sum.
    const double level = 1.0 / (6.0 * std::pow(10.0, -7.2 / 20.0));  // 0.3818
    struct ModeCase {
        int32_t mode;
        double threshold;
        double output;
    };
    // Mode 2 puts the factor on the thresholds, mode 1 on the output and mode 0 on neither. The
    // order matters for the reset check below: after the first row, each step moves the threshold
    // factor between the level and 1, whereas going from 1 to 0 would leave it at 1.
    for (const ModeCase& c :
         {ModeCase{2, level, 1.0}, ModeCase{1, 1.0, level}, ModeCase{2, level, 1.0}, ModeCase{0, 1.0, 1.0}}) {
        SCOPED_TRACE(c.mode);
        wrapper.LimiterMode = c.mode;
        wrapper.PrepareModulation(kBlock);
        EXPECT_NEAR(wrapper.ThresholdCompensation, c.threshold, 1e-7);
        EXPECT_NEAR(wrapper.OutputGainScale, c.output, 1e-6);
        EXPECT_TRUE(hosted.Band(0).ConsumeResetPending());
    }
    EXPECT_NEAR(level, 0.3818, 1e-4);

    // Band thresholds enter the sum: +6 dB on one band of two.
    wrapper.SetBandDefaults(2);
    // The slope is still 0, so both bands start at -3 dB, about 0.708. The raised one becomes
    // about 1.413, the sum about 2.120 and the factor about 0.472.
    RModuleTest::SetReal(hosted.Band(0).BandThreshold, 6.0);
    wrapper.LimiterMode = RLimiterMBPlugin::kModeThresholdCompensation;
    wrapper.PrepareModulation(kBlock);
    const double base = std::pow(10.0, -3.0 / 20.0);
    EXPECT_NEAR(wrapper.ThresholdCompensation, 1.0 / (base * std::pow(10.0, 6.0 / 20.0) + base), 1e-9);
}

TEST(RLimiterMBPluginTest, StoresSlopeAndModeUnderTheirOwnKeys)
{
    RHostedLimiterMB hosted;
    RLimiterMBPlugin& wrapper = *hosted.wrapper;
    RXmlElement plain("State");
    wrapper.Store(RStorer{1, &plain});
    EXPECT_FALSE(plain.HasAttribute(RAttributeKey("LimiterSlope"))) << "the default is not written";
    // Unlike the slope, the mode is written even when it has not been touched, and as a text
    // rather than a number.
    EXPECT_EQ(plain.GetAttributeText(RAttributeKey("LimiterMode")).ToUTF8String(), "Manual");

    RModuleTest::SetReal(wrapper.Slope, 5.5);
    wrapper.LimiterMode = RLimiterMBPlugin::kModeOutputCompensation;
    const std::vector<uint8_t> first = RModuleTest::SavedBytes(wrapper);
    RXmlElement tree("State");
    wrapper.StoreLock(RStorer{1, &tree});
    RHostedLimiterMB other;
    other.wrapper->StoreLock(RStorer{0, &tree});
    EXPECT_DOUBLE_EQ(other.wrapper->Slope.GetParameterValue(), 5.5);
    // Loading sets the applied value as well, without waiting for a processed block.
    EXPECT_DOUBLE_EQ(other.wrapper->Slope.GetAppliedValue(), 5.5);
    EXPECT_EQ(other.wrapper->LimiterMode, RLimiterMBPlugin::kModeOutputCompensation);
    EXPECT_EQ(RModuleTest::SavedBytes(*other.wrapper), first);

    struct LoadCase {
        const char* mode;
        double slope;
        int32_t loadedMode;
        double loadedSlope;
    };
    // Mode names match without regard to case, and unknown or empty text gives mode 0. Slopes are
    // limited to the parameter's range, so 20 becomes 12 and -30 becomes -12.
    for (const LoadCase& c : {LoadCase{"automatic THRESHOLD compensation", 20.0, 2, 12.0},
                              LoadCase{"Louder", -30.0, 0, -12.0}, LoadCase{"", 0.25, 0, 0.25}}) {
        SCOPED_TRACE(c.mode);
        RXmlElement state("State");
        RVariant mode, slope;
        mode.SetString(RString(c.mode));
        slope.SetDouble(c.slope);
        state.SetAttribute(RAttributeKey("LimiterMode"), mode);
        state.SetAttribute(RAttributeKey("LimiterSlope"), slope);
        // None of the cases expects 1, so a load that left the mode alone would show.
        other.wrapper->LimiterMode = 1;
        other.wrapper->Store(RStorer{0, &state});
        EXPECT_EQ(other.wrapper->LimiterMode, c.loadedMode);
        EXPECT_DOUBLE_EQ(other.wrapper->Slope.GetParameterValue(), c.loadedSlope);
    }
    // Missing keys: the slope's default, the mode unchanged.
    RXmlElement empty("State");
    // A missing mode key differs from an empty one: the empty text above gives 0, a missing key
    // keeps the 2 set here.
    other.wrapper->LimiterMode = 2;
    other.wrapper->Store(RStorer{0, &empty});
    EXPECT_DOUBLE_EQ(other.wrapper->Slope.GetParameterValue(), -3.0);
    EXPECT_EQ(other.wrapper->LimiterMode, 2);
}

TEST(RLimiterMBPluginTest, RunsInAModuleListInEveryMode)
{
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        // A new host for each mode keeps filter and gain state of one run out of the next.
        RHostedLimiterMB hosted;
        hosted.wrapper->SetBandDefaults(6);
        hosted.wrapper->LimiterMode = mode;
        RModuleTest::SetReal(hosted.wrapper->Slope, 4.0);
        hosted.chain.RunAndCheck(0.9f);
    }
}
