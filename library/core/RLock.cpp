#include "core/RLock.h"

#include "core/RException.h"

RLockGuard::RLockGuard(RLock* lock, bool wait, bool exclusive) : exclusive(exclusive)
{
    if (!lock)
        return;
    if (!lock->Lock(wait, exclusive, false))
        throw RException("Could not acquire lock.", kExceptionGeneral);
    this->lock = lock;
}

RLockGuard::~RLockGuard() { Release(); }

void RLockGuard::Release()
{
    if (lock)
    {
        RLock* held = lock;
        lock = nullptr;
        held->Unlock(exclusive);
    }
}

bool RCriticalSection::Lock(bool wait, bool, bool)
{
    if (wait)
        mutex.Lock();
    else if (!mutex.TryLock())
        return false;
    Entered();
    return true;
}

void RCriticalSection::Entered()
{
    if (depth++ > 0)
        return;
    owner.store(RPlatform::GetCurrentThreadIdentifier(), std::memory_order_relaxed);
    // Acquire: the holder's writes stay after the odd generation, for a reader that sees them.
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void RCriticalSection::Unlock(bool)
{
    // An unlock from a thread that does not hold it changes nothing (the mutex refuses it).
    if (owner.load(std::memory_order_relaxed) == RPlatform::GetCurrentThreadIdentifier() && --depth == 0)
    {
        owner.store(0, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
    }
    mutex.Unlock();
}

std::atomic<bool> globalLockActive{false};

void SetGlobalLockActive(bool active) { globalLockActive.store(active, std::memory_order_release); }

RCriticalSection& GetGlobalLock()
{
    // Built on first use, so code running during static initialisation can take it too.
    static RCriticalSection globalLock;
    return globalLock;
}

bool EnterGlobalLock()
{
    if (!globalLockActive.load(std::memory_order_acquire))
        return false;
    GetGlobalLock().Lock();
    return true;
}

void LeaveGlobalLock()
{
    if (globalLockActive.load(std::memory_order_acquire))
        GetGlobalLock().Unlock();
}
