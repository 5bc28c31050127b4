#pragma once

// RReadWriteLock: a re-entrant reader/writer lock that prefers writers.
//
// Many threads may hold it shared; one thread may hold it exclusive. Both modes are re-entrant:
// the exclusive holder may take it again (exclusive or shared), and a reader may read again even
// while a writer waits. The only reader may also take it exclusive. While a writer waits, new
// readers stay out except during half of every sixteen of their tests, so a stream of readers
// cannot starve a writer forever, and writers cannot starve readers either.
//
// Waiting spins before it yields, for the short sections taken from the audio thread; with
// `spin` set it never yields. The internal state sits under a slim mutex that is never held
// while waiting. Taking the lock allocates only when more than 32 threads read at once.

#include <atomic>
#include <cstdint>

#include "core/RLock.h"
#include "platform/RPlatformLock.h"

// Holds a slim mutex for a scope; Release gives it up once, early.
class RSRWLockGuard
{
public:
    explicit RSRWLockGuard(RPlatform::RSlimMutex& mutex) : mutex(&mutex) { mutex.Lock(); }
    ~RSRWLockGuard() { Release(); }
    RSRWLockGuard(const RSRWLockGuard&) = delete;
    RSRWLockGuard& operator=(const RSRWLockGuard&) = delete;

    void Release()
    {
        if (mutex)
        {
            mutex->Unlock();
            mutex = nullptr;
        }
    }

private:
    RPlatform::RSlimMutex* mutex;
};

class RReadWriteLock final : public RLock
{
public:
    RReadWriteLock() = default;
    ~RReadWriteLock() override;
    RReadWriteLock(const RReadWriteLock&) = delete;
    RReadWriteLock& operator=(const RReadWriteLock&) = delete;

    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    // Releases one level taken in that mode by the calling thread. An exclusive unlock from a
    // thread that does not hold the lock exclusively, or a shared unlock from a thread that does
    // not read, changes nothing.
    void Unlock(bool exclusive = true) override;

    // For tests and diagnostics: the exclusive holder's thread id (0 when none), how deep it
    // holds, how many threads wait to write, how many threads read.
    int64_t GetOwner() const { return owner.load(std::memory_order_acquire); }
    int32_t GetWriterDepth() const { return writerDepth.load(std::memory_order_acquire); }
    int32_t GetWritersWaiting() const { return writersWaiting.load(std::memory_order_acquire); }
    int32_t GetReaderCount();

private:
    struct ReaderRecord
    {
        int64_t thread;
        int32_t holds;
    };
    static constexpr int32_t kInlineReaders = 32;

    bool TryExclusive(int64_t thread);
    bool CanTakeExclusive(int64_t thread) const;
    bool CanTakeShared(int64_t thread, uint32_t attempt) const;
    ReaderRecord* FindReader(int64_t thread) const;
    void AddReaderHold(int64_t thread);
    void RemoveReaderAt(int32_t index);
    // Spins, pauses and finally yields (or, with spin, keeps pausing) until `test` succeeds or
    // the schedule ends. Tests are made only while no thread holds the lock exclusively.
    template <typename Test>
    void BackOff(bool spin, Test&& test);

    RPlatform::RSlimMutex guard;
    ReaderRecord inlineReaders[kInlineReaders] = {};
    ReaderRecord* readers = inlineReaders;
    int32_t readerCapacity = kInlineReaders;
    int32_t readerCount = 0;
    std::atomic<int32_t> writerDepth{0};
    std::atomic<int32_t> writersWaiting{0};
    std::atomic<int64_t> owner{0};
};
