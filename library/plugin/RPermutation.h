#pragma once

// RPermutation: an order of up to 12 elements held as one index 0 .. 12! - 1, so that a single
// integer parameter selects any order. The index is read in a mixed radix whose lowest digit has
// radix count: digit p picks the k-th still-free element for position p. Only index mod count!
// matters. Positions from count on keep their previous contents.
//
// Threads: the audio thread reads the order array; Decode and the editor's changes run under the
// lock given with SetLock (none before).

#include <array>
#include <cstdint>

#include "core/RLock.h"
#include "io/RXmlElement.h"

class RPermutation
{
public:
    static constexpr int32_t kMaxCount = 12;

    // count elements (clamped to 0 .. 12), index 0, the identity order.
    void Reset(int32_t newCount);
    // Rebuilds the order array from the index.
    void Decode();
    // Takes a position out of the order: list indices above the removed one move down by one,
    // and the index is encoded again for count - 1 elements.
    void RemovePosition(int32_t position);
    // "key" as an integer attribute, written only when not 0; a load decodes with the count.
    void Store(const RStorer& storer, const char* key);

    void SetLock(RLock* newLock) { lock = newLock; }
    int32_t GetCount() const { return count; }
    int32_t GetAt(int32_t position) const { return order[position]; }

    int32_t count = 0;
    int32_t index = 0;  // the bound value of the list's "Order" parameter
    std::array<int32_t, kMaxCount> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

private:
    void DecodeUnlocked();
    RLock* lock = nullptr;
};
