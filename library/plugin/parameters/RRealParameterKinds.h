#pragma once

// Real parameters over the unit kinds of RValueKinds.h. Host texts and text reading come from the
// kind; the classes below add storage as log10 (the frequency classes ending in Log), gain scaling
// (ApplyGainFactor) and ramps in the gain domain (the classes ending in Ramped).
// Threads: as every real parameter (RRealParameter.h).

#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

class RRealParameterTime : public RRealParameterT<RTimeValue>
{
};

class RRealParameterTimeOff : public RRealParameterT<RTimeValueOff>
{
public:
    void SetOffText(const RString& text) { value.offText = text; }
};

class RRealParameterTimeSquareOff : public RRealParameterT<RTimeValueSquareOff>
{
public:
    RRealParameterTimeSquareOff() = default;
    // The detectors' RMS length: the off end reads `offText` ("Peak") instead of "Off".
    explicit RRealParameterTimeSquareOff(const RString& offText) { value.offText = offText; }
    void SetOffText(const RString& text) { value.offText = text; }
};

class RRealParameterFrequencyOff : public RRealParameterT<RFrequencyValueOff>
{
public:
    void SetOffText(const RString& text) { value.offText = text; }
};

// Stored as log10 of the frequency; a stored power of ten within 1e-4 of a range end reads back as
// exactly that end.
class RRealParameterFrequencyOffLog : public RRealParameterFrequencyOff
{
public:
    double ToStoredValue(double number) const override;
    double FromStoredValue(double stored) const override;
};

class RRealParameterFrequencyOffAtMax : public RRealParameterT<RFrequencyValueOffAtMax>
{
public:
    void SetOffText(const RString& text) { value.offText = text; }
};

class RRealParameterFrequencyOffAtMaxLog : public RRealParameterFrequencyOffAtMax
{
public:
    double ToStoredValue(double number) const override;
    double FromStoredValue(double stored) const override;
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

class RRealParameterRatio : public RRealParameterT<RRatioValue>
{
};

class RRealParameterDecibelOffAtMax : public RRealParameterT<RDecibelValueOffAtMax>
{
public:
    void SetOffText(const RString& text) { value.offText = text; }
};

// A level in decibels; ramps run over its linear gain.
class RRealParameterDecibelOffAtMaxRamped : public RRealParameterDecibelOffAtMax
{
public:
    bool ApplyGainFactor(double factor) override;
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};
