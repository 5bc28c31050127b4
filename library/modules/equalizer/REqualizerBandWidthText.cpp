/*
 * Turns a band's width, a master filter's frequency and a band's group name into display text, and
 * typed width text back into a width. The band type goes through the shape table to the Q mask,
 * which decides for showing and parsing alike whether the text is a Q or a percentage, so both
 * directions agree.
 */
#include "modules/equalizer/REqualizerBandWidthText.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "modules/equalizer/REqualizerBand.h"
#include "modules/equalizer/REqualizerBandFilter.h"
#include "modules/equalizer/REqualizerNames.h"

namespace {

bool ShowsQ(int32_t type)
{
    // A type outside the table reads as entry 0, so the shift count below is a table value.
    const int32_t shape = BandTypeShapeTable[type >= 0 && type < kEqualizerBandTypeCount ? type : 0];
    return ((kEqQShapeMask >> shape) & 1u) != 0;
}

}  // namespace

RString FormatBandWidth(int32_t type, double width)
{
    if (!ShowsQ(type))
        return FormatPercent(width);
    RFormatter formatter("{0;.2}");
    formatter.AddDouble(REqualizerBand::WidthToQ(width));
    return formatter.GetText();
}

double ParseBandWidth(int32_t type, const RString& text)
{
    const double n = text.ToDouble();
    if (!ShowsQ(type))
        return std::clamp(n * 0.01, 0.0, 1.0);
    // Q = 20 - 19.95 w^(1/4) read backwards. Numbers above 20 would mirror about 20 (25 would
    // read as Q 15), so a typed Q is first limited to the narrowest band, Q 20.
    const double q = std::min(n, 20.0);
    // Q 20 gives b = 0 and width 0; Q 0.05 gives b = -1 and width 1. A smaller Q would exceed 1
    // and is clamped.
    const double b = (q - 20.0) / 19.95;
    return std::clamp(b * b * b * b, 0.0, 1.0);
}

RString FormatPassFrequency(bool highPass, double log10Hz)
{
    constexpr double kLowest = 1.3010299956639813;  // log10 20
    constexpr double kHighest = 4.301029995663981;  // log10 20000
    const bool off = highPass ? log10Hz <= kLowest + 1e-10 : kHighest <= log10Hz + 1e-10;
    return off ? RString("Off") : FormatFrequency(std::pow(10.0, log10Hz));
}

RString BandParameterGroupName(const RString& prefix, int32_t index)
{
    RFormatter formatter("EQ {0}");
    formatter.AddInteger(index + 1);
    return JoinWithDash(prefix, formatter.GetText());
}
