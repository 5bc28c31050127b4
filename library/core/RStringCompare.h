#pragma once

// Text comparisons and the stable merge sorts of string, pointer and point arrays.
//
// Three comparisons, each for every pairing of 8-bit (Latin-1, bytes read unsigned) and 16-bit
// text. Every member reads both texts up to their terminators, compares at most maxCount
// character positions (pass kCompareWhole for whole texts) and returns an int32 whose sign alone
// carries the order; where one character decides, the value is the difference of the two
// compared units.
//
//   Folded      - FoldAccent, then A-Z to a-z: names and keys (string maps, settings-tree names,
//                 resource names, file names in paths, keyword tables).
//   Unaccented  - FoldAccent only, case counts: text variants, file renames.
//   Natural     - folded, and numbers at the start of a word compare by value: file lists
//                 ("Track 2" before "Track 10"; digits inside a word compare as characters, so
//                 "file2" sorts after "file10").
//
// All of them are pure functions: any thread, no allocation, no lock.

#include "core/RString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int32_t kCompareWhole = 2147483647;

int32_t CompareFolded(const char* a, const char* b, int32_t maxCount);
int32_t CompareFolded8With16(const char* a, const char16_t* b, int32_t maxCount);
int32_t CompareFolded16With8(const char16_t* a, const char* b, int32_t maxCount);
int32_t CompareFolded16(const char16_t* a, const char16_t* b, int32_t maxCount);

int32_t CompareUnaccented(const char* a, const char* b, int32_t maxCount);
int32_t CompareUnaccented8With16(const char* a, const char16_t* b, int32_t maxCount);
int32_t CompareUnaccented16With8(const char16_t* a, const char* b, int32_t maxCount);
int32_t CompareUnaccented16(const char16_t* a, const char16_t* b, int32_t maxCount);

int32_t CompareNatural(const char* a, const char* b, int32_t maxCount);
int32_t CompareNatural8With16(const char* a, const char16_t* b, int32_t maxCount);
int32_t CompareNatural16With8(const char16_t* a, const char* b, int32_t maxCount);
int32_t CompareNatural16(const char16_t* a, const char16_t* b, int32_t maxCount);

// The same comparisons over two texts of any width (strings of any size, views). A view's
// length ends its text as a terminator would.
int32_t CompareFolded(RTextRef a, RTextRef b, int32_t maxCount = kCompareWhole);
int32_t CompareUnaccented(RTextRef a, RTextRef b, int32_t maxCount = kCompareWhole);
int32_t CompareNatural(RTextRef a, RTextRef b, int32_t maxCount = kCompareWhole);

// Whole texts with only the ASCII letters A-Z folded to a-z (no accent folding: 'É' stays
// apart from 'e'): the names of the layout language, where a keyword is plain ASCII and a text
// with any other letter must not match it. Sign of the first differing unit, the shorter text
// first when one is a prefix of the other.
int32_t CompareAsciiNoCase(RTextRef a, RTextRef b);

// The natural comparison of two whole strings, picking the 8- or 16-bit member by their storage
// kinds. The compare callback with which file lists are sorted.
int32_t CompareNaturalStrings(const RString& left, const RString& right);

// ---- Sorting

// Scratch room of a merge sort: on the stack up to kStackBytes (host threads can have small
// stacks, so no more than that), on the heap beyond. The stack room lives inside this object,
// so it must itself be a local of the sorting function.
class RSortScratch
{
public:
    static constexpr size_t kStackBytes = 16384;

    explicit RSortScratch(size_t bytes);
    ~RSortScratch();
    RSortScratch(const RSortScratch&) = delete;
    RSortScratch& operator=(const RSortScratch&) = delete;

    void* Data() { return data; }
    bool IsOnHeap() const { return data != stack; }

private:
    alignas(32) unsigned char stack[kStackBytes];
    void* data;
};

// Stable bottom-up merge sort of `count` relocatable elements, moved as raw bytes (no copy or
// release step runs; strings, pointers and points are all relocatable). leftAfterRight(left,
// right) returns true when left must go after right; equal elements keep their order.
// Allocates only when count * sizeof(T) exceeds RSortScratch::kStackBytes.
template <class T, class LeftAfterRight>
void RMergeSort(T* items, int32_t count, LeftAfterRight leftAfterRight)
{
    if (count < 2)
        return;
    RSortScratch scratch(sizeof(T) * static_cast<size_t>(count));
    T* from = items;
    T* to = static_cast<T*>(scratch.Data());
    const int64_t n = count;
    for (int64_t width = 1; width < n; width *= 2)
    {
        for (int64_t start = 0; start < n; start += 2 * width)
        {
            const int64_t middle = start + width < n ? start + width : n;
            const int64_t end = start + 2 * width < n ? start + 2 * width : n;
            int64_t left = start;
            int64_t right = middle;
            int64_t out = start;
            while (left < middle && right < end)
            {
                const int64_t take = leftAfterRight(from[left], from[right]) ? right++ : left++;
                std::memcpy(static_cast<void*>(to + out++), static_cast<const void*>(from + take),
                            sizeof(T));
            }
            if (left < middle)
                std::memcpy(static_cast<void*>(to + out), static_cast<const void*>(from + left),
                            sizeof(T) * static_cast<size_t>(middle - left));
            else if (right < end)
                std::memcpy(static_cast<void*>(to + out), static_cast<const void*>(from + right),
                            sizeof(T) * static_cast<size_t>(end - right));
        }
        T* swap = from;
        from = to;
        to = swap;
    }
    if (from != items)
        std::memcpy(static_cast<void*>(items), static_cast<const void*>(from),
                    sizeof(T) * static_cast<size_t>(count));
}

// Compare callback of a string sort: a positive result puts left after right.
using RStringCompareCallback = int32_t (*)(const RString& left, const RString& right);

// Stable sort of strings in place by a callback (the body of RStringArray::Sort).
void SortStrings(RString* items, int32_t count, RStringCompareCallback compare);
// Stable sort of strings by the folded comparison (the body of RStringArray::SortNoCase).
void SortStringsNoCase(RString* items, int32_t count);

// Order of two envelope points by X position (equal within 1e-10), then points whose flags have
// both bits 0x01 and 0x02 set first. Returns a positive value when left goes after right,
// negative when left goes first, 0 when they keep their order.
int32_t CompareEnvelopePointOrder(double leftX, uint8_t leftFlags, double rightX,
                                  uint8_t rightFlags);

// Stable sort of envelope points, held by value or through pointers. getX and getFlags read a
// point's X position and flags byte.
template <class T, class GetX, class GetFlags>
void SortEnvelopePoints(T* items, int32_t count, GetX getX, GetFlags getFlags)
{
    RMergeSort(items, count, [&](const T& left, const T& right) {
        return CompareEnvelopePointOrder(getX(left), getFlags(left), getX(right),
                                         getFlags(right)) > 0;
    });
}
