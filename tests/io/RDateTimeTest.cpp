#include "io/RDateTime.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/RException.h"
#include "support/RTestTools.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

std::string FailureOf(const char* text)
{
    try
    {
        RDateTime::FromText(RString(text));
    }
    catch (const RException& e)
    {
        return e.GetMessageUTF8() + " code " + std::to_string(e.GetCode());
    }
    return "(no exception)";
}

// Days since 0001-01-01 of a date, by counting whole days of microseconds.
int64_t DayNumber(const RDateTime& value)
{
    return value.ToMicroseconds() / RDateTime::kMicrosecondsPerDay;
}

}  // namespace

// Python's datetime is the calendar oracle: for every year 1..9999 it gives the ordinal of
// 1 January and the length of each month, and so every day of the range. Each day must map to
// the same day count, and the day count (with a time of day) must map back to the same fields.
TEST(DateTime, EveryDayAgreesWithPythonCalendar)
{
    R_REQUIRE_PYTHON("datetime", "calendar");
    const RTest::RToolResult result = RTest::RunPython(
        "import datetime, calendar\n"
        "out = []\n"
        "for y in range(1, 10000):\n"
        "    o = datetime.date(y, 1, 1).toordinal() - 1\n"
        "    out.append(' '.join([str(y), str(o)] + [str(calendar.monthrange(y, m)[1]) for m in range(1, 13)]))\n"
        "print('\\n'.join(out))\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    std::istringstream lines(result.output);
    int32_t years = 0;
    int64_t daysChecked = 0;
    int64_t year, ordinal;
    while (lines >> year >> ordinal)
    {
        ++years;
        int64_t expected = ordinal;
        for (int32_t month = 1; month <= 12; ++month)
        {
            int32_t length = 0;
            ASSERT_TRUE(static_cast<bool>(lines >> length));
            for (int32_t day = 1; day <= length; ++day, ++expected, ++daysChecked)
            {
                const RDateTime date(static_cast<int16_t>(year), static_cast<int8_t>(month),
                                     static_cast<int8_t>(day));
                if (DayNumber(date) != expected)
                    FAIL() << year << "-" << month << "-" << day << ": day " << DayNumber(date)
                           << ", python " << expected;
                // A time of day that moves with the day, so every field is exercised.
                const int64_t secondOfDay = (expected * 7919) % 86400;
                RDateTime back;
                back.SetFromSeconds(expected * 86400 + secondOfDay);
                if (back.year != year || back.month != month || back.day != day ||
                    back.hour * 3600 + back.minute * 60 + back.second != secondOfDay ||
                    back.microsecond != 0)
                    FAIL() << "SetFromSeconds of day " << expected << " gives "
                           << Utf8(back.ToText()) << ", python " << year << "-" << month << "-"
                           << day;
            }
        }
    }
    EXPECT_EQ(years, 9999);
    EXPECT_EQ(daysChecked, 3652059);
}

// Text forms and microsecond counts of sample moments, as python's isoformat and timedelta
// give them.
TEST(DateTime, TextAndMicrosecondsAgreeWithPython)
{
    R_REQUIRE_PYTHON("datetime", "random");
    const RTest::RToolResult result = RTest::RunPython(
        "import datetime, random\n"
        "r = random.Random(20240129)\n"
        "base = datetime.datetime(1, 1, 1)\n"
        "for i in range(2000):\n"
        "    d = base + datetime.timedelta(microseconds=r.randrange(0, 315537897600000000))\n"
        "    delta = d - base\n"
        "    us = (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds\n"
        "    print(d.strftime('%Y-%m-%d'), d.strftime('%H:%M:%S'), d.microsecond, us)\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    std::istringstream lines(result.output);
    std::string date, time;
    int64_t micro, count;
    int32_t checked = 0;
    while (lines >> date >> time >> micro >> count)
    {
        // strftime('%Y') does not pad years below 1000 on every platform; pad to four digits.
        while (date.size() < 10)
            date = "0" + date;
        SCOPED_TRACE(date + " " + time + "." + std::to_string(micro));
        const std::string text = date + " " + time + "." + std::to_string(micro);
        const RDateTime value = RDateTime::FromText(RString(text.c_str()));
        EXPECT_EQ(value.ToMicroseconds(), count);
        EXPECT_EQ(Utf8(value.ToText()), date + " " + time);
        EXPECT_EQ(Utf8(value.GetTimeText(true)), time + "." + std::to_string(micro));
        ++checked;
    }
    EXPECT_EQ(checked, 2000);
}

TEST(DateTime, TextForms)
{
    const RDateTime value(2024, 1, 29, 13, 5, 9, 250000);
    EXPECT_EQ(Utf8(value.ToText()), "2024-01-29 13:05:09");
    EXPECT_EQ(Utf8(value.GetDateText()), "2024-01-29");
    EXPECT_EQ(Utf8(value.GetTimeText(false)), "13:05:09");
    EXPECT_EQ(Utf8(value.GetTimeText(true)), "13:05:09.250000");
    EXPECT_EQ(Utf8(RDateTime(2024, 1, 29, 13, 5, 9, 5).GetTimeText(true)), "13:05:09.5");
    EXPECT_EQ(Utf8(RDateTime(1, 2, 3).ToText()), "0001-02-03 00:00:00");
}

TEST(DateTime, FromText)
{
    struct Case
    {
        const char* text;
        RDateTime expected;
    };
    const Case cases[] = {
        {"  2024-01-29 13:05:09  ", RDateTime(2024, 1, 29, 13, 5, 9, 0)},
        {"2024-01-29 13:05:09.5", RDateTime(2024, 1, 29, 13, 5, 9, 5)},
        {"2024-01-29 13:05:09.250000", RDateTime(2024, 1, 29, 13, 5, 9, 250000)},
        // Fields the text does not reach keep their starting values.
        {"2024-01-29 13", RDateTime(2024, 1, 29, 13, 0, 0, 0)},
        {"2024 13:05", RDateTime(2024, 1, 1, 13, 5, 0, 0)},
        // A field without digits reads 0 and ends the reading of its text.
        {"2024-xx-29 10:11:12", RDateTime(2024, 0, 1, 10, 11, 12, 0)},
        {"2024-01-29 10:zz:12", RDateTime(2024, 1, 29, 10, 0, 0, 0)},
        {"\t1999-12-31 23:59:59\n", RDateTime(1999, 12, 31, 23, 59, 59, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        RDateTime value;
        ASSERT_NO_THROW(value = RDateTime::FromText(RString(c.text)));
        EXPECT_EQ(value.year, c.expected.year);
        EXPECT_EQ(value.month, c.expected.month);
        EXPECT_EQ(value.day, c.expected.day);
        EXPECT_EQ(value.hour, c.expected.hour);
        EXPECT_EQ(value.minute, c.expected.minute);
        EXPECT_EQ(value.second, c.expected.second);
        EXPECT_EQ(value.microsecond, c.expected.microsecond);
    }

    // Only a blank separates date and time.
    for (const char* bad : {"2024-01-29", "", "   ", "\t2024-01-29\t", "1999-12-31\t23:59:59"})
        EXPECT_EQ(FailureOf(bad), "Invalid datetime format. code 0") << '"' << bad << '"';
}

TEST(DateTime, CalendarRules)
{
    // 0001-01-01 is the origin; each day adds 86400000000.
    EXPECT_EQ(RDateTime(1, 1, 1).ToMicroseconds(), 0);
    EXPECT_EQ(RDateTime(1, 1, 2).ToMicroseconds(), 86400000000LL);
    EXPECT_EQ(RDateTime(1, 1, 1, 0, 0, 1, 7).ToMicroseconds(), 1000007);

    struct Span
    {
        RDateTime later, earlier;
        int32_t days;
    };
    const Span spans[] = {
        {RDateTime(2024, 3, 1), RDateTime(2024, 1, 1), 60},  // 29 days in February 2024
        {RDateTime(1900, 3, 1), RDateTime(1900, 1, 1), 59},  // 1900 is common
        {RDateTime(2000, 3, 1), RDateTime(2000, 1, 1), 60},  // 2000 is leap
        {RDateTime(2024, 3, 1), RDateTime(2024, 2, 28, 12), 1},
        {RDateTime(2024, 2, 28, 12), RDateTime(2024, 3, 1), -1},
        {RDateTime(2024, 3, 1, 11, 59, 59), RDateTime(2024, 2, 28, 12), 1},
        {RDateTime(2024, 3, 1, 12), RDateTime(2024, 2, 28, 12), 2},
    };
    for (const Span& s : spans)
    {
        SCOPED_TRACE(Utf8(s.later.ToText()) + " since " + Utf8(s.earlier.ToText()));
        EXPECT_EQ(s.later.DaysSince(s.earlier), s.days);
    }

    // Months outside 1..12 index the tables as January or December.
    EXPECT_EQ(RDateTime(2023, 0, 5).ToMicroseconds(), RDateTime(2023, 1, 5).ToMicroseconds());
    EXPECT_EQ(RDateTime(2023, -3, 5).ToMicroseconds(), RDateTime(2023, 1, 5).ToMicroseconds());
    EXPECT_EQ(RDateTime(2023, 14, 5).ToMicroseconds(), RDateTime(2023, 12, 5).ToMicroseconds());
    // Year 0 (and below) is a common year: March lies 59 days after January.
    EXPECT_EQ(RDateTime(0, 3, 1).DaysSince(RDateTime(0, 1, 1)), 59);
    EXPECT_FALSE(RDateTime::IsLeapYear(0));
    EXPECT_FALSE(RDateTime::IsLeapYear(-4));
    EXPECT_TRUE(RDateTime::IsLeapYear(4));
}

TEST(DateTime, SetFromSecondsAndCompare)
{
    RDateTime value(2000, 6, 6, 6, 6, 6, 6);
    value.SetFromSeconds(0);
    EXPECT_EQ(Utf8(value.ToText()), "0001-01-01 00:00:00");
    EXPECT_EQ(value.microsecond, 0);

    const RDateTime end(2024, 12, 31, 23, 59, 59);
    value.SetFromSeconds(end.ToMicroseconds() / 1000000);
    EXPECT_EQ(Utf8(value.ToText()), "2024-12-31 23:59:59");
    EXPECT_EQ(value.ToMicroseconds(), end.ToMicroseconds());

    const RDateTime a(2024, 1, 29, 13, 5, 9, 1);
    const RDateTime b(2024, 1, 29, 13, 5, 9, 2);
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_EQ(a.Compare(a), 0);
    // Days apart by whole days only: the microseconds play no part.
    EXPECT_EQ(b.DaysSince(a), 0);
}
