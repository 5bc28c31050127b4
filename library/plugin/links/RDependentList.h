#pragma once

// RDependentList: the dependents of a multi-parameter: the indices of the multi-parameters whose
// link expressions read it (as mpN) and that it re-propagates after itself.
//
// Threads: guarded by its own re-entrant lock. In the plug-in's lock order
// it comes last (after a link's expression lock), so ForEach copies the indices under the lock and
// releases it before calling back: a propagation that registers dependencies, or a registration
// on another thread, can never wait on it in the wrong order. ForEach allocates nothing.

#include <algorithm>
#include <cstdint>

#include "core/RInlineArray.h"
#include "core/RLock.h"

class RDependentList
{
public:
    // Appends the index unless present; true when appended. The capacity grows to powers of two.
    bool AddDependent(int32_t index);
    // Removes the index when present, moving the last entry into its place; the storage shrinks
    // with the count. False when it was not there.
    bool RemoveDependent(int32_t index);
    // Empties the list and frees its storage.
    void ClearDependents();
    int32_t GetCount() const;

    // Calls `visit(index)` for every dependent, in list order, without holding the lock.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        constexpr int32_t kChunk = 64;
        int32_t copied[kChunk];
        for (int32_t start = 0;; start += kChunk)
        {
            int32_t count = 0;
            {
                RLockGuard guard(lock);
                count = std::max(0, std::min(kChunk, indices.GetCount() - start));
                std::copy_n(indices.Data() + start, count, copied);
            }
            for (int32_t i = 0; i < count; ++i)
                visit(copied[i]);
            if (count < kChunk)
                return;
        }
    }

private:
    mutable RCriticalSection lock;
    RAlignedArray<int32_t> indices;
};
