/*
 * Formats a mix amount as signed whole percentages: 1.5 reads "100% wet, 50% dry", and -0.5 reads
 * "-50% wet, 100% dry".
 */
#include "modules/modulation/RRealParameterWetDry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

RString RWetDryValue::WetDryText(double amount)
{
    const long wet = std::lround(100.0 * std::clamp(amount, -1.0, 1.0));
    const long dry = std::lround(100.0 * std::min(2.0 - std::fabs(amount), 1.0));
    char text[48];
    std::snprintf(text, sizeof text, "%ld%% wet, %ld%% dry", wet, dry);
    return RString(text);
}
