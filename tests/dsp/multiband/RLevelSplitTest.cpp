/*
 * Checks the curve that turns a level into a gain for each level band. A threshold and a slope
 * give a lower and an upper edge, 6 / slope dB either side of the threshold, and a band loses
 * slope dB for each dB the level lies beyond an edge. Neighbouring bands therefore meet at -6 dB
 * on their shared threshold. The tests set up a splitter first, then read its edges and gains or
 * scale samples with them.
 */
#include "dsp/multiband/RLevelSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/RAllocationCounter.h"

TEST(RLevelSplitGainTest, BandsMeetAtMinusSixOnEachThreshold)
{
    RLevelSplit split;
    const double thresholds[] = {-40.0, -20.0};
    split.Set(3, thresholds, 1.35);
    struct Case
    {
        double level;
        double band0, band1, band2;
    };
    const double zone = 6.0 / 1.35; // 4.44 dB either side of a threshold
    // Losses from several thresholds add up. At -40 dB band 2 loses 6 dB at the first threshold
    // and 1.35 * 24.44 = 33 dB at the second, -39 dB in all. At -30 dB band 1 lies within both
    // edges and keeps 0 dB.
    const Case cases[] = {
        {-40.0, -6.0, -6.0, -6.0 - 1.35 * (20.0 + zone)},
        {-20.0, -1.35 * (20.0 + zone) - 6.0, -6.0, -6.0},
        {-30.0, -1.35 * (10.0 + zone), 0.0, -1.35 * (10.0 + zone)},
        {-40.0 + zone, -1.35 * 2 * zone, 0.0, -1.35 * 20.0},
        {-80.0, 0.0, -1.35 * (40.0 + zone), -1.35 * (40.0 + zone) - 1.35 * (60.0 + zone)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(split.BandGainDb(0, c.level), c.band0, 1e-9);
        EXPECT_NEAR(split.BandGainDb(1, c.level), c.band1, 1e-9);
        EXPECT_NEAR(split.BandGainDb(2, c.level), c.band2, 1e-9);
    }
}

TEST(RLevelSplitGainTest, ThresholdsAndSlopeFromSplitValues)
{
    // A split at the top of the 20 Hz .. 20 kHz axis is 0 dB, one at a tenth of it -40 dB, and
    // none falls below -80 dB; the default slope parameter 0.5 gives 1.35 dB per dB.
    const double logHz[] = {std::log10(20.0) + 0.3, std::log10(20000.0), std::log10(20.0)};
    RLevelSplit split;
    split.SetFromSplits(4, logHz, 0.5);
    EXPECT_DOUBLE_EQ(split.slope, 1.35);
    const double zone = 6.0 / 1.35;
    EXPECT_NEAR(split.upperEdges[0], -40.0 + zone, 1e-9);
    EXPECT_NEAR(split.lowerEdges[1], 0.0 - zone, 1e-9);
    EXPECT_NEAR(split.upperEdges[2], -80.0 + zone, 1e-9);
}

TEST(RLevelSplitGainTest, ConstantAndVaryingLevelsScaleTheBand)
{
    RLevelSplit split;
    const double threshold = -20.0;
    split.Set(2, &threshold, 1.0);
    std::vector<float> constant(4, 1.0f);
    const float flat[4] = {-20.0f, -20.0f, -20.0f, -20.0f};
    split.ApplyLevel(0, constant.data(), 4, flat);
    for (float v : constant)
        EXPECT_NEAR(v, std::pow(10.0, -6.0 / 20.0), 1e-6);
    std::vector<float> varying(4, 1.0f);
    // Slope 1 puts the edges at -26 and -14 dB, so band 1 gets -26, -16, -6 and 0 dB along this
    // ramp. The last level is above the upper edge, which is why that sample must stay at 1.
    const float ramp[4] = {-40.0f, -30.0f, -20.0f, -10.0f};
    split.ApplyLevel(1, varying.data(), 4, ramp);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(varying[static_cast<size_t>(i)], std::pow(10.0, split.BandGainDb(1, ramp[i]) / 20.0), 1e-6) << i;
    EXPECT_NEAR(varying[3], 1.0f, 1e-7);
}

TEST(RLevelSplitGainTest, SettingUpEveryBlockReusesTheEdges)
{
    // Ten bands do not fit the inline room; the second set-up must not allocate again.
    std::vector<double> logHz(9);
    for (int i = 0; i < 9; ++i)
        logHz[static_cast<size_t>(i)] = 2.0 + 0.2 * i;
    RLevelSplit split;
    split.SetFromSplits(10, logHz.data(), 0.5);
    RTest::RAllocationCounter counter;
    split.SetFromSplits(10, logHz.data(), 0.7);
    split.SetFromSplits(4, logHz.data(), 0.7);
    EXPECT_EQ(counter.Allocations(), 0);
}
