/*
 * Keeps strings in one heap block that grows on demand, and packs 8-bit copies of texts into fixed
 * pages. In the array, slots below count hold live strings and the rest is raw memory, so code
 * that adds a string first makes room, then builds it in place and raises count last. Growing may
 * move the block, after which earlier pointers and references to elements are no longer valid. The
 * page store differs: its pages never move, so a pointer into them lasts as long as the set.
 */
#include "core/RStringArray.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/RException.h"
#include "core/RPointerArray.h"

RStringArray::RStringArray(const RStringArray& other)
{
    SetCapacity(other.count);
    for (int32_t i = 0; i < other.count; ++i)
        new (storage + i) RString(other.storage[i]);
    count = other.count;
}

// The source is left with no block and zero counts, so its destructor has nothing to release and
// it can be filled again.
RStringArray::RStringArray(RStringArray&& other) noexcept
    : storage(std::exchange(other.storage, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      count(std::exchange(other.count, 0))
{
}

RStringArray& RStringArray::operator=(const RStringArray& other)
{
    if (this != &other)
    {
        // The copy is complete before the old strings go, so a failed allocation leaves this array
        // as it was.
        RStringArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RStringArray& RStringArray::operator=(RStringArray&& other) noexcept
{
    if (this != &other)
    {
        // The self test above matters here: clearing first would destroy the very strings about to
        // be taken over.
        Clear();
        storage = std::exchange(other.storage, nullptr);
        capacity = std::exchange(other.capacity, 0);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

void RStringArray::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= count)
        throw RException("Index out of range.", kExceptionGeneral);
}

RString& RStringArray::operator[](int32_t index)
{
    CheckIndex(index);
    return storage[index];
}

const RString& RStringArray::operator[](int32_t index) const
{
    CheckIndex(index);
    return storage[index];
}

void RStringArray::SetCapacity(int32_t newCapacity)
{
    // Emptying is handled apart because realloc with size 0 has no portable result. The new
    // capacity must not be below count, since strings cut off here would not be destroyed.
    if (newCapacity == 0)
    {
        std::free(storage);
        storage = nullptr;
        capacity = 0;
        return;
    }
    // Strings are relocatable: realloc moves them as bytes.
    void* grown = std::realloc(static_cast<void*>(storage), sizeof(RString) * static_cast<size_t>(newCapacity));
    // A failed realloc keeps the old block and storage still points to it, so the array stays
    // intact.
    if (!grown)
        throw std::bad_alloc();
    storage = static_cast<RString*>(grown);
    capacity = newCapacity;
}

RString* RStringArray::AppendSlot()
{
    // Only makes room: the returned slot is raw memory, and the caller builds the string and
    // raises count.
    if (count == capacity)
        SetCapacity(GrowArrayCapacity(count));
    return storage + count;
}

void RStringArray::Append(const RString& text)
{
    if (count == capacity)
    {
        const RString copy(text);  // text may be an element of this array
        new (AppendSlot()) RString(std::move(copy));
    }
    else
    {
        new (storage + count) RString(text);
    }
    ++count;
}

void RStringArray::Append(RString&& text)
{
    if (count == capacity)
    {
        // Taken out before growing, because text may be an element and realloc may free the block
        // it lies in.
        RString moved(std::move(text));
        new (AppendSlot()) RString(std::move(moved));
    }
    else
    {
        new (storage + count) RString(std::move(text));
    }
    ++count;
}

int32_t RStringArray::InsertAt(int32_t index, const RString& text)
{
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    const RString copy(text);  // text may be an element of this array
    AppendSlot();
    // With count 4 and index 1, three strings move from 1..3 to 2..4. Slot 1 then holds stale
    // bytes of a string that lives on in slot 2, so it is built over without a destructor call.
    std::memmove(static_cast<void*>(storage + index + 1), static_cast<const void*>(storage + index),
                 sizeof(RString) * static_cast<size_t>(count - index));
    new (storage + index) RString(std::move(copy));
    ++count;
    return index;
}

namespace
{

int32_t CompareWhole(const RString& entry, const RString& text)
{
    return entry.CompareRangeNoCase(0, RTextRef(text), 0, 2147483647);
}

}  // namespace

int32_t RStringArray::InsertSorted(const RString& text)
{
    int32_t index = count;
    if (count <= 7)
    {
        for (int32_t i = 0; i < count; ++i)
            if (CompareWhole(storage[i], text) >= 0)
            {
                index = i;
                break;
            }
    }
    else if (CompareWhole(storage[count - 1], text) > 0)
    {
        // With numbers standing for texts, placing 35 among 0, 10, ... 70 narrows 0..7 to 3..7,
        // 3..5 and 3..4. The text belongs before the greater neighbour, hence preferHigh, giving
        // index 4.
        index = FindInsertPosition(0, count - 1, text, true);
    }
    return InsertAt(index, text);
}

int32_t RStringArray::FindInsertPosition(int32_t low, int32_t high, const RString& text, bool preferHigh) const
{
    if (high < low)
        return -1;
    if (low == high)
        return low;
    if (CompareWhole(storage[low], text) >= 0)
        return low;
    // A text greater than every entry also yields high, not high + 1, so InsertSorted handles that
    // case before calling.
    if (CompareWhole(storage[high], text) <= 0)
        return high;
    // Entry low is smaller and entry high greater than text throughout, so they end as neighbours
    // around the gap.
    while (high > low + 1)
    {
        const int32_t middle = low + (high - low) / 2;
        const int32_t order = CompareWhole(storage[middle], text);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle;
        else
            high = middle;
    }
    return preferHigh ? high : low;
}

RString RStringArray::RemoveAt(int32_t index, bool keep, bool shrink)
{
    CheckIndex(index);
    RString kept;
    if (keep)
        kept = std::move(storage[index]);
    // Runs even after a move, since the memmove overwrites the slot without destroying anything.
    storage[index].~RString();
    std::memmove(static_cast<void*>(storage + index), static_cast<const void*>(storage + index + 1),
                 sizeof(RString) * static_cast<size_t>(count - index - 1));
    --count;
    if (shrink)
    {
        // With 5 strings left the wanted capacity is 8; with none it is 0 and the block is freed.
        const int32_t wanted = ShrinkArrayCapacity(count);
        if (wanted != capacity)
            SetCapacity(wanted);
    }
    return kept;
}

void RStringArray::Clear()
{
    for (int32_t i = 0; i < count; ++i)
        storage[i].~RString();
    std::free(storage);
    storage = nullptr;
    capacity = 0;
    count = 0;
}

int32_t RStringArray::IndexOfNoCase(RTextRef text) const
{
    for (int32_t i = 0; i < count; ++i)
        if (CompareFolded(storage[i], text) == 0)
            return i;
    return -1;
}

void RStringArray::Sort(RStringCompareCallback compare) { SortStrings(storage, count, compare); }

void RStringArray::SortNoCase() { SortStringsNoCase(storage, count); }

int32_t RStringArray::MatchScore(const RStringArray& other) const
{
    const int32_t sizeA = count;
    const int32_t sizeB = other.count;
    if (sizeA == 0 || sizeB == 0)
        return 0;

    int32_t matched = 0;
    for (int32_t h = 0; h < sizeA; ++h)
    {
        for (int32_t j = 0; j < sizeB; ++j)
        {
            if (CompareUnaccented(storage[h], other.storage[j]) == 0)
            {
                ++matched;
                break;
            }
        }
    }
    if (matched == sizeA || matched == sizeB)
    {
        // Two words both found in a list of five leave 3 over and score 2147483644, so fewer
        // leftovers rank higher.
        const int32_t leftB = sizeB - matched;
        const int32_t leftA = sizeA - matched;
        return 2147483647 - (leftB > leftA ? leftB : leftA);
    }

    int64_t score = 0;
    for (int32_t h = 0; h < sizeA; ++h)
    {
        const RString& word = storage[h];
        int32_t j = 0;
        while (j < sizeB)
        {
            if (CompareFolded(word, other.storage[j]) == 0)
            {
                // The outer loop does not skip the run, so its tails score again: three equal
                // words in order give 384^2 + 256^2 + 128^2 = 229376.
                int32_t run = 0;
                while (h + run < sizeA && j + run < sizeB &&
                       CompareFolded(storage[h + run], other.storage[j + run]) == 0)
                    ++run;
                const int64_t weight = 128 * static_cast<int64_t>(run);
                score += weight * weight;
                j += run;
            }
            else
            {
                const RString& candidate = other.storage[j];
                const int32_t shorter =
                    word.GetLength() < candidate.GetLength() ? word.GetLength() : candidate.GetLength();
                int32_t shared = 0;
                // Units are compared exactly, case included: "Level" and "Length" share "Le" and
                // add 2.
                while (shared < shorter && word.CharAt(shared) == candidate.CharAt(shared))
                    ++shared;
                score += shared;
                ++j;
            }
        }
    }
    // Only lists of hundreds of words could pass this; a partial match must never read as more
    // than a full one.
    return score > 2147483647 - 65536 ? 2147483647 - 65536 : static_cast<int32_t>(score);
}

RStringSet::~RStringSet()
{
    for (int32_t i = 0; i < pageCount; ++i)
        std::free(pages[i]);
    std::free(pages);
}

char* RStringSet::Reserve(int32_t length)
{
    if (length >= kPageBytes)
        throw RException("RStringSet failure", kExceptionGeneral);

    // With 8000 bytes used, a length of 191 just fits (8192 with the 0 byte), while 192 opens a
    // new page and leaves the old remainder unused.
    if (length + bytesUsed + 1 > kPageBytes)
    {
        if (pageCount == pageCapacity)
        {
            const int32_t newCapacity = GrowArrayCapacity(pageCount);
            auto** grown = static_cast<char**>(std::realloc(pages, sizeof(char*) * static_cast<size_t>(newCapacity)));
            if (!grown)
                throw std::bad_alloc();
            pages = grown;
            pageCapacity = newCapacity;
        }
        char* page = static_cast<char*>(std::malloc(kPageBytes));
        if (!page)
            throw std::bad_alloc();
        // Recorded only after the allocations succeeded, so a failure leaves the set's counters
        // matching its pages.
        pages[pageCount++] = page;
        bytesUsed = 0;
    }

    char* copy = pages[pageCount - 1] + bytesUsed;
    copy[length] = 0;
    bytesUsed += length + 1;
    return copy;
}

namespace
{

// Writes the text narrowed into out; returns the end.
char* Narrow(RTextRef text, char* out)
{
    if (!text.wide)
    {
        std::memcpy(out, text.text, static_cast<size_t>(text.length));
        return out + text.length;
    }
    const auto* units = static_cast<const char16_t*>(text.text);
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time while all of them are below 256 (their high bytes zero).
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= text.length; i += 8)
    {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // The shift brings each high byte down; all 16 byte comparisons must be true, else the
        // loop below takes over for the rest of the text.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(eight, 8), zero)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight, eight));
    }
#endif
    for (; i < text.length; ++i)
    {
        const char16_t unit = units[i];
        // Units below 256 keep their own value, accents included; only larger ones are folded.
        out[i] = static_cast<char>(unit < 256 ? unit : (FoldAccent(unit) & 0xFF));
    }
    return out + text.length;
}

}  // namespace

const char* RStringSet::Store(const RString& text)
{
    if (text.GetKind() == RStringKind::Literal)
        return text.GetText8();
    char* copy = Reserve(text.GetLength());
    Narrow(RTextRef(text.GetText16(), text.GetLength()), copy);
    return copy;
}

const char* RStringSet::StoreJoined(RTextRef first, RTextRef second, RTextRef third)
{
    // Summed in 64 bits because three lengths could overflow 32. Too large a sum is cut to the
    // page size, which Reserve rejects.
    const int64_t length = int64_t{first.length} + second.length + third.length;
    char* copy = Reserve(length >= kPageBytes ? kPageBytes : static_cast<int32_t>(length));
    // The innermost call runs first and each returns its end: lengths 2, 3 and 1 land at offsets
    // 0, 2 and 5.
    Narrow(third, Narrow(second, Narrow(first, copy)));
    return copy;
}
