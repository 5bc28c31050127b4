/*
 * Adds log10 storage and gain-domain scaling and ramps to the unit kinds.
 */
#include "plugin/parameters/RRealParameterKinds.h"

#include <cmath>

template <class Base>
double RStoredAsLog10<Base>::ToStoredValue(double number) const
{
    return std::log10(number);
}

template <class Base>
double RStoredAsLog10<Base>::FromStoredValue(double stored) const
{
    const RDoubleValue& range = this->GetValue();
    const double number = std::pow(10.0, stored);
    // Rounding in log10 and pow can miss a range end slightly; with a maximum of 20000 a result of
    // 19999.99995 becomes 20000.
    if (number < range.minimum + 1e-4)
        return range.minimum;
    if (number > range.maximum - 1e-4)
        return range.maximum;
    return number;
}

// The header declares these instantiations extern, so a further Base needs a line in both places.
template class RStoredAsLog10<RRealParameterFrequencyOff>;
template class RStoredAsLog10<RRealParameterFrequencyOffAtMax>;
template class RStoredAsLog10<RRealParameterT<RFrequencyValue>>;

bool RRealParameterGainRamped::ApplyGainFactor(double factor)
{
    // The value is a root, so a gain factor of 4 only doubles it: 0.3 becomes 0.6 while the gain
    // goes from 0.09 to 0.36.
    const double number = ClampToRange(std::sqrt(factor) * std::fabs(value.GetValue()));
    SetAppliedValue(number);
    value.SetValue(number);
    return true;
}

bool RRealParameterGainRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    // The value is the square root of the gain.
    return GainRamp(count, start, step, scale, [](double root) { return root * root; });
}

bool RRealParameterDecibelOffAtMaxRamped::ApplyGainFactor(double factor)
{
    return ApplyDecibelGainFactor(factor);
}

bool RRealParameterDecibelOffAtMaxRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    return GainRamp(count, start, step, scale, DecibelGain);
}
