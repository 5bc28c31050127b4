#pragma once

// RDependentList: the dependents of a multi-parameter: the indices of the multi-parameters whose
// link expressions read it (as mpN) and that it re-propagates after itself.
//
// Threads: guarded by its own re-entrant lock. In the plug-in's lock order it comes last (after a
// link's expression lock), so ForEach copies the indices under the lock and releases it before
// calling back: a propagation that registers dependencies, or a registration on another thread,
// can never wait on it in the wrong order. ForEach allocates nothing, and on the audio thread
// only tries the lock.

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

    // Calls `visit(index)` for every dependent, in list order, without holding the lock. With
    // `wait` false (the audio thread) the lock is only tried: while another thread holds it the
    // visit ends there and the result is false.
    template <typename Visit>
    bool ForEach(Visit&& visit, bool wait = true) const
    {
        constexpr int32_t kChunk = 64;
        int32_t copied[kChunk];
        for (int32_t start = 0;; start += kChunk)
        {
            if (!lock.Lock(wait))
                return false;
            const int32_t count = std::max(0, std::min(kChunk, indices.GetCount() - start));
            std::copy_n(indices.Data() + start, count, copied);
            lock.Unlock();
            for (int32_t i = 0; i < count; ++i)
                visit(copied[i]);
            if (count < kChunk)
                return true;
        }
    }
    // The list's lock (tests hold it to show a visit that does not wait).
    RLock& GetLock() const { return lock; }

private:
    mutable RCriticalSection lock;
    RAlignedArray<int32_t> indices;
};
