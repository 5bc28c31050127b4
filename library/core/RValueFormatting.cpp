/*
 * Writes physical values as display texts, choosing decimals and units from the magnitude. The
 * note functions share one path: ShiftedNoteNumber turns hertz into a fractional note number,
 * RoundToInt32 finds the nearest note, and the difference between the two gives the cents. Numbers
 * that the logarithm cannot handle travel along that path as not-a-number and come out as an empty
 * text. The other functions stand alone and keep no state.
 */
#include "core/RValueFormatting.h"

#include <cmath>
#include <limits>

#include "core/RFormatter.h"

namespace {

// Indexed by note number modulo 12, so entry 0 must stay C: note 0 and its multiples of 12 are all
// C.
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// ln(f / 440) x 12 / ln 2: the note distance from A4.
constexpr double kInverse440 = 0.0022727272727272726;
constexpr double kSemitonesPerNeper = 17.31234049066756;

// Nearest 32-bit integer, ties to even. Values outside the range stick to its ends and
// not-a-number gives 0, so no caller ever converts an unrepresentable double.
int32_t RoundToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // nearbyint follows the thread's rounding mode; ties go to even in the default mode.
    const double rounded = std::nearbyint(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// The fractional note number plus 1200 (so that every audible note is positive), or
// not-a-number where the logarithm is not finite.
double ShiftedNoteNumber(double hertz, double base)
{
    // 440 Hz has logarithm 0 and gives base itself: 69 is the plain note number of A4, 1269 the
    // shifted one. Zero gives minus infinity and a negative frequency not-a-number, and both leave
    // as not-a-number.
    const double value = std::log(hertz * kInverse440) * kSemitonesPerNeper + base;
    return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

RString NoteAndOctave(int32_t shiftedNote)
{
    // Needs a note of 0 or more, since a negative remainder would index before the table. The
    // shift of 1200 is 100 octaves, and octave numbers start at -1, hence 101: 1269 has remainder
    // 9 (A) and 1269 / 12 - 101 = 4, so A4.
    RString text(kNoteNames[shiftedNote % 12]);
    text += RString::FromInteger(shiftedNote / 12 - 101);
    return text;
}

}  // namespace

RString FormatTimeMark(int32_t milliseconds, bool millisecondLabels)
{
    if (milliseconds == 0)
        return RString("0 s");
    const int32_t remainder = milliseconds % 1000;
    // The label applies to the whole value, so 1500 reads 1500ms; whole seconds keep the shorter
    // form even when millisecondLabels is set.
    if (millisecondLabels && remainder != 0)
    {
        RString text = RString::FromInteger(milliseconds);
        text += "ms";
        return text;
    }
    RString text = RString::FromInteger(milliseconds / 1000);
    if (remainder == 0)
    {
        text += " s";
        return text;
    }
    // Negative times never reach here from an axis; their digits are written without a sign.
    const int32_t digits = remainder < 0 ? -remainder : remainder;
    // All three places are written first because leading zeros count: 1050 leaves 50, which
    // becomes 050 and, once the end is trimmed, 1,05.
    char fraction[4] = {static_cast<char>('0' + digits / 100), static_cast<char>('0' + digits / 10 % 10),
                        static_cast<char>('0' + digits % 10), 0};
    // Trailing zeros are dropped, so 500 becomes 5 and 1500 reads 1,5. At least one digit stays.
    int32_t used = 3;
    while (used > 1 && fraction[used - 1] == '0')
        --used;
    text += ',';
    text += RTextRef(fraction, used);
    return text;
}

RString FormatSignedPercent(double fraction)
{
    // The choice is made on the fraction, before the scaling by 100: from 1 percent up one decimal
    // is enough, below that two are shown.
    RFormatter formatter(std::fabs(fraction) >= 0.01 ? "{0+.1}%" : "{0+.2}%");
    formatter.AddDouble(fraction * 100.0);
    return formatter.GetText();
}

RString FormatNoteName(int32_t note)
{
    // Floor division keeps negative note numbers on the right name and octave.
    int32_t octave = note / 12;
    // Integer division in C++ truncates toward zero, so note -1 gives octave 0 and index -1. The
    // correction turns this into index 11 and octave -1, which reads B-2.
    int32_t index = note % 12;
    if (index < 0)
    {
        index += 12;
        --octave;
    }
    RString text(kNoteNames[index]);
    text += RString::FromInteger(static_cast<int64_t>(octave) - 1);
    return text;
}

RString FormatNoteOfFrequency(double hertz)
{
    const double note = ShiftedNoteNumber(hertz, 69.0);
    if (std::isnan(note))
        return RString();
    const int32_t n = RoundToInt32(note);
    // Checked before 1200 is added: the lower bound keeps the table index from going negative, the
    // upper one keeps the sum within 32 bits.
    if (n < -1200 || n > std::numeric_limits<int32_t>::max() - 1200)
        return RString();
    return NoteAndOctave(n + 1200);
}

RString FormatCents(double hertz)
{
    // The shifted base puts note -1200 at 0, so a plain test for a negative result replaces the
    // range check of FormatNoteOfFrequency.
    const double a = ShiftedNoteNumber(hertz, 1269.0);
    if (std::isnan(a))
        return RString();
    const int32_t b = RoundToInt32(a);
    if (b < 0)
        return RString();
    RFormatter formatter("{0+} cents");
    formatter.AddInteger(RoundToInt32((a - b) * 100.0));
    return formatter.GetText();
}

RString FormatNoteAndCents(double hertz)
{
    const double a = ShiftedNoteNumber(hertz, 1269.0);
    if (std::isnan(a))
        return RString();
    const int32_t b = RoundToInt32(a);
    if (b < 0)
        return RString();
    RFormatter formatter("{0}{1} ({2+} cents)");
    formatter.AddString(kNoteNames[b % 12]);
    formatter.AddInteger(b / 12 - 101);
    // The deviation is the distance from the rounded note in hundredths of a semitone. 445 Hz
    // gives about 1269.196, so b is 1269 and the text shows +20. Rounding to the nearest note
    // keeps the result between -50 and +50.
    formatter.AddInteger(RoundToInt32((a - b) * 100.0));
    return formatter.GetText();
}

RString FormatPanorama(double position)
{
    // Not-a-number also fails this test and reads as center, so the sign test below sees real
    // positions only.
    if (!(std::fabs(position) >= 1e-10))
        return RString("center");
    RString text;
    if (position >= 0)
    {
        text = RString::FromInteger(RoundToInt32(position * 100.0));
        text += "% right";
    }
    else
    {
        // The side is told by the word, so the number is negated to lose its sign: -0.25 gives 25%
        // left.
        text = RString::FromInteger(RoundToInt32(-position * 100.0));
        text += "% left";
    }
    return text;
}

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
    if (!(magnitude >= 1e-10))
        return RString::Literal("0 ms");
    const double ms = seconds * 1000.0;
    int32_t decimals = 0;
    // Smaller times get more decimals so that they keep visible digits: 0.0005 s is 0.5 ms and
    // reads 0.50 ms.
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

RString FormatTwoDecimals(double value)
{
    return RString::FromDouble(value, 2);
}

RString FormatDecibels(double level)
{
    if (!(level >= 1e-10))
        return RString::Literal("silence");
    // The decimals depend on the size of the result, not of the level: 0.5 gives -6.02 dB, while
    // 0.1 gives -20.0 dB.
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
    if (magnitude >= 9999.9999999999)
        return WithUnit(hertz * 0.001, 1, " kHz");
    int32_t decimals = 4;
    // Tested from the largest limit down, so the first match decides; reordering the tests would
    // give large values too many decimals.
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
    if (text.FindNoCase(RTextRef("kHz")) >= 0)
        hertz *= 1000.0;
    return hertz;
}

RString FormatDegreesAndPercent(double fraction)
{
    static const char16_t kDegree[] = {0x00B0, 0};
    // Tiny fractions of either sign take a fixed text, so no sign or decimals appear for a phase
    // that is practically zero.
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
    if (!first.EndsWith(RTextRef("- ")))
        joined.Append(RTextRef(" - "));
    joined.Append(second);
    return joined;
}
