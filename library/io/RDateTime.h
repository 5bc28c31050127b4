#pragma once

// RDateTime: a calendar date with a time of day, in the proleptic Gregorian calendar and without
// a time zone (the producer decides: file times are UTC, the module's start time is local).
//
// The value converts to a fixed text form ("2024-01-29 13:05:09") and to a count of
// microseconds since 0001-01-01 00:00:00, which orders values and measures differences.
// No operation checks the field ranges; a month outside 1..12 indexes the month tables as
// January (below 2) or December (above 12), and a year of 0 or less counts as a common year.
//
// A plain value: copied freely, no shared state, any thread.

#include <cstdint>

#include "core/RString.h"

struct RDateTime
{
    int8_t hour = 0;
    int8_t minute = 0;
    int8_t second = 0;
    int32_t microsecond = 0;
    int16_t year = 1980;
    int8_t month = 1;
    int8_t day = 1;

    static constexpr int64_t kMicrosecondsPerDay = 86400000000LL;

    RDateTime() = default;
    RDateTime(int16_t year, int8_t month, int8_t day, int8_t hour = 0, int8_t minute = 0,
              int8_t second = 0, int32_t microsecond = 0)
        : hour(hour), minute(minute), second(second), microsecond(microsecond), year(year),
          month(month), day(day)
    {
    }

    // Leap years are above 0, divisible by 4, and not divisible by 100 unless by 400.
    static bool IsLeapYear(int32_t year);
    // Days of the year before the first of the month (month clamped to 1..12).
    static int32_t GetDaysBeforeMonth(int32_t year, int32_t month);

    // "13:05:09", or with the fraction "13:05:09.250000": the microsecond as a plain decimal
    // number without leading zeros, so 5 microseconds read ".5".
    RString GetTimeText(bool withFraction) const;
    // "2024-01-29".
    RString GetDateText() const;
    // The date text, one blank and the time text without fraction.
    RString ToText() const;

    // Reads "hh:mm:ss.micro" into the time fields, which start at 0; a field the text does not
    // reach stays 0, and a field without digits reads 0 and ends the reading.
    void ParseTime(RTextRef text);
    // Reads "yyyy-mm-dd" into the date fields, which start at 1980, 1 and 1, by the same rules.
    void ParseDate(RTextRef text);
    // The inverse of ToText (a fraction after the seconds is read too). The text is trimmed of
    // characters up to code 32; one without a blank raises "Invalid datetime format." (code 0).
    static RDateTime FromText(const RString& text);

    // Microseconds since 0001-01-01 00:00:00.
    int64_t ToMicroseconds() const;
    // Every field from seconds since 0001-01-01 00:00:00; the microsecond becomes 0.
    void SetFromSeconds(int64_t seconds);
    // -1, 0 or 1 as this value's microsecond count is below, equal to or above the other's.
    int32_t Compare(const RDateTime& other) const;
    // Whole days from other to this value (microseconds ignored), truncated toward zero;
    // positive when this value is later.
    int32_t DaysSince(const RDateTime& other) const;

private:
    // Days since 0001-01-01 of the date fields.
    int64_t GetDayNumber() const;
    int64_t GetSecondsOfDay() const;
};
