/*
 * Tests a crossover that splits a stereo signal by panorama position, giving each band a pair of
 * channel weights. Setup computes the weights and Process applies them to one band at a time. The
 * weights of the bands add up so that the bands restore the input, and a second Setup with the
 * same band count fades from the old weights over the next block.
 */
#include "dsp/multiband/RPanoramaCrossover.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RPanoramaCrossoverTest, WeightsOfASplitInTheMiddle)
{
    const double middle = 0.5;
    RPanoramaCrossover pan;
    pan.Setup(2, &middle, false);
    EXPECT_DOUBLE_EQ(pan.firstWeights[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(pan.secondWeights[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(pan.firstWeights[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(pan.secondWeights[1], 2.0 / 3.0);
    RPanoramaCrossover ms;
    ms.Setup(2, &middle, true);
    // Mid-side weights are half the left-right ones, so over the bands they add up to 1/2 and not
    // 1. The next test shows that the processed bands still add up to the input.
    EXPECT_DOUBLE_EQ(ms.firstWeights[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(ms.secondWeights[0], 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(ms.firstWeights[1], 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(ms.secondWeights[1], 1.0 / 3.0);
}

TEST(RPanoramaCrossoverTest, BandsAddUpToTheInput)
{
    const double splits[] = {0.2, 0.5, 0.9};
    for (bool midSide : {false, true})
    {
        SCOPED_TRACE(midSide);
        RPanoramaCrossover x;
        x.Setup(4, splits, midSide);
        const float l[3] = {1.0f, -0.5f, 0.25f};
        const float r[3] = {0.0f, 0.75f, -1.0f};
        double sumL[3] = {}, sumR[3] = {};
        for (int32_t b = 0; b < 4; ++b)
        {
            float outL[3], outR[3];
            x.Process(b, l, r, outL, outR, 3);
            for (int i = 0; i < 3; ++i)
                sumL[i] += outL[i], sumR[i] += outR[i];
        }
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(sumL[i], l[i], 1e-6);
            EXPECT_NEAR(sumR[i], r[i], 1e-6);
        }
    }
}

TEST(RPanoramaCrossoverTest, ASetUpAtTheSameBandCountRampsOnce)
{
    RPanoramaCrossover x;
    const double before = 0.5, after = 0.8;
    x.Setup(2, &before, false);
    const double a0 = x.firstWeights[0], e0 = x.secondWeights[0];
    x.Setup(2, &after, false);
    const double a1 = x.firstWeights[0], e1 = x.secondWeights[0];
    std::vector<float> l(4, 1.0f), r(4, 1.0f);
    x.Process(0, l.data(), r.data(), l.data(), r.data(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // Input of ones makes the output equal to the weight. The ramp starts at the old weight
        // and would reach the new one at sample 4, so the last sample is three quarters of the
        // way.
        EXPECT_NEAR(l[static_cast<size_t>(i)], a0 + i * (a1 - a0) / 4, 1e-6) << i;
        EXPECT_NEAR(r[static_cast<size_t>(i)], e0 + i * (e1 - e0) / 4, 1e-6) << i;
    }
    // The ramp is consumed: the next block is at the new weights throughout.
    std::vector<float> l2(4, 1.0f), r2(4, 1.0f);
    x.Process(0, l2.data(), r2.data(), l2.data(), r2.data(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(l2[static_cast<size_t>(i)], static_cast<float>(a1));
    // A reset or another band count starts without a ramp.
    x.Reset();
    x.Setup(2, &before, false);
    EXPECT_EQ(x.changed[0], 0);
}
