#include "plugin/parameters/RRealParameterKinds.h"

#include <cmath>

namespace {

constexpr double kDecibelToGainExponent = 0.11512925464970228;  // ln(10) / 20
constexpr double kGainToDecibel = 8.685889638065037;            // 20 / ln(10)

double FromStoredLog(double stored, const RDoubleValue& value)
{
    const double number = std::pow(10.0, stored);
    if (number < value.minimum + 1e-4)
        return value.minimum;
    if (number > value.maximum - 1e-4)
        return value.maximum;
    return number;
}

// Shared by the ramped classes: a linear ramp between the gains of the last and the current
// applied value, `gain` mapping an applied value to its linear gain.
template <typename Gain>
bool GainRamp(double current, double& rampStart, int32_t count, double& start, double& step, Gain gain)
{
    if (std::fabs(current - rampStart) >= 1e-10)
    {
        start = gain(rampStart);
        const double end = gain(current);
        // An empty block still moves the ramp on; its step is taken over one sample.
        step = (end - start) / (count > 0 ? count : 1);
        rampStart = current;
        return true;
    }
    start = gain(current);
    step = 0.0;
    return false;
}

}  // namespace

double RRealParameterFrequencyOffLog::ToStoredValue(double number) const
{
    return std::log10(number);
}

double RRealParameterFrequencyOffLog::FromStoredValue(double stored) const
{
    return FromStoredLog(stored, value);
}

double RRealParameterFrequencyOffAtMaxLog::ToStoredValue(double number) const
{
    return std::log10(number);
}

double RRealParameterFrequencyOffAtMaxLog::FromStoredValue(double stored) const
{
    return FromStoredLog(stored, value);
}

bool RRealParameterGainRamped::ApplyGainFactor(double factor)
{
    const double number = ClampToRange(std::sqrt(factor) * std::fabs(value.GetValue()));
    SetAppliedValue(number);
    value.SetValue(number);
    return true;
}

bool RRealParameterGainRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    return GainRamp(*applied, rampStart, count, start, step,
                    [scale](double v) { return v * v * scale; });
}

bool RRealParameterDecibelOffAtMaxRamped::ApplyGainFactor(double factor)
{
    const double number = ClampToRange(value.GetValue() + std::log(factor) * kGainToDecibel);
    SetAppliedValue(number);
    value.SetValue(number);
    return true;
}

bool RRealParameterDecibelOffAtMaxRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    return GainRamp(*applied, rampStart, count, start, step,
                    [scale](double v) { return std::exp(v * kDecibelToGainExponent) * scale; });
}
