/*
 * Maps between value fraction and control position with a square law and its inverse, for one
 * number or an array in place.
 */
#include "plugin/parameters/RRealParameterBipolar.h"

#include <cmath>

RBipolarPercentValue::RBipolarPercentValue() : RSquareLawPercentValue(nullptr, -1.0, 1.0, 0.0)
{
    referenceFraction = 0.5;
}

double RSquareLawPercentValue::CurveToNormalized(double fraction) const
{
    // A fraction of 0.625 gives y = 0.25, whose root 0.5 puts the position at 0.75; copysign keeps
    // fractions below the centre on their side.
    const double y = 2.0 * fraction - 1.0;
    return 0.5 + 0.5 * std::copysign(std::sqrt(std::fabs(y)), y);
}

double RSquareLawPercentValue::CurveFromNormalized(double normalized) const
{
    const double x = 2.0 * normalized - 1.0;
    return 0.5 + 0.5 * x * std::fabs(x);
}

void RSquareLawPercentValue::CurveFromNormalizedArray(double* values, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = CurveFromNormalized(values[i]);
}

void RSquareLawPercentValue::CurveFromNormalizedArray(float* values, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(CurveFromNormalized(values[i]));
}
