#pragma once

// The small parameter and value kinds of the reverb's panels, several shared with other modules:
//
// - RMixValue / RMixParameter: one value v in 0..2 standing for two amounts at once, min(v, 1)
//   and min(2 - v, 1), each shown in percent ("{0}% wet, {1}% dry" by default; the reverb's input
//   and output mixes use their own texts).
// - RRealParameterFine / RRealParameterFineLog: the position maps exponentially onto the range
//   (the log value keeps ln of both range ends); the Log variant also shows a log10 axis.
// - RCenterCurveValue / RRealParameterCenterTime: a time whose knob follows a fourth-power curve
//   symmetric about the centre of the range (the global "RightDelay").
// - RRealParameterDecibelFourthPower: a level in dB ("{+0.2} dB") with a fourth-power knob and a
//   gain ramp (the gate range).
// - SetupWideningValue: the widening values (an RPercentOffValue showing "Mono" at -1).
// - NoReset, HideFromHost, SubGroup: the attribute changes both generator panels make.
//
// Threads: as every real parameter (RRealParameter.h).

#include <cstdint>
#include <string>

#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RValueKinds.h"

class RMixValue : public RDoubleValue
{
public:
    enum class Texts { WetDry, PreviousDry, OutPrevious };

    // Governs `bound` (own storage when null, starting at `initial`); the value is clamped into
    // the range (changed flag set), the default stays the value passed in.
    RMixValue(double* bound = nullptr, double minimum = 0.0, double maximum = 1.0, double initial = 0.0,
              Texts texts = Texts::WetDry);

    RString FormatValue() const override { return MixText(*value); }
    RString FormatNormalized(double normalized) const override { return MixText(Denormalize(normalized)); }
    // A plain number (the display format holds the mix text, not a number pattern).
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble()); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble()); }

    // The format with "{0}" = rint(min(1, v) x 100) and "{1}" = rint(min(1, 2 - v) x 100).
    RString MixText(double v) const;
    static RString MixFormat(Texts texts);
};

class RMixParameter : public RRealParameterT<RMixValue>
{
public:
    explicit RMixParameter(RMixValue::Texts texts = RMixValue::Texts::WetDry)
    {
        value.format = RMixValue::MixFormat(texts);
    }
};

// Exponential position: value = exp(ln min + x (ln max - ln min)); a value below the minimum sits
// at 0.
class RRealParameterFine : public RRealParameterT<RFrequencyValue>
{
};

class RRealParameterFineLog : public RRealParameterFine
{
public:
    // The display axis of graphs: log10 of the value.
    static double ToDisplayAxis(double value);
    // 10^y, snapped to the range ends within 1e-4 (and beyond them).
    double FromDisplayAxis(double y) const;
};

// Seconds shown in ms; position about the centre: p = 0.5 +- 0.5 |2f - 1|^(1/4).
class RCenterCurveValue : public RTimeValue
{
public:
    using RTimeValue::RTimeValue;

    double CurveToNormalized(double fraction) const override { return ToPosition(fraction); }
    double CurveFromNormalized(double normalized) const override { return FromPosition(normalized); }
    void CurveFromNormalizedArray(double* values, int32_t count) const override;
    void CurveFromNormalizedArray(float* values, int32_t count) const override;

    static double ToPosition(double fraction);
    static double FromPosition(double position);
};

class RRealParameterCenterTime : public RRealParameterT<RCenterCurveValue>
{
};

class RDecibelFourthPowerValue : public RFourthPowerCurve<RDoubleValue>
{
public:
    RDecibelFourthPowerValue() { format = RString::Literal("{+0.2} dB"); }
};

class RRealParameterDecibelFourthPower : public RRealParameterT<RDecibelFourthPowerValue>
{
public:
    bool ApplyGainFactor(double factor) override { return ApplyDecibelGainFactor(factor); }
    bool GetRamp(int32_t count, double& start, double& step, double scale) override
    {
        return GainRamp(count, start, step, scale, DecibelGain);
    }
};

// The panels' real set-up: range (the value is clamped, steps follow), default, then
// RRealParameter::Setup, which registers the parameter with `owner`. The `const char*` form takes
// static texts (string literals), which the parameter then refers to without a copy.
void SetupRealParameter(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                        const RString& help, double minimum, double maximum, double defaultValue);
void SetupRealParameter(RRealParameter& parameter, RAudioPlugin* owner, const RString& caption, const RString& id,
                        const RString& help, double minimum, double maximum, double defaultValue);

// The text as a literal of a process-wide store that keeps every text it is given: the panels'
// numbered ids and composed help texts are the same in every instance, so all instances refer to
// one kept copy instead of each holding its own. Any thread (one look-up under a lock).
RString KeptText(const std::string& text);
// `base` followed by the decimal `number` ("LengthE2"), kept as KeptText keeps it.
RString NumberedText(const char* base, int32_t number);

// Range -1..2, default 0, off text "Mono", zero position 1/3 (minimum / (minimum - maximum)).
void SetupWideningValue(RPercentOffValue& value);

// A change of the parameter takes effect per block: it requests no reset of the module.
inline void NoReset(RParameter& parameter)
{
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// Left out of the host parameter list.
inline void HideFromHost(RParameter& parameter)
{
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~(RParameterFlags::kHostListed | RParameterFlags::kInHostList));
}

// A sub-group of a generator: inside the generator's group store and host-name group.
inline void SubGroup(RGroupParameter& group, uint32_t colour)
{
    group.ParameterFlagsE &= static_cast<uint8_t>(~RParameterFlags::kTopLevelGroup);
    group.colorHint = colour;
}
