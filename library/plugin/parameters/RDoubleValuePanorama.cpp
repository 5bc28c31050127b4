/*
 * Turns stereo positions and frequencies into text and back, both for the stored value and for a
 * position 0..1. The two value types leave range and storage to RDoubleValue and add only their
 * unit. A frequency is kept as log10 of its hertz, and both ways of reading a typed one share a
 * single parser, whose -infinity means that the text holds no frequency.
 */
#include "plugin/parameters/RDoubleValuePanorama.h"

#include <cmath>
#include <limits>

#include "core/RValueFormatting.h"

namespace {
const RValueKind kPanoramaKind{"Panorama"};
const RValueKind kLogFrequencyKind{"LogFrequency"};
}  // namespace

const RValueKind* RDoubleValuePanorama::GetKind() const
{
    return &kPanoramaKind;
}

RString RDoubleValuePanorama::FormatValue() const
{
    return FormatPanorama(*value);
}

bool RDoubleValuePanorama::ParseValue(const RString& text)
{
    return Assign(text.ToDouble() * 0.01);
}

RString RDoubleValuePanorama::FormatNormalized(double normalized) const
{
    // Single precision, as the processing holds the side.
    return FormatPanorama(static_cast<float>(Denormalize(normalized)));
}

double RDoubleValuePanorama::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(text.ToDouble() * 0.01);
}

const RValueKind* RDoubleValueLogFrequency::GetKind() const
{
    return &kLogFrequencyKind;
}

RString RDoubleValueLogFrequency::FrequencyText(double logHertz)
{
    return FormatFrequency(std::pow(10.0, logHertz));
}

double RDoubleValueLogFrequency::ParseLogFrequency(const RString& text)
{
    const double hertz = ParseFrequency(text);
    // log10 has no finite result at 0 or below, and a NaN fails this comparison too, so such texts
    // give one mark that the callers detect with isfinite.
    return hertz > 0.0 ? std::log10(hertz) : -std::numeric_limits<double>::infinity();
}

RString RDoubleValueLogFrequency::FormatValue() const
{
    return FrequencyText(*value);
}

bool RDoubleValueLogFrequency::ParseValue(const RString& text)
{
    const double v = ParseLogFrequency(text);
    if (!std::isfinite(v))
        return false;
    return Assign(v);
}

bool RDoubleValueLogFrequency::SetFromDuration(double seconds)
{
    // The negated comparison refuses a NaN as well. A period of 0.01 s passes and is stored as 2,
    // which is 100 Hz.
    if (!(seconds > 1e-10))
        return false;
    *value = std::log10(1.0 / seconds);
    SetChanged();
    Clamp();
    return true;
}

RString RDoubleValueLogFrequency::FormatNormalized(double normalized) const
{
    return FrequencyText(Denormalize(normalized));
}

double RDoubleValueLogFrequency::ParseNormalized(const RString& text) const
{
    const double v = ParseLogFrequency(text);
    return std::isfinite(v) ? GetNormalizedOf(v) : 0.0;
}
