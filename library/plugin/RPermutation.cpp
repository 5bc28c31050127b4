#include "plugin/RPermutation.h"

#include <algorithm>

#include "plugin/RStoreKey.h"

void RPermutation::Reset(int32_t newCount)
{
    RLockGuard guard(lock);
    count = std::clamp(newCount, 0, kMaxCount);
    index = 0;
    for (int32_t i = 0; i < kMaxCount; ++i)
        order[i] = i;
}

void RPermutation::Decode()
{
    RLockGuard guard(lock);
    DecodeUnlocked();
}

void RPermutation::DecodeUnlocked()
{
    if (count <= 0)
        return;
    std::array<int32_t, kMaxCount> free;
    for (int32_t i = 0; i < count; ++i)
        free[i] = i;
    // A negative index (a corrupt store) reads as its magnitude; 12! - 1 fits an int32.
    uint32_t rest = index < 0 ? 0u - static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
    int32_t left = count;
    for (int32_t p = 0; p < count - 1; ++p, --left)
    {
        const int32_t k = static_cast<int32_t>(rest % static_cast<uint32_t>(left));
        rest /= static_cast<uint32_t>(left);
        order[p] = free[k];
        std::copy(free.begin() + k + 1, free.begin() + left, free.begin() + k);
    }
    order[count - 1] = free[0];
}

void RPermutation::RemovePosition(int32_t position)
{
    RLockGuard guard(lock);
    if (position < 0 || position >= count)
        return;
    const int32_t removed = order[position];
    for (int32_t p = position; p < count - 1; ++p)
        order[p] = order[p + 1];
    --count;
    for (int32_t p = 0; p < count; ++p)
        if (order[p] > removed)
            --order[p];
    // Encode: the digit of each position is the rank of its element among those still free.
    std::array<bool, kMaxCount> used{};
    int64_t encoded = 0;
    int64_t radix = 1;
    for (int32_t p = 0; p < count; ++p)
    {
        int32_t rank = 0;
        for (int32_t i = 0; i < order[p]; ++i)
            rank += used[i] ? 0 : 1;
        used[order[p]] = true;
        encoded += rank * radix;
        radix *= count - p;
    }
    index = static_cast<int32_t>(encoded);
}

void RPermutation::Store(const RStorer& storer, const char* key)
{
    StoreKey(storer, key, index, 0);
    if (storer.IsLoading())
        Decode();
}
