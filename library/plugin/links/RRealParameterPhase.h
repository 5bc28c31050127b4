#pragma once

// A phase parameter: a fraction of a cycle shown in degrees with the percentage ("90° (25.0%)")
// and typed in degrees. Used for the phase offsets of tempo-synchronised blocks and modulators.
// Threads: as every real parameter.

#include "core/RValueFormatting.h"
#include "plugin/parameters/RRealParameter.h"

class RPhaseValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    RString FormatValue() const override { return FormatDegreesAndPercent(*value); }
    RString FormatNormalized(double normalized) const override
    {
        return FormatDegreesAndPercent(Denormalize(normalized));
    }
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() / 360.0); }
    double ParseNormalized(const RString& text) const override
    {
        return GetNormalizedOf(text.ToDouble() / 360.0);
    }
};

class RRealParameterPhase : public RRealParameterT<RPhaseValue>
{
};
