/*
 * Translates between the held values, log10 of a frequency or a band width, and the texts shown
 * for them; parsing runs the same conversion backwards and returns a normalized position.
 */
#include "modules/dynamics/RFilterParameterKinds.h"

#include <cmath>

#include "core/RValueFormatting.h"
#include "modules/dynamics/REqBandPoint.h"

RString RLogFrequencyValue::FormatValue() const
{
    return FormatFrequency(std::pow(10.0, *value));
}

RString RLogFrequencyValue::FormatNormalized(double normalized) const
{
    return FormatFrequency(std::pow(10.0, Denormalize(normalized)));
}

double RLogFrequencyValue::ParseNormalized(const RString& text) const
{
    const double hertz = ParseFrequency(text);
    // The negated test also catches a NaN, so log10 gets positive numbers only: "440" becomes
    // about 2.643.
    if (!(hertz > 0.0))
        return 0.0;
    return GetNormalizedOf(std::log10(hertz));
}

RString RQualityValue::FormatValue() const
{
    return RString::FromDouble(WidthToFilterQ(*value), 2);
}

RString RQualityValue::FormatNormalized(double normalized) const
{
    return RString::FromDouble(WidthToFilterQ(Denormalize(normalized)), 2);
}

double RQualityValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(FilterQToWidth(text.ToDouble()));
}
