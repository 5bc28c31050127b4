// The folding kernel on its own: the transfer function's fixed points, the triangle term far
// below zero, and which loop a block's settings select.

#include "modules/wavefolder/RWaveFoldKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Character 0 gives the triangle, 1 the sine and 2 the square root of the sine, and values between
// them blend the two neighbours linearly. At u 0.5 with character 1.5 that is half of
// sqrt(sin(pi/4)) plus half of sin(pi/4).
TEST(RWaveFoldKernelTest, FixedPointsOfTheThreeFoldsAndTheirBlends)
{
    using WaveFold::Fold;
    const struct
    {
        // Symmetry shifts the input: u 0 with symmetry 1 gives 1, the same as u 1 unshifted.
        double u, character, symmetry, nonLinearity;
        double expected;
    } rows[] = {
        {0.0, 0.0, 0.0, 0.0, 0.0},    {0.0, 1.0, 0.0, 0.0, 0.0},    {0.0, 2.0, 0.0, 0.0, 0.0},
        {0.0, 0.0, 1.0, 0.0, 1.0},    {0.0, 1.0, 1.0, 0.0, 1.0},    {1.0, 0.0, 0.0, 0.0, 1.0},
        {2.0, 0.0, 0.0, 0.0, 0.0},    {-1.0, 0.0, 0.0, 0.0, -1.0},  {3.0, 1.0, 0.0, 0.0, -1.0},
        {0.5, 0.0, 0.0, 0.0, 0.5},    {2.5, 0.0, 0.0, 0.0, -0.5},   {0.25, 1.0, 0.0, 1.0, std::sin(0.25 * M_PI)},
        {0.5, 2.0, 0.0, 0.0, std::sqrt(std::sin(0.25 * M_PI))},
        {0.5, 1.5, 0.0, 0.0, 0.5 * std::sqrt(std::sin(0.25 * M_PI)) + 0.5 * std::sin(0.25 * M_PI)},
        {0.5, 0.5, 0.0, 0.0, 0.5 * std::sin(0.25 * M_PI) + 0.25},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "u " << row.u << " c " << row.character << " y " << row.symmetry
                                        << " n " << row.nonLinearity);
        // The last argument switches the non-linear term on. Just the row at u 0.25 has it on, and
        // there it moves the sine from sin(pi/8) to sin(pi/4).
        EXPECT_NEAR(Fold(row.u, row.character, row.symmetry, row.nonLinearity, row.nonLinearity > 0.0),
                    row.expected, 1e-6);
    }
}

// The first four inputs lie below -400001. The last two, -399999.5 and 7.5, give positive sums and
// check the ordinary path.
TEST(RWaveFoldKernelTest, TheTriangleStaysInsideItsRangeFarBelowZero)
{
    // Below x = -400001 the remainder of x + 400001 is negative; one period up is the same point.
    for (const double x : {-400001.5, -400003.25, -1e6 - 0.5, -123456789.75, -399999.5, 7.5})
    {
        SCOPED_TRACE(x);
        const double t = WaveFold::Triangle(x);
        EXPECT_GE(t, -1.0);
        EXPECT_LE(t, 1.0);
        // x and its fractional position in the period 4 give the same value.
        const double reduced = x - 4.0 * std::floor(x / 4.0);
        // The reduced input lies in 0 to 4, where the sum with 400001 is positive, so it serves as
        // the reference.
        EXPECT_NEAR(t, WaveFold::Triangle(reduced), 1e-9);
    }
    // -400002 is 2 modulo 4, a zero crossing. -400003 is 1 modulo 4, the peak.
    EXPECT_DOUBLE_EQ(WaveFold::Triangle(-400002.0), 0.0);
    EXPECT_DOUBLE_EQ(WaveFold::Triangle(-400003.0), 1.0);
}

TEST(RWaveFoldKernelTest, SelectionFollowsCharacterAndTheRampsOfABlock)
{
    const struct
    {
        // The rows at 1 + 5e-11 and 1 + 2e-10 bracket the tolerance within which a character still
        // counts as exactly 1.
        double character;
        bool characterRamps;
        double nonLinearity;
        bool nonLinearityRamps;
        // 0 is the triangle alone, 1 the sine alone, 2 the root alone and 3 a blend.
        int32_t mode;
        // A steady blend needs one outer term: the triangle below 1, the root above it. A ramping
        // character may cross 1 within the block, so it needs both.
        bool triangle, root, nonLinear;
    } rows[] = {
        {0.0, false, 0.0, false, 0, true, false, false},   {1.0, false, 0.0, false, 1, false, false, false},
        {2.0, false, 0.0, false, 2, false, true, false},   {0.5, false, 0.0, false, 3, true, false, false},
        {1.5, false, 0.0, false, 3, false, true, false},   {1.0 + 2e-10, false, 0.0, false, 3, false, true, false},
        {1.0 + 5e-11, false, 0.0, false, 1, false, false, false},
        {1.0, true, 0.0, false, 3, true, true, false},     {0.5, false, 1e-10, false, 3, true, false, false},
        {0.5, false, 2e-10, false, 3, true, false, true},  {0.5, false, 0.0, true, 3, true, false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "c " << row.character << (row.characterRamps ? " ramping" : ""));
        const RWaveFoldSelection s = RWaveFoldSelection::ForBlock(row.character, row.characterRamps,
                                                                  row.nonLinearity, row.nonLinearityRamps, false);
        EXPECT_EQ(s.shapeMode, row.mode);
        EXPECT_EQ(s.triangle, row.triangle);
        EXPECT_EQ(s.root, row.root);
        // A steady amount of 1e-10 still counts as off and 2e-10 as on, while a ramp turns the
        // term on even from 0.
        EXPECT_EQ(s.nonLinearity, row.nonLinear);
    }
    // A Character that comes as a buffer always takes both terms, even at exactly 1.
    const RWaveFoldSelection varying = RWaveFoldSelection::ForSources(true, 1.0f, false, 0.0f);
    EXPECT_EQ(varying.shapeMode, 3);
    EXPECT_TRUE(varying.triangle && varying.root);
    EXPECT_EQ(RWaveFoldSelection::ForSources(false, 1.0f, false, 0.0f).shapeMode, 1);
    // A buffer enables the term although the value passed beside it is 0, since its entries may
    // differ.
    EXPECT_TRUE(RWaveFoldSelection::ForSources(false, 1.0f, true, 0.0f).nonLinearity);
}

TEST(RWaveFoldKernelTest, ABufferSourceServesFactorKernelSamplesPerEntry)
{
    // Non-linearity entry k serves kernel samples 4k .. 4k + 3.
    const float nonLinearity[2] = {0.0f, 1.0f};
    // Single floats, so their sources have to yield the same value for all eight samples.
    const float character = 1.0f, symmetry = 0.0f;
    std::vector<float> x(8, 0.25f);
    const RWaveFoldSelection selection = RWaveFoldSelection::ForSources(false, 1.0f, true, 0.0f);
    WaveFoldSources(selection, {&character, 0, 0}, {&symmetry, 0, 0}, {nonLinearity, 2, -1}, x.data(), 8);
    // The kernel works in place, so x now holds the output. Samples 0 to 3 use entry 0 and keep
    // the plain sine of 0.25, and samples 4 to 7 use entry 1.
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_NEAR(x[static_cast<size_t>(j)], j < 4 ? std::sin(0.125 * M_PI) : std::sin(0.25 * M_PI), 1e-6) << j;
}
