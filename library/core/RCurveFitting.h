#pragma once

// Polynomial set-up for the pieces of curves: the envelope model's segments and the signal
// generator's shapes fit each piece once here and then evaluate the polynomial per sample.
// Pure arithmetic on doubles: no allocation, no state, no failure; any thread.

#include <cstdint>

// A cubic y(X) = c3 X^3 + c2 X^2 + c1 X + c0 in the absolute X coordinate.
struct RCubicSegment
{
    double c3 = 0;
    double c2 = 0;
    double c1 = 0;
    double c0 = 0;

    // The cubic through (x0, y0) with slope s0 and (x1, y1) with slope s1. The caller
    // guarantees x1 != x0. Returns x0.
    double SetHermite(double x0, double y0, double s0, double x1, double y1, double s1);

    double Evaluate(double x) const { return ((c3 * x + c2) * x + c1) * x + c0; }
};

// A quadratic Bezier piece. Mode 0: y(t) = a2 t^2 + a1 t + a0, where t solves x(t) = X and
// t = tOffset +- sqrt(rootBase + g X) gInverse. Mode 1 (x linear in t): y(X) = a2 X^2 + a1 X + a0.
struct RQuadraticBezierSegment
{
    double a2 = 0;
    double a1 = 0;
    double a0 = 0;
    int32_t mode = 0;
    double tOffset = 0;
    double rootBase = 0;
    double g = 0;
    double gInverse = 0;
};

// Fits the quadratic Bezier piece with the control points P0, P1, P2.
void SetQuadraticBezier(RQuadraticBezierSegment& segment, double x0, double y0, double x1, double y1,
                        double x2, double y2);

// A point of a curve in the fitting routines.
struct RCurvePoint
{
    double x = 0;
    double y = 0;
};

// y = q4 u^4 + q3 u^3 + q2 u^2 + q1 u + q0 with u = X + offset.
struct RQuarticShape
{
    double offset = 0;
    double q4 = 0;
    double q3 = 0;
    double q2 = 0;
    double q1 = 0;
    double q0 = 0;

    double Evaluate(double x) const
    {
        const double u = x + offset;
        return (((q4 * u + q3) * u + q2) * u + q1) * u + q0;
    }
};

// Stretches a shape defined on the unit square into the box from p0 to p1 (a zero or negative
// width counts as 1e-5). Both points are moved so that p0.x becomes 0; the caller goes on with
// the moved points.
void ScaleQuarticToBox(RQuarticShape& shape, RCurvePoint& p0, RCurvePoint& p1);
