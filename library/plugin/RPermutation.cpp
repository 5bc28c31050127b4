/*
 * Converts between an order array and the single index that names it. Decode and Encode are
 * inverses for valid orders, and Remove and Move edit the array first and then encode it, so index
 * and order agree when the lock is released. The private Unlocked variants exist for callers that
 * already hold the lock.
 */
#include "plugin/RPermutation.h"

#include <algorithm>

#include "plugin/RStoreKey.h"

// The cap at 12 keeps the product inside 32 bits: 12! is 479001600, while 13! would overflow.
int32_t RPermutation::Factorial(int32_t n)
{
    int32_t f = 1;
    for (int32_t i = 2; i <= std::min(n, kMaxCount); ++i)
        f *= i;
    return f;
}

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

// Peels off digits with radix n, n - 1 and so on, each picking from the elements still free. For
// count 3 and index 4: 4 % 3 = 1 picks element 1 and leaves 1; 1 % 2 = 1 picks element 2 from {0,
// 2}; element 0 remains, giving 1, 2, 0.
void RPermutation::DecodeUnlocked()
{
    if (count <= 0)
        return;
    // The count may have been written directly; more than 12 elements do not fit the order.
    const int32_t n = std::min(count, kMaxCount);
    std::array<int32_t, kMaxCount> free;
    for (int32_t i = 0; i < n; ++i)
        free[i] = i;
    int32_t rest = std::max(index, 0);
    for (int32_t p = 0, left = n; p < n - 1; ++p, --left) {
        const int32_t k = rest % left;
        rest /= left;
        order[p] = free[k];
        // Closes the gap so that the free elements stay in ascending order, which the rank
        // computed in EncodeUnlocked relies on.
        std::copy(free.begin() + k + 1, free.begin() + left, free.begin() + k);
    }
    order[n - 1] = free[0];
}

void RPermutation::Encode()
{
    RLockGuard guard(lock);
    EncodeUnlocked();
}

void RPermutation::EncodeUnlocked()
{
    const int32_t n = std::clamp(count, 0, kMaxCount);
    std::array<int32_t, kMaxCount> digits{};
    std::array<bool, kMaxCount> used{};
    for (int32_t p = 0; p < n; ++p) {
        // An element number outside the order (never made by these operations) ranks last.
        const int32_t e = std::clamp(order[p], 0, n - 1);
        int32_t rank = 0;
        for (int32_t i = 0; i < e; ++i)
            rank += used[i] ? 0 : 1;
        used[e] = true;
        digits[p] = std::min(rank, n - 1 - p);
    }
    // Starts from the last digit because the first is the least significant. The order 1, 2, 0 has
    // digits 1, 1, 0, and 1 * 3 + 1 gives back index 4.
    int32_t encoded = 0;
    for (int32_t p = n - 2; p >= 0; --p)
        encoded = encoded * (n - p) + digits[p];
    index = encoded;
}

void RPermutation::Remove(int32_t position)
{
    RLockGuard guard(lock);
    if (position < 0 || position >= count || count > kMaxCount)
        return;
    const int32_t removed = order[position];
    for (int32_t p = position; p < count - 1; ++p)
        order[p] = order[p + 1];
    --count;
    // Closes the hole in the numbering: taking element 0 out of 2, 0, 1 leaves 2, 1, which becomes
    // 1, 0.
    for (int32_t p = 0; p < count; ++p)
        if (order[p] > removed)
            --order[p];
    EncodeUnlocked();
}

void RPermutation::Move(int32_t from, int32_t to)
{
    RLockGuard guard(lock);
    const int32_t n = std::min(count, kMaxCount);
    if (from < 0 || from >= n || to < 0 || to >= n)
        return;
    // Saved first because the shift overwrites its position. The ranges overlap, so the copy
    // direction must follow the direction of the move.
    const int32_t element = order[from];
    if (from < to)
        std::copy(order.begin() + from + 1, order.begin() + to + 1, order.begin() + from);
    else
        std::copy_backward(order.begin() + to, order.begin() + from, order.begin() + from + 1);
    order[to] = element;
    EncodeUnlocked();
}

void RPermutation::Store(const RStorer& storer, const char* key)
{
    StoreKey(storer, key, index, 0);
    if (!storer.IsLoading())
        return;
    RLockGuard guard(lock);
    // A stored index outside 0 .. count! - 1 comes from a damaged or crafted state.
    index = index < 0 ? 0 : index % Factorial(count);
    DecodeUnlocked();
}
