/*
 * Orders texts of either character width, and supplies the sorts built on those orders. Small
 * reader types present 8-bit, 16-bit and length-bounded texts as units at an index, so one
 * template serves the folded and unaccented comparisons and another the natural one, with mixed
 * widths needing no conversion. The public functions choose the readers; a negative, zero or
 * positive result means before, equal or after. The sorts turn that result into a "left goes after
 * right" test for the merge sort.
 */
#include "core/RStringCompare.h"

#include <new>

namespace
{
// Readers give the unit at an index; the terminator reads 0. A view reads 0 from its length on.
struct Reader8
{
    // Unsigned, so that bytes from 128 up widen to 128..255 instead of being sign-extended to
    // large units.
    const unsigned char* p;
    char16_t operator[](int64_t i) const { return p[i]; }
};

struct Reader16
{
    const char16_t* p;
    char16_t operator[](int64_t i) const { return p[i]; }
};

struct ReaderView
{
    RTextRef t;
    // The length test comes before the index is narrowed to 32 bits, and the 0 it gives past the
    // end lets views do without a terminator.
    char16_t operator[](int64_t i) const { return i < t.length ? t[static_cast<int32_t>(i)] : 0; }
};

Reader8 Read(const char* p)
{
    // A null pointer is replaced by a static literal, so the readers never dereference null.
    return Reader8{reinterpret_cast<const unsigned char*>(p != nullptr ? p : "")};
}

Reader16 Read(const char16_t* p)
{
    return Reader16{p != nullptr ? p : u""};
}

template <bool FoldCase>
char16_t Fold(char16_t c)
{
    // Accents go first, because a capital left by FoldAccent must still pass through the A..Z step
    // to match its small letter.
    c = FoldAccent(c);
    if constexpr (FoldCase)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    }
    return c;
}

template <bool FoldCase, class A, class B>
int32_t CompareCore(A a, B b, int32_t n)
{
    // The result is the difference of the first unequal folded units: "ab" against "abc" gives 0 -
    // 99 = -99. A limit of 0 or less compares nothing and returns 0.
    for (int64_t i = 0; n > 0; ++i, --n)
    {
        const char16_t x = Fold<FoldCase>(a[i]);
        const char16_t y = Fold<FoldCase>(b[i]);
        if (x != y)
            return static_cast<int32_t>(x) - static_cast<int32_t>(y);
        // Both units are equal here, so a 0 means both texts ended together; going on would read
        // past the terminators.
        if (x == 0)
            return 0;
    }
    return 0;
}

bool IsRunChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

// Reads the number run at `at` (its characters: digits and signs, at most maxCount of them) and
// returns its length. Digits build the value (64-bit, wrapping); a '-' that starts the run and
// is directly followed by a digit makes it negative; any other sign adds nothing, so "2023-01-05"
// reads as 20230105 and dates order as expected.
template <class R>
int64_t ReadRun(R r, int64_t at, int64_t maxCount, int64_t& value)
{
    // Unsigned, so that a very long run of digits wraps in a defined way.
    uint64_t magnitude = 0;
    int64_t length = 0;
    while (length < maxCount && IsRunChar(r[at + length]))
    {
        const char16_t c = r[at + length];
        if (c >= u'0' && c <= u'9')
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - u'0');
        ++length;
    }
    // "-5" reads as -5, but "--5" and "+5" read as 5, and a lone "-" as 0.
    const bool negative = length >= 2 && r[at] == u'-' && r[at + 1] >= u'0' && r[at + 1] <= u'9';
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return length;
}

template <class A, class B>
int32_t NaturalCore(A a, B b, int32_t maxCount)
{
    // Each text has its own position because equal numbers may differ in length, as "007" and "7"
    // do.
    int64_t p = 0;
    int64_t q = 0;
    int64_t n = maxCount;
    while (n > 0)
    {
        if (IsRunChar(a[p]) && IsRunChar(b[q]))
        {
            int64_t va = 0;
            int64_t vb = 0;
            const int64_t lengthA = ReadRun(a, p, n, va);
            const int64_t lengthB = ReadRun(b, q, n, vb);
            // Only the values count, so "007" and "7" tie here and what follows them decides.
            if (va != vb)
                return va < vb ? -1 : 1;
            const char16_t c1 = a[p + lengthA];
            const char16_t c2 = b[q + lengthB];
            // When one text ends behind the run it sorts first: "7" against "7a" gives -97.
            if (c1 == 0)
                return c2 == 0 ? 0 : -static_cast<int32_t>(c2);
            if (c2 == 0)
                return 1;
            // One space or control character behind a run is skipped, in each text on its own.
            const int64_t advanceA = lengthA + (c1 <= 32 ? 1 : 0);
            const int64_t advanceB = lengthB + (c2 <= 32 ? 1 : 0);
            p += advanceA;
            q += advanceB;
            // The limit falls by the shorter advance: "7 b" against "07 b" moves on by 2 and 3
            // units and uses up 2. Both runs hold at least one character, so the loop always
            // progresses.
            n -= advanceA < advanceB ? advanceA : advanceB;
            continue;
        }
        // Digits inside a word are compared unit by unit, because only the outer loop looks for
        // runs: "item 10" sorts after "item 9", but "item10" sorts before "item9".
        for (;;)
        {
            if (n <= 0)
                return 0;
            const char16_t x = Fold<true>(a[p]);
            const char16_t y = Fold<true>(b[q]);
            if (x != y)
                return static_cast<int32_t>(x) - static_cast<int32_t>(y);
            if (x == 0)
                return 0;
            ++p;
            ++q;
            --n;
            // A space or control character ends the word: a number may start behind it.
            if (x <= 32)
                break;
        }
    }
    return 0;
}

ReaderView View(RTextRef t)
{
    return ReaderView{t};
}
}  // namespace

int32_t CompareFolded(const char* a, const char* b, int32_t maxCount)
{
    return CompareCore<true>(Read(a), Read(b), maxCount);
}
int32_t CompareFolded8With16(const char* a, const char16_t* b, int32_t maxCount)
{
    return CompareCore<true>(Read(a), Read(b), maxCount);
}
int32_t CompareFolded16With8(const char16_t* a, const char* b, int32_t maxCount)
{
    return CompareCore<true>(Read(a), Read(b), maxCount);
}
int32_t CompareFolded16(const char16_t* a, const char16_t* b, int32_t maxCount)
{
    return CompareCore<true>(Read(a), Read(b), maxCount);
}

int32_t CompareUnaccented(const char* a, const char* b, int32_t maxCount)
{
    // Case still counts here: "Zoo" sorts before "apple" (90 - 97 = -7), whereas the folded
    // comparison puts it after (122 - 97 = 25).
    return CompareCore<false>(Read(a), Read(b), maxCount);
}
int32_t CompareUnaccented8With16(const char* a, const char16_t* b, int32_t maxCount)
{
    return CompareCore<false>(Read(a), Read(b), maxCount);
}
int32_t CompareUnaccented16With8(const char16_t* a, const char* b, int32_t maxCount)
{
    return CompareCore<false>(Read(a), Read(b), maxCount);
}
int32_t CompareUnaccented16(const char16_t* a, const char16_t* b, int32_t maxCount)
{
    return CompareCore<false>(Read(a), Read(b), maxCount);
}

int32_t CompareNatural(const char* a, const char* b, int32_t maxCount)
{
    return NaturalCore(Read(a), Read(b), maxCount);
}
int32_t CompareNatural8With16(const char* a, const char16_t* b, int32_t maxCount)
{
    return NaturalCore(Read(a), Read(b), maxCount);
}
int32_t CompareNatural16With8(const char16_t* a, const char* b, int32_t maxCount)
{
    return NaturalCore(Read(a), Read(b), maxCount);
}
int32_t CompareNatural16(const char16_t* a, const char16_t* b, int32_t maxCount)
{
    return NaturalCore(Read(a), Read(b), maxCount);
}

int32_t CompareFolded(RTextRef a, RTextRef b, int32_t maxCount)
{
    // Views carry their length, so parts of a longer text can be compared in place.
    return CompareCore<true>(View(a), View(b), maxCount);
}
int32_t CompareUnaccented(RTextRef a, RTextRef b, int32_t maxCount)
{
    return CompareCore<false>(View(a), View(b), maxCount);
}
int32_t CompareNatural(RTextRef a, RTextRef b, int32_t maxCount)
{
    return NaturalCore(View(a), View(b), maxCount);
}

int32_t CompareAsciiNoCase(RTextRef a, RTextRef b)
{
    const int32_t n = a.length < b.length ? a.length : b.length;
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x - y;
    }
    // Reached when the shared part is equal, so the shorter text sorts first: "Ab" against "abc"
    // gives 2 - 3 = -1. Unlike in the folded comparison, a 0 unit does not end the text and
    // accents count.
    return a.length - b.length;
}

int32_t CompareNaturalStrings(const RString& left, const RString& right)
{
    // Each side is read in the width it is stored in, which is why there are four cases.
    if (left.Is8Bit())
        return right.Is8Bit() ? CompareNatural(left.GetText8(), right.GetText8(), kCompareWhole)
                              : CompareNatural8With16(left.GetText8(), right.GetText16(),
                                                      kCompareWhole);
    return right.Is8Bit()
               ? CompareNatural16With8(left.GetText16(), right.GetText8(), kCompareWhole)
               : CompareNatural16(left.GetText16(), right.GetText16(), kCompareWhole);
}

// ---- Sorting

RSortScratch::RSortScratch(size_t bytes) : data(stack)
{
    // Requests up to and including kStackBytes stay in the built-in buffer; larger ones take a
    // heap block aligned to 32 bytes.
    if (bytes > kStackBytes)
    {
        data = ::operator new(bytes, std::align_val_t{32});
    }
}

RSortScratch::~RSortScratch()
{
    // The pointer itself tells whether a heap block was taken. Its release must name the same
    // alignment as its allocation.
    if (data != stack)
        ::operator delete(data, std::align_val_t{32});
}

void SortStrings(RString* items, int32_t count, RStringCompareCallback compare)
{
    RMergeSort(items, count,
               [compare](const RString& left, const RString& right) {
                   // Strictly greater: equal strings must not be reported as out of order, or the
                   // sort would lose its stability.
                   return compare(left, right) > 0;
               });
}

void SortStringsNoCase(RString* items, int32_t count)
{
    // The folded comparison is inlined into the merge loop: no call through a pointer.
    RMergeSort(items, count, [](const RString& left, const RString& right) {
        // Tested for every pair, since one array may mix strings of both widths.
        if (left.Is8Bit())
            return right.Is8Bit()
                       ? CompareCore<true>(Read(left.GetText8()), Read(right.GetText8()),
                                           kCompareWhole) > 0
                       : CompareCore<true>(Read(left.GetText8()), Read(right.GetText16()),
                                           kCompareWhole) > 0;
        return right.Is8Bit()
                   ? CompareCore<true>(Read(left.GetText16()), Read(right.GetText8()),
                                       kCompareWhole) > 0
                   : CompareCore<true>(Read(left.GetText16()), Read(right.GetText16()),
                                       kCompareWhole) > 0;
    });
}

int32_t CompareEnvelopePointOrder(double leftX, uint8_t leftFlags, double rightX,
                                  uint8_t rightFlags)
{
    // Positions within 1e-10 of each other count as the same, so 5e-11 apart is left to the flags.
    const double d = leftX - rightX;
    if (d > 1e-10)
        return 1;
    if (d < -1e-10)
        return -1;
    // Both low bits must be set; one alone has no effect. The left side is tested first, so it
    // also goes first when both points carry them.
    if ((leftFlags & 0x03) == 0x03)
        return -1;
    if ((rightFlags & 0x03) == 0x03)
        return 1;
    return 0;
}
