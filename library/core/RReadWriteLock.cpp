/*
 * Grants exclusive and shared holds by testing and changing the owner and a table of reading
 * threads under a short mutex. Lock first handles a thread that already owns the lock, then
 * alternates a guarded attempt with BackOff, which only reports that a new attempt is worthwhile
 * and takes nothing itself. Unlock undoes one level and wakes nobody: waiters notice the change by
 * polling.
 */
#include "core/RReadWriteLock.h"

#include <cstdlib>
#include <cstring>
#include <new>

RReadWriteLock::~RReadWriteLock()
{
    if (readers != inlineReaders)
        std::free(readers);
}

int32_t RReadWriteLock::GetReaderCount()
{
    RSRWLockGuard lock(guard);
    return readerCount;
}

RReadWriteLock::ReaderRecord* RReadWriteLock::FindReader(int64_t thread) const
{
    for (int32_t i = 0; i < readerCount; ++i)
        if (readers[i].thread == thread)
            return &readers[i];
    return nullptr;
}

// Called with guard held.
bool RReadWriteLock::CanTakeExclusive(int64_t thread) const
{
    if (owner.load(std::memory_order_relaxed) != 0)
        return false;
    // A sole reader may upgrade; its reader record stays, so it must release both modes.
    return readerCount == 0 || (readerCount == 1 && readers[0].thread == thread);
}

// Called with guard held.
bool RReadWriteLock::CanTakeShared(int64_t thread, uint32_t attempt) const
{
    if (owner.load(std::memory_order_relaxed) != 0)
        return false;
    // With a writer waiting, attempts 0 to 7 refuse a new reader, 8 to 15 admit it, and 16 refuses
    // again.
    if (writersWaiting.load(std::memory_order_relaxed) == 0 || attempt % 16 >= 8)
        return true;
    const ReaderRecord* record = FindReader(thread);
    // A thread that already reads must get in, or it would wait for a writer that waits for it.
    return record && record->holds > 0;
}

// Called with guard held.
void RReadWriteLock::AddReaderHold(int64_t thread)
{
    if (ReaderRecord* record = FindReader(thread))
    {
        ++record->holds;
        return;
    }
    if (readerCount == readerCapacity)
    {
        const int32_t capacity = readerCapacity * 2;
        auto* grown = static_cast<ReaderRecord*>(std::malloc(sizeof(ReaderRecord) * capacity));
        // Nothing has changed yet, so a failed allocation leaves the table intact.
        if (!grown)
            throw std::bad_alloc();
        std::memcpy(grown, readers, sizeof(ReaderRecord) * readerCount);
        if (readers != inlineReaders)
            std::free(readers);
        readers = grown;
        readerCapacity = capacity;
    }
    readers[readerCount++] = {thread, 1};
}

// Called with guard held.
void RReadWriteLock::RemoveReaderAt(int32_t index)
{
    // The last record fills the gap; order is free because lookups scan the whole table.
    readers[index] = readers[readerCount - 1];
    --readerCount;
    // Falling from 33 readers to 32 moves the table back inline and frees the heap block.
    if (readers != inlineReaders && readerCount <= kInlineReaders)
    {
        std::memcpy(inlineReaders, readers, sizeof(ReaderRecord) * readerCount);
        std::free(readers);
        readers = inlineReaders;
        readerCapacity = kInlineReaders;
    }
}

bool RReadWriteLock::TryExclusive(int64_t thread)
{
    RSRWLockGuard lock(guard);
    if (!CanTakeExclusive(thread))
        return false;
    writersWaiting.fetch_sub(1, std::memory_order_relaxed);
    writerDepth.store(1, std::memory_order_relaxed);
    owner.store(thread, std::memory_order_release);
    return true;
}

template <typename Test>
void RReadWriteLock::BackOff(bool spin, Test&& test)
{
    // Checking the owner first spares the mutex while a writer holds the lock, and a reader's
    // attempt number stands still meanwhile.
    auto tryOnce = [&]() { return owner.load(std::memory_order_acquire) == 0 && test(); };
    for (int i = 0; i < 64; ++i)
        if (tryOnce())
            return;
    for (int i = 0; i < 256; ++i)
    {
        RPlatform::ProcessorPause();
        if (tryOnce())
            return;
    }
    for (int i = 0; i < 256; ++i)
    {
        for (int p = 0; p < 4; ++p)
            RPlatform::ProcessorPause();
        if (tryOnce())
            return;
    }
    if (spin)
    {
        for (int i = 0; i < 256; ++i)
        {
            for (int p = 0; p < 16; ++p)
                RPlatform::ProcessorPause();
            if (tryOnce())
                return;
        }
    }
    else
    {
        // Reached after 64 + 256 + 256 = 576 failed tests; the caller's loop then starts the
        // schedule afresh.
        RPlatform::YieldThread();
    }
}

bool RReadWriteLock::Lock(bool wait, bool exclusive, bool spin)
{
    const int64_t thread = RPlatform::GetCurrentThreadIdentifier();
    bool waited = false;  // one contended wait per take, however long it backs off

    if (exclusive)
    {
        // Safe without the guard: only this thread ever stores its own id here or clears it.
        if (owner.load(std::memory_order_acquire) == thread)
        {
            writerDepth.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        // Announced before the first attempt to hold back new readers; TryExclusive takes it back
        // on success.
        writersWaiting.fetch_add(1, std::memory_order_relaxed);
        for (;;)
        {
            if (TryExclusive(thread))
                return true;
            if (!wait)
            {
                // Without this, a failed try would keep counting as a waiting writer and go on
                // holding readers back.
                writersWaiting.fetch_sub(1, std::memory_order_relaxed);
                return false;
            }
            if (!waited)
                RPlatform::NoteContendedWait();
            waited = true;
            BackOff(spin, [&]() {
                RSRWLockGuard lock(guard);
                return CanTakeExclusive(thread);
            });
        }
    }

    // CanTakeShared refuses while any owner is set, so the owner bypasses it. A read hold taken
    // here outlasts the exclusive one.
    if (owner.load(std::memory_order_acquire) == thread)
    {
        RSRWLockGuard lock(guard);
        AddReaderHold(thread);
        return true;
    }
    uint32_t attempt = 0;
    for (;;)
    {
        {
            RSRWLockGuard lock(guard);
            if (CanTakeShared(thread, attempt))
            {
                AddReaderHold(thread);
                return true;
            }
        }
        if (!wait)
            return false;
        if (!waited)
            RPlatform::NoteContendedWait();
        waited = true;
        BackOff(spin, [&]() {
            // Counted across BackOff calls, so a waiting reader does reach the admitting attempts.
            ++attempt;
            RSRWLockGuard lock(guard);
            return CanTakeShared(thread, attempt);
        });
    }
}

void RReadWriteLock::Unlock(bool exclusive)
{
    const int64_t thread = RPlatform::GetCurrentThreadIdentifier();
    RSRWLockGuard lock(guard);
    if (exclusive)
    {
        if (owner.load(std::memory_order_relaxed) != thread)
            return;
        // fetch_sub returns the depth before the decrement: 2 keeps the owner, 1 frees the lock.
        if (writerDepth.fetch_sub(1, std::memory_order_relaxed) <= 1)
        {
            writerDepth.store(0, std::memory_order_relaxed);
            owner.store(0, std::memory_order_release);
        }
        return;
    }
    for (int32_t i = 0; i < readerCount; ++i)
    {
        if (readers[i].thread == thread)
        {
            if (readers[i].holds-- <= 1)
                RemoveReaderAt(i);
            return;
        }
    }
}
