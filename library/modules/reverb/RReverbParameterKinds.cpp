/*
 * Turns mix amounts into text, maps knob positions and axis points to values and back, and sets up
 * the panels' parameters. The curve functions are pure and work on fractions of the range from 0
 * to 1, so their array forms can convert in place. Numbered names pass through KeptText, whose
 * process-wide store is the only state shared here and is guarded by a lock.
 */
#include "modules/reverb/RReverbParameterKinds.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/RFormatter.h"
#include "core/RLibraryGlobals.h"

namespace {

// rint(x) as an int32; outside the 32-bit range (or not a number) the smallest int32.
int32_t PercentOf(double amount)
{
    // The range test must come before the cast, since converting an out-of-range double to int32
    // is undefined. It is written negated so that a NaN, for which both comparisons are false,
    // takes the fallback too.
    const double r = std::rint(amount * 100.0);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

}  // namespace

RMixValue::RMixValue(double* bound, double newMinimum, double newMaximum, double initial, Texts texts)
    : RDoubleValue(bound, newMinimum, newMaximum, initial)
{
    format = MixFormat(texts);
}

RString RMixValue::MixFormat(Texts texts)
{
    switch (texts)
    {
    case Texts::PreviousDry: return RString::Literal("{0}% prev, {1}% dry");
    case Texts::OutPrevious: return RString::Literal("{0}% out, {1}% prev");
    default: return RString::Literal("{0}% wet, {1}% dry");
    }
}

RString RMixValue::MixText(double v) const
{
    RFormatter formatter(format);
    // At v = 0.3 this gives 30 and min(1, 1.7) = 100, at v = 1.5 it gives 100 and 50. fmin returns
    // its other operand for a NaN, so a NaN v shows 100 twice.
    formatter.AddInteger(PercentOf(std::fmin(1.0, v)));
    formatter.AddInteger(PercentOf(std::fmin(1.0, 2.0 - v)));
    return formatter.GetText();
}

double RRealParameterFineLog::ToDisplayAxis(double value)
{
    return std::log10(value);
}

double RRealParameterFineLog::FromDisplayAxis(double y) const
{
    const RFrequencyValue& v = GetKindValue();
    const double a = std::pow(10.0, y);
    // Going through log10 and pow can miss a range end by a rounding error; the snap returns the
    // exact end.
    if (a <= v.minimum + 1e-4)
        return v.minimum;
    if (a >= v.maximum - 1e-4)
        return v.maximum;
    return a;
}

double RCenterCurveValue::ToPosition(double fraction)
{
    // A fraction of 0.53125 gives a = 0.0625, whose fourth root 0.5 puts the position at 0.75. The
    // root is taken of |a| and the sign picks the half.
    const double a = 2.0 * fraction - 1.0;
    // The fourth root as two square roots.
    return a >= 0.0 ? 0.5 + 0.5 * std::sqrt(std::sqrt(a)) : 0.5 - 0.5 * std::sqrt(std::sqrt(-a));
}

double RCenterCurveValue::FromPosition(double position)
{
    const double a = 2.0 * position - 1.0;
    // The even power loses the sign of a, so the return line restores the side. Position 0.75
    // gives a4 = 0.0625 and fraction 0.53125, the inverse of ToPosition.
    const double a4 = (a * a) * (a * a);
    return a < 0.0 ? 0.5 - 0.5 * a4 : 0.5 + 0.5 * a4;
}

void RCenterCurveValue::CurveFromNormalizedArray(double* values, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = FromPosition(values[i]);
}

void RCenterCurveValue::CurveFromNormalizedArray(float* values, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(FromPosition(values[i]));
}

void SetupWideningValue(RPercentOffValue& value)
{
    value.SetRange(-1.0, 2.0);
    value.SetDefault(0.0);
    value.offText = RString::Literal("Mono");
    // Reads the limits, so it has to follow SetRange.
    value.referenceFraction = value.minimum / (value.minimum - value.maximum);
}

void SetupRealParameter(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                        const RString& help, double minimum, double maximum, double defaultValue)
{
    // The RString arguments select the other overload, so this does not call itself.
    SetupRealParameter(parameter, owner, RString::Literal(caption), RString::Literal(id), help, minimum,
                       maximum, defaultValue);
}

void SetupRealParameter(RRealParameter& parameter, RAudioPlugin* owner, const RString& caption, const RString& id,
                        const RString& help, double minimum, double maximum, double defaultValue)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(defaultValue);
    // Comes last because it registers the parameter, which by then has its range and default.
    parameter.Setup(owner, caption, id, help);
}

RString KeptText(const std::string& text)
{
    // Kept until the library's statics have gone: parameters of instances that outlive the
    // static objects' destruction at exit may still refer to the texts. The set's nodes do not
    // move when it grows.
    static constinit std::mutex lock;
    auto& texts = KeepUntilLibraryEnd([] { return new std::unordered_set<std::string>(); });
    std::lock_guard<std::mutex> guard(lock);
    // For a text already in the set, insert adds nothing and returns the kept entry, so equal
    // texts share one pointer.
    return RString::Literal(texts.insert(text).first->c_str());
}

RString NumberedText(const char* base, int32_t number)
{
    return KeptText(std::string(base) + std::to_string(number));
}
