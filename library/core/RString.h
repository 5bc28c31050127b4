#pragma once

// RString: the framework's one text type, UTF-16 in char16_t units.
//
// Three storage kinds keep the common cases cheap:
//   Literal (0) - points at a static NUL-terminated 8-bit text of the program; never written,
//                 never freed. Its bytes are the characters U+0000..U+00FF (Latin-1, unsigned).
//   Inline  (1) - up to kInlineLimit units held inside the value itself, then a 0 unit.
//   Shared  (2) - a heap block: int32 block size in bytes (header included), int32 reference
//                 count, then the text and a 0 unit. Copies share a block (copy on write); the
//                 count changes only atomically. A block never shrinks.
//
// The same design comes in three sizes that differ only in inline room: RString (59 units),
// RShortString (23) and RTinyString (3). All three share heap blocks with each other.
//
// A string value holds no pointer into itself, so containers and sorts move strings by
// copying their bytes. One string value is not synchronised (its owner serialises its use);
// strings sharing one block may live on different threads.
//
// 8-bit text anywhere in this interface (const char*) is Latin-1, not UTF-8. Implicit
// construction from const char* copies the text; refer to a static text without copying with
// RString::Literal, AssignLiteral or the _rs literal suffix.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <new>
#include <string>

class RBuffer;
class RString;
class RStringArray;

enum class RStringKind : int32_t
{
    Literal = 0,
    Inline = 1,
    Shared = 2
};

// The base character of one UTF-16 unit: the first character of its canonical decomposition
// when that has two or more characters (é -> e, Ấ -> A, ≠ -> =), else the unit itself. Units
// below U+00C0 are returned unchanged without a table search.
char16_t FoldAccentFromTable(char16_t c);
inline char16_t FoldAccent(char16_t c)
{
    return c < 0xC0 ? c : FoldAccentFromTable(c);
}

// Raw-byte escape. A byte that cannot be decoded as UTF-8 (a file-name byte from the system,
// say) is carried in text as the surrogate pair (kRawByteEscapeHigh, kRawByteEscapeLowBase + b),
// the code point U+10FE00 + b. RString::ToUTF8 writes the pairs for b = 0x01..0xFF back as the
// single byte b, so every byte sequence round-trips through decode and ToUTF8.
// A UTF-8 decoder should escape every byte of an undecodable sequence this way, and should also
// escape the four bytes of a well-formed U+10FE01..U+10FEFF one by one (otherwise ToUTF8 would
// turn that character into one raw byte).
inline constexpr char16_t kRawByteEscapeHigh = 0xDBFF;
inline constexpr char16_t kRawByteEscapeLowBase = 0xDE00;
inline constexpr char32_t kRawByteEscapeFirst = 0x10FE01;
inline constexpr char32_t kRawByteEscapeLast = 0x10FEFF;

// Writes the escape pair of `byte` (1..255) to out[0], out[1].
inline constexpr void EscapeRawByte(uint8_t byte, char16_t* out)
{
    out[0] = kRawByteEscapeHigh;
    out[1] = static_cast<char16_t>(kRawByteEscapeLowBase + byte);
}

// True when (high, low) is the escape of a raw byte; the byte is then low & 0xFF.
inline constexpr bool IsRawByteEscape(char16_t high, char16_t low)
{
    return high == kRawByteEscapeHigh && low > kRawByteEscapeLowBase &&
           low <= kRawByteEscapeLowBase + 0xFF;
}

// Encodes UTF-16 (wide) or Latin-1 (8-bit) text as UTF-8 into `out`, which must have room for
// 3 bytes per unit. Surrogate pairs become 4-byte sequences, raw-byte escapes their single
// byte; unpaired surrogates are dropped. Returns the number of bytes written.
size_t EncodeUTF8(const char16_t* text, size_t length, uint8_t* out);
size_t EncodeUTF8(const char* latin1, size_t length, uint8_t* out);

template <int32_t U>
class RStringBase;

// The one static text every empty string value (of any size) points at.
inline constexpr char kRStringEmptyText[1] = {0};

// A borrowed view of a text in either width, used to pass text into string operations. It does
// not own anything: it must not outlive the text it looks at.
struct RTextRef
{
    const void* text = "";
    int32_t length = 0;
    bool wide = false;  // false: 8-bit Latin-1 bytes; true: char16_t units

    RTextRef() = default;
    RTextRef(const char* latin1);  // NUL-terminated; null reads as empty
    RTextRef(const char16_t* utf16);
    // A null text reads as empty whatever the count.
    RTextRef(const char* latin1, int32_t count)
        : text(latin1 != nullptr ? latin1 : ""), length(latin1 != nullptr ? count : 0), wide(false)
    {
    }
    RTextRef(const char16_t* utf16, int32_t count)
        : text(utf16 != nullptr ? static_cast<const void*>(utf16) : static_cast<const void*>("")),
          length(utf16 != nullptr ? count : 0),
          wide(utf16 != nullptr)
    {
    }
    RTextRef(const std::u16string& utf16)
        : text(utf16.data()), length(static_cast<int32_t>(utf16.size())), wide(true)
    {
    }
    template <int32_t U>
    RTextRef(const RStringBase<U>& s);

    // The unit at i (0 <= i < length), an 8-bit byte widened as an unsigned value.
    char16_t operator[](int32_t i) const
    {
        return wide ? static_cast<const char16_t*>(text)[i]
                    : static_cast<char16_t>(static_cast<const unsigned char*>(text)[i]);
    }
};

// Exact (unit by unit, no folding) equality and order of any two texts.
bool operator==(RTextRef a, RTextRef b);
std::strong_ordering operator<=>(RTextRef a, RTextRef b);

template <int32_t U>
class RStringBase
{
    template <int32_t>
    friend class RStringBase;
    friend struct RTextRef;

public:
    static constexpr int32_t kInlineUnits = U;
    static constexpr int32_t kInlineLimit = U - 1;

    // ---- Construction, assignment, destruction

    RStringBase() : length(0), kind(RStringKind::Literal), literal(EmptyLiteral()) {}
    // The copy rule: a literal is referred to, a text of up to kInlineLimit units is copied
    // inline, a longer block text is shared, a longer inline text gets a new block.
    RStringBase(const RStringBase& other) { CopyRule(other.length, other.kind, other.TextField()); }
    template <int32_t V>
    RStringBase(const RStringBase<V>& other)
    {
        CopyRule(other.length, other.kind, other.TextField());
    }
    // Leaves `other` empty; no count changes.
    RStringBase(RStringBase&& other) noexcept;
    // Copies the text (inline when it fits, else a new block).
    RStringBase(RTextRef text) { ConstructCopy(text); }
    RStringBase(const char* latin1) { ConstructCopy(RTextRef(latin1)); }
    RStringBase(const char16_t* utf16) { ConstructCopy(RTextRef(utf16)); }
    RStringBase(const char* latin1, int32_t count) { ConstructCopy(RTextRef(latin1, count)); }
    RStringBase(const char16_t* utf16, int32_t count) { ConstructCopy(RTextRef(utf16, count)); }
    ~RStringBase() { Release(); }

    RStringBase& operator=(const RStringBase& other)
    {
        Assign(other);
        return *this;
    }
    template <int32_t V>
    RStringBase& operator=(const RStringBase<V>& other)
    {
        Assign(other);
        return *this;
    }
    RStringBase& operator=(RStringBase&& other) noexcept;
    RStringBase& operator=(RTextRef text)
    {
        AssignText(text);
        return *this;
    }
    RStringBase& operator=(const char* latin1)
    {
        AssignText(RTextRef(latin1));
        return *this;
    }
    RStringBase& operator=(const char16_t* utf16)
    {
        AssignText(RTextRef(utf16));
        return *this;
    }

    // Releases the current text, then the copy rule. Assigning a string to itself changes
    // nothing.
    template <int32_t V>
    void Assign(const RStringBase<V>& other)
    {
        AssignFields(other.length, other.kind, other.TextField());
    }
    // Refers to a static 8-bit text (never copied, never freed). Null gives the empty value.
    void AssignLiteral(const char* staticText);
    // Copies an 8-bit NUL-terminated text: inline up to kInlineLimit, else a new block.
    void AssignCString(const char* latin1) { AssignText(RTextRef(latin1)); }
    // Copies a 16-bit NUL-terminated text: inline up to kInlineLimit, else a new block.
    void AssignWideCString(const char16_t* utf16) { AssignText(RTextRef(utf16)); }
    // Copies any text (it may look into this string itself).
    void AssignText(RTextRef text);
    // The empty value (releases the current text).
    void Clear();

    // ---- Inspection

    int32_t GetLength() const { return length; }
    bool IsEmpty() const { return length == 0; }
    RStringKind GetKind() const { return kind; }
    // Kind Literal: the text is 8-bit (GetText8); otherwise 16-bit (GetText16).
    bool Is8Bit() const { return kind == RStringKind::Literal; }
    const char* GetText8() const { return kind == RStringKind::Literal ? literal : nullptr; }
    const char16_t* GetText16() const
    {
        return kind == RStringKind::Literal ? nullptr : Units();
    }
    // The unit at index (0..length; index length reads the terminator 0).
    char16_t CharAt(int32_t index) const
    {
        return kind == RStringKind::Literal
                   ? static_cast<char16_t>(static_cast<unsigned char>(literal[index]))
                   : Units()[index];
    }
    char16_t operator[](int32_t index) const { return CharAt(index); }
    // The block's size in bytes (kind Shared), else 0.
    int32_t GetBlockSize() const;
    // The block's reference count (kind Shared), else 0.
    int32_t GetReferenceCount() const;
    // Units the string can hold without growing (a literal: its length).
    int32_t GetCapacity() const;

    // ---- Capacity and ownership

    // Gives the string its own writable 16-bit text: a literal is widened, a shared block
    // (count 2 or more) is copied (inline when it fits).
    void MakeWritable();
    // Writable with room for n units and a terminator. The length is not raised; where the text
    // has to be copied (a literal, a shared block, inline text moving to a block) only its first
    // n units are kept, so callers reserve at least the length they keep. Throws std::bad_alloc
    // when n is beyond what a block can hold.
    void Reserve(int32_t n);
    // MakeWritable, then the 16-bit text for direct writing (room: GetCapacity() units + 0).
    char16_t* GetWritableText();
    // After writing through GetWritableText: sets the length (cut to 0..capacity) and writes
    // the terminator.
    void SetLength(int32_t n);
    // The text as 16-bit units: a literal is widened into own storage first.
    const char16_t* GetWideText();

    // ---- Editing (in place)

    RStringBase& Append(RTextRef other);
    RStringBase& Append(char16_t unit) { return Append(RTextRef(&unit, 1)); }
    RStringBase& operator+=(RTextRef other) { return Append(other); }
    RStringBase& operator+=(char16_t unit) { return Append(unit); }
    // Removes count units at index. A negative index, or a count cut to length - index below 1,
    // does nothing.
    void Delete(int32_t index, int32_t count);
    // Inserts a text before index (cut to 0..length).
    void Insert(int32_t index, RTextRef text);
    // Drops the first argument of a ";"-separated argument text. Without a ";" the text stays as
    // it is and the result is true; otherwise the text up to and including the first ";" goes,
    // and the result is true when nothing remains, false when another argument follows.
    bool NextArgument()
    {
        const int32_t separator = FindChar(u';');
        if (separator < 0)
            return true;
        Delete(0, separator + 1);
        return IsEmpty();
    }
    // Delete(index, count), then inserts the text at index (cut to the new length). A negative
    // index does nothing.
    void Replace(int32_t index, int32_t count, RTextRef text);
    // Replaces every occurrence of one character (ASCII letters matched without regard to case)
    // by a text; the search resumes behind each inserted text. Returns the number replaced.
    int32_t ReplaceAll(char16_t character, RTextRef text);
    // Replaces every unit equal to `from` by `to`; returns the number replaced.
    int32_t ReplaceChar(char16_t from, char16_t to);
    // A-Z to a-z; nothing else changes.
    void MakeLower();
    // a-z to A-Z; nothing else changes.
    void MakeUpperAscii();
    // Remove leading (trailing) units with codes up to 32.
    void TrimLeft();
    void TrimRight();
    void Trim()
    {
        TrimRight();
        TrimLeft();
    }
    // Remove leading (trailing) units with codes up to 32 and the digits 0-9.
    void TrimLeftDigits();
    void TrimRightDigits();
    // Removes every unit with code up to 32.
    void RemoveWhitespace();
    // Removes the units 1-8 and 11-31 (so tab and line feed stay, carriage return goes).
    void RemoveControlCharacters();
    // Replaces every unit from U+00C0 up by its FoldAccent base.
    void FoldAccents();
    // Keeps only ASCII letters and digits.
    void KeepAlphanumeric();
    // Keeps, in order, only the units for which keep(unit) is true.
    template <class Predicate>
    void KeepIf(Predicate keep)
    {
        if (length == 0)
            return;
        char16_t* p = GetWritableText();
        int32_t kept = 0;
        for (int32_t i = 0; i < length; ++i)
            if (keep(p[i]))
                p[kept++] = p[i];
        SetLength(kept);
    }
    // Cuts the text to at most n units.
    void Truncate(int32_t n);

    // ---- Extraction, search, comparison

    // count units from start (start below 0 counts as 0; cut to the text). The whole text is
    // returned by the copy rule (a block is shared).
    RString Mid(int32_t start, int32_t count) const;
    RString Left(int32_t count) const;
    RString Right(int32_t count) const;
    // Index of the first exact occurrence at or after start, or -1. A negative start counts as
    // 0; an empty needle is found at start (when start <= length).
    int32_t Find(RTextRef needle, int32_t start = 0) const;
    // Index of the last exact occurrence at or before start, or -1.
    int32_t FindLast(RTextRef needle, int32_t start = 2147483647) const;
    int32_t FindChar(char16_t unit, int32_t start = 0) const;
    int32_t FindLastChar(char16_t unit, int32_t start = 2147483647) const;
    // As Find and FindLast, with ASCII letters matched without regard to case (only A-Z: 'É'
    // does not find 'é').
    int32_t FindNoCase(RTextRef needle, int32_t start = 0) const;
    int32_t FindLastNoCase(RTextRef needle, int32_t start = 2147483647) const;
    bool StartsWith(RTextRef prefix) const;
    bool EndsWith(RTextRef suffix) const;
    // Compares count units from start with other's units from otherStart, both FoldAccent'ed:
    // 0 when equal, else this unit minus other unit at the first difference (a text that ends
    // reads 0 there). Positions outside a text read as its end.
    int32_t CompareRange(int32_t start, RTextRef other, int32_t otherStart, int32_t count) const;
    // The same with A-Z folded to a-z as well.
    int32_t CompareRangeNoCase(int32_t start, RTextRef other, int32_t otherStart,
                               int32_t count) const;

    // ---- Numbers

    // The number at the start of the text (leading white space skipped, ',' read as '.'),
    // independent of the process locale; 0.0 when there is none.
    double ToDouble() const;
    // True when the text is one number as ToDouble reads it and nothing but white space around
    // it ("0.5", " 0,5 ", "+1e999", "nan"; not "", "0.5abc", "0.5 0.7", "+-5"); the number goes
    // to `value` (0.0 when false).
    bool ToDoubleWhole(double& value) const;

    // ---- Bytes

    // The text as 8-bit characters: a unit from 256 up gives the low byte of its FoldAccent
    // base. With terminate a 0 byte follows.
    void ToBuffer8(RBuffer& out, bool terminate) const;
    // The UTF-16 units (a literal widened), with a 0 unit behind them when asked.
    void ToBuffer16(RBuffer& out, bool terminate) const;
    // The UTF-8 bytes of the text (see EncodeUTF8), with a 0 byte behind them when asked.
    // The framework's standard way of turning text into bytes (streams, files, network).
    void ToUTF8(RBuffer& out, bool terminate) const;
    // The same as a std::string (file names for the system, diagnostics).
    std::string ToUTF8String() const;
    std::u16string ToU16String() const;

    // Hash of the exact units (for std::unordered_* containers).
    size_t Hash() const;

    // Smallest power of two not below 2n + 10 bytes: the block made for n units.
    static int32_t BlockSizeFor(int32_t n);

protected:
    const void* TextField() const { return &literal; }
    const char16_t* Units() const { return kind == RStringKind::Shared ? block : inlineText; }
    char16_t* Units() { return kind == RStringKind::Shared ? block : inlineText; }
    static const char* EmptyLiteral() { return kRStringEmptyText; }

    void CopyRule(int32_t sourceLength, RStringKind sourceKind, const void* sourceField);
    void AssignFields(int32_t sourceLength, RStringKind sourceKind, const void* sourceField);
    void ConstructCopy(RTextRef text);
    void Release();
    void SetEmpty()
    {
        length = 0;
        kind = RStringKind::Literal;
        literal = EmptyLiteral();
    }
    bool Aliases(RTextRef text) const;

    int32_t length;
    RStringKind kind;
    union
    {
        const char* literal;
        char16_t* block;  // points behind the block's 8-byte header
        char16_t inlineText[U];
    };
};

extern template class RStringBase<60>;
extern template class RStringBase<24>;
extern template class RStringBase<4>;

// The general string: 59 units inline.
class RString : public RStringBase<60>
{
public:
    using RStringBase::RStringBase;
    using RStringBase::operator=;
    RString() = default;
    RString(const RString&) = default;
    RString(const RStringBase& other) : RStringBase(other) {}
    RString(RString&&) noexcept = default;
    RString& operator=(const RString&) = default;
    RString& operator=(RString&&) noexcept = default;

    // A string referring to a static 8-bit text without copying it.
    static RString Literal(const char* staticText)
    {
        RString s;
        s.AssignLiteral(staticText);
        return s;
    }
    // A copy of an 8-bit NUL-terminated text.
    static RString ConstructFromCString(const char* latin1) { return RString(latin1); }

    // Copy-construct into raw storage (an array slot whose previous bytes were moved away) by the
    // copy rule; the string of any size is the source. Returns the new string.
    template <int32_t V>
    static RString* CopyConstruct(void* destination, const RStringBase<V>& source)
    {
        return new (destination) RString(source);
    }
    static RString* CopyConstructFromShort(void* destination, const RStringBase<24>& source)
    {
        return new (destination) RString(source);
    }

    // A name shortened to at most maxLength units, word by word (words split at units of 32 or
    // less, each begun with an upper-case a-z): the text itself when it fits; else the words
    // joined without spaces; else every word cut to the longest common length that fits; else
    // the initials, cut. "Low Cut Frequency" with 8 gives "LoCuFr".
    RString Abbreviate(int32_t maxLength) const;
    // Appends the words of the text to `words`: maximal runs of ASCII letters and digits; every
    // other unit separates. With joinNumbers a following run of digits only joins the word after
    // one space ("Band 2 Gain" gives "Band 2" and "Gain"); digits followed by a letter ("2nd")
    // start a word of their own.
    void SplitWords(RStringArray& words, bool joinNumbers) const;

    // The digits of value in base (2..16, else 10) from "0123456789ABCDEF", padded on the left
    // with pad up to minWidth, '-' in front of a negative value.
    static RString FromInteger(int64_t value, int32_t base = 10, int32_t minWidth = 0,
                               char16_t pad = u' ');
    // decimals 0: the nearest integer (ties to even); 1..9: fixed notation with exactly that
    // many decimals ('.' always, magnitudes below 1e-6 written as zero); 10..99: general
    // notation with that many significant digits, trailing zeros removed. Independent of the
    // process locale. Decimals are cut to 0..99.
    static RString FromDouble(double value, int32_t decimals);
    // Assigns FromDouble(value, 4).
    void AssignNumber(double value);
};

// Compact records (variant values, list nodes, attribute keys): 23 units inline.
class RShortString : public RStringBase<24>
{
public:
    using RStringBase::RStringBase;
    using RStringBase::operator=;
    RShortString() = default;
    RShortString(const RShortString&) = default;
    RShortString(const RStringBase& other) : RStringBase(other) {}
    RShortString(RShortString&&) noexcept = default;
    RShortString& operator=(const RShortString&) = default;
    RShortString& operator=(RShortString&&) noexcept = default;

    // Copy-construct into raw storage by the copy rule (see RString::CopyConstruct).
    static RShortString* CopyConstruct(void* destination, const RStringBase<24>& source)
    {
        return new (destination) RShortString(source);
    }
    static RShortString* CopyConstructFromLong(void* destination, const RStringBase<60>& source)
    {
        return new (destination) RShortString(source);
    }
};

// Short-lived copies inside parameter and formatting code: 3 units inline.
class RTinyString : public RStringBase<4>
{
public:
    using RStringBase::RStringBase;
    using RStringBase::operator=;
    RTinyString() = default;
    RTinyString(const RTinyString&) = default;
    RTinyString(const RStringBase& other) : RStringBase(other) {}
    RTinyString(RTinyString&&) noexcept = default;
    RTinyString& operator=(const RTinyString&) = default;
    RTinyString& operator=(RTinyString&&) noexcept = default;

    // Copy-construct into raw storage by the copy rule (see RString::CopyConstruct).
    static RTinyString* CopyConstructFromLong(void* destination, const RStringBase<60>& source)
    {
        return new (destination) RTinyString(source);
    }
};

template <int32_t U>
RTextRef::RTextRef(const RStringBase<U>& s)
    : text(s.kind == RStringKind::Literal ? static_cast<const void*>(s.literal)
                                          : static_cast<const void*>(s.Units())),
      length(s.length),
      wide(s.kind != RStringKind::Literal)
{
}

// Concatenation into a new RString.
RString operator+(RTextRef a, RTextRef b);

// A literal (kind Literal) string of a string literal: "Gain"_rs.
inline RString operator""_rs(const char* text, size_t)
{
    return RString::Literal(text);
}

// Writes the text as UTF-8 (test output, diagnostics).
std::ostream& operator<<(std::ostream& stream, RTextRef text);

template <>
struct std::hash<RString>
{
    size_t operator()(const RString& s) const noexcept { return s.Hash(); }
};
