/*
 * Checks two ways of computing the side and main gains of eight crossfade laws: for one ratio, and
 * as a ramp over many samples. A table of known gains pins both forms at characteristic ratios;
 * between those the ramp is compared with the one-value form sample by sample. Outputs are filled
 * beforehand with values that no law gives, so an output left unwritten shows up.
 */
#include "dsp/network/RCrossfadeGains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kSkip = -1.0f;  // a pair the table leaves to the numpy test of the one-value form

struct LawCase
{
    // Share of the side signal: 0 is all main, 1 all side. The row at 0.125 exists for laws 6 and
    // 7, which have both gains at 1 by 0.25 and show their difference only below it (0.7071
    // against 0.5).
    double r;
    // Indexed by law number. At 0.25, law 0 gives the squares 0.0625 and 0.5625, law 1 the plain
    // 0.25 and 0.75. Laws 3 and 5 have equal entries in every row, so this table cannot tell them
    // apart.
    float pairs[8][2];  // gainSide / gainMain per law
};

// The laws' values at the ratios that show their shapes (r = 0.75 is r = 0.25 swapped).
const LawCase kLawCases[] = {
    {0.0, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}},
    {0.125, {{kSkip, kSkip}, {kSkip, kSkip}, {kSkip, kSkip}, {kSkip, kSkip}, {kSkip, kSkip}, {kSkip, kSkip},
             {0.7071068f, 1}, {0.5f, 1}}},
    {0.25,
     {{0.0625f, 0.5625f}, {0.25f, 0.75f}, {0.3826834f, 0.9238795f}, {0.5f, 1}, {0.7071068f, 1}, {0.5f, 1}, {1, 1},
      {1, 1}}},
    {0.5, {{0.25f, 0.25f}, {0.5f, 0.5f}, {0.7071068f, 0.7071068f}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
    {0.75,
     {{0.5625f, 0.0625f}, {0.75f, 0.25f}, {0.9238795f, 0.3826834f}, {1, 0.5f}, {1, 0.7071068f}, {1, 0.5f}, {1, 1},
      {1, 1}}},
    {1.0, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
};

}  // namespace

TEST(RCrossfadeGainsTest, BothFormsGiveTheLawsValuesAtTheCharacteristicRatios)
{
    for (const LawCase& c : kLawCases)
        for (int32_t law = 0; law < 8; ++law)
        {
            const float side = c.pairs[law][0], main = c.pairs[law][1];
            if (side == kSkip)
                continue;
            SCOPED_TRACE("law " + std::to_string(law) + " r " + std::to_string(c.r));
            float one[2] = {-5, -5}, ramp[2] = {-5, -5};
            ComputeCrossfadeGains(law, c.r, one[0], one[1]);
            // A ramp of one sample with step 0 has to give the gains at r itself.
            ComputeRatioGainRamp(law, c.r, 0.0, 1, &ramp[0], &ramp[1]);
            for (const float* g : {one, ramp})
            {
                // "Constant power" leaves cos(pi/2) of the rounded angle at r = 1: tiny, not 0.
                EXPECT_NEAR(g[0], side, 1e-7);
                EXPECT_NEAR(g[1], main, 1e-7);
            }
        }
}

TEST(RCrossfadeGainsTest, TheRampEqualsTheOneValueFormSampleBySample)
{
    const struct
    {
        double start, end;
        int32_t count;
    } ramps[] = {{0.0, 1.0, 512}, {0.5, 1.0, 64}, {1.0, 0.0, 333}, {0.3, 0.31, 7}, {0.2, 0.2, 16}};
    for (int32_t law = 0; law < 8; ++law)
        for (const auto& ramp : ramps)
        {
            SCOPED_TRACE("law " + std::to_string(law) + " from " + std::to_string(ramp.start));
            // The end value is not reached: sample i has the ratio start + i * step, so the ramp
            // from 0 to 1 over 512 samples stops at 511/512.
            const double step = (ramp.end - ramp.start) / ramp.count;
            std::vector<float> side(static_cast<size_t>(ramp.count)), main(side.size());
            ComputeRatioGainRamp(law, ramp.start, step, ramp.count, side.data(), main.data());
            for (int32_t i = 0; i < ramp.count; ++i)
            {
                float s = 0, m = 0;
                // The ratio is multiplied out for each sample, so no rounding error builds up on
                // this side of the comparison.
                ComputeCrossfadeGains(law, ramp.start + i * step, s, m);
                ASSERT_NEAR(side[static_cast<size_t>(i)], s, 2e-6) << i;
                ASSERT_NEAR(main[static_cast<size_t>(i)], m, 2e-6) << i;
            }
        }
}

TEST(RCrossfadeGainsTest, AnUnknownLawOrAnEmptyRampWritesNothing)
{
    // -1 and 8 lie just outside the valid laws 0 to 7.
    for (const int32_t law : {-1, 8, 1000})
    {
        float side[4] = {-5, -5, -5, -5}, main[4] = {-6, -6, -6, -6};
        ComputeRatioGainRamp(law, 0.0, 0.25, 4, side, main);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(side[i] == -5 && main[i] == -6) << law;
    }
    // Here the law is valid, so only the zero or negative count can keep the outputs untouched.
    float side = -5, main = -6;
    ComputeRatioGainRamp(1, 0.5, 0.0, 0, &side, &main);
    ComputeRatioGainRamp(1, 0.5, 0.0, -3, &side, &main);
    EXPECT_TRUE(side == -5 && main == -6);
}
