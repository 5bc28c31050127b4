/*
 * Turns physical values into short display texts and reads a typed frequency back into hertz. The
 * magnitude of a value picks the number of decimals, and the number is then written with its unit,
 * either by WithUnit or through an RFormatter pattern. Nothing is kept between calls.
 */
#include "core/RValueFormat.h"

#include <cmath>

#include "core/RFormatter.h"

namespace {

RString WithUnit(double value, int32_t decimals, const char* unit)
{
    RString text = RString::FromDouble(value, decimals);
    text.Append(RTextRef(unit));
    return text;
}

// 20 log10(level) through the natural logarithm, as the meters compute it.
double ToDecibels(double level)
{
    return std::log(level) * 8.685889638065037;
}

}  // namespace

RString FormatMilliseconds(double seconds)
{
    const double magnitude = std::fabs(seconds);
    // The negated >= also catches not-a-number, which fails every ordered comparison and so gets
    // the zero text.
    if (!(magnitude >= 1e-10))
        return RString::Literal("0 ms");
    const double ms = seconds * 1000.0;
    int32_t decimals = 0;
    // The limits are in seconds while the text is in milliseconds: 0.00005 s takes 3 decimals and
    // reads 0.050 ms, 0.25 s takes none and reads 250 ms.
    if (magnitude < 0.0001)
        decimals = 3;
    else if (magnitude < 0.001)
        decimals = 2;
    else if (magnitude < 0.01)
        decimals = 1;
    return WithUnit(ms, decimals, " ms");
}

RString FormatPercent(double value)
{
    RFormatter formatter(std::fabs(value) >= 0.01 ? "{0.1}%" : "{0.2}%");
    formatter.AddDouble(value * 100.0);
    return formatter.GetText();
}

RString FormatDecibels(double level)
{
    if (!(level >= 1e-10))
        return RString::Literal("silence");
    const double db = ToDecibels(level);
    return WithUnit(db, std::fabs(db) >= 10.0 ? 1 : 2, " dB");
}

RString FormatDecibelsOrInf(double level)
{
    if (!(level >= 1e-10))
        return RString::Literal("-inf");
    const double db = ToDecibels(level);
    return RString::FromDouble(db, std::fabs(db) >= 10.0 ? 1 : 2);
}

RString FormatFrequency(double hertz)
{
    const double magnitude = std::fabs(hertz);
    if (!(magnitude >= 9.9999e-6))
        return RString::Literal("0 Hz");
    // The limits lie slightly below the powers of ten, so a value that arithmetic left a hair
    // under 10000 still changes to the next form. 12500 gives 12.5 kHz and 440 gives 440.0 Hz.
    if (magnitude >= 9999.9999999999)
        return WithUnit(hertz * 0.001, 1, " kHz");
    int32_t decimals = 4;
    if (magnitude >= 999.9999999999)
        decimals = 0;
    else if (magnitude >= 99.9999999999)
        decimals = 1;
    else if (magnitude >= 9.9999999999)
        decimals = 2;
    else if (magnitude >= 0.9999999999)
        decimals = 3;
    return WithUnit(hertz, decimals, " Hz");
}

double ParseFrequency(const RString& text)
{
    double hertz = text.ToDouble();
    // Without the unit the number is taken as hertz: "1.5 kHz" gives 1500, "1.5" gives 1.5.
    if (text.FindNoCase(RTextRef("kHz")) >= 0)
        hertz *= 1000.0;
    return hertz;
}

RString FormatDegreesAndPercent(double fraction)
{
    static const char16_t kDegree[] = {0x00B0, 0};
    if (!(std::fabs(fraction) >= 1e-10))
    {
        RFormatter formatter("0{0} (0%)");
        formatter.AddString(RTextRef(kDegree));
        return formatter.GetText();
    }
    RFormatter formatter("{0}{1} ({2.1}%)");
    formatter.AddString(RString::FromDouble(360.0 * fraction, 0));
    formatter.AddString(RTextRef(kDegree));
    formatter.AddDouble(fraction * 100.0);
    return formatter.GetText();
}

RString JoinWithDash(const RString& first, const RString& second)
{
    if (first.IsEmpty())
        return second;
    if (second.IsEmpty())
        return first;
    RString joined = first;
    // A first text such as "Osc - " brings its own separator.
    if (!first.EndsWith(RTextRef("- ")))
        joined.Append(RTextRef(" - "));
    joined.Append(second);
    return joined;
}
