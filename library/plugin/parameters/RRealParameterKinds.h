#pragma once

// Real parameters over the unit kinds of RValueKinds.h. Host texts and text reading come from the
// kind; the classes below add storage as log10 (the frequency classes ending in Log), gain scaling
// (ApplyGainFactor) and ramps in the gain domain (the classes ending in Ramped).
// Threads: as every real parameter (RRealParameter.h).

#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

// A real parameter over a kind with an off text, which owners may replace.
template <class Kind>
class RRealParameterWithOffText : public RRealParameterT<Kind>
{
public:
    void SetOffText(const RString& text) { this->value.offText = text; }
};

// Stored as log10 of the number; a stored power of ten within 1e-4 of a range end reads back as
// exactly that end.
template <class Base>
class RStoredAsLog10 : public Base
{
public:
    double ToStoredValue(double number) const override;
    double FromStoredValue(double stored) const override;
};

class RRealParameterTime : public RRealParameterT<RTimeValue>
{
};

class RRealParameterTimeOff : public RRealParameterWithOffText<RTimeValueOff>
{
};

class RRealParameterTimeSquareOff : public RRealParameterWithOffText<RTimeValueSquareOff>
{
public:
    RRealParameterTimeSquareOff() = default;
    // The detectors' RMS length: the off end reads `offText` ("Peak") instead of "Off".
    explicit RRealParameterTimeSquareOff(const RString& offText) { SetOffText(offText); }
};

class RRealParameterFrequencyOff : public RRealParameterWithOffText<RFrequencyValueOff>
{
};

extern template class RStoredAsLog10<RRealParameterFrequencyOff>;

class RRealParameterFrequencyOffLog : public RStoredAsLog10<RRealParameterFrequencyOff>
{
};

extern template class RStoredAsLog10<RRealParameterT<RFrequencyValue>>;

// Hertz on a logarithmic curve, stored as log10 of the frequency.
class RRealParameterFrequencyLog : public RStoredAsLog10<RRealParameterT<RFrequencyValue>>
{
};

class RRealParameterFrequencyOffAtMax : public RRealParameterWithOffText<RFrequencyValueOffAtMax>
{
};

extern template class RStoredAsLog10<RRealParameterFrequencyOffAtMax>;

class RRealParameterFrequencyOffAtMaxLog : public RStoredAsLog10<RRealParameterFrequencyOffAtMax>
{
};

class RRealParameterGain : public RRealParameterT<RGainValue>
{
};

// The square root of a gain; ramps run over the squared (linear) gain.
class RRealParameterGainRamped : public RRealParameterGain
{
public:
    // value = sqrt(factor) x |value|, clamped, applied at once.
    bool ApplyGainFactor(double factor) override;
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};

class RRealParameterPercentOff : public RRealParameterWithOffText<RPercentOffValue>
{
};

class RRealParameterRatio : public RRealParameterT<RRatioValue>
{
};

class RRealParameterDecibelOffAtMax : public RRealParameterWithOffText<RDecibelValueOffAtMax>
{
};

// A level in decibels; ramps run over its linear gain.
class RRealParameterDecibelOffAtMaxRamped : public RRealParameterDecibelOffAtMax
{
public:
    bool ApplyGainFactor(double factor) override;
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};
