/*
 * Compares BesselI0 with SciPy where its 25 terms suffice, then pins the value it gives where they
 * don't.
 */
#include "core/RBessel.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RTestTools.h"

TEST(BesselI0, MatchesScipyWhereTheSeriesConverges)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const std::vector<double> points = {0, 0.5, 2, 5, 10, 17.77526, 20};
    const std::vector<double> expected =
        RTest::RunNumpy("from scipy.special import i0\nemit(i0(data))\n", points);
    ASSERT_EQ(expected.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(BesselI0(points[i]), expected[i], 2e-8 * expected[i]) << points[i];
}

// At 30 the cut series falls about 1.2e8 short, far beyond the tolerance of 1e4, so summing more
// terms would fail here.
TEST(BesselI0, StopsAfterTwentyFiveTerms)
{
    EXPECT_EQ(BesselI0(0), 1.0);
    EXPECT_NEAR(BesselI0(2), 2.2795853, 5e-8);
    // Far out the series is cut at k = 25, below the true value (7.8167e11).
    EXPECT_NEAR(BesselI0(30), 7.8154628e11, 1e4);
}
