/*
 * Checks curve coefficients against references worked out apart from the fitting code. The cubic
 * must meet its end points and slopes, the quadratic Bezier record must give the parametric
 * curve's y at the same x, and the quartic must carry hand-computed coefficients once stretched
 * between two points. Each test builds its own records, so their order does not matter.
 */
#include "core/RCurveFitting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RCubicSegmentTest, SmoothStepFromZeroToOne)
{
    RCubicSegment s;
    EXPECT_EQ(s.SetHermite(0, 0, 0, 1, 1, 0), 0.0);
    EXPECT_DOUBLE_EQ(s.c3, -2.0);
    EXPECT_DOUBLE_EQ(s.c2, 3.0);
    EXPECT_DOUBLE_EQ(s.c1, 0.0);
    EXPECT_DOUBLE_EQ(s.c0, 0.0);
}

TEST(RCubicSegmentTest, MeetsEndPointsAndSlopesAwayFromOrigin)
{
    struct Case { double x0, y0, s0, x1, y1, s1; };
    const Case cases[] = {{2, 1, 0.5, 5, -3, 2}, {-4, 0.25, -1, -1, 7, 0}, {100, 3, 0, 100.5, 4, -8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << " .. " << c.x1);
        RCubicSegment s;
        EXPECT_EQ(s.SetHermite(c.x0, c.y0, c.s0, c.x1, c.y1, c.s1), c.x0);
        auto slope = [&](double x) { return (3 * s.c3 * x + 2 * s.c2) * x + s.c1; };
        // The coefficients are in x itself, not in x - x0, so large terms cancel far from the
        // origin and rounding error grows; at x0 = 100 this allows about 1e-3.
        const double tolerance = 1e-7 * (1 + std::fabs(c.x0) * std::fabs(c.x0));
        EXPECT_NEAR(s.Evaluate(c.x0), c.y0, tolerance);
        EXPECT_NEAR(s.Evaluate(c.x1), c.y1, tolerance);
        EXPECT_NEAR(slope(c.x0), c.s0, tolerance);
        EXPECT_NEAR(slope(c.x1), c.s1, tolerance);
    }
}

// The Bezier curve at parameter t, the reference the fitted record must reproduce.
void BezierAt(double t, const double (&p)[6], double& x, double& y)
{
    const double u = 1 - t;
    x = u * u * p[0] + 2 * u * t * p[2] + t * t * p[4];
    y = u * u * p[1] + 2 * u * t * p[3] + t * t * p[5];
}

TEST(QuadraticBezierTest, CurvedXSolvesForTheParameter)
{
    const double p[6] = {0, 1, 3, 4, 4, -2};
    RQuadraticBezierSegment s;
    SetQuadraticBezier(s, p[0], p[1], p[2], p[3], p[4], p[5]);
    ASSERT_EQ(s.mode, 0);
    // Here x(t) = 6t - 2t^2, so g = 0 - 2 * 3 + 4 = -2 and t = 1.5 plus or minus sqrt(9 - 2x) / 2.
    // For x = 4 the roots are 1 and 2, and 1 is the parameter.
    EXPECT_DOUBLE_EQ(s.g, -2.0);
    EXPECT_DOUBLE_EQ(s.gInverse, -0.5);
    EXPECT_DOUBLE_EQ(s.tOffset, 1.5);
    EXPECT_DOUBLE_EQ(s.rootBase, 9.0);
    for (double t = 0; t <= 1.0; t += 0.125)
    {
        double x, y;
        BezierAt(t, p, x, y);
        // One of the two roots is the parameter; the other lies outside the piece.
        const double root = std::sqrt(s.rootBase + s.g * x) * s.gInverse;
        const double tt = std::fabs(s.tOffset + root - t) < std::fabs(s.tOffset - root - t) ? s.tOffset + root
                                                                                              : s.tOffset - root;
        EXPECT_NEAR(tt, t, 1e-12);
        EXPECT_NEAR((s.a2 * tt + s.a1) * tt + s.a0, y, 1e-12);
    }
}

TEST(QuadraticBezierTest, MidwayControlPointGivesQuadraticInX)
{
    const double p[6] = {1, 2, 3, -1, 5, 4};
    RQuadraticBezierSegment s;
    SetQuadraticBezier(s, p[0], p[1], p[2], p[3], p[4], p[5]);
    // With x at 1, 3 and 5 the square term vanishes and x = 1 + 4t, so no root is needed: y =
    // 0.5x^2 - 2.5x + 4.
    ASSERT_EQ(s.mode, 1);
    for (double t = 0; t <= 1.0; t += 0.125)
    {
        double x, y;
        BezierAt(t, p, x, y);
        EXPECT_NEAR((s.a2 * x + s.a1) * x + s.a0, y, 1e-12) << "t " << t;
    }
}

TEST(QuarticShapeTest, ScalesIntoTheBox)
{
    struct Case { RCurvePoint p0, p1; double offset, q[5]; };
    const double q[5] = {0.5, -1.0, 2.0, 0.25, 0.125};  // q4 .. q0
    // Width 2 divides q4 by 2^4 and q1 by 2. In the last row the height of -2 multiplies every
    // coefficient before p0.y is added: q0 = 0.125 * -2 + 1 = 0.75.
    const Case cases[] = {
        {{0, 0}, {1, 1}, 0, {0.5, -1.0, 2.0, 0.25, 0.125}},
        {{0, 5}, {1, 6}, 0, {0.5, -1.0, 2.0, 0.25, 5.125}},
        {{3, 0}, {4, 1}, -3, {0.5, -1.0, 2.0, 0.25, 0.125}},
        {{0, 0}, {2, 1}, 0, {0.5 / 16, -1.0 / 8, 2.0 / 4, 0.25 / 2, 0.125}},
        {{0, 1}, {1, -1}, 0, {-1.0, 2.0, -4.0, -0.5, 0.75}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.p0.x << "," << c.p0.y << ") (" << c.p1.x << "," << c.p1.y << ")");
        RQuarticShape s{0, q[0], q[1], q[2], q[3], q[4]};
        // Copies, because the call moves both points' x so that the piece starts at 0, while their
        // y must stay.
        RCurvePoint p0 = c.p0, p1 = c.p1;
        ScaleQuarticToBox(s, p0, p1);
        EXPECT_DOUBLE_EQ(s.offset, c.offset);
        EXPECT_DOUBLE_EQ(s.q4, c.q[0]);
        EXPECT_DOUBLE_EQ(s.q3, c.q[1]);
        EXPECT_DOUBLE_EQ(s.q2, c.q[2]);
        EXPECT_DOUBLE_EQ(s.q1, c.q[3]);
        EXPECT_DOUBLE_EQ(s.q0, c.q[4]);
        EXPECT_EQ(p0.x, 0.0);
        EXPECT_EQ(p1.x, c.p1.x - c.p0.x);
        EXPECT_EQ(p0.y, c.p0.y);
        EXPECT_EQ(p1.y, c.p1.y);
    }
}

TEST(QuarticShapeTest, ZeroWidthUsesTheSmallestWidth)
{
    RQuarticShape s{0, 1, 1, 1, 1, 0};
    RCurvePoint p0{2, 0}, p1{2, 1};
    ScaleQuarticToBox(s, p0, p1);
    // A width of 0 is divided as 1e-5, so q1 becomes 1 / 1e-5 and q4 its fourth power; p1.x still
    // reports the true width 0.
    EXPECT_DOUBLE_EQ(s.q1, 1e5);
    EXPECT_DOUBLE_EQ(s.q4, 1e20);
    EXPECT_TRUE(std::isfinite(s.Evaluate(2.0)));
    EXPECT_EQ(p1.x, 0.0);
}

}  // namespace
