/*
 * Pins the exact UTF-8 texts that formatters give for gains, times, frequencies, notes and pan
 * positions. Formatters that take one double mostly share a table of function pointer, value and
 * expected text, walked by a single test; the others have small tables of their own. Two more
 * tests check functions against each other: note names against computed frequencies, and parsed
 * texts against the values they came from. The fixture switches the process locale before a test
 * and resets it after.
 */
#include "core/RValueFormatting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Every case runs under a decimal-comma locale: number texts must not follow it.
class RValueFormattingTest : public testing::Test
{
protected:
    // A missing locale makes setlocale return null and change nothing; skipping here keeps the
    // body from passing without decimal commas in force. TearDown still runs after a skip.
    void SetUp() override
    {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "needs the locale de_DE.UTF-8, not installed";
    }
    // The locale belongs to the whole process, so leaving it set would hand decimal commas to
    // whatever test runs next.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

struct RealCase
{
    RString (*format)(double);
    const char* name;
    double value;
    const char* expected;  // UTF-8
};

const char* const kDegree = "\xC2\xB0";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

#define R_CASE(f, v, e) {f, #f, v, e}
const RealCase kRealCases[] = {
    R_CASE(FormatMilliseconds, 0.25, "250 ms"),
    R_CASE(FormatMilliseconds, 0.0125, "12 ms"),
    R_CASE(FormatMilliseconds, 0.005, "5.0 ms"),
    R_CASE(FormatMilliseconds, 0.0005, "0.50 ms"),
    R_CASE(FormatMilliseconds, 0.00005, "0.050 ms"),
    R_CASE(FormatMilliseconds, -0.02, "-20 ms"),
    R_CASE(FormatMilliseconds, 0.01, "10 ms"),
    R_CASE(FormatMilliseconds, 0.0099, "9.9 ms"),
    R_CASE(FormatMilliseconds, 0.001, "1.0 ms"),
    R_CASE(FormatMilliseconds, 0.0001, "0.10 ms"),
    R_CASE(FormatMilliseconds, 5e-11, "0 ms"),
    R_CASE(FormatTwoDecimals, 0.5, "0.50"),
    R_CASE(FormatTwoDecimals, 2, "2.00"),
    R_CASE(FormatTwoDecimals, -1.256, "-1.26"),
    R_CASE(FormatTwoDecimals, 1234.5, "1234.50"),
    R_CASE(FormatTwoDecimals, -1e-7, "0.00"),
    R_CASE(FormatPercent, 0.5, "50.0%"),
    R_CASE(FormatPercent, 0.005, "0.50%"),
    R_CASE(FormatPercent, 0, "0.00%"),
    R_CASE(FormatPercent, -0.25, "-25.0%"),
    R_CASE(FormatPercent, 0.0099, "0.99%"),
    R_CASE(FormatPercent, 0.01, "1.0%"),
    R_CASE(FormatSignedPercent, 0.5, "+50.0%"),
    R_CASE(FormatSignedPercent, 0, "0.00%"),
    R_CASE(FormatSignedPercent, -0.005, "-0.50%"),
    R_CASE(FormatDecibels, 1, "0.00 dB"),
    R_CASE(FormatDecibels, 0.5, "-6.02 dB"),
    R_CASE(FormatDecibels, 2, "6.02 dB"),
    R_CASE(FormatDecibels, 0.001, "-60.0 dB"),
    R_CASE(FormatDecibels, 1e-10, "-200.0 dB"),
    R_CASE(FormatDecibels, 0.99999, "-0.00 dB"),
    R_CASE(FormatDecibels, 0.9999999, "0.00 dB"),
    R_CASE(FormatDecibels, 10, "20.0 dB"),
    R_CASE(FormatDecibels, 9e-11, "silence"),
    R_CASE(FormatDecibels, 0, "silence"),
    R_CASE(FormatDecibels, -1, "silence"),
    R_CASE(FormatDecibels, kNaN, "silence"),
    R_CASE(FormatDecibelsOrInf, 1, "0.00"),
    R_CASE(FormatDecibelsOrInf, 0.5, "-6.02"),
    R_CASE(FormatDecibelsOrInf, 0, "-inf"),
    R_CASE(FormatDecibelsOrInf, kNaN, "-inf"),
    R_CASE(FormatFrequency, 10000, "10.0 kHz"),
    R_CASE(FormatFrequency, 15500, "15.5 kHz"),
    R_CASE(FormatFrequency, 1000, "1000 Hz"),
    R_CASE(FormatFrequency, 2500.5, "2500 Hz"),
    R_CASE(FormatFrequency, 440, "440.0 Hz"),
    R_CASE(FormatFrequency, 50, "50.00 Hz"),
    R_CASE(FormatFrequency, 1, "1.000 Hz"),
    R_CASE(FormatFrequency, 0.5, "0.5000 Hz"),
    R_CASE(FormatFrequency, 9999.99999, "10000 Hz"),
    R_CASE(FormatFrequency, 9999.9999999999, "10.0 kHz"),
    R_CASE(FormatFrequency, -440, "-440.0 Hz"),
    R_CASE(FormatFrequency, 0.00001, "0.0000 Hz"),
    R_CASE(FormatFrequency, 0, "0 Hz"),
    R_CASE(FormatNoteOfFrequency, 440, "A4"),
    R_CASE(FormatNoteOfFrequency, 261.63, "C4"),
    R_CASE(FormatNoteOfFrequency, 27.5, "A0"),
    R_CASE(FormatNoteOfFrequency, 8.1758, "C-1"),
    R_CASE(FormatNoteOfFrequency, 7.7, "B-2"),
    R_CASE(FormatNoteOfFrequency, 0, ""),
    R_CASE(FormatNoteOfFrequency, -440, ""),
    R_CASE(FormatNoteOfFrequency, kNaN, ""),
    R_CASE(FormatNoteOfFrequency, 1e-300, ""),
    R_CASE(FormatCents, 440, "0 cents"),
    R_CASE(FormatCents, 445, "+20 cents"),
    R_CASE(FormatCents, 435, "-20 cents"),
    R_CASE(FormatCents, 0, ""),
    // Exactly half-way (note number + 1200 = 1269.5 and 1270.5): the even note wins.
    R_CASE(FormatCents, 452.8929841231336, "-50 cents"),
    R_CASE(FormatCents, 479.8234023727103, "+50 cents"),
    R_CASE(FormatNoteAndCents, 452.8929841231336, "A#4 (-50 cents)"),
    R_CASE(FormatNoteAndCents, 479.8234023727103, "A#4 (+50 cents)"),
    R_CASE(FormatNoteAndCents, 440, "A4 (0 cents)"),
    R_CASE(FormatNoteAndCents, 445, "A4 (+20 cents)"),
    R_CASE(FormatNoteAndCents, 452, "A4 (+47 cents)"),
    R_CASE(FormatNoteAndCents, 455, "A#4 (-42 cents)"),
    R_CASE(FormatNoteAndCents, 0, ""),
    R_CASE(FormatPanorama, 0, "center"),
    R_CASE(FormatPanorama, 5e-11, "center"),
    R_CASE(FormatPanorama, kNaN, "center"),
    R_CASE(FormatPanorama, 0.5, "50% right"),
    R_CASE(FormatPanorama, 0.004, "0% right"),
    R_CASE(FormatPanorama, -0.25, "25% left"),
    R_CASE(FormatPanorama, 1, "100% right"),
};
#undef R_CASE

TEST_F(RValueFormattingTest, RealArgumentsGiveTheirTexts)
{
    for (const RealCase& c : kRealCases)
    {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.value << ")");
        EXPECT_EQ(c.format(c.value).ToUTF8String(), c.expected);
    }
}

TEST_F(RValueFormattingTest, DegreesAndPercent)
{
    // The value is a fraction of a turn: 0.25 * 360 = 90 degrees. 5e-11 counts as zero and loses
    // its decimal, while 1e-10 keeps "0.0%".
    const struct { double value; std::string expected; } cases[] = {
        {0.25, std::string("90") + kDegree + " (25.0%)"},
        {1, std::string("360") + kDegree + " (100.0%)"},
        {-0.5, std::string("-180") + kDegree + " (-50.0%)"},
        {1e-10, std::string("0") + kDegree + " (0.0%)"},
        {5e-11, std::string("0") + kDegree + " (0%)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDegreesAndPercent(c.value).ToUTF8String(), c.expected) << c.value;
}

TEST_F(RValueFormattingTest, TimeMarks)
{
    // Whole seconds read the same with or without labels. Otherwise labels select milliseconds,
    // and their absence seconds with a comma and no trailing zeros: 1050 gives "1,05", 10100 gives
    // "10,1".
    const struct { int32_t ms; bool labels; const char* expected; } cases[] = {
        {0, true, "0 s"},       {0, false, "0 s"},        {250, true, "250ms"},  {1500, true, "1500ms"},
        {2000, true, "2 s"},    {2000, false, "2 s"},     {1500, false, "1,5"},  {1050, false, "1,05"},
        {2005, false, "2,005"}, {999, false, "0,999"},    {999, true, "999ms"},  {10100, false, "10,1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeMark(c.ms, c.labels).ToUTF8String(), c.expected) << c.ms << " " << c.labels;
}

TEST_F(RValueFormattingTest, NoteNames)
{
    // Octaves need floor division: note -1 lies in octave floor(-1 / 12) - 1 = -2 as its twelfth
    // note, B. Division that truncates towards zero would put it in octave -1.
    const struct { int32_t note; const char* expected; } cases[] = {
        {60, "C4"}, {61, "C#4"}, {69, "A4"}, {0, "C-1"}, {127, "G9"}, {-1, "B-2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNoteName(c.note).ToUTF8String(), c.expected) << c.note;
}

TEST_F(RValueFormattingTest, NoteNamesAgreeWithTheFrequencyOfEveryNote)
{
    for (int32_t note = 0; note < 128; ++note)
    {
        // Equal temperament from A4 = note 69 = 440 Hz; note 60 gives 440 * 2^(-9/12), about
        // 261.63. The power is rarely exact, so the cents text must also absorb the rounding error
        // without showing a sign.
        const double hertz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        EXPECT_EQ(FormatNoteOfFrequency(hertz).ToUTF8String(), FormatNoteName(note).ToUTF8String()) << note;
        EXPECT_EQ(FormatCents(hertz).ToUTF8String(), "0 cents") << note;
    }
}

TEST_F(RValueFormattingTest, ParsesFrequencies)
{
    // The unit's case and the space before it do not matter, and a comma works as the decimal
    // sign. Text without a number gives 0, even with a unit.
    const struct { const char* text; double expected; } cases[] = {
        {"1.5 kHz", 1500}, {"440", 440}, {"2,5khz", 2500}, {"440.0 Hz", 440}, {"", 0}, {"KHZ", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseFrequency(RString(c.text)), c.expected) << c.text;
}

TEST_F(RValueFormattingTest, FrequencyTextsReadBack)
{
    // The values are ones whose text keeps their digits: 2500.5 would print as "2500 Hz" and come
    // back half a hertz off.
    for (double hertz : {0.5, 1.0, 50.0, 440.0, 2500.0, 15500.0})
        EXPECT_NEAR(ParseFrequency(FormatFrequency(hertz)), hertz, 1e-9) << hertz;
}

}  // namespace
