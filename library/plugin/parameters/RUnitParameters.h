#pragma once

// Real parameters shown and typed in their units, shared by the modulators, the signal generator
// and many modules:
//   RRealParameterLinearGain(Ramped) + RDoubleValueDecibel: a linear gain factor shown in dB
//     ("silence" below 1e-10), typed dB read as 10^(d/20); the ramped form scales by gain factors
//     and ramps linearly in gain.
//   RRealParameterSignedOffset + RDoubleValueSignedOffset: a signed number ("{0;+.02}") that reads
//     "0" within 1e-10 of zero; its bar starts in the middle.
//   RRealParameterPanorama: a stereo side (RDoubleValuePanorama).
//   RRealParameterLogFrequency: log10 of a frequency (RDoubleValueLogFrequency).
//   RRealParameterFrequency + RModulatorFrequencyValue: hertz with a fourth-root control curve,
//     the rate of every modulator.
//   RIntParameterPowerOfTwo: an integer exponent k shown as 2^k (an FFT size, an oversampling
//     factor); a typed number N reads as floor(log2 N), 0 below 2.
// Threads: as every real parameter (RRealParameter.h).

#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

class RDoubleValueDecibel : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override { return Assign(GainOfDecibelText(text)); }
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(GainOfDecibelText(text)); }

    // exp(d x ln(10) / 20) of the typed number d.
    static double GainOfDecibelText(const RString& text);
};

// A linear gain on a square knob (the amp's "Volume").
extern template class RSquareCurve<RDoubleValueDecibel>;

class RDoubleValueSignedOffset : public RDoubleValue
{
public:
    // Own storage 0, range 0..1 ("{0;+.02}", bar from the middle).
    RDoubleValueSignedOffset() : RDoubleValueSignedOffset(nullptr, 0.0, 1.0) {}
    RDoubleValueSignedOffset(double* bound, double minimum, double maximum);

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
};

class RModulatorFrequencyValue : public RFourthPowerCurve<RDoubleValue>
{
public:
    using RFourthPowerCurve<RDoubleValue>::RFourthPowerCurve;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
};

class RRealParameterLinearGain : public RRealParameterT<RDoubleValueDecibel>
{
};

class RRealParameterLinearGainRamped : public RRealParameterLinearGain
{
public:
    // value x factor, held in the range, applied at once; true (gain factors are accepted).
    bool ApplyGainFactor(double factor) override;
    // A linear ramp of the gain from the ramp start to the applied value, times scale.
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};

class RRealParameterSignedOffset : public RRealParameterT<RDoubleValueSignedOffset>
{
};

class RRealParameterPanorama : public RRealParameterT<RDoubleValuePanorama>
{
};

class RRealParameterLogFrequency : public RRealParameterT<RDoubleValueLogFrequency>
{
};

class RRealParameterFrequency : public RRealParameterT<RModulatorFrequencyValue>
{
};

class RIntParameterPowerOfTwo : public RIntParameter
{
public:
    RIntParameterPowerOfTwo() : RIntParameter(powerValue) {}

private:
    RPowerOfTwoValue powerValue;
};
