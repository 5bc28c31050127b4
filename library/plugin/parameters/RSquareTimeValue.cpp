/*
 * Formats seconds as milliseconds text, for the current value and for a control position.
 */
#include "plugin/parameters/RSquareTimeValue.h"

#include "core/RValueFormatting.h"

RString RSquareTimeValue::FormatValue() const
{
    return FormatMilliseconds(GetValue());
}

RString RSquareTimeValue::FormatNormalized(double normalized) const
{
    return FormatMilliseconds(Denormalize(normalized));
}
