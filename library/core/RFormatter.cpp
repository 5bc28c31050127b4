#include "core/RFormatter.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"

namespace {

const char* const kEndsInArgument = "Formatting string ends in an argument specification.";
const char* const kInvalidNumber = "Invalid placeholder number in formatting string.";

bool IsDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Reads an optional '-' and then the decimal digits that stand within the next `window`
// characters from `i` (never past the end of the text). Advances `i` past what it used and
// returns the value; no digit gives 0 and leaves `i` where it was.
int32_t ReadWindowNumber(RTextRef s, int32_t& i, int32_t window)
{
    const int32_t end = std::min(s.length, i + window);
    int32_t j = i;
    bool negative = false;
    if (j < end && s[j] == u'-')
    {
        negative = true;
        ++j;
    }
    if (j >= end || !IsDecimalDigit(s[j]))
        return 0;
    int32_t value = 0;
    while (j < end && IsDecimalDigit(s[j]))
        value = value * 10 + (s[j++] - u'0');
    i = j;
    return negative ? -value : value;
}

// Widths and precisions live in 8-bit fields; the system writes 0 to 99.
int8_t ClampOptionValue(int32_t value)
{
    return static_cast<int8_t>(std::clamp(value, 0, 99));
}

// Reads a placeholder number at `i` (just behind the '{'); raises for numbers outside 0..31,
// which would index past the 32 records.
int32_t ReadPlaceholderNumber(RTextRef s, int32_t& i)
{
    const int32_t number = ReadWindowNumber(s, i, 3);
    if (number < 0 || number >= RFormatter::kMaxPlaceholders)
        throw RException(kInvalidNumber, kExceptionGeneral);
    return number;
}

// The options of one placeholder, read up to and including its '}'. Only the options present
// change the record, so a number that occurs twice accumulates them.
struct PlaceholderOptions
{
    uint8_t flags = 0;
    bool hasWidth = false;
    char fill = ' ';
    int8_t width = 0;
    bool hasPrecision = false;
    int8_t precision = 0;
};

PlaceholderOptions ReadOptions(RTextRef s, int32_t& i)
{
    PlaceholderOptions options;
    for (;;)
    {
        if (i >= s.length)
            throw RException(kEndsInArgument, kExceptionGeneral);
        const char16_t c = s[i++];
        switch (c)
        {
        case u'}':
            return options;
        case u'+':
            options.flags |= RFormatter::kFlagSign;
            break;
        case u'x':
            options.flags |= RFormatter::kFlagHexadecimal;
            break;
        case u'.':
            options.hasPrecision = true;
            options.precision = ClampOptionValue(ReadWindowNumber(s, i, 2));
            break;
        case u'0':
        case u' ':
            options.hasWidth = true;
            options.fill = static_cast<char>(c);
            options.width = ClampOptionValue(ReadWindowNumber(s, i, 2));
            break;
        default:
            break;  // ':' and ';' are visual separators; anything else is ignored as well
        }
    }
}

}  // namespace

int32_t HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    throw RException("Invalid character to be converted to a number.", kExceptionGeneral);
}

RException RException::FromFormatter(const RString& context, const RFormatter& formatter,
                                      int32_t code)
{
    return RException(context, formatter.GetText(), code);
}

// ---- RFormatter

RFormatter::RFormatter(RTextRef format)
{
    Parse(format);
}

void RFormatter::Parse(RTextRef format)
{
    // Reparsing (part of) the formatter's own result: copy the format before the result goes.
    RString kept;
    const RTextRef own(text);
    const auto* start = static_cast<const uint8_t*>(own.text);
    const auto* end = start + static_cast<size_t>(own.length) * (own.wide ? 2 : 1);
    const auto* at = static_cast<const uint8_t*>(format.text);
    if (format.length > 0 && at >= start && at < end)
    {
        kept = RString(format);
        format = RTextRef(kept);
    }

    for (Placeholder& p : placeholders)
        p = Placeholder();
    text.Clear();
    count = 0;
    next = 0;

    // Literal characters are gathered here and appended in chunks, so a long format does not
    // grow the text one character at a time.
    char16_t pending[255];
    int32_t pendingCount = 0;
    auto putLiteral = [&](char16_t c) {
        if (pendingCount == static_cast<int32_t>(std::size(pending)))
        {
            text.Append(RTextRef(pending, pendingCount));
            pendingCount = 0;
        }
        pending[pendingCount++] = c;
    };

    int32_t i = 0;
    while (i < format.length)
    {
        const char16_t c = format[i];
        if (c == u'}')
        {
            // '}' quotes the character behind it. A '}' that ends the format has nothing to
            // quote and is dropped.
            if (i + 1 < format.length)
                putLiteral(format[i + 1]);
            i += 2;
            continue;
        }
        if (c != u'{')
        {
            putLiteral(c);
            ++i;
            continue;
        }
        if (i + 1 < format.length && format[i + 1] == u'{')
        {
            putLiteral(u'{');
            i += 2;
            continue;
        }

        ++i;
        const int32_t number = ReadPlaceholderNumber(format, i);
        const int32_t position = text.GetLength() + pendingCount;
        count = std::max(count, number + 1);
        Placeholder& record = placeholders[number];
        record.position = position;
        record.order = 0;
        for (int32_t k = 0; k < count; ++k)
            if (k != number && placeholders[k].position == position)
                ++record.order;

        const PlaceholderOptions options = ReadOptions(format, i);
        record.flags |= options.flags;
        if (options.hasWidth)
        {
            record.fill = options.fill;
            record.width = options.width;
        }
        if (options.hasPrecision)
            record.precision = options.precision;
    }
    if (pendingCount > 0)
        text.Append(RTextRef(pending, pendingCount));
}

bool RFormatter::TakesArgument()
{
    if (next >= kMaxPlaceholders)
        return false;  // more arguments than the format can have placeholders: ignored
    if (next >= count || placeholders[next].position < 0)
    {
        ++next;  // no placeholder of this number in the format
        return false;
    }
    return true;
}

void RFormatter::Insert(RTextRef prefix, RTextRef argument)
{
    const Placeholder& current = placeholders[next];
    const int32_t p = current.position;
    const int32_t at = std::min(p, text.GetLength());
    const int32_t inserted = prefix.length + argument.length;
    if (inserted > 0)
    {
        text.Insert(at, argument);
        text.Insert(at, prefix);
        for (int32_t k = next + 1; k < count; ++k)
        {
            Placeholder& later = placeholders[k];
            if (later.position > p || (later.position == p && later.order > current.order))
                later.position += inserted;
        }
    }
    ++next;
}

RFormatter& RFormatter::AddString(RTextRef argument)
{
    if (TakesArgument())
        Insert(RTextRef(), argument);
    return *this;
}

void RFormatter::InsertInteger(bool negative, uint64_t magnitude, bool plus)
{
    const Placeholder& record = placeholders[next];
    const uint64_t base = (record.flags & kFlagHexadecimal) != 0 ? 16 : 10;

    // Sign, up to 99 fill characters and up to 64 digits, built from the right in a local
    // buffer. The sign stands in front of the padding: '-  5', '+005'.
    char16_t digits[1 + 99 + 64];
    const int32_t end = static_cast<int32_t>(std::size(digits));
    int32_t start = end;
    do
    {
        digits[--start] = static_cast<char16_t>(u"0123456789ABCDEF"[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    while (end - start < record.width)
        digits[--start] = static_cast<char16_t>(static_cast<unsigned char>(record.fill));
    if (negative)
        digits[--start] = u'-';
    else if (plus)
        digits[--start] = u'+';
    Insert(RTextRef(), RTextRef(digits + start, end - start));
}

RFormatter& RFormatter::AddInteger(int64_t value)
{
    if (!TakesArgument())
        return *this;
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    InsertInteger(negative, magnitude,
                  value > 0 && (placeholders[next].flags & kFlagSign) != 0);
    return *this;
}

RFormatter& RFormatter::AddUnsigned(uint64_t value)
{
    if (!TakesArgument())
        return *this;
    InsertInteger(false, value, value != 0 && (placeholders[next].flags & kFlagSign) != 0);
    return *this;
}

RFormatter& RFormatter::AddDouble(double value)
{
    if (!TakesArgument())
        return *this;
    const Placeholder& record = placeholders[next];
    const bool sign = (record.flags & kFlagSign) != 0 && value > 1e-10;
    const RTextRef prefix = sign ? RTextRef(u"+", 1) : RTextRef();
    if (std::isnan(value))
        Insert(prefix, RTextRef("nan"));
    else if (std::isinf(value))
        Insert(prefix, RTextRef(value > 0 ? "inf" : "-inf"));
    else
        Insert(prefix, RString::FromDouble(value, record.precision));
    return *this;
}

// ---- RScanner

RScanner::RScanner(RTextRef pattern, RTextRef text) : input(text)
{
    Scan(pattern);
}

void RScanner::Scan(RTextRef pattern)
{
    const RTextRef in(input);
    int32_t pi = 0;
    int32_t ii = 0;
    for (;;)
    {
        if (pi >= pattern.length || ii >= in.length)
            return;
        const char16_t c = pattern[pi];

        if (c <= 32)
        {
            // White space matches a run of white space of any length, but at least one.
            if (in[ii] > 32)
                return;
            while (pi < pattern.length && pattern[pi] < 33)
                ++pi;
            while (ii < in.length && in[ii] <= 32)
                ++ii;
            if (ii >= in.length)
                return;
            continue;
        }

        char16_t literal = c;
        if (c == u'}')
        {
            if (pi + 1 >= pattern.length)
                return;  // a lone '}' ends the pattern: there is nothing for it to quote
            literal = pattern[pi + 1];
            pi += 2;
        }
        else if (c == u'{' && pi + 1 < pattern.length && pattern[pi + 1] == u'{')
        {
            pi += 2;
        }
        else if (c == u'{')
        {
            ++pi;
            const int32_t number = ReadPlaceholderNumber(pattern, pi);
            const PlaceholderOptions options = ReadOptions(pattern, pi);
            Field& field = fields[number];
            field.flags |= options.flags;
            ++matched;

            // The field runs up to the pattern's next character (which is then matched as
            // usual), or up to white space when that is white space or the pattern's end.
            const char16_t delimiter = pi < pattern.length ? pattern[pi] : 0;
            const int32_t start = ii;
            if (delimiter <= 32)
                while (ii < in.length && in[ii] > 32)
                    ++ii;
            else
                while (ii < in.length && in[ii] != delimiter)
                    ++ii;
            field.text = input.Mid(start, ii - start);
            continue;
        }
        else
        {
            ++pi;
        }

        if (in[ii] != literal)
            return;
        ++ii;
    }
}

int64_t RScanner::ReadInteger(bool& found) const
{
    const Field& field = fields[next];
    const RTextRef s(field.text);
    const bool hexadecimal = (field.flags & RFormatter::kFlagHexadecimal) != 0;
    found = false;
    int32_t i = 0;
    bool negative = false;
    if (i < s.length && s[i] == u'-')
    {
        negative = true;
        found = true;
        ++i;
    }
    uint64_t value = 0;  // unsigned: overflow wraps instead of being undefined
    for (; i < s.length; ++i)
    {
        const char16_t c = s[i];
        uint64_t digit;
        if (IsDecimalDigit(c))
            digit = c - u'0';
        else if (hexadecimal && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (hexadecimal && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            break;
        value = value * (hexadecimal ? 16 : 10) + digit;
        found = true;
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

RScanner& RScanner::GetInt64(int64_t& out)
{
    if (!HasField())
        return *this;
    bool found;
    out = ReadInteger(found);
    ++next;
    return *this;
}

template <typename T>
RScanner& RScanner::GetNarrowInteger(T& out)
{
    if (!HasField())
        return *this;
    bool found;
    const int64_t value = ReadInteger(found);
    if (!found)
    {
        out = 0;
        matched = next;
        return *this;
    }
    out = static_cast<T>(value);
    ++next;
    return *this;
}

RScanner& RScanner::GetInt32(int32_t& out)
{
    return GetNarrowInteger(out);
}

RScanner& RScanner::GetInt16(int16_t& out)
{
    return GetNarrowInteger(out);
}

RScanner& RScanner::GetInt8(int8_t& out)
{
    return GetNarrowInteger(out);
}

RScanner& RScanner::GetDouble(double& out)
{
    if (!HasField())
        return *this;
    out = fields[next].text.ToDouble();
    ++next;
    return *this;
}

RScanner& RScanner::GetFloat(float& out)
{
    if (!HasField())
        return *this;
    out = static_cast<float>(fields[next].text.ToDouble());
    ++next;
    return *this;
}
