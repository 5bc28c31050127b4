#pragma once

// RStringArray: a growable heap array of RString values, and RStringSet: a store of stable
// 8-bit copies of texts.
//
// The array grows in powers of two (capacity 0, 1, 2, 4, 8, ...); removal with shrink keeps the
// count when it is 2 or less, else the smallest power of two not below it. Strings are moved as
// raw bytes. Bad indices raise "Index out of range.". Neither class is synchronised.

#include <cstdint>

#include "core/RString.h"
#include "core/RStringCompare.h"

class RStringArray
{
public:
    RStringArray() = default;
    RStringArray(const RStringArray& other);
    RStringArray(RStringArray&& other) noexcept;
    RStringArray& operator=(const RStringArray& other);
    RStringArray& operator=(RStringArray&& other) noexcept;
    ~RStringArray() { Clear(); }

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    bool IsEmpty() const { return count == 0; }
    RString* Data() { return storage; }
    const RString* Data() const { return storage; }
    RString* begin() { return storage; }
    RString* end() { return storage + count; }
    const RString* begin() const { return storage; }
    const RString* end() const { return storage + count; }

    // Checked access: raises "Index out of range.".
    RString& operator[](int32_t index);
    const RString& operator[](int32_t index) const;

    void Append(const RString& text);
    void Append(RString&& text);
    // Inserts a copy of text at index (cut to 0..count), the strings from there moving up one
    // place, and returns the index used. Grows as Append does.
    int32_t InsertAt(int32_t index, const RString& text);
    // Inserts a copy of text into an array kept sorted by the whole-text comparison without
    // regard to case and accents (CompareRangeNoCase), before the first entry that is not
    // smaller, and returns its index. Up to 7 entries are scanned; above that a text that sorts
    // last is appended without a search and any other is placed by bisection (so among equal
    // entries it may land behind some of them).
    int32_t InsertSorted(const RString& text);
    // The bisection of InsertSorted over entries low..high, which must be sorted: -1 when high <
    // low, low when low == high or entry[low] is not smaller than text, high when entry[high] is
    // not greater; otherwise the index of an equal entry met on the way, or, when low and high
    // close in on each other, high (preferHigh) or low.
    int32_t FindInsertPosition(int32_t low, int32_t high, const RString& text, bool preferHigh) const;

    // Removes the string at index; the strings behind it move down. Unless keep is set the string
    // is released; with keep it is handed back as the result instead (otherwise the result is
    // empty). With shrink the capacity follows the shrink rule.
    RString RemoveAt(int32_t index, bool keep = false, bool shrink = false);
    // Releases every string and frees the storage.
    void Clear();

    // Index of the first string equal to text under the folded comparison, or -1.
    int32_t IndexOfNoCase(RTextRef text) const;

    // Stable sorts: by a callback (a positive result puts left after right), and by the folded
    // comparison.
    void Sort(RStringCompareCallback compare);
    void SortNoCase();

    // How well this word list matches another (a higher score is better), used to find the
    // parameter whose name's words match a stored name best. Every word of one list found in the
    // other (accents ignored, case counted), with no words left over on one side, scores near
    // 2147483647; otherwise runs of words equal under the folded comparison score (128 * run
    // length)^2 each and other word pairs their shared leading units. A list without words
    // matches nothing (0).
    int32_t MatchScore(const RStringArray& other) const;

private:
    void CheckIndex(int32_t index) const;
    void SetCapacity(int32_t newCapacity);
    RString* AppendSlot();

    RString* storage = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

// RStringSet: hands out 8-bit copies of texts that stay valid as long as the set. Copies are
// packed into 8192-byte pages, which are freed only with the set. A literal string is returned
// as its own text; others are narrowed (a unit from 256 up becomes the low byte of its
// FoldAccent base) and terminated with a 0 byte.
class RStringSet
{
public:
    static constexpr int32_t kPageBytes = 8192;

    RStringSet() = default;
    RStringSet(const RStringSet&) = delete;
    RStringSet& operator=(const RStringSet&) = delete;
    ~RStringSet();

    // Raises "RStringSet failure" for a text of 8192 characters or more (the set is unchanged).
    const char* Store(const RString& text);
    // Stores the three texts one after the other as one copy, narrowed as Store narrows, with no
    // joined string made on the way (a literal is copied too). The same failure for 8192
    // characters or more in all.
    const char* StoreJoined(RTextRef first, RTextRef second, RTextRef third);

    int32_t GetPageCount() const { return pageCount; }

private:
    // Room for length units and the terminating byte in the current page (a new page when it is
    // full); raises the failure for 8192 units or more.
    char* Reserve(int32_t length);

    char** pages = nullptr;
    int32_t pageCapacity = 0;
    int32_t pageCount = 0;
    int32_t bytesUsed = kPageBytes;  // a new set opens a page on its first store
};
