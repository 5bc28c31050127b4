/*
 * Stores and edits 16-bit text in one of three ways: inside the string object, in a
 * reference-counted heap block, or as a pointer to 8-bit literal text. Copies share literals and
 * longer blocks, so an edit first calls MakeWritable or Reserve to get storage of its own.
 * Searching, comparing and number parsing work on RTextRef views, which own nothing and read both
 * widths; an edit copies a view that looks into the string it changes. Inline and block text ends
 * with a 0 unit that the length does not count, and the memory moves carry it along.
 */
#include "core/RString.h"

#include "core/RBuffer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>
#include <ostream>

namespace
{
#include "core/RFoldAccentTable.inc"

// A heap block is [int32 size in bytes][int32 reference count][text units ... 0]; strings
// point at the text, 8 bytes behind the start of the allocation.
constexpr int32_t kBlockHeaderBytes = 8;

// Steps back two int32 from the text: element 0 is the block size in bytes, element 1 the
// reference count. Valid for block text alone, since inline and literal text has no header.
int32_t* HeaderOf(const char16_t* text)
{
    return reinterpret_cast<int32_t*>(const_cast<char16_t*>(text)) - 2;
}

std::atomic_ref<int32_t> CountOf(const char16_t* text)
{
    return std::atomic_ref<int32_t>(HeaderOf(text)[1]);
}

// Room for n units and the terminator. The count starts at 1, which is the caller's reference; the
// text is uninitialised, so the caller has to write units and terminator.
char16_t* NewBlock(int32_t n)
{
    const int32_t size = RString::BlockSizeFor(n);
    auto* header = static_cast<int32_t*>(std::malloc(static_cast<size_t>(size)));
    if (header == nullptr)
        throw std::bad_alloc();
    header[0] = size;
    std::atomic_ref<int32_t>(header[1]).exchange(1, std::memory_order_acq_rel);
    return reinterpret_cast<char16_t*>(header + 2);
}

// Relaxed order is enough because the string being copied holds a reference meanwhile, so the
// count cannot reach 0 during the call.
void AddReference(const char16_t* text)
{
    CountOf(text).fetch_add(1, std::memory_order_relaxed);
}

void ReleaseBlock(char16_t* text)
{
    // The release that reaches 0 frees; acq_rel orders every earlier reader before the free.
    if (CountOf(text).fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(HeaderOf(text));
}

// Only for a block this string alone references.
char16_t* GrowBlock(char16_t* text, int32_t n)
{
    const int32_t size = RString::BlockSizeFor(n);
    auto* header = static_cast<int32_t*>(std::realloc(HeaderOf(text), static_cast<size_t>(size)));
    // A failed realloc leaves the old block valid, and the caller has not yet replaced its
    // pointer, so the string still holds its text.
    if (header == nullptr)
        throw std::bad_alloc();
    header[0] = size;
    return reinterpret_cast<char16_t*>(header + 2);
}

// Widens 8-bit text through unsigned char, so byte 0xE9 becomes U+00E9 and is not sign-extended.
// Checks no bounds and writes no terminator; both are the caller's task.
void CopyUnits(char16_t* to, RTextRef from, int32_t start, int32_t count)
{
    if (from.wide)
    {
        std::memcpy(to, static_cast<const char16_t*>(from.text) + start,
                    static_cast<size_t>(count) * sizeof(char16_t));
    }
    else
    {
        const auto* bytes = static_cast<const unsigned char*>(from.text) + start;
        for (int32_t i = 0; i < count; ++i)
            to[i] = bytes[i];
    }
}

void CopyUnits(char16_t* to, RTextRef from)
{
    CopyUnits(to, from, 0, from.length);
}

// A unit of a text, or 0 for a position outside it (the terminator).
char16_t UnitOrEnd(RTextRef text, int32_t i)
{
    return i >= 0 && i < text.length ? text[i] : 0;
}

char16_t LowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Lengths are int32 throughout, so a longer text is refused here instead of wrapping to a negative
// length.
int32_t CheckedLength(size_t n)
{
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
    return static_cast<int32_t>(n);
}

// Writes one code point as 1 to 4 bytes and returns how many. U+00E9 takes the second branch: 0xC0
// | 3 and 0x80 | 0x29 give C3 A9.
size_t EmitCodePoint(char32_t c, uint8_t* out)
{
    if (c < 0x80)
    {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    // A code point of the escape range goes out as its low 8 bits alone, a single byte. The test
    // has to stand before the four-byte form, which would otherwise take it.
    if (c >= kRawByteEscapeFirst && c <= kRawByteEscapeLast)
    {
        out[0] = static_cast<uint8_t>(c & 0xFF);
        return 1;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// Value of an out-of-range number text: overflow gives an infinity, underflow a zero, both with
// the text's sign. `text` is what from_chars rejected as out of range.
double OutOfRangeValue(const char* text, const char* end)
{
    const bool negative = text < end && *text == '-';
    const char* p = text + (negative ? 1 : 0);
    // Decimal exponent of the first non-zero digit, plus the explicit exponent.
    int64_t position = 0;
    bool seenPoint = false;
    bool seenNonZero = false;
    int64_t magnitude = 0;
    // Counts the integer digits from the first non-zero one, or, when that digit stands behind the
    // point, the zeros before it as a negative number: "123" gives 3, "0.001" gives -2.
    for (; p < end && (IsDigit(static_cast<unsigned char>(*p)) || *p == '.'); ++p)
    {
        if (*p == '.')
        {
            seenPoint = true;
            continue;
        }
        if (!seenNonZero && *p != '0')
        {
            seenNonZero = true;
            magnitude = seenPoint ? position : 0;
        }
        if (seenPoint)
            --position;
        else if (seenNonZero)
            ++magnitude;
    }
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        // The cap stops a long run of exponent digits from overflowing; a million is far beyond
        // the range of a double already.
        for (; p < end && IsDigit(static_cast<unsigned char>(*p)); ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1000000);
        if (negativeExponent)
            exponent = -exponent;
    }
    const double huge = std::numeric_limits<double>::infinity();
    // The text is known to be out of range, so the sign of the sum decides: "1e400" gives 1 + 400
    // and infinity, "1e-400" gives 1 - 400 and zero.
    const double value = magnitude + exponent > 0 ? huge : 0.0;
    return negative ? -value : value;
}
}  // namespace

// ---- Characters and UTF-8

char16_t FoldAccentFromTable(char16_t c)
{
    // A binary search, so the table rows must stay sorted by their first column in ascending
    // order. A unit without a row comes back unchanged.
    int32_t low = 0;
    int32_t high = kFoldAccentRowCount - 1;
    while (low <= high)
    {
        const int32_t mid = (low + high) / 2;
        const char16_t key = kFoldAccentTable[mid][0];
        if (key == c)
            return kFoldAccentTable[mid][1];
        if (key < c)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return c;
}

// Returns the bytes written, without a terminator. The caller provides 3 bytes per unit: a single
// unit needs at most 3, and a surrogate pair takes 4 for its two units.
size_t EncodeUTF8(const char16_t* text, size_t length, uint8_t* out)
{
    size_t written = 0;
    char16_t pendingHigh = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const char16_t u = text[i];
        if (pendingHigh != 0)
        {
            const char16_t high = pendingHigh;
            pendingHigh = 0;
            if (u >= 0xDC00 && u <= 0xDFFF)
            {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                const char32_t c = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                                   (static_cast<char32_t>(u) - 0xDC00);
                written += EmitCodePoint(c, out + written);
                continue;
            }
            // An unpaired high surrogate is dropped on its own; the unit behind it is still
            // text and is encoded as usual.
        }
        if (u >= 0xD800 && u <= 0xDBFF)
        {
            // Held until the next unit shows whether it completes a pair. If the text ends first,
            // the pending half is dropped.
            pendingHigh = u;
            continue;
        }
        // A low surrogate arriving here has no high one before it and is dropped.
        if (u >= 0xDC00 && u <= 0xDFFF)
            continue;
        written += EmitCodePoint(u, out + written);
    }
    return written;
}

// Reads each byte as the code point of the same value, so a byte from 0x80 up becomes two bytes.
size_t EncodeUTF8(const char* latin1, size_t length, uint8_t* out)
{
    size_t written = 0;
    for (size_t i = 0; i < length; ++i)
        written += EmitCodePoint(static_cast<unsigned char>(latin1[i]), out + written);
    return written;
}

// ---- RTextRef

RTextRef::RTextRef(const char* latin1)
    : text(latin1 != nullptr ? latin1 : ""),
      length(latin1 != nullptr ? CheckedLength(std::strlen(latin1)) : 0),
      wide(false)
{
}

// A null pointer becomes an empty narrow view, so the text pointer is not null even then. The view
// copies nothing and is valid only as long as the array it looks at.
RTextRef::RTextRef(const char16_t* utf16)
    : text(utf16 != nullptr ? static_cast<const void*>(utf16) : static_cast<const void*>("")),
      length(utf16 != nullptr ? CheckedLength(std::char_traits<char16_t>::length(utf16)) : 0),
      wide(utf16 != nullptr)
{
}

bool operator==(RTextRef a, RTextRef b)
{
    if (a.length != b.length)
        return false;
    // Equal widths allow a byte comparison; mixed widths are compared unit by unit, so a literal
    // can equal its widened copy.
    if (a.wide == b.wide)
    {
        const size_t bytes = static_cast<size_t>(a.length) * (a.wide ? 2 : 1);
        return std::memcmp(a.text, b.text, bytes) == 0;
    }
    for (int32_t i = 0; i < a.length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Orders by unit value without locale or case folding; where one text is the beginning of the
// other, the shorter comes first.
std::strong_ordering operator<=>(RTextRef a, RTextRef b)
{
    const int32_t n = std::min(a.length, b.length);
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] <=> b[i];
    return a.length <=> b.length;
}

RString operator+(RTextRef a, RTextRef b)
{
    RString result;
    result.Reserve(a.length + b.length);
    result.Append(a);
    result.Append(b);
    return result;
}

// Writes UTF-8 whatever the width of the view. The buffer has the worst case of 3 bytes per unit.
// An unformatted write is used, so the stream's field width and fill have no effect.
std::ostream& operator<<(std::ostream& stream, RTextRef text)
{
    std::string bytes(static_cast<size_t>(text.length) * 3, '\0');
    const size_t n = text.wide ? EncodeUTF8(static_cast<const char16_t*>(text.text),
                                            static_cast<size_t>(text.length),
                                            reinterpret_cast<uint8_t*>(bytes.data()))
                               : EncodeUTF8(static_cast<const char*>(text.text),
                                            static_cast<size_t>(text.length),
                                            reinterpret_cast<uint8_t*>(bytes.data()));
    return stream.write(bytes.data(), static_cast<std::streamsize>(n));
}

// ---- RStringBase: construction and storage

template <int32_t U>
int32_t RStringBase<U>::BlockSizeFor(int32_t n)
{
    if (n < 0)
        n = 0;
    // The largest power of two an int32 holds is 2^30; beyond that no block can be made.
    int64_t v = 2 * static_cast<int64_t>(n) + 9;
    // Tested before rounding, as the result must fit an int32. The longest text that passes has
    // 536870907 units.
    if (v >= (int64_t(1) << 30))
        throw std::bad_alloc();
    // The shifts fill all bits below the highest, and adding 1 gives the next power of two. The
    // need is 2n + 10 bytes: header 8, terminator 2. With n = 27, v is 63 and the block 64; with n
    // = 28, v is 65 and the block 128.
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int32_t>(v + 1);
}

// Takes over the bytes of the object, and with them the block reference, without touching the
// count. The source must be emptied at once, or both strings would release the same reference.
template <int32_t U>
RStringBase<U>::RStringBase(RStringBase&& other) noexcept
{
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
    other.SetEmpty();
}

template <int32_t U>
RStringBase<U>& RStringBase<U>::operator=(RStringBase&& other) noexcept
{
    // Moving a string onto itself would release the block it goes on using.
    if (this != &other)
    {
        Release();
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
        other.SetEmpty();
    }
    return *this;
}

// Fills this string from another's fields, possibly of another inline size. Whatever it held must
// have been released before, because the fields are simply overwritten. sourceField is the address
// of the source's text field: it holds a pointer for a literal or a block, and the units
// themselves for inline text.
template <int32_t U>
void RStringBase<U>::CopyRule(int32_t sourceLength, RStringKind sourceKind,
                              const void* sourceField)
{
    length = sourceLength;
    // Only the pointer is copied; literal text must outlive every string that refers to it.
    if (sourceKind == RStringKind::Literal)
    {
        kind = RStringKind::Literal;
        literal = *static_cast<const char* const*>(sourceField);
        return;
    }
    const char16_t* source = sourceKind == RStringKind::Shared
                                 ? *static_cast<char16_t* const*>(sourceField)
                                 : static_cast<const char16_t*>(sourceField);
    if (sourceLength <= kInlineLimit)
    {
        // Short texts are copied even out of a block, so copies of them never touch a count.
        kind = RStringKind::Inline;
        std::memcpy(inlineText, source, static_cast<size_t>(sourceLength + 1) * sizeof(char16_t));
    }
    else if (sourceKind == RStringKind::Shared)
    {
        kind = RStringKind::Shared;
        block = const_cast<char16_t*>(source);
        AddReference(block);
    }
    else
    {
        // An inline text longer than this size's room (a 40-unit RString into an RShortString).
        block = NewBlock(sourceLength);
        kind = RStringKind::Shared;
        std::memcpy(block, source, static_cast<size_t>(sourceLength + 1) * sizeof(char16_t));
    }
}

// The same field address means assignment to itself, where releasing first would lose the text.
// Otherwise the early release is harmless even if both share a block, since the source keeps its
// own reference.
template <int32_t U>
void RStringBase<U>::AssignFields(int32_t sourceLength, RStringKind sourceKind,
                                  const void* sourceField)
{
    if (sourceField == TextField())
        return;
    Release();
    SetEmpty();
    CopyRule(sourceLength, sourceKind, sourceField);
}

// Builds the text in a string that holds nothing yet; old fields are not released. A negative
// length counts as 0. The view's units are always copied, never shared.
template <int32_t U>
void RStringBase<U>::ConstructCopy(RTextRef text)
{
    const int32_t n = std::max(text.length, 0);
    if (n <= kInlineLimit)
    {
        kind = RStringKind::Inline;
        CopyUnits(inlineText, text, 0, n);
        inlineText[n] = 0;
    }
    else
    {
        block = NewBlock(n);
        kind = RStringKind::Shared;
        CopyUnits(block, text, 0, n);
        block[n] = 0;
    }
    length = n;
}

// Gives up the reference but leaves the fields as they are, so the caller has to set new content
// before the string is used again.
template <int32_t U>
void RStringBase<U>::Release()
{
    if (kind == RStringKind::Shared)
        ReleaseBlock(block);
}

// Tells whether a view looks into this string's own storage, spare room and terminator included.
// Narrow views cannot, because own storage is 16-bit, and a literal's text is not changed by
// edits.
template <int32_t U>
bool RStringBase<U>::Aliases(RTextRef text) const
{
    if (!text.wide || kind == RStringKind::Literal)
        return false;
    const auto* p = static_cast<const char16_t*>(text.text);
    const char16_t* own = Units();
    return p >= own && p <= own + GetCapacity();
}

// Keeps the pointer without copying, so the text must stay valid and unchanged while this string
// or a copy of it refers to it. Null gives the empty literal.
template <int32_t U>
void RStringBase<U>::AssignLiteral(const char* staticText)
{
    Release();
    kind = RStringKind::Literal;
    literal = staticText != nullptr ? staticText : EmptyLiteral();
    length = CheckedLength(std::strlen(literal));
}

// The copy is complete before the old content is released, so a failed allocation leaves this
// string unchanged.
template <int32_t U>
void RStringBase<U>::AssignText(RTextRef text)
{
    RStringBase copy(text);  // the text may look into this string
    *this = std::move(copy);
}

template <int32_t U>
void RStringBase<U>::Clear()
{
    Release();
    SetEmpty();
}

template <int32_t U>
int32_t RStringBase<U>::GetBlockSize() const
{
    return kind == RStringKind::Shared ? HeaderOf(block)[0] : 0;
}

template <int32_t U>
int32_t RStringBase<U>::GetReferenceCount() const
{
    return kind == RStringKind::Shared ? CountOf(block).load(std::memory_order_relaxed) : 0;
}

// Units that fit without a new allocation, terminator not counted: a 64-byte block gives (64 - 8 -
// 2) / 2 = 27. A literal has no spare room, so its length is returned.
template <int32_t U>
int32_t RStringBase<U>::GetCapacity() const
{
    switch (kind)
    {
    case RStringKind::Inline:
        return kInlineLimit;
    case RStringKind::Shared:
        return (HeaderOf(block)[0] - kBlockHeaderBytes - 2) / 2;
    default:
        return length;
    }
}

// Ensures that the units can be written: afterwards the text is inline or in a block that this
// string alone references. Text and length stay the same, but pointers obtained earlier may no
// longer be valid.
template <int32_t U>
void RStringBase<U>::MakeWritable()
{
    if (kind == RStringKind::Inline)
        return;
    if (kind == RStringKind::Shared)
    {
        // A count of 1 cannot rise behind our back, since a new reference would have to be copied
        // from this very string. The acquire load pairs with the release in ReleaseBlock, so
        // former owners have finished reading before we write.
        if (CountOf(block).load(std::memory_order_acquire) < 2)
            return;
        // Copy before releasing: the other owners may release concurrently.
        char16_t* shared = block;
        if (length <= kInlineLimit)
        {
            std::memcpy(inlineText, shared, static_cast<size_t>(length + 1) * sizeof(char16_t));
            kind = RStringKind::Inline;
        }
        else
        {
            char16_t* own = NewBlock(length);
            std::memcpy(own, shared, static_cast<size_t>(length + 1) * sizeof(char16_t));
            block = own;
        }
        ReleaseBlock(shared);
        return;
    }
    // The view is taken before the storage fields change, because the copy below still reads the
    // literal through it.
    const RTextRef source(literal, length);
    if (length <= kInlineLimit)
    {
        CopyUnits(inlineText, source);
        inlineText[length] = 0;
        kind = RStringKind::Inline;
    }
    else
    {
        char16_t* own = NewBlock(length);
        CopyUnits(own, source);
        own[length] = 0;
        block = own;
        kind = RStringKind::Shared;
    }
}

// Gives the string storage of its own with room for at least n units. A literal or shared text
// longer than n is cut to n, while inline text and a block of its own keep their length; Append
// and Replace therefore ask for the whole new length.
template <int32_t U>
void RStringBase<U>::Reserve(int32_t n)
{
    n = std::max(n, 0);
    if (kind == RStringKind::Inline)
    {
        if (n <= kInlineLimit)
            return;
        // The new block exists before any field changes, so a failed allocation leaves the inline
        // text intact.
        char16_t* own = NewBlock(n);
        std::memcpy(own, inlineText, static_cast<size_t>(length + 1) * sizeof(char16_t));
        block = own;
        kind = RStringKind::Shared;
        return;
    }
    if (kind == RStringKind::Shared && CountOf(block).load(std::memory_order_acquire) < 2)
    {
        // Compares rounded sizes, so appending unit by unit reallocates only at powers of two: a
        // 128-byte block serves up to 59 units, and a request for 60 makes it 256 bytes. A block
        // is not shrunk here.
        if (HeaderOf(block)[0] < BlockSizeFor(n))
            block = GrowBlock(block, n);
        return;
    }
    // A literal or a shared block: copy what fits into own storage.
    const int32_t keep = std::min(n, length);
    const RTextRef source = kind == RStringKind::Literal ? RTextRef(literal, length)
                                                         : RTextRef(block, length);
    // Remembered so that the reference is dropped after the copy; source still reads from this
    // block.
    char16_t* shared = kind == RStringKind::Shared ? block : nullptr;
    if (n <= kInlineLimit)
    {
        CopyUnits(inlineText, source, 0, keep);
        inlineText[keep] = 0;
        kind = RStringKind::Inline;
    }
    else
    {
        char16_t* own = NewBlock(n);
        CopyUnits(own, source, 0, keep);
        own[keep] = 0;
        block = own;
        kind = RStringKind::Shared;
    }
    length = keep;
    if (shared != nullptr)
        ReleaseBlock(shared);
}

template <int32_t U>
char16_t* RStringBase<U>::GetWritableText()
{
    MakeWritable();
    return Units();
}

// Sets the length within the present capacity and does not grow the storage: a larger n is cut, so
// Reserve must come first. Units gained this way hold whatever was in memory, and the caller has
// to write them.
template <int32_t U>
void RStringBase<U>::SetLength(int32_t n)
{
    char16_t* text = GetWritableText();
    length = std::clamp(n, 0, GetCapacity());
    text[length] = 0;
}

// Not const, since a literal has to be widened into own storage first. The result may be a block
// shared with other strings and is for reading only.
template <int32_t U>
const char16_t* RStringBase<U>::GetWideText()
{
    if (kind == RStringKind::Literal)
        MakeWritable();
    return Units();
}

// ---- Editing

template <int32_t U>
RStringBase<U>& RStringBase<U>::Append(RTextRef other)
{
    // Returns before anything is detached, so appending nothing leaves a literal or shared block
    // as it is.
    if (other.length <= 0)
        return *this;
    if (Aliases(other))
    {
        // Growing may move or free the text the other view looks at (appending to itself).
        const RString copy(other);
        return Append(copy);
    }
    const int32_t n = other.length;
    // Written as a subtraction because length + n itself could overflow.
    if (n > std::numeric_limits<int32_t>::max() - length)
        throw std::bad_alloc();
    // Short appends to inline text skip Reserve's checks.
    if (kind != RStringKind::Inline || length + n > kInlineLimit)
        Reserve(length + n);
    char16_t* text = Units();
    CopyUnits(text + length, other);
    length += n;
    text[length] = 0;
    return *this;
}

// Cuts a count that reaches past the end. When nothing is to be removed it returns before
// detaching, so a shared string stays shared.
template <int32_t U>
void RStringBase<U>::Delete(int32_t index, int32_t count)
{
    if (index < 0 || index >= length)
        return;
    count = std::min(count, length - index);
    if (count < 1)
        return;
    char16_t* text = GetWritableText();
    // The moved part includes the terminator: deleting 2 units at index 1 of "abcdef" moves the 4
    // units of "def" and its 0, leaving "adef".
    std::memmove(text + index, text + index + count,
                 static_cast<size_t>(length - index - count + 1) * sizeof(char16_t));
    length -= count;
}

template <int32_t U>
void RStringBase<U>::Insert(int32_t index, RTextRef text)
{
    Replace(std::clamp(index, 0, length), 0, text);
}

// Deletes, makes room, then copies in: replacing 2 units at index 1 of "abcdef" by "XYZ" goes
// through "adef" to "aXYZdef". A negative index does nothing.
template <int32_t U>
void RStringBase<U>::Replace(int32_t index, int32_t count, RTextRef text)
{
    if (index < 0)
        return;
    // Delete and the shift below would change the units under a view into this string, so it is
    // copied before either runs.
    if (Aliases(text))
    {
        const RString copy(text);
        Replace(index, count, copy);
        return;
    }
    Delete(index, count);
    const int32_t n = std::max(text.length, 0);
    if (n > std::numeric_limits<int32_t>::max() - length)
        throw std::bad_alloc();
    Reserve(length + n);
    // An index behind the end becomes the end, so the text is appended.
    index = std::min(index, length);
    char16_t* units = Units();
    std::memmove(units + index + n, units + index,
                 static_cast<size_t>(length - index + 1) * sizeof(char16_t));
    CopyUnits(units + index, text, 0, n);
    length += n;
}

// The search ignores the case of A-Z, so a letter is replaced in both cases. Returns the number of
// replacements.
template <int32_t U>
int32_t RStringBase<U>::ReplaceAll(char16_t character, RTextRef text)
{
    if (Aliases(text))
    {
        const RString copy(text);
        return ReplaceAll(character, copy);
    }
    int32_t position = 0;
    int32_t count = 0;
    for (;;)
    {
        const int32_t found = FindNoCase(RTextRef(&character, 1), position);
        if (found < 0)
            return count;
        Replace(found, 1, text);
        // The search goes on behind the inserted text. Replacing '-' in "a-b" by "--" thus ends
        // after one step with "a--b", where searching the new text again would not end.
        position = found + text.length;
        ++count;
    }
}

template <int32_t U>
int32_t RStringBase<U>::ReplaceChar(char16_t from, char16_t to)
{
    // The search comes first so that a string without the character keeps its literal or shared
    // block.
    if (length < 1 || FindChar(from) < 0)
        return 0;
    char16_t* text = GetWritableText();
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i)
    {
        if (text[i] == from)
        {
            text[i] = to;
            ++count;
        }
    }
    return count;
}

template <int32_t U>
void RStringBase<U>::MakeLower()
{
    char16_t* text = GetWritableText();
    for (int32_t i = 0; i < length; ++i)
        text[i] = LowerAscii(text[i]);
}

template <int32_t U>
void RStringBase<U>::MakeUpperAscii()
{
    char16_t* text = GetWritableText();
    for (int32_t i = 0; i < length; ++i)
        if (text[i] >= u'a' && text[i] <= u'z')
            text[i] = static_cast<char16_t>(text[i] - 32);
}

namespace
{
// Blank here means all units up to 32, control characters included; a no-break space (U+00A0) is
// not blank.
bool IsBlank(char16_t c)
{
    return c <= 32;
}

bool IsBlankOrDigit(char16_t c)
{
    return c <= 32 || IsDigit(c);
}
}  // namespace

template <int32_t U>
void RStringBase<U>::TrimLeft()
{
    const char16_t* text = GetWritableText();
    int32_t i = 0;
    while (i < length && IsBlank(text[i]))
        ++i;
    // One Delete for the whole run moves the rest of the text only once.
    Delete(0, i);
}

template <int32_t U>
void RStringBase<U>::TrimRight()
{
    // The terminator is written over a unit further down, so the storage must be the string's own
    // even though the text only gets shorter.
    char16_t* text = GetWritableText();
    int32_t end = length;
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    length = end;
    text[end] = 0;
}

template <int32_t U>
void RStringBase<U>::TrimLeftDigits()
{
    const char16_t* text = GetWritableText();
    int32_t i = 0;
    while (i < length && IsBlankOrDigit(text[i]))
        ++i;
    Delete(0, i);
}

template <int32_t U>
void RStringBase<U>::TrimRightDigits()
{
    char16_t* text = GetWritableText();
    int32_t end = length;
    while (end > 0 && IsBlankOrDigit(text[end - 1]))
        --end;
    length = end;
    text[end] = 0;
}

template <int32_t U>
void RStringBase<U>::RemoveWhitespace()
{
    MakeWritable();
    KeepIf([](char16_t c) { return c > 32; });
}

template <int32_t U>
void RStringBase<U>::RemoveControlCharacters()
{
    MakeWritable();
    // Keeps tab and line feed but drops carriage return (13), so a CR LF line end becomes a plain
    // LF.
    KeepIf([](char16_t c) { return c == 0 || c == 9 || c == 10 || c >= 32; });
}

template <int32_t U>
void RStringBase<U>::FoldAccents()
{
    char16_t* text = GetWritableText();
    // One unit replaces one unit, so length and terminator stay as they are.
    for (int32_t i = 0; i < length; ++i)
        text[i] = FoldAccent(text[i]);
}

template <int32_t U>
void RStringBase<U>::KeepAlphanumeric()
{
    MakeWritable();
    // Only ASCII letters and digits stay; an accented letter is dropped unless FoldAccents ran
    // before.
    KeepIf([](char16_t c) {
        return IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    });
}

// Shortens only. A text that fits already is left without being detached.
template <int32_t U>
void RStringBase<U>::Truncate(int32_t n)
{
    if (n >= length)
        return;
    SetLength(std::max(n, 0));
}

// ---- Extraction, search, comparison

template <int32_t U>
RString RStringBase<U>::Mid(int32_t start, int32_t count) const
{
    // A negative start moves to 0 without shortening count: Mid(-2, 3) gives the first three
    // units.
    if (start < 1)
        start = 0;
    if (start >= length)
        return RString();
    const int32_t n = std::min(count, length - start);
    if (n < 1)
        return RString();
    // The whole text is assigned from this string instead of being copied out unit by unit.
    if (start == 0 && n == length)
    {
        RString whole;
        whole.Assign(*this);
        return whole;
    }
    const RTextRef self(*this);
    RString result;
    result.Reserve(n);
    char16_t* text = result.GetWritableText();
    CopyUnits(text, self, start, n);
    // The units are written first and the length set afterwards; SetLength also adds the
    // terminator.
    result.SetLength(n);
    return result;
}

template <int32_t U>
RString RStringBase<U>::Left(int32_t count) const
{
    return Mid(0, count);
}

template <int32_t U>
RString RStringBase<U>::Right(int32_t count) const
{
    // The clamp keeps the start within the text: Right(2) of five units is Mid(3, 2), and a count
    // that is too large gives the whole text.
    count = std::clamp(count, 0, length);
    return Mid(length - count, count);
}

namespace
{
// Checks no bounds: the caller makes sure that at + needle.length stays within the haystack. An
// empty needle matches.
template <bool NoCase>
bool MatchesAt(RTextRef haystack, int32_t at, RTextRef needle)
{
    for (int32_t j = 0; j < needle.length; ++j)
    {
        char16_t a = haystack[at + j];
        char16_t b = needle[j];
        if constexpr (NoCase)
        {
            a = LowerAscii(a);
            b = LowerAscii(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

// Returns the first match at or behind start, else -1. An empty needle is found at start itself,
// even at the end of the text. With a needle longer than the text the loop does not run.
template <bool NoCase>
int32_t FindForward(RTextRef haystack, RTextRef needle, int32_t start)
{
    start = std::max(start, 0);
    if (start > haystack.length)
        return -1;
    for (int32_t i = start; i <= haystack.length - needle.length; ++i)
        if (MatchesAt<NoCase>(haystack, i, needle))
            return i;
    return -1;
}

// start is the highest position at which a match may begin, lowered so that the needle still fits.
// A negative start finds nothing.
template <bool NoCase>
int32_t FindBackward(RTextRef haystack, RTextRef needle, int32_t start)
{
    start = std::min(start, haystack.length - needle.length);
    for (int32_t i = start; i >= 0; --i)
        if (MatchesAt<NoCase>(haystack, i, needle))
            return i;
    return -1;
}

// Compares up to count units and returns the difference of the first unequal pair. Accents are
// folded in both variants; NoCase only adds the case of A-Z. Positions outside a text read as 0.
template <bool NoCase>
int32_t CompareRangeOf(RTextRef self, int32_t start, RTextRef other, int32_t otherStart,
                       int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // Positions are 64-bit so that a start near the int32 limit cannot wrap.
        const int64_t p = static_cast<int64_t>(start) + i;
        const int64_t q = static_cast<int64_t>(otherStart) + i;
        char16_t a = FoldAccent(p < self.length ? UnitOrEnd(self, static_cast<int32_t>(p)) : 0);
        char16_t b = FoldAccent(q < other.length ? UnitOrEnd(other, static_cast<int32_t>(q)) : 0);
        if constexpr (NoCase)
        {
            a = LowerAscii(a);
            b = LowerAscii(b);
        }
        // A 0 on the left ends the comparison: "ab" against "abc" gives 0 - 99 at the third unit,
        // and two texts ending together give 0 even if count goes on.
        if (a == 0 || a != b)
            return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    }
    return 0;
}
}  // namespace

template <int32_t U>
int32_t RStringBase<U>::Find(RTextRef needle, int32_t start) const
{
    return FindForward<false>(*this, needle, start);
}

template <int32_t U>
int32_t RStringBase<U>::FindLast(RTextRef needle, int32_t start) const
{
    return FindBackward<false>(*this, needle, start);
}

template <int32_t U>
int32_t RStringBase<U>::FindChar(char16_t unit, int32_t start) const
{
    return Find(RTextRef(&unit, 1), start);
}

template <int32_t U>
int32_t RStringBase<U>::FindLastChar(char16_t unit, int32_t start) const
{
    return FindLast(RTextRef(&unit, 1), start);
}

template <int32_t U>
int32_t RStringBase<U>::FindNoCase(RTextRef needle, int32_t start) const
{
    return FindForward<true>(*this, needle, start);
}

template <int32_t U>
int32_t RStringBase<U>::FindLastNoCase(RTextRef needle, int32_t start) const
{
    return FindBackward<true>(*this, needle, start);
}

// The length test must come first, because MatchesAt would read past the end of a shorter text.
template <int32_t U>
bool RStringBase<U>::StartsWith(RTextRef prefix) const
{
    return prefix.length <= length && MatchesAt<false>(*this, 0, prefix);
}

template <int32_t U>
bool RStringBase<U>::EndsWith(RTextRef suffix) const
{
    return suffix.length <= length && MatchesAt<false>(*this, length - suffix.length, suffix);
}

template <int32_t U>
int32_t RStringBase<U>::CompareRange(int32_t start, RTextRef other, int32_t otherStart,
                                     int32_t count) const
{
    return CompareRangeOf<false>(*this, start, other, otherStart, count);
}

template <int32_t U>
int32_t RStringBase<U>::CompareRangeNoCase(int32_t start, RTextRef other, int32_t otherStart,
                                           int32_t count) const
{
    return CompareRangeOf<true>(*this, start, other, otherStart, count);
}

// ---- Numbers

namespace
{

// The number at the start of `text` (white space skipped, ',' read as '.', a run of printable
// ASCII handed to from_chars, which never looks at the process locale); 0.0 when there is none.
// `whole`: the number is all the text holds but white space around it.
double ReadLeadingNumber(RTextRef text, int32_t length, bool& whole)
{
    whole = false;
    // Space and 9 to 13 only; any other control character left around the number makes whole
    // false.
    const auto blank = [&](int32_t i) { return text[i] == u' ' || (text[i] >= 9 && text[i] <= 13); };
    int32_t i = 0;
    while (i < length && blank(i))
        ++i;
    std::string run;
    for (; i < length; ++i)
    {
        const char16_t c = text[i];
        if (c <= 32 || c >= 127)
            break;
        // "1,5" reads as 1.5. In "1,234.5" the run becomes "1.234.5", of which from_chars takes
        // 1.234 and leaves the rest, so whole stays false.
        run.push_back(c == u',' ? '.' : static_cast<char>(c));
    }
    while (i < length && blank(i))
        ++i;
    const char* first = run.data();
    const char* last = run.data() + run.size();
    // from_chars accepts no leading plus, so one is stepped over. A second sign is refused here,
    // as "+-5" would otherwise read as -5.
    if (first < last && *first == '+')
    {
        ++first;
        if (first < last && (*first == '+' || *first == '-'))
            return 0.0;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() && error != std::errc::result_out_of_range)
        return 0.0;
    // Both must hold: from_chars used up the run, and only blanks followed it. A number out of
    // range counts as whole too: "1e999" gives infinity.
    whole = end == last && i == length;
    return error == std::errc::result_out_of_range ? OutOfRangeValue(first, end) : value;
}

}  // namespace

template <int32_t U>
double RStringBase<U>::ToDouble() const
{
    bool whole = false;
    return ReadLeadingNumber(RTextRef(*this), length, whole);
}

// Writes value in either case: the number when the whole text is one, else 0.0, even if the text
// begins with a number.
template <int32_t U>
bool RStringBase<U>::ToDoubleWhole(double& value) const
{
    bool whole = false;
    value = ReadLeadingNumber(RTextRef(*this), length, whole);
    if (!whole)
        value = 0.0;
    return whole;
}

RString RString::FromInteger(int64_t value, int32_t base, int32_t minWidth, char16_t pad)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (base < 2 || base > 16)
        base = 10;
    // The magnitude as unsigned, so the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // 64 digits are the most a 64-bit magnitude needs, in base 2. They are filled from the back,
    // lowest digit first, and the do loop gives a zero its one digit.
    char16_t digits[64];
    int32_t count = 0;
    do
    {
        digits[63 - count++] = static_cast<char16_t>(kDigits[magnitude % static_cast<uint64_t>(base)]);
        magnitude /= static_cast<uint64_t>(base);
    } while (magnitude != 0);
    // minWidth counts digits and padding but not the sign, which goes in front: -42 with width 5
    // and pad '0' gives "-00042".
    const int32_t pads = std::max(minWidth - count, 0);
    const int32_t sign = value < 0 ? 1 : 0;
    if (pads > std::numeric_limits<int32_t>::max() - count - sign)
        throw std::bad_alloc();
    RString result;
    result.Reserve(sign + pads + count);
    char16_t* text = result.GetWritableText();
    int32_t at = 0;
    if (sign != 0)
        text[at++] = u'-';
    for (int32_t i = 0; i < pads; ++i)
        text[at++] = pad;
    std::memcpy(text + at, digits + 64 - count, static_cast<size_t>(count) * sizeof(char16_t));
    result.SetLength(at + count);
    return result;
}

// The meaning of decimals changes with its range: 0 rounds to an integer, 1 to 9 are places behind
// the point, and 10 to 99 are significant digits in general format, where an exponent may appear.
RString RString::FromDouble(double value, int32_t decimals)
{
    decimals = std::clamp(decimals, 0, 99);
    if (decimals == 0)
    {
        const double rounded = std::nearbyint(value);  // ties to even in the default mode
        // The limit lies just below the int64 range, so the cast is defined; NaN and infinities
        // fail the test and go to to_chars. Through the integer, -0.4 becomes "0" and not "-0".
        if (std::fabs(rounded) < 9.2e18)
            return FromInteger(static_cast<int64_t>(rounded), 10, 0, u' ');
    }
    // The longest fixed text has a sign, 309 integer digits, the point and 9 decimals, 320
    // characters in all.
    char buffer[512];
    std::to_chars_result written;
    if (decimals == 0)
        written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 0);
    else if (decimals < 10)
        written = std::to_chars(buffer, buffer + sizeof(buffer),
                                std::fabs(value) < 1e-6 ? 0.0 : value, std::chars_format::fixed,
                                decimals);
    else
        written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general,
                                decimals);
    if (written.ec != std::errc())
        return RString();
    return RString(buffer, static_cast<int32_t>(written.ptr - buffer));
}

void RString::AssignNumber(double value)
{
    *this = FromDouble(value, 4);
}

// ---- Bytes

template <int32_t U>
void RStringBase<U>::ToBuffer8(RBuffer& out, bool terminate) const
{
    out.Clear();
    out.Resize(length + (terminate ? 1 : 0));
    uint8_t* bytes = out.GetData();
    if (kind == RStringKind::Literal)
    {
        if (length > 0)
            std::memcpy(bytes, literal, static_cast<size_t>(length));
    }
    else
    {
        const char16_t* text = Units();
        // Units below 256 keep their value. Others are folded first and then cut to the low byte,
        // so a unit that no fold brings below 256 loses its high byte.
        for (int32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(text[i] < 256 ? text[i] : FoldAccent(text[i]) & 0xFF);
    }
    if (terminate)
        bytes[length] = 0;
}

template <int32_t U>
void RStringBase<U>::ToBuffer16(RBuffer& out, bool terminate) const
{
    out.Clear();
    // Sizes are in bytes: 3 units with a terminator take 8. The units are stored in the machine's
    // byte order.
    out.Resize(2 * static_cast<int64_t>(length) + (terminate ? 2 : 0));
    auto* units = reinterpret_cast<char16_t*>(out.GetData());
    if (units == nullptr)
        return;
    CopyUnits(units, RTextRef(*this));
    if (terminate)
        units[length] = 0;
}

template <int32_t U>
void RStringBase<U>::ToUTF8(RBuffer& out, bool terminate) const
{
    // The worst case once (3 bytes per unit), then one shrink to what was produced.
    out.Clear();
    out.Resize(3 * static_cast<int64_t>(length) + 1);
    uint8_t* bytes = out.GetData();
    const size_t n = kind == RStringKind::Literal
                         ? EncodeUTF8(literal, static_cast<size_t>(length), bytes)
                         : EncodeUTF8(Units(), static_cast<size_t>(length), bytes);
    // The extra byte requested above keeps this write in range even if each unit took 3 bytes.
    // Without terminate the final resize drops it again.
    bytes[n] = 0;
    out.Resize(static_cast<int64_t>(n) + (terminate ? 1 : 0));
}

template <int32_t U>
std::string RStringBase<U>::ToUTF8String() const
{
    // Sized for the worst case, then cut to the bytes written; there is no need for a terminator,
    // as std::string keeps its own.
    std::string bytes(3 * static_cast<size_t>(length), '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    const size_t n = kind == RStringKind::Literal
                         ? EncodeUTF8(literal, static_cast<size_t>(length), out)
                         : EncodeUTF8(Units(), static_cast<size_t>(length), out);
    bytes.resize(n);
    return bytes;
}

template <int32_t U>
std::u16string RStringBase<U>::ToU16String() const
{
    std::u16string units(static_cast<size_t>(length), u'\0');
    CopyUnits(units.data(), RTextRef(*this));
    return units;
}

template <int32_t U>
size_t RStringBase<U>::Hash() const
{
    // FNV-1a over the unit values, so a literal and its widened copy hash alike.
    uint64_t h = 14695981039346656037ull;
    const RTextRef self(*this);
    for (int32_t i = 0; i < length; ++i)
    {
        h ^= self[i];
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

// The member bodies are in this source file, so a further inline size needs its own line here or
// its users will not link.
template class RStringBase<60>;
template class RStringBase<24>;
template class RStringBase<4>;

// Shortens a name by cutting its words evenly: "low pass filter" at 9 becomes Low, Pass, Filter;
// lengths up to 6, 5 and 4 give 13, 12 and 11 units, and 3 gives "LowPasFil". A text that fits is
// returned unchanged, blanks included.
RString RString::Abbreviate(int32_t maxLength) const
{
    const int32_t length = GetLength();
    if (maxLength >= length)
        return *this;
    if (maxLength <= 0)
        return RString();
    std::vector<std::u16string> words;
    for (int32_t i = 0; i < length;)
    {
        if ((*this)[i] <= 32)
        {
            ++i;
            continue;
        }
        std::u16string word;
        for (; i < length && (*this)[i] > 32; ++i)
            word.push_back((*this)[i]);
        if (word[0] >= u'a' && word[0] <= u'z')
            word[0] = static_cast<char16_t>(word[0] - u'a' + u'A');
        words.push_back(std::move(word));
    }
    auto join = [&](size_t cut) {
        std::u16string joined;
        // append stops at the end of a word shorter than cut, so short words stay whole.
        for (const std::u16string& word : words)
            joined.append(word, 0, cut);
        RString result;
        result.Append(RTextRef(joined));
        return result;
    };
    size_t longest = 0;
    for (const std::u16string& word : words)
        longest = std::max(longest, word.size());
    // Tries the longest cut first, so the first total that fits keeps the most. Stopping at 1 also
    // keeps the unsigned counter from passing 0; without words the loop is skipped.
    for (size_t n = longest; n >= 1; --n)
    {
        size_t total = 0;
        for (const std::u16string& word : words)
            total += std::min(n, word.size());
        if (total <= static_cast<size_t>(maxLength))
            return join(n);
    }
    // More words than maxLength: only the first initials remain.
    return join(1).Left(maxLength);
}
