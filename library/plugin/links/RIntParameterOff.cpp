/*
 * Formats the minimum as "Off", leaves other values to RIntValue, and draws a random value only
 * when the value object's flag permits.
 */
#include "plugin/links/RIntParameterOff.h"

RString RIntValueOff::FormatValue() const
{
    return GetValue() == minimum ? RString::Literal("Off") : RIntValue::FormatValue();
}

RString RIntValueOff::FormatNormalized(double normalized) const
{
    return normalized <= 1e-10 ? RString::Literal("Off") : RIntValue::FormatNormalized(normalized);
}

void RIntParameterOff::Randomize()
{
    if (GetValue().valueFlag & RIntValueOff::kRandomizable)
        DrawRandomValue();
}
