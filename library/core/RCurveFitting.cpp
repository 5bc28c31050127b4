/*
 * Turns end points, slopes or control points into polynomial coefficients, so that evaluating a
 * curve piece later needs no further fitting. Callers must keep the widths that are divided by
 * away from zero, except in ScaleQuarticToBox, which enforces a minimum.
 */
#include "core/RCurveFitting.h"

#include <algorithm>
#include <cmath>

double RCubicSegment::SetHermite(double x0, double y0, double s0, double x1, double y1, double s1)
{
    const double h = x1 - x0;
    const double dy = y1 - y0;
    const double h2 = h * h;
    // Solved in t from the end value and end slope. From (1, 0) to (3, 4) with flat ends, b = 3
    // and a = -1, and at t = 2 the cubic gives -8 + 12 = 4.
    const double b = (3.0 * dy - (2.0 * s0 + s1) * h) / h2;
    const double a = (dy - (b * h2 + s0 * h)) / (h2 * h);
    // The local cubic over t = X - x0, expanded in X.
    c3 = a;
    c2 = b - 3.0 * a * x0;
    c1 = 3.0 * a * x0 * x0 - 2.0 * b * x0 + s0;
    c0 = b * x0 * x0 + y0 - (a * x0 * x0 + s0) * x0;
    return x0;
}

void SetQuadraticBezier(RQuadraticBezierSegment& segment, double x0, double y0, double x1, double y1,
                        double x2, double y2)
{
    segment.a2 = y0 - 2.0 * y1 + y2;
    segment.a1 = 2.0 * (y1 - y0);
    segment.a0 = y0;
    const double g = x0 - 2.0 * x1 + x2;
    // `g` is the t^2 coefficient of x(t); near zero the root formula would divide by it.
    if (std::fabs(g) >= 1e-10)
    {
        segment.mode = 0;
        segment.g = g;
        segment.gInverse = 1.0 / g;
        segment.tOffset = (x0 - x1) / g;
        segment.rootBase = x1 * x1 - x0 * x2;
        return;
    }
    // x(t) is a straight line: substitute t = (X - x0) f and keep a quadratic in X.
    const double f = 1.0 / (x2 - x0);
    const double a2 = segment.a2;
    const double a1 = segment.a1;
    const double a0 = segment.a0;
    const double f2 = f * f;
    segment.a2 = a2 * f2;
    segment.a1 = a1 * f - 2.0 * x0 * a2 * f2;
    segment.a0 = a0 - a1 * f * x0 + a2 * f2 * x0 * x0;
    segment.mode = 1;
}

void ScaleQuarticToBox(RQuarticShape& shape, RCurvePoint& p0, RCurvePoint& p1)
{
    const double w = std::max(p1.x - p0.x, 1e-5);
    const double d = p1.y - p0.y;
    shape.offset = -p0.x;
    const double w2 = w * w;
    shape.q1 = d * shape.q1 / w;
    shape.q2 = d * shape.q2 / w2;
    shape.q3 = d * shape.q3 / (w2 * w);
    shape.q4 = d * shape.q4 / (w2 * w2);
    shape.q0 = d * shape.q0 + p0.y;
    // Only now may the points move: the width, offset and q0 above use their original coordinates,
    // and p1.x needs p0.x before it is zeroed.
    p1.x = p1.x - p0.x;
    p0.x = 0;
}
