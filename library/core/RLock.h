#pragma once

// The lock interface, its scoped holder, the critical section, and the framework's global lock.
//
// RLock has two operations. `Lock(wait, exclusive, spin)`: with wait false it is a try-lock that
// returns false when the lock is not free; with wait true it returns true once the lock is held.
// `Unlock(exclusive)` releases one level taken in that mode. Implementations: RCriticalSection
// (re-entrant, ignores exclusive and spin) and RReadWriteLock (RReadWriteLock.h).

#include <atomic>
#include <cstdint>

#include "platform/RPlatformLock.h"

class RLock
{
public:
    virtual ~RLock() = default;
    virtual bool Lock(bool wait = true, bool exclusive = true, bool spin = false) = 0;
    virtual void Unlock(bool exclusive = true) = 0;
};

// Holds a lock for its scope. A null lock holds nothing. When the lock cannot be taken (only
// possible with wait false) the constructor raises "Could not acquire lock." (code 0) and holds
// nothing. Audio-thread code that must never block uses wait false and catches, or calls
// RLock::Lock(false) directly.
class RLockGuard
{
public:
    explicit RLockGuard(RLock* lock, bool wait = true, bool exclusive = true);
    explicit RLockGuard(RLock& lock, bool wait = true, bool exclusive = true)
        : RLockGuard(&lock, wait, exclusive)
    {
    }
    ~RLockGuard();
    RLockGuard(const RLockGuard&) = delete;
    RLockGuard& operator=(const RLockGuard&) = delete;

    // Releases the lock now (once); the destructor then does nothing.
    void Release();
    bool IsHolding() const { return lock != nullptr; }

private:
    RLock* lock = nullptr;
    bool exclusive = true;
};

// A re-entrant mutual-exclusion lock: the holding thread may take it again, and each take needs
// its unlock. A try-lock never blocks. Taking it without waiting is safe on the audio thread.
//
// It counts its holds: the hold generation is odd from a thread's first take to its last
// unlock and even while nobody holds it, and each hold moves it on by two. A reader that must
// not make a holder wait (the audio thread takes the lock) reads what the lock guards without
// it, as a sequence lock's reader does: an even generation that is the same before and after
// the reads saw nothing held and nothing change (what it reads must be atomics).
class RCriticalSection final : public RLock
{
public:
    RCriticalSection() = default;
    RCriticalSection(const RCriticalSection&) = delete;
    RCriticalSection& operator=(const RCriticalSection&) = delete;

    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    void Unlock(bool exclusive = true) override;

    // The generation before the reads (acquire).
    uint64_t BeginRead() const { return generation.load(std::memory_order_acquire); }
    // Whether the reads since BeginRead gave `begun` saw no holder. A read-modify-write that
    // changes nothing: its release side keeps the reads before it.
    bool ReadWasQuiet(uint64_t begun) const
    {
        return (begun & 1) == 0 && generation.fetch_add(0, std::memory_order_acq_rel) == begun;
    }
    bool IsHeldByCurrentThread() const
    {
        return owner.load(std::memory_order_relaxed) == RPlatform::GetCurrentThreadIdentifier();
    }

private:
    void Entered();

    RPlatform::RRecursiveMutex mutex;
    mutable std::atomic<uint64_t> generation{0};
    std::atomic<int64_t> owner{0};
    int32_t depth = 0;  // the holder's takes (only the holder touches it)
};

// The global lock: one process-wide critical section round the event lists and other short
// sections shared by the audio, user-interface and worker threads. It is taken only while
// `globalLockActive` is set (from the start of the framework's services until they stop);
// before that the framework runs on one thread and entering costs one flag test.
extern std::atomic<bool> globalLockActive;

void SetGlobalLockActive(bool active);
RCriticalSection& GetGlobalLock();

// Enters the global lock when it is active. Returns whether it was entered: only then may
// LeaveGlobalLock be called. Prefer RGlobalLockGuard, which remembers that for its scope.
bool EnterGlobalLock();
void LeaveGlobalLock();

// Holds the global lock for its scope when it was active on entry. It remembers whether it
// entered, so a flag switched while it is held never leaves the lock taken or over-released.
class RGlobalLockGuard
{
public:
    RGlobalLockGuard() : entered(EnterGlobalLock()) {}
    ~RGlobalLockGuard()
    {
        if (entered)
            GetGlobalLock().Unlock();
    }
    RGlobalLockGuard(const RGlobalLockGuard&) = delete;
    RGlobalLockGuard& operator=(const RGlobalLockGuard&) = delete;

private:
    bool entered;
};
