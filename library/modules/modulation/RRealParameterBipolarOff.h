#pragma once

// RRealParameterBipolarOff: a linear real parameter whose bottom end is an off zone. Values from
// -1 up are shown as percentages (FormatPercent) and typed in percent; values below -1 read "Off".
// The LFO override of the modulation modules is one (range -1.1 .. 1, default -1.1: off).
// Threads: as every real parameter.

#include "plugin/parameters/RRealParameter.h"

class RBipolarOffValue : public RDoubleValue
{
public:
    // Values below this are off; the same threshold decides whether the override acts.
    static constexpr double kOffBelow = -1.0000000001;

    RString FormatValue() const override;
    // Positions below the position of -1 (less 1e-10) read "Off".
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() * 0.01); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() * 0.01); }

    RString offText = RString::Literal("Off");
};

class RRealParameterBipolarOff : public RRealParameterT<RBipolarOffValue>
{
};
