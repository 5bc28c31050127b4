/*
 * Formats a value or a control position as a percentage or the off text.
 */
#include "modules/modulation/RRealParameterBipolarOff.h"

#include <algorithm>

#include "core/RValueFormatting.h"

RString RBipolarOffValue::FormatValue() const
{
    const double number = GetValue();
    return number < kOffBelow ? offText : FormatPercent(number);
}

RString RBipolarOffValue::FormatNormalized(double normalized) const
{
    const double span = maximum - minimum;
    // For a range of -1.1 to 1, -1 sits at 0.1 / 2.1, about 0.048.
    const double offEnd = span > 0.0 ? std::clamp((-1.0 - minimum) / span, 0.0, 1.0) : 0.0;
    if (normalized < CurveToNormalized(offEnd) - 1e-10)
        return offText;
    return FormatPercent(Denormalize(normalized));
}
