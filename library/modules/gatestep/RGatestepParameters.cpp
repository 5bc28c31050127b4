/*
 * Turns the text of sequence selectors and of the tempo into values and back. The index functions
 * convert between the stored count from 0 and the shown count from 1, while the tempo functions
 * give the two ends of the range a name instead of a number.
 */
#include "modules/gatestep/RGatestepParameters.h"

#include <cmath>

#include "core/RFormatter.h"

RString RIndexValue::FormatNormalized(double normalized) const
{
    // Rounding comes before the shift: a denormalized 34.6 becomes 35 and is shown as 36.
    return RString::FromInteger(static_cast<int64_t>(std::lround(Denormalize(normalized))) + 1);
}

bool RIndexValue::ParseValue(const RString& text)
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(number - 1);
}

double RIndexValue::ParseNormalized(const RString& text) const
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return 0.0;
    return GetNormalizedOf(static_cast<double>(number - 1));
}

RString RTempoValue::FormatNormalized(double normalized) const
{
    if (std::fabs(normalized) < 1e-10)
        return RString("Sync with host");
    if (std::fabs(normalized - 1.0) < 1e-10)
        return RString("Tempo sync");
    RFormatter formatter("{0.1} bpm");
    formatter.AddDouble(Denormalize(normalized));
    return formatter.GetText();
}

bool RTempoValue::ParseValue(const RString& text)
{
    return Assign(text.ToDouble());
}

double RTempoValue::ParseNormalized(const RString& text) const
{
    const double number = text.ToDouble();
    return GetNormalizedOf(std::fmin(std::fmax(number, minimum), maximum));
}
