// The curve-type icons of the envelope graph menu: each curve type drawn as a small sample of
// its shape into a 48 x 48 mask (plot area 3..45 in both directions, value 1 at the top).

#include <cmath>

#include "dsp/envelope/REnvelopePoint.h"
#include "gui/editors/REnvelopeGraphMenu.h"

namespace {

// Turns each curve type code into a line drawing. DrawCurveTypeIcons loops over the codes and
// DrawCurveTypeIcon draws one mask: stairs and pulses follow fixed corner lists, while the other
// types sample CurveValue column by column. A Pen carries the last position from stroke to stroke,
// so points must be sent from left to right.
constexpr double kPi = 3.14159265358979323846;

double Frac(double x)
{
    return x - std::floor(x);
}

// The shape of curve type code at u (0 to 1), in the sample j = 42u.
double CurveValue(int32_t code, int32_t j, double u)
{
    switch (code) {
        case kCurveMode1:
            return u * u;
        case kCurveMode2:
            return u * u * u * u;
        case kCurveMode3:
            // The exponents are reciprocals, so the curve stays near 0 and then shoots up just
            // before u = 1. The max keeps rounding from giving pow a negative base, which would
            // yield NaN.
            return 1.0 - std::pow(std::max(0.0, 1.0 - std::pow(u, 14.879731724872837)), 0.06720551273974976);
        case kCurveFree1: {
            const double t = 1.0 - std::sqrt(1.0 - u);
            return 1.2 * t - 0.2 * t * t;
        }
        // Two quartic halves meet at 0.5 with equal slope: w = 1 in the first and w = 0 in the
        // second both give 0.5.
        case kCurveDouble1: {
            if (u < 0.5) {
                const double w = 2.0 * u;
                return 0.5 * (0.9 * w * w * w * w + 0.1 * w);
            }
            const double w = 2.0 * u - 1.0;
            return 0.5 + 0.5 * (-0.9 * w * w * w * w + 3.6 * w * w * w - 5.4 * w * w + 3.7 * w);
        }
        case kCurveDouble2:
            if (u < 0.5)
                return 0.5 * (1.0 - std::pow(std::max(0.0, 1.0 - std::pow(2.0 * u, 6.578813478960581)),
                                             0.15200309344505006));
            return 0.5 +
                   0.5 * (1.0 - std::pow(std::max(0.0, 1.0 - std::pow(2.0 * u - 1.0, 0.30102999566398114)),
                                         3.321928094887363));
        case kCurveSmooth1:
        case kCurveSmooth2:
            return 3.0 * u * u * u - 4.0 * u * u + 2.0 * u;
        case kCurveSaw:
            // One tooth spans 14 samples, so the 42-pixel width holds three.
            return Frac(j * 0.07142857142857142);
        case kCurveTriangles:
            // A period is 16.8 samples, giving two and a half triangles that start at 0 and head
            // for 1 at the right edge.
            return 1.0 - std::fabs(2.0 * Frac(j * 0.05952380952380952) - 1.0);
        case kCurveSines:
            return 0.5 + 0.5 * std::sin(j * 0.3739991254273563 - kPi / 2.0);
        default:
            return 0.0;
    }
}

struct Pen {
    RAlphaMask& mask;
    // Starts at the bottom left corner of the plot, value 0, so the first LineTo already draws a
    // stroke from there.
    double x = 3.0, y = 45.0;
    void LineTo(double toX, double toY)
    {
        mask.DrawLine(x, y, toX, toY, 255);
        x = toX;
        y = toY;
    }
    // Only a point that moves the pen by 1e-10 or more draws.
    void LineToIfMoved(double toX, double toY)
    {
        if (std::fabs(toX - x) >= 1e-10 || std::fabs(toY - y) >= 1e-10)
            LineTo(toX, toY);
    }
};

}  // namespace

void REnvelopeGraphMenu::DrawCurveTypeIcon(RAlphaMask& mask, int32_t code)
{
    mask.SetBytes(kIconSize, kIconSize);
    mask.Fill(0);
    Pen pen{mask};
    if (code == kCurveStairs) {
        const double points[][2] = {{13.5, 45},    {13.5, 31.14}, {24, 31.14}, {24, 17.28},
                                    {34.5, 17.28}, {34.5, 3},     {45, 3}};
        for (const auto& p : points)
            pen.LineTo(p[0], p[1]);
        return;
    }
    if (code == kCurvePulses) {
        const double points[][2] = {{3, 3},    {13.5, 3},  {13.5, 45}, {24, 45}, {24, 3},
                                    {34.5, 3}, {34.5, 45}, {45, 45},   {45, 3}};
        for (const auto& p : points)
            pen.LineTo(p[0], p[1]);
        return;
    }
    for (int32_t j = 1; j <= 41; ++j) {
        const double u = j * 0.023809523809523808;
        // Pixel rows grow downwards, hence the subtraction: kCurveMode1 at j = 21 has u = 0.5 and
        // value 0.25, so y = 34.5 and its handle sits on row 34.
        const double y = 45.0 - 42.0 * CurveValue(code, j, u);
        pen.LineToIfMoved(j + 3.0, y);
        // The curvature handle of the types that have one on the curve.
        if (j == 21 && (code == kCurveMode1 || code == kCurveMode2 || code == kCurveMode3 ||
                        code == kCurveDouble1 || code == kCurveDouble2))
            mask.FillDisk(24, int32_t(y), 2, 255);
    }
    // Sampling stops at x = 44, where this curve is still only at about 0.08; without this stroke
    // its final jump to the top would be lost.
    if (code == kCurveMode3)
        pen.LineToIfMoved(45.0, 3.0);
    if (code == kCurveFree1)
        mask.FillDisk(45, 37, 2, 255);
}

void REnvelopeGraphMenu::DrawCurveTypeIcons()
{
    // The code is also the array index, so kCurveTypeCount must not exceed the 13 elements of
    // CurveTypeIcons.
    for (int32_t code = 0; code < kCurveTypeCount; ++code)
        DrawCurveTypeIcon(CurveTypeIcons[code], code);
}
