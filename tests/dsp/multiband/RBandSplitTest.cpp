/*
 * Checks the band splitter's helper functions against numbers worked out by hand. A split value is
 * turned from a logarithm into Hz and into an axis position, gain and pan settings are turned into
 * a start value and a step per sample, and the apply functions run those ramps over short buffers.
 * The ramp builders and the apply functions share one convention: the first sample gets the start
 * value, and the step is added after each sample.
 */
#include "dsp/multiband/RBandSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(RBandSplitTest, SplitValuesAreLimitedToTheAudioRange)
{
    // The argument is log10 of the frequency: 0.5 means about 3.2 Hz and is raised to 20, while
    // 5.0 means 100 kHz and is lowered to 20000.
    EXPECT_DOUBLE_EQ(SplitFrequencyFromLog(0.5), 20.0);
    EXPECT_DOUBLE_EQ(SplitFrequencyFromLog(5.0), 20000.0);
    EXPECT_NEAR(SplitFrequencyFromLog(3.0), 1000.0, 1e-9);
    EXPECT_NEAR(SplitAxisPosition(std::log10(20.0)), 0.0, 1e-12);
    EXPECT_NEAR(SplitAxisPosition(std::log10(20000.0)), 1.0, 1e-12);
}

TEST(RBandSplitTest, GainRampFoldsBandInputAndDryWet)
{
    struct Case
    {
        const char* name;
        RBandGainInputs in;
        double gs, ge;
    };
    // 6 dB as a linear factor, about 1.995.
    const double a6 = std::pow(10.0, 6.0 / 20.0);
    // The first two inputs are the band gain in dB at the start and end of the block, the next two
    // the input gain at the same points. With dry/wet on, a wet share w gives 1 - w + w * band;
    // the second flag decides whether the input gain scales the whole mix or only the wet part.
    const Case cases[] = {
        {"band gain only", {6.0, 0.0, 1.0, 1.0, false, false, 1.0, 1.0}, a6, 1.0},
        {"with input gain", {0.0, 6.0, 0.5, 2.0, false, false, 1.0, 1.0}, 0.5, 2.0 * a6},
        {"dry/wet scales the band", {6.0, 6.0, 0.5, 0.5, true, false, 0.5, 0.25}, 0.5 * (0.5 + 0.5 * a6),
         0.5 * (0.75 + 0.25 * a6)},
        {"dry/wet scales band and input", {6.0, 6.0, 0.5, 0.5, true, true, 0.5, 0.25}, 0.5 + 0.5 * a6 * 0.5,
         0.75 + 0.25 * a6 * 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RGainRamp ramp = ComputeBandGainRamp(c.in, 10);
        EXPECT_FLOAT_EQ(ramp.start, static_cast<float>(c.gs));
        // Dividing by the full length 10 leaves the last sample one step short of the end gain, so
        // that gain falls on the first sample of a following block.
        EXPECT_FLOAT_EQ(ramp.step, static_cast<float>((c.ge - c.gs) / 10));
    }
}

TEST(RBandSplitTest, GainStageRampsScalesOrCopies)
{
    const std::vector<float> src = {1.0f, 2.0f, 3.0f, 4.0f};
    std::vector<float> dst(4);
    // The gains are 1, 1.5, 2 and 2.5, so the last sample is 4 * 2.5 = 10.
    ApplyGainStage(dst.data(), src.data(), 4, 1.0f, 0.5f);
    EXPECT_EQ(dst, (std::vector<float>{1.0f, 3.0f, 6.0f, 10.0f}));
    ApplyGainStage(dst.data(), src.data(), 4, 0.5f, 0.0f);
    EXPECT_EQ(dst, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    ApplyGainStage(dst.data(), src.data(), 4, 1.0f, 0.0f);
    EXPECT_EQ(dst, src);
}

TEST(RBandSplitTest, BandPanoramaMovesSignalBetweenChannels)
{
    struct Case
    {
        double start, step;
        float l, r;
    };
    // L = 1, R = 0.5: at +1 all of the left goes right, at -1 all of the right goes left.
    const Case cases[] = {{1.0, 0.0, 0.0f, 1.5f}, {-1.0, 0.0, 1.5f, 0.0f}, {0.0, 0.0, 1.0f, 0.5f},
                          {0.25, 0.0, 0.75f, 0.75f}};
    // A pan of 0.25 moves a quarter of the left channel, 1 * 0.25, to the right: 0.75 on both
    // sides.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        float l = 1.0f, r = 0.5f;
        ApplyBandPanorama(&l, &r, 1, c.start, c.step);
        EXPECT_FLOAT_EQ(l, c.l);
        EXPECT_FLOAT_EQ(r, c.r);
    }
    // A ramp through the centre keeps the channel sum sample by sample.
    std::vector<float> l(8, 1.0f), r(8, 0.5f);
    const RPanRamp ramp = ComputeBandPanRamp(-1.0, 1.0, false, 1.0, 8);
    EXPECT_DOUBLE_EQ(ramp.step, 0.25);
    ApplyBandPanorama(l.data(), r.data(), 8, ramp.start, ramp.step);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(l[static_cast<size_t>(i)] + r[static_cast<size_t>(i)], 1.5f, 1e-6) << i;
    EXPECT_FLOAT_EQ(l[0], 1.5f);
    // The wet amount 0.5 scales both ends, 0.5 to 0.25 and 1.0 to 0.5, so the step is 0.25 / 4 =
    // 0.0625.
    const RPanRamp wet = ComputeBandPanRamp(0.5, 1.0, true, 0.5, 4);
    EXPECT_DOUBLE_EQ(wet.start, 0.25);
    EXPECT_DOUBLE_EQ(wet.step, 0.5 * 0.125);
}
