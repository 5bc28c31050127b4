#pragma once

// RSquareTimeValue: seconds shown in milliseconds (FormatMilliseconds) on a square-law control,
// the control position p standing for min + (max - min) p^2 (the flanger's Range, the granular
// module's grain sizes and delays). Threads: as RDoubleValue.

#include "plugin/parameters/RValueKinds.h"

class RSquareTimeValue : public RSquareCurve<RDoubleValue>
{
public:
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() / 1000.0); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() / 1000.0); }
};
