#pragma once

// RFormatter and RScanner: numbered-placeholder formatting and scanning.
//
// RFormatter builds messages, captions and value texts from a format with numbered
// placeholders: "{0}", "{1}", "{0.2}" (2 decimals), "{0+.1}%" (sign on positive values),
// "{0:04}" (integer padded with '0' to 4 digits), "{0x;02}" (upper-case hexadecimal, 2 digits).
// Build it from the format, add argument 0, 1, ... in placeholder-number order, then read
// GetText(). Placeholders may stand in any order in the format ("{1} of {0}").
//
//     RFormatter f("{0:02}:{1:02}");
//     f.AddInteger(7).AddInteger(5);   // f.GetText() == "07:05"
//
// Grammar of formats and patterns: "{{" is a literal '{'; '}' followed by any character is that
// character ("}}" gives '}'); '{' starts a placeholder: a number 0..31 (no digits means 0), then
// options up to '}': '+' sign, 'x' hexadecimal, '.' and up to two digits = decimals of a real,
// '0' or ' ' and up to two digits = fill character and minimum integer width; other characters
// (':' and ';' by habit) are ignored. A format that ends inside a placeholder raises
// "Formatting string ends in an argument specification." (code 0).
//
// RScanner takes values back out of a text with a pattern in the same syntax ("{0},{1}",
// "{0:04}-{1:02}-{2:02}"); callers compare GetMatched() with the number of fields they expect.
//
// Both are built on the stack for every message and value text: the 32 placeholder records are
// part of the object and nothing is allocated beyond their RString members. Number texts never
// depend on the process locale. One thread at a time per object.

#include <cstdint>

#include "core/RString.h"

// The value of one hexadecimal digit: '0'-'9' give 0-9, 'A'-'F' and 'a'-'f' give 10-15. Any
// other character raises "Invalid character to be converted to a number." (code 0).
int32_t HexDigitValue(char16_t c);

class RFormatter
{
public:
    // Placeholder numbers run from 0 to kMaxPlaceholders - 1.
    static constexpr int32_t kMaxPlaceholders = 32;
    static constexpr uint8_t kFlagHexadecimal = 1;
    static constexpr uint8_t kFlagSign = 2;
    static constexpr int8_t kDefaultPrecision = 4;

    struct Placeholder
    {
        // Index in `text` at which the argument goes; -1 while the format has no placeholder
        // of this number.
        int32_t position = -1;
        uint8_t flags = 0;       // kFlagHexadecimal | kFlagSign
        int8_t width = 0;        // minimum digit characters of an integer (fill included)
        char fill = ' ';         // pads an integer up to width
        int8_t precision = kDefaultPrecision;  // decimals of a real
        // Number of placeholders parsed earlier at the same position of `text`; keeps
        // arguments at one position in the order their placeholders stand in the format.
        int8_t order = 0;
    };

    // An empty format: the text stays empty and every argument is ignored.
    RFormatter() = default;
    // Parses `format` (see Parse).
    explicit RFormatter(RTextRef format);

    RFormatter(const RFormatter&) = default;
    RFormatter& operator=(const RFormatter&) = default;

    // Resets every field, then parses `format` into the literal text and the placeholder
    // records. Raises "Formatting string ends in an argument specification." when the format
    // ends inside a placeholder, and "Invalid placeholder number in formatting string." for a
    // placeholder number outside 0..31; the formatter is not usable after either. A lone '}'
    // at the very end of the format is dropped.
    void Parse(RTextRef format);

    // Inserts the text as the argument of placeholder `next` and moves on to the next number.
    // An argument whose number has no placeholder in the format (or lies beyond 31) is skipped.
    RFormatter& AddString(RTextRef argument);
    // Decimal, or upper-case hexadecimal with 'x'; padded to the width with the fill, '-' in
    // front of the padding of a negative value, '+' in front of a positive one with '+'.
    RFormatter& AddInteger(int64_t value);
    // The same over the whole unsigned 64-bit range ('+' for every value but 0).
    RFormatter& AddUnsigned(uint64_t value);
    // RString::FromDouble(value, precision), '+' in front when the sign option is set and the
    // value is above 1e-10. Infinities read "inf" and "-inf", not-a-number "nan".
    RFormatter& AddDouble(double value);

    // The result so far: the format with every placeholder that received an argument replaced
    // by it; placeholders still waiting contribute nothing.
    const RString& GetText() const { return text; }

    const Placeholder& GetPlaceholder(int32_t number) const { return placeholders[number]; }
    // Highest placeholder number in the format + 1 (0 when it has none).
    int32_t GetCount() const { return count; }
    // Number of the placeholder that the next added argument fills.
    int32_t GetNext() const { return next; }

private:
    // Inserts `argument` for placeholder `next`, prefixed by `prefix` (may be empty), and
    // advances `next`.
    void Insert(RTextRef prefix, RTextRef argument);
    // True when placeholder `next` can take an argument; otherwise skips it.
    bool TakesArgument();
    void InsertInteger(bool negative, uint64_t magnitude, bool plus);

    Placeholder placeholders[kMaxPlaceholders];
    RString text;
    int32_t count = 0;
    int32_t next = 0;
};

class RScanner
{
public:
    static constexpr int32_t kMaxFields = RFormatter::kMaxPlaceholders;

    struct Field
    {
        RString text;       // empty until the scan takes it
        uint8_t flags = 0;  // RFormatter::kFlagHexadecimal | kFlagSign, from the options
    };

    // Copies `text` and scans it with `pattern`. The scan stops quietly at the first mismatch
    // or at the end of either text, keeping the fields it took. Raises "Formatting string ends
    // in an argument specification." when the pattern ends inside a placeholder and "Invalid
    // placeholder number in formatting string." for a number outside 0..31.
    //
    // Pattern rules: white space (code 32 or below) matches a run of white space in the text
    // (at least one character); a literal must equal the text's character exactly; a
    // placeholder takes the text up to the pattern's next character (or up to white space when
    // that is white space or the pattern's end).
    RScanner(RTextRef pattern, RTextRef text);

    RScanner(const RScanner&) = default;
    RScanner& operator=(const RScanner&) = default;

    // Each Get reads field `next` into `out` and moves on; once every matched field has been
    // read a Get leaves `out` unchanged.
    //
    // GetInt64: an optional '-', then decimal digits (hexadecimal with the 'x' option) as many
    // as follow, wrapping on overflow; an empty or non-numeric field gives 0.
    RScanner& GetInt64(int64_t& out);
    // As GetInt64, cut to the width. A field that yields no '-' and no digit stores 0 and ends
    // the reading: this and every later Get count as unmatched, so the caller's check fails.
    RScanner& GetInt32(int32_t& out);
    RScanner& GetInt16(int16_t& out);
    RScanner& GetInt8(int8_t& out);
    // RString::ToDouble of the field (',' reads as '.'; 0 when no number starts it).
    RScanner& GetDouble(double& out);
    RScanner& GetFloat(float& out);

    // Number of placeholders the scan reached (each took a field, possibly empty); lowered by
    // an integer Get that found no number.
    int32_t GetMatched() const { return matched; }
    int32_t GetNext() const { return next; }
    const Field& GetField(int32_t number) const { return fields[number]; }
    const RString& GetInput() const { return input; }

private:
    void Scan(RTextRef pattern);
    // Reads the integer of field `next`; `found` is false when it holds no '-' and no digit.
    int64_t ReadInteger(bool& found) const;
    // True when field `next` may be read.
    bool HasField() const { return next < matched && next < kMaxFields; }
    template <typename T>
    RScanner& GetNarrowInteger(T& out);

    Field fields[kMaxFields];
    RString input;
    int32_t matched = 0;
    int32_t next = 0;
};
