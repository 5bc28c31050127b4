#include "core/RFormatter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/RException.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using Argument = std::variant<const char*, int64_t, uint64_t, double>;

struct FormatCase
{
    const char* format;
    std::vector<Argument> arguments;
    const char* expected;
};

std::string Format(const char* format, const std::vector<Argument>& arguments)
{
    RFormatter formatter(format);
    for (const Argument& a : arguments)
    {
        if (const auto* s = std::get_if<const char*>(&a))
            formatter.AddString(*s);
        else if (const auto* i = std::get_if<int64_t>(&a))
            formatter.AddInteger(*i);
        else if (const auto* u = std::get_if<uint64_t>(&a))
            formatter.AddUnsigned(*u);
        else
            formatter.AddDouble(std::get<double>(a));
    }
    return formatter.GetText().ToUTF8String();
}

std::string MessageOf(const RException& e)
{
    return e.GetMessageUTF8();
}

const FormatCase kFormatCases[] = {
    // The system's own formats.
    {"{0}", {0.5}, "0.5000"},
    {"{0}", {int64_t{42}}, "42"},
    {"{0}", {"text"}, "text"},
    {"{0.1}%", {12.34}, "12.3%"},
    {"{0.2}%", {99.5}, "99.50%"},
    {"{0.6},{1.6}", {1.5, -2.25}, "1.500000,-2.250000"},
    {"{2.1}", {int64_t{1}, int64_t{2}, 3.25}, "3.2"},
    {"{0+.2}%", {3.14159}, "+3.14%"},
    {"{+0.2} dB", {1.5}, "+1.50 dB"},
    {"{+0.2} dB", {-1.5}, "-1.50 dB"},
    {"{0;+.02}", {2.5}, "+2.50"},
    {"{0+}", {int64_t{7}}, "+7"},
    {"{0+}", {int64_t{0}}, "0"},
    {"{0+}", {int64_t{-7}}, "-7"},
    {"{2+} cents", {int64_t{0}, int64_t{0}, int64_t{12}}, "+12 cents"},
    {"{0:02}:{1:02}:{2:02}.{3}",
     {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{45}},
     "01:02:03.45"},
    {"{0:04}-{1:02}-{2:02}", {int64_t{2026}, int64_t{12}, int64_t{7}}, "2026-12-07"},
    {"{0}.{1;03}", {int64_t{3}, int64_t{7}}, "3.007"},
    {"{0x;02}{1x;02}{2x;02}{3x;02}",
     {int64_t{255}, int64_t{0}, int64_t{16}, int64_t{171}},
     "FF0010AB"},
    {"1 : {0.2}", {0.5}, "1 : 0.50"},
    {"{0}{1} ({2+} cents)", {"A", int64_t{4}, int64_t{-3}}, "A4 (-3 cents)"},
    // Integers: sign, width, fill, hexadecimal.
    {"{0+:03}", {int64_t{5}}, "+005"},
    {"{0:03}", {int64_t{-5}}, "-005"},
    {"{0 3}", {int64_t{-5}}, "-  5"},
    {"{0x}", {int64_t{-255}}, "-FF"},
    {"{0x;02}", {int64_t{10}}, "0A"},
    {"{0x;02}", {int64_t{300}}, "12C"},
    {"{0}", {int64_t{INT64_MIN}}, "-9223372036854775808"},
    {"{0}", {uint64_t{18446744073709551615u}}, "18446744073709551615"},
    {"{0x}", {uint64_t{18446744073709551615u}}, "FFFFFFFFFFFFFFFF"},
    {"{0+}", {uint64_t{0}}, "0"},
    {"{0+}", {uint64_t{3}}, "+3"},
    {"{0:02}", {"ab"}, "ab"},  // width does nothing for text
    {"{0.2}", {int64_t{5}}, "5"},  // precision does nothing for integers
    // Reals.
    {"{0+.1}%", {1e-11}, "0.0%"},
    {"{0.2}", {1.005}, "1.00"},
    {"{0.2}", {-0.0000001}, "0.00"},
    {"{0.12}", {1234.5678}, "1234.5678"},
    {"{0.12}", {0.00001}, "1e-05"},
    {"{0.12}", {1.5e-7}, "1.5e-07"},
    {"{0.0}", {0.5}, "0"},
    {"{0.0}", {1.5}, "2"},
    {"{0.0}", {2.5}, "2"},
    {"{0.0}", {3.5}, "4"},
    {"{0.}", {2.75}, "3"},
    {"{0.123}", {1234.5678}, "1234.5678"},  // the third digit is ignored: precision 12
    {"{0:0}", {int64_t{5}}, "5"},
    {"{0+.1}", {1.0 / 0.0}, "+inf"},
    {"{0.1}", {-1.0 / 0.0}, "-inf"},
    // Literal text and placement.
    {"{{}}", {}, "{}"},
    {"a}b", {}, "ab"},
    {"{0}", {}, ""},
    {"x{0}y", {}, "xy"},
    {"{1} of {0}", {"A", "B"}, "B of A"},
    {"{0}{0}", {"A"}, "A"},
    {"{1}{0}", {"a", "b"}, "ba"},
    {"{0}{1}", {"a", "b"}, "ab"},
    {"{0}{2}{1}", {"a", "b", "c"}, "acb"},
    {"{2}{0}{1}", {"a", "b", "c"}, "cab"},
    {"<{1}|{0}>", {"first", "second"}, "<second|first>"},
    {"{0}-{0}", {"A", "B"}, "-A"},  // only the last occurrence of a number is filled
    // A lone '}' at the end quotes nothing and is dropped.
    {"ab}", {}, "ab"},
    {"{0}}", {"A"}, "A"},
    // More arguments than placeholders, or numbers the format lacks: skipped.
    {"{1}", {"A", "B", "C"}, "B"},
    {"{0}", {"A", "B"}, "A"},
};

TEST(RFormatterTest, FormatsEveryCase)
{
    for (const FormatCase& c : kFormatCases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Format(c.format, c.arguments), c.expected);
    }
}

TEST(RFormatterTest, EndInsidePlaceholderRaises)
{
    for (const char* format : {"{0", "{0.2", "{", "ab{0:0", "{1}{"})
    {
        SCOPED_TRACE(format);
        try
        {
            RFormatter f(format);
            FAIL() << "no exception";
        }
        catch (const RException& e)
        {
            EXPECT_EQ(MessageOf(e), "Formatting string ends in an argument specification.");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

TEST(RFormatterTest, PlaceholderNumberOutsideTheRecordsRaises)
{
    // Numbers 0..31 index the 32 records; anything else would write past them.
    for (const char* format : {"{32}", "{99}", "{999}", "{-1}", "a{0}{45}"})
    {
        SCOPED_TRACE(format);
        EXPECT_THROW(RFormatter f(format), RException);
    }
    // The scanner raises once the scan reaches such a placeholder.
    for (const char* pattern : {"{32}", "{-1}", "a {1} {45}"})
    {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(RScanner s(pattern, "a 2 3"), RException);
    }
    RFormatter f("{31}|{0}");
    for (int64_t i = 0; i < 40; ++i)
        f.AddInteger(i);  // arguments past 31 have no record and are ignored
    EXPECT_EQ(f.GetText().ToUTF8String(), "31|0");
}

TEST(RFormatterTest, ReparseResetsEveryRecord)
{
    RFormatter f("{0+:05x}{3}");
    f.Parse("{0}");
    f.AddInteger(10);
    EXPECT_EQ(f.GetText().ToUTF8String(), "10");
    EXPECT_EQ(f.GetCount(), 1);

    // A format taken from the formatter's own result.
    RFormatter twice("{{0}}-{0}");
    twice.AddString(std::string(70, 'x').c_str());
    twice.Parse(twice.GetText());
    twice.AddString("A");
    EXPECT_EQ(twice.GetText().ToUTF8String(), "A-" + std::string(70, 'x'));
}

TEST(RFormatterTest, LongLiteralTextAroundPlaceholders)
{
    // Literal text is collected in 255-character chunks; positions must count the pending ones.
    std::string head(300, 'a');
    std::string tail(600, 'b');
    const std::string format = head + "{1}" + tail + "{0}";
    RFormatter f(format.c_str());
    f.AddString("X").AddString("Y");
    EXPECT_EQ(f.GetText().ToUTF8String(), head + "Y" + tail + "X");
}

TEST(RFormatterTest, ExceptionFromFormatter)
{
    RFormatter f("No codec found for encoding {0}.");
    f.AddString("latin9");
    const RException e = RException::FromFormatter(RString(), f, 257);
    EXPECT_EQ(MessageOf(e), "No codec found for encoding latin9.");
    EXPECT_EQ(e.GetCode(), 257);
    EXPECT_TRUE(e.GetContext().IsEmpty());
}

TEST(RFormatterTest, HexDigitValue)
{
    const std::pair<char16_t, int32_t> cases[] = {
        {u'0', 0}, {u'9', 9}, {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15}};
    for (const auto& [c, v] : cases)
        EXPECT_EQ(HexDigitValue(c), v) << static_cast<int>(c);
    for (char16_t c : {u'g', u'G', u'/', u':', u'@', u' ', char16_t(0xFF10)})
    {
        try
        {
            HexDigitValue(c);
            FAIL() << "no exception for " << static_cast<int>(c);
        }
        catch (const RException& e)
        {
            EXPECT_EQ(MessageOf(e), "Invalid character to be converted to a number.");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

TEST(RFormatterTest, ShortTextsAllocateNothing)
{
    // Formatters and scanners are built on the stack for every value text: with results that
    // fit the strings' inline room, nothing touches the heap.
    RTest::RAllocationCounter counter;
    RFormatter f(RString::Literal("{0:02}:{1:02}:{2:02}.{3:03} {4+.2} dB {5x;04}"));
    f.AddInteger(1).AddInteger(2).AddInteger(3).AddInteger(45).AddDouble(-1.5).AddUnsigned(255);
    RScanner s(RString::Literal("{0:02}:{1:02}:{2:02}.{3}"), RString::Literal("13:05:09.250"));
    int32_t h = 0;
    double ms = 0;
    s.GetInt32(h).GetInt32(h).GetInt32(h).GetDouble(ms);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(f.GetText().ToUTF8String(), "01:02:03.045 -1.50 dB 00FF");
    EXPECT_EQ(ms, 250.0);
}

// ---- RScanner

TEST(RScannerTest, TimeStampFields)
{
    RScanner s("{0:02}:{1:02}:{2:02}.{3}", "13:05:09.250");
    EXPECT_EQ(s.GetMatched(), 4);
    int32_t h = -1, m = -1, sec = -1, ms = -1;
    s.GetInt32(h).GetInt32(m).GetInt32(sec).GetInt32(ms);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(sec, 9);
    EXPECT_EQ(ms, 250);

    RScanner short_("{0:02}:{1:02}:{2:02}.{3}", "13");
    EXPECT_EQ(short_.GetMatched(), 1);
    h = -1;
    m = -1;
    short_.GetInt32(h).GetInt32(m);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(m, -1);  // unmatched: left unchanged
}

TEST(RScannerTest, FieldsAndDelimiters)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        int32_t matched;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"{0};{1}", "3;4", 2, {"3", "4"}},
        {"{0};{1}", "3,4", 1, {"3,4"}},
        {"{0} {1}", "a   b", 2, {"a", "b"}},
        {"{0} {1}", "a\t\n b", 2, {"a", "b"}},
        {"{0} {1}", "ab", 1, {"ab"}},
        {"{0:04}-{1:02}-{2:02}", "2026-12-17", 3, {"2026", "12", "17"}},
        {"{0},{1}", ",5", 2, {"", "5"}},
        {"x{0}", "y1", 0, {}},           // literal mismatch
        {"X{0}", "x1", 0, {}},           // literals are case-sensitive
        {"{{{0}}}", "{7}", 1, {"7"}},    // "{{" and "}}" are literal braces
        {"{1}={0}", "k=v", 2, {"v", "k"}},
        {"{0}", "", 0, {}},
        // A pattern that ends in white space: the skip ends at the pattern's end.
        {"{0} ", "a b", 1, {"a"}},
        {"{0}\t \n", "a   ", 1, {"a"}},
        {"{0} {1}  ", "a b ", 2, {"a", "b"}},
        // A lone '}' at the end of the pattern ends it.
        {"{0},}", "1,2", 1, {"1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " over '" + c.text + "'");
        RScanner s(c.pattern, c.text);
        EXPECT_EQ(s.GetMatched(), c.matched);
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(s.GetField(static_cast<int32_t>(i)).text.ToUTF8String(), c.fields[i]);
    }
}

TEST(RScannerTest, IntegerGets)
{
    int32_t v = -1;
    RScanner hex("{0x}", "ff");
    hex.GetInt32(v);
    EXPECT_EQ(v, 255);

    // A lone '-' still counts as a field (the sign was read).
    RScanner minus("{0},{1}", "-,4");
    v = -1;
    minus.GetInt32(v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(minus.GetMatched(), 2);
    minus.GetInt32(v);
    EXPECT_EQ(v, 4);

    // A field without '-' or digit ends the reading.
    RScanner letters("{0},{1}", "z,4");
    v = -1;
    letters.GetInt32(v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(letters.GetMatched(), 0);
    v = -1;
    letters.GetInt32(v);
    EXPECT_EQ(v, -1);

    // GetInt64 over an empty field stores 0 and moves on.
    RScanner empty("{0},{1}", ",-12abc");
    int64_t a = -1, b = -1;
    empty.GetInt64(a).GetInt64(b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -12);

    // Narrow Gets cut the value to their width; decimal fields do not read hex digits.
    int16_t s16 = 0;
    int8_t s8 = 0;
    RScanner narrow("{0} {1} {2}", "70000 -129 12ab");
    narrow.GetInt16(s16).GetInt8(s8).GetInt32(v);
    EXPECT_EQ(s16, static_cast<int16_t>(70000));
    EXPECT_EQ(s8, static_cast<int8_t>(-129));
    EXPECT_EQ(v, 12);
}

TEST(RScannerTest, RealGets)
{
    RScanner s("{0};{1};{2}", "1,5;-2.25e1;x");
    double a = 0, b = 0, c = -1;
    s.GetDouble(a).GetDouble(b).GetDouble(c);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -22.5);
    EXPECT_EQ(c, 0.0);
    float f = 0;
    RScanner(u"{0}", u"0.1").GetFloat(f);
    EXPECT_EQ(f, 0.1f);
}

TEST(RScannerTest, MoreMatchesThanFieldsNeverReadPastTheRecords)
{
    // The same number used 40 times: 40 matches but only one record.
    std::string pattern;
    std::string text;
    for (int i = 0; i < 40; ++i)
    {
        pattern += "{0},";
        text += std::to_string(i) + ",";
    }
    RScanner s(pattern.c_str(), text.c_str());
    EXPECT_EQ(s.GetMatched(), 40);
    int64_t v = -1;
    for (int i = 0; i < 40; ++i)
        s.GetInt64(v);
    EXPECT_EQ(s.GetNext(), RScanner::kMaxFields);
    EXPECT_EQ(s.GetField(0).text.ToUTF8String(), "39");
}

TEST(RScannerTest, EndInsidePlaceholderRaises)
{
    try
    {
        RScanner s("{0:02", "12");
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(MessageOf(e), "Formatting string ends in an argument specification.");
    }
}

// ---- Locale independence

// Builds a decimal-comma locale into a private folder (glibc reads LOCPATH), so the test does
// not depend on which locales the machine has installed.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        {
            active = true;
            return;
        }
        if (!RTest::HasTool("localedef") ||
            !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
            return;
        const std::string folder = sandbox.Path("locales").string();
        std::filesystem::create_directories(folder);
        RTest::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
        const char* old = std::getenv("LOCPATH");
        if (old != nullptr)
            previousLocPath = old;
        hadLocPath = old != nullptr;
        setenv("LOCPATH", folder.c_str(), 1);
        active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (hadLocPath)
            setenv("LOCPATH", previousLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool active = false;

private:
    RTest::RTestSandbox sandbox;
    bool hadLocPath = false;
    std::string previousLocPath;
};

TEST(RFormatterTest, NumbersIgnoreTheProcessLocale)
{
    DecimalCommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no decimal-comma locale (de_DE.UTF-8) could be set";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_EQ(std::string(probe), "1,5") << "the locale did not switch the decimal point";

    EXPECT_EQ(Format("{0.2}|{1}|{2.12}", {1.5, 0.25, 1.5e-7}), "1.50|0.2500|1.5e-07");
    double d = 0;
    RScanner("{0}", "2.5").GetDouble(d);
    EXPECT_EQ(d, 2.5);
    RScanner("{0}", "2,5").GetDouble(d);
    EXPECT_EQ(d, 2.5);
}

}  // namespace
