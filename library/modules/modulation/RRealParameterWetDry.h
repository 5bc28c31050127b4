#pragma once

// RRealParameterWetDry: a mix amount v (the flanger's "Depth", -2 .. 2) shown as the two levels it
// sets: "{wet}% wet, {dry}% dry" with wet = 100 x clamp(v, -1, 1) and dry = 100 x min(2 - |v|, 1),
// each rounded to a whole percent. Typed text is read as a percentage.
// Threads: as every real parameter.

#include "plugin/parameters/RRealParameter.h"

class RWetDryValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return WetDryText(GetValue()); }
    RString FormatNormalized(double normalized) const override { return WetDryText(Denormalize(normalized)); }
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() * 0.01); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() * 0.01); }

    static RString WetDryText(double amount);
};

class RRealParameterWetDry : public RRealParameterT<RWetDryValue>
{
};
