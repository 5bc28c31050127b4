#pragma once

// A bipolar percentage: -100 % .. 100 % over the range -1 .. 1, shown and typed like a
// percentage, with a centre-weighted square-law control so the travel is finest around zero.
// Control position p and value fraction v (both 0 .. 1) relate as v = 0.5 + 0.5 x|x| with
// x = 2p - 1, and back p = 0.5 + 0.5 sign(y) sqrt|y| with y = 2v - 1. The origin (reference
// position) is the middle of the range. RSquareLawPercentValue is the same curve over any range.
// Threads: as every real parameter.

#include "plugin/parameters/RRealParameter.h"

// The square-law percentage over any range (the centre of the range is the finest point); a
// step moves the control position by 1/4000, not the value. The amounts of modulation entries.
class RSquareLawPercentValue : public RPercentValue
{
public:
    using RPercentValue::RPercentValue;

    double CurveToNormalized(double fraction) const override;
    double CurveFromNormalized(double normalized) const override;
    void CurveFromNormalizedArray(double* values, int32_t count) const override;
    void CurveFromNormalizedArray(float* values, int32_t count) const override;
    bool Step(int32_t count) override { return FineStep(count); }
};

class RBipolarPercentValue : public RSquareLawPercentValue
{
public:
    RBipolarPercentValue();
};

class RRealParameterBipolar : public RRealParameterT<RBipolarPercentValue>
{
};
