/*
 * Shows and reads gains, signed offsets and modulator rates in their units and lets a linear gain
 * be scaled and ramped. The value classes convert only at the text border: the stored number stays
 * a linear gain, a plain offset or hertz, and typed text goes through Assign or GetNormalizedOf to
 * meet the range. The ramped gain keeps its progress in rampStart, which each reported ramp moves
 * on.
 */
#include "plugin/parameters/RUnitParameters.h"

#include <algorithm>
#include <cmath>

#include "core/RValueFormatting.h"

namespace {

const RValueKind kDecibelKind{"decibel"};
const RValueKind kSignedOffsetKind{"signedOffset"};
const RValueKind kModulatorFrequencyKind{"modulatorFrequency"};

// ln(10) / 20: exp(dB x this) is the linear gain of a level in decibels.
constexpr double kDecibelToGainExponent = 0.11512925464970228;

bool IsZeroOffset(double number)
{
    return std::fabs(number) < 1e-10;
}

}  // namespace

// ---- RDoubleValueDecibel

const RValueKind* RDoubleValueDecibel::GetKind() const
{
    return &kDecibelKind;
}

double RDoubleValueDecibel::GainOfDecibelText(const RString& text)
{
    // A typed "-20" gives 0.1 and "0" gives 1; a text that reads as 0 therefore means unity gain,
    // not silence.
    return std::exp(text.ToDouble() * kDecibelToGainExponent);
}

RString RDoubleValueDecibel::FormatValue() const
{
    return FormatDecibels(*value);
}

RString RDoubleValueDecibel::FormatNormalized(double normalized) const
{
    return FormatDecibels(Denormalize(normalized));
}

// ---- RDoubleValueSignedOffset

RDoubleValueSignedOffset::RDoubleValueSignedOffset(double* bound, double newMinimum, double newMaximum)
    : RDoubleValue(bound, newMinimum, newMaximum)
{
    format = RString(u"{0;+.02}");
    referenceFraction = 0.5;
}

const RValueKind* RDoubleValueSignedOffset::GetKind() const
{
    return &kSignedOffsetKind;
}

RString RDoubleValueSignedOffset::FormatValue() const
{
    const double number = *value;
    return IsZeroOffset(number) ? RString(u"0") : RDoubleValue::FormatValue();
}

RString RDoubleValueSignedOffset::FormatNormalized(double normalized) const
{
    // The position is mapped to a number first, since zero may lie anywhere in the range.
    return IsZeroOffset(Denormalize(normalized)) ? RString(u"0") : RDoubleValue::FormatNormalized(normalized);
}

// ---- RModulatorFrequencyValue

const RValueKind* RModulatorFrequencyValue::GetKind() const
{
    return &kModulatorFrequencyKind;
}

RString RModulatorFrequencyValue::FormatValue() const
{
    return FormatFrequency(*value);
}

bool RModulatorFrequencyValue::ParseValue(const RString& text)
{
    return Assign(ParseFrequency(text));
}

RString RModulatorFrequencyValue::FormatNormalized(double normalized) const
{
    return FormatFrequency(Denormalize(normalized));
}

double RModulatorFrequencyValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(ParseFrequency(text));
}

// ---- RRealParameterLinearGainRamped

bool RRealParameterLinearGainRamped::ApplyGainFactor(double factor)
{
    RDoubleValue& v = GetValue();
    // The lower limit is applied last. A value of 0.8 with a factor of 2 and a maximum of 1 ends
    // at 1.
    const double number = std::max(std::min(v.GetValue() * factor, v.maximum), v.minimum);
    SetAppliedValue(number);
    v.SetChanged();
    if (v.GetValue() != number)
        v.SetValue(number);
    return true;
}

bool RRealParameterLinearGainRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    const double current = GetAppliedValue();
    // Moving from 0.5 to 1 over 4 samples at scale 1 gives start 0.5 and step 0.125. rampStart
    // then holds 1, so the next call reports a constant. A count of 0 leaves rampStart alone and
    // the ramp still due.
    if (count > 0 && std::fabs(current - rampStart) >= 1e-10)
    {
        start = rampStart * scale;
        step = scale * (current - rampStart) / count;
        rampStart = current;
        return true;
    }
    start = current * scale;
    step = 0.0;
    return false;
}
