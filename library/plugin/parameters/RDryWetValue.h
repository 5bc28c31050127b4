#pragma once

// RDryWetValue: a mix amount from 0 to 2 that fades the wet signal in over the first half and the
// dry signal out over the second, shown as "50% wet, 100% dry" (wet = min(v, 1), dry =
// min(2 - v, 1), each a rounded percentage) and typed as a percentage (50 gives 0.5).
// Threads: as every real value.

#include <cmath>

#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"

class RDryWetValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    static RString FormatMix(double mix)
    {
        const double wet = std::rint(100.0 * std::min(mix, 1.0));
        const double dry = std::rint(100.0 * std::min(2.0 - mix, 1.0));
        RString text = RString::FromInteger(static_cast<int64_t>(wet));
        text.Append("% wet, ");
        text.Append(RString::FromInteger(static_cast<int64_t>(dry)));
        text.Append("% dry");
        return text;
    }

    RString FormatValue() const override { return FormatMix(*value); }
    RString FormatNormalized(double normalized) const override { return FormatMix(Denormalize(normalized)); }
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() * 0.01); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() * 0.01); }
};

class RRealParameterDryWet : public RRealParameterT<RDryWetValue>
{
};
