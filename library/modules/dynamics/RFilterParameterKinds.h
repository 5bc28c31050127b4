#pragma once

// Two real parameter kinds of the equalizers whose value is shown otherwise than it is held:
// RLogFrequencyParameter holds log10 of a frequency in Hz and shows and reads Hz or kHz;
// RQualityParameter holds a band width 0..1 and shows and reads the filter Q it stands for,
// Q = 20 - 19.95 width^(1/4) (width 0 is Q 20, width 1 is Q 0.05).
//
// Threads: as every real parameter.

#include "plugin/parameters/RRealParameter.h"

// log10 of a frequency; texts in Hz or kHz.
class RLogFrequencyValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    // A frequency text ("2 kHz", "440"); zero, negative or unreadable gives position 0.
    double ParseNormalized(const RString& text) const override;
};

// A band width 0..1 shown as its filter Q with two decimals.
class RQualityValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    // A typed Q; outside 0.05..20 it is held at the nearer end.
    double ParseNormalized(const RString& text) const override;
};

class RLogFrequencyParameter : public RRealParameterT<RLogFrequencyValue>
{
};

class RQualityParameter : public RRealParameterT<RQualityValue>
{
};
