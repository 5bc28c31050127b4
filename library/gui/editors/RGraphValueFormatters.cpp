/*
 * Turns axis values into caption text; each function has the RGraphValueFormatter signature,
 * ignores the editor and replaces whatever the output string held.
 */
#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "gui/editors/RGraphEditor.h"

void FormatSquaredDecibels(RString& out, RGraphEditor&, double value)
{
    // Squaring undoes the square-root scale before the conversion: 0.5 is shown as the level of
    // 0.25.
    out = FormatDecibels(value * value);
}

void FormatSignedDecibels(RString& out, RGraphEditor&, double value)
{
    RFormatter formatter("{+0.2} dB");
    formatter.AddDouble(value);
    out = formatter.GetText();
}

void FormatLoudnessUnits(RString& out, RGraphEditor&, double value)
{
    out = RString::FromDouble(value, 2);
    out += RString(" LU");
}

void FormatSecondsValue(RString& out, RGraphEditor&, double value)
{
    out = FormatMilliseconds(value);
}
