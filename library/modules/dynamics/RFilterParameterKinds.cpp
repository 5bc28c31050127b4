#include "modules/dynamics/RFilterParameterKinds.h"

#include <cmath>

#include "core/RValueFormatting.h"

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
    if (!(hertz > 0.0))
        return 0.0;
    return GetNormalizedOf(std::log10(hertz));
}

double RQualityValue::WidthToQ(double width)
{
    return 20.0 - 19.95 * std::sqrt(std::sqrt(width > 0.0 ? width : 0.0));
}

double RQualityValue::QToWidth(double q)
{
    double x = (20.0 - q) / 19.95;
    x = x >= 0.0 ? (x <= 1.0 ? x : 1.0) : 0.0;  // a text that is no number reads as width 0
    return x * x * x * x;
}

RString RQualityValue::FormatValue() const
{
    return RString::FromDouble(WidthToQ(*value), 2);
}

RString RQualityValue::FormatNormalized(double normalized) const
{
    return RString::FromDouble(WidthToQ(Denormalize(normalized)), 2);
}

double RQualityValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(QToWidth(text.ToDouble()));
}
