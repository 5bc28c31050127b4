/*
 * Dates and times travel through two routes here: a fixed text form and a linear count from
 * 0001-01-01. The text side formats the fields and scans them back, splitting at the blank that
 * joins date and time. The counting side reduces a date to a day number, from which microsecond
 * totals, ordering and day differences follow, and SetFromSeconds takes such a count apart into
 * fields again. Both directions share one pair of cumulative month tables, so their leap-year
 * handling must stay in step.
 */
#include "io/RDateTime.h"

#include "core/RException.h"
#include "core/RFormatter.h"

namespace {

// Row 0 is for common years, row 1 for leap years; the rows differ from March on, by the one leap
// day.
constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// The leap days are included: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1.
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;

// Division and remainder rounding toward minus infinity, so negative counts still give fields
// inside their ranges.
int64_t FloorDivide(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of mixed signs is one too high:
    // -1 / 86400 gives 0 and becomes -1, while -86400 / 86400 is exact and stays -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool RDateTime::IsLeapYear(int32_t year)
{
    return year > 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t RDateTime::GetDaysBeforeMonth(int32_t year, int32_t month)
{
    if (month < 1)
        month = 1;
    if (month > 12)
        month = 12;
    return kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1];
}

RString RDateTime::GetTimeText(bool withFraction) const
{
    if (withFraction)
    {
        RFormatter formatter(RTextRef("{0:02}:{1:02}:{2:02}.{3}"));
        formatter.AddInteger(hour).AddInteger(minute).AddInteger(second).AddInteger(microsecond);
        return formatter.GetText();
    }
    RFormatter formatter(RTextRef("{0:02}:{1:02}:{2:02}"));
    formatter.AddInteger(hour).AddInteger(minute).AddInteger(second);
    return formatter.GetText();
}

RString RDateTime::GetDateText() const
{
    RFormatter formatter(RTextRef("{0:04}-{1:02}-{2:02}"));
    formatter.AddInteger(year).AddInteger(month).AddInteger(day);
    return formatter.GetText();
}

RString RDateTime::ToText() const
{
    RString text = GetDateText();
    text.Append(u' ');
    text.Append(GetTimeText(false));
    return text;
}

void RDateTime::ParseTime(RTextRef text)
{
    hour = 0;
    minute = 0;
    second = 0;
    microsecond = 0;
    // The part after the point is read as a whole number of microseconds, matching GetTimeText:
    // ".5" means 5 microseconds, not half a second.
    RScanner scanner(RTextRef("{0:02}:{1:02}:{2:02}.{3}"), text);
    scanner.GetInt8(hour).GetInt8(minute).GetInt8(second).GetInt32(microsecond);
}

void RDateTime::ParseDate(RTextRef text)
{
    year = 1980;
    month = 1;
    day = 1;
    RScanner scanner(RTextRef("{0:04}-{1:02}-{2:02}"), text);
    scanner.GetInt16(year).GetInt8(month).GetInt8(day);
}

RDateTime RDateTime::FromText(const RString& text)
{
    RDateTime result;
    RString trimmed = text;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    // Trimming comes first, since a leading blank would otherwise be taken as the separator and
    // leave the date part empty. In "2024-01-29 13:05:09" the blank is at 10, giving 10 characters
    // of date and 19 - 10 - 1 = 8 of time.
    const int32_t blank = trimmed.FindChar(u' ');
    if (blank < 0)
        throw RException("Invalid datetime format.", kExceptionGeneral);
    result.ParseDate(trimmed.Left(blank));
    result.ParseTime(trimmed.Mid(blank + 1, trimmed.GetLength() - blank - 1));
    return result;
}

int64_t RDateTime::GetDayNumber() const
{
    const int64_t y = static_cast<int64_t>(year) - 1;
    // Completed years contribute 365 days each plus their leap days. For 2024-01-29, y is 2023:
    // 738395 + 505 - 20 + 5 + 0 + 29 - 1 = 738913.
    return 365 * y + y / 4 - y / 100 + y / 400 + GetDaysBeforeMonth(year, month) + day - 1;
}

int64_t RDateTime::GetSecondsOfDay() const
{
    return static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

int64_t RDateTime::ToMicroseconds() const
{
    // Even year 32767 gives only about 1.03e18, well within 64 bits.
    return GetDayNumber() * kMicrosecondsPerDay + GetSecondsOfDay() * 1000000 + microsecond;
}

void RDateTime::SetFromSeconds(int64_t seconds)
{
    // Rounding down keeps the rest in 0..86399: -1 second becomes day -1 with rest 86399, which is
    // 23:59:59.
    int64_t days = FloorDivide(seconds, 86400);
    const int64_t rest = seconds - days * 86400;
    hour = static_cast<int8_t>(rest / 3600);
    minute = static_cast<int8_t>((rest / 60) % 60);
    second = static_cast<int8_t>(rest % 60);
    microsecond = 0;

    // Whole 400-year cycles, then centuries, 4-year groups and years inside the cycle; the last
    // century and the last year of a group are one day longer, hence the caps at 3.
    const int64_t cycles = FloorDivide(days, kDaysPer400Years);
    days -= cycles * kDaysPer400Years;
    // On the last day of a cycle 146096 / 36524 is 4, which without the cap would start a fifth
    // century.
    int64_t centuries = days / kDaysPer100Years;
    if (centuries > 3)
        centuries = 3;
    days -= centuries * kDaysPer100Years;
    const int64_t groups = days / kDaysPer4Years;
    days -= groups * kDaysPer4Years;
    int64_t years = days / 365;
    if (years > 3)
        years = 3;
    days -= years * 365;

    // Years count from 1, hence the final + 1. Day 738913 splits into 5 cycles, 0 centuries, 5
    // groups and 3 years with 28 days left: 2000 + 20 + 3 + 1 = 2024, January 29.
    const int64_t fullYear = cycles * 400 + centuries * 100 + groups * 4 + years + 1;
    year = static_cast<int16_t>(fullYear);
    // Leap by the year's place in its cycle (the same as IsLeapYear from year 1 on), so that
    // negative counts before year 1 still give days inside their months.
    const bool leap = years == 3 && (groups != 24 || centuries == 3);
    const int32_t* table = kDaysBeforeMonth[leap ? 1 : 0];
    // Walks back from December to the last month starting on or before the day. Day 59 is March 1
    // in a common year and February 29 in a leap year.
    int32_t m = 11;
    while (m > 0 && table[m] > days)
        --m;
    month = static_cast<int8_t>(m + 1);
    day = static_cast<int8_t>(days - table[m] + 1);
}

int32_t RDateTime::Compare(const RDateTime& other) const
{
    const int64_t a = ToMicroseconds();
    const int64_t b = other.ToMicroseconds();
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t RDateTime::DaysSince(const RDateTime& other) const
{
    const int64_t a = GetDayNumber() * 86400 + GetSecondsOfDay();
    const int64_t b = other.GetDayNumber() * 86400 + other.GetSecondsOfDay();
    // The difference is divided as a whole, so 23 hours either way gives 0 even across midnight,
    // and 36 hours earlier gives -1.
    return static_cast<int32_t>((a - b) / 86400);
}
