/*
 * Supplies the complex division and the squared-magnitude ratio used to evaluate filter sections;
 * a divisor of zero ends in an RException rather than an infinite result.
 */
#include "modules/dynamics/EqShapeGraph.h"

#include <cmath>

namespace {

[[noreturn]] void ThrowDivisionByZero()
{
    throw RException("Complex division by zero.", 0);
}

}  // namespace

RComplex& RComplex::Divide(RComplex& numerator, const RComplex& divisor)
{
    const double p = numerator.re, q = numerator.im;
    const double c = divisor.re, d = divisor.im;
    // Scaling by the larger part keeps r within -1 to 1, so c and d are never squared. (1 + 0i) /
    // (3 + 4i) has r = 0.75 and den = 6.25, giving 0.12 - 0.16i.
    if (std::fabs(c) <= std::fabs(d)) {
        if (!(d != 0.0))
            ThrowDivisionByZero();
        const double r = c / d;
        const double den = c * r + d;
        if (den == 0.0)
            ThrowDivisionByZero();
        const double k = 1.0 / den;
        numerator = RComplex{(p * r + q) * k, (q * r - p) * k};
    } else {
        if (c == 0.0)
            ThrowDivisionByZero();
        const double r = d / c;
        const double den = d * r + c;
        if (den == 0.0)
            ThrowDivisionByZero();
        const double k = 1.0 / den;
        numerator = RComplex{(q * r + p) * k, (q - p * r) * k};
    }
    return numerator;
}

double RComplex::SquaredRatio(const RComplex& numerator, const RComplex& divisor)
{
    const double d = divisor.re * divisor.re + divisor.im * divisor.im;
    // The negated test also raises for NaN.
    if (!(d > 0.0))
        ThrowDivisionByZero();
    return (numerator.re * numerator.re + numerator.im * numerator.im) / d;
}
