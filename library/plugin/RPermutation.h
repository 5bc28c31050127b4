#pragma once

// RPermutation: an order of up to 12 elements held as one index 0 .. 12! - 1, so that a single
// integer parameter selects any order. The index is a factorial-base number with the least
// significant digit first: digit p (radix count - p) is the rank, among the elements not yet
// placed, of the element at position p. An index of count! or more decodes as index mod count!.
// Positions from count on keep their previous contents.
//
// Threads: the audio thread reads the order array; every operation that touches the index and
// the order together runs under the lock given with SetLock (none before).

#include <array>
#include <cstdint>

#include "core/RLock.h"
#include "io/RXmlElement.h"

class RPermutation {
public:
    static constexpr int32_t kMaxCount = 12;
    // 12! - 1: the largest index, and the scale of the index as a normalised value.
    static constexpr int32_t kMaxIndex = 479001599;

    // count elements (clamped to 0 .. 12), index 0, the identity order.
    void Reset(int32_t newCount);
    // Rebuilds the order array from the index (a negative index reads as 0).
    void Decode();
    // Recomputes the index from the order array.
    void Encode();
    // Takes a position out of the order: element numbers above the removed one move down by
    // one, and the index is encoded again for count - 1 elements.
    void Remove(int32_t position);
    // Takes the element at `from` out and inserts it at `to` (the positions between shift by one
    // towards `from`), then encodes the index.
    void Move(int32_t from, int32_t to);
    // "key" as an integer attribute, written only when not 0. A load takes a missing key as 0,
    // a negative one as 0 and one of count! or more as its remainder, then decodes.
    void Store(const RStorer& storer, const char* key);

    void SetLock(RLock* newLock) { lock = newLock; }
    int32_t GetCount() const { return count; }
    int32_t GetAt(int32_t position) const { return order[position]; }

    // count! for count 0 .. 12 (1 for 0).
    static int32_t Factorial(int32_t count);

    int32_t count = 0;
    int32_t index = 0;  // the bound value of the list's "Order" parameter
    std::array<int32_t, kMaxCount> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

private:
    void DecodeUnlocked();
    void EncodeUnlocked();
    RLock* lock = nullptr;
};
