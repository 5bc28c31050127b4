#include "support/RLockWaitCounter.h"

#include "platform/RPlatformLock.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define R_COUNT_LOCKS 0
#else
#define R_COUNT_LOCKS 1
#endif

#if R_COUNT_LOCKS

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

// Plain initial-exec TLS: no constructor runs, so it is safe inside the C library's own calls.
__thread int64_t threadMutexTakes = 0;
__thread int64_t threadWaits = 0;
__thread int64_t threadContended = 0;
__thread int threadId = 0;

// The journal of taken mutexes, kept by one thread at a time: the last one that built a counter.
constexpr int64_t kJournalSize = 16384;
const void* journal[kJournalSize];
std::atomic<int> journalThread{0};

int CurrentThreadId()
{
    if (threadId == 0)
        threadId = static_cast<int>(::syscall(SYS_gettid));
    return threadId;
}

// The C library's entry behind each replacement, found on first use (dlsym takes the loader's
// own lock, never one of these entries).
void* NextSymbol(std::atomic<void*>& slot, const char* name)
{
    void* function = slot.load(std::memory_order_acquire);
    if (!function) {
        function = dlsym(RTLD_NEXT, name);
        slot.store(function, std::memory_order_release);
    }
    return function;
}

#define R_FORWARD(name, ...)                 \
    static std::atomic<void*> next{nullptr}; \
    return reinterpret_cast<decltype(&::name)>(NextSymbol(next, #name))(__VA_ARGS__)

// Takes the mutex when it is free (true); false when another thread holds it, and the take
// then waits in the real lock call.
bool TryFirst(pthread_mutex_t* mutex);

void CountTake(pthread_mutex_t* mutex)
{
    // A re-entrant mutex this thread holds already is entered again at once.
    const int self = CurrentThreadId();
    if (mutex->__data.__owner == self)
        return;
    if (journalThread.load(std::memory_order_relaxed) == self)
        journal[threadMutexTakes % kJournalSize] = mutex;
    ++threadMutexTakes;
}

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    CountTake(mutex);
    if (TryFirst(mutex))
        return 0;
    ++threadContended;
    R_FORWARD(pthread_mutex_lock, mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until)
{
    CountTake(mutex);
    R_FORWARD(pthread_mutex_timedlock, mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    ++threadWaits;
    R_FORWARD(pthread_rwlock_rdlock, lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    ++threadWaits;
    R_FORWARD(pthread_rwlock_wrlock, lock);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    ++threadWaits;
    R_FORWARD(pthread_cond_wait, condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    ++threadWaits;
    R_FORWARD(pthread_cond_timedwait, condition, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* until)
{
    ++threadWaits;
    R_FORWARD(pthread_cond_clockwait, condition, mutex, clock, until);
}

int sem_wait(sem_t* semaphore)
{
    ++threadWaits;
    R_FORWARD(sem_wait, semaphore);
}

int sem_timedwait(sem_t* semaphore, const struct timespec* until)
{
    ++threadWaits;
    R_FORWARD(sem_timedwait, semaphore, until);
}

int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* until)
{
    ++threadWaits;
    R_FORWARD(sem_clockwait, semaphore, clock, until);
}

int pthread_join(pthread_t thread, void** result)
{
    ++threadWaits;
    R_FORWARD(pthread_join, thread, result);
}

int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    ++threadWaits;
    R_FORWARD(nanosleep, duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    ++threadWaits;
    R_FORWARD(clock_nanosleep, clock, flags, duration, remaining);
}

int usleep(useconds_t microseconds)
{
    ++threadWaits;
    R_FORWARD(usleep, microseconds);
}

int sched_yield()
{
    ++threadWaits;
    R_FORWARD(sched_yield);
}
}

namespace {
bool TryFirst(pthread_mutex_t* mutex)
{
    static std::atomic<void*> next{nullptr};
    return reinterpret_cast<decltype(&::pthread_mutex_trylock)>(NextSymbol(next, "pthread_mutex_trylock"))(mutex) == 0;
}
}  // namespace

#endif

namespace RTest {

RLockWaitCounter::RLockWaitCounter()
{
#if R_COUNT_LOCKS
    journalThread.store(CurrentThreadId(), std::memory_order_relaxed);
    mutexStart = threadMutexTakes;
    waitStart = threadWaits;
    contendedStart = threadContended;
#else
    mutexStart = waitStart = contendedStart = 0;
#endif
    platformStart = RPlatform::GetContendedWaitCount();
}

bool RLockWaitCounter::Counts()
{
    return R_COUNT_LOCKS != 0;
}

#if R_COUNT_LOCKS
int64_t RLockWaitCounter::MutexTakes() const
{
    return threadMutexTakes - mutexStart;
}
int64_t RLockWaitCounter::Waits() const
{
    return threadWaits - waitStart;
}
int64_t RLockWaitCounter::ContendedWaits() const
{
    // A contended take of the framework's mutexes is counted twice (they try, then lock); the
    // interposed count covers the C library's mutexes, the platform's the spins.
    return threadContended - contendedStart + RPlatform::GetContendedWaitCount() - platformStart;
}
std::vector<const void*> RLockWaitCounter::TakenMutexes() const
{
    std::vector<const void*> taken;
    const int64_t end = threadMutexTakes;
    for (int64_t i = std::max(mutexStart, end - kJournalSize); i < end; ++i)
        taken.push_back(journal[i % kJournalSize]);
    return taken;
}
#else
int64_t RLockWaitCounter::MutexTakes() const
{
    return 0;
}
int64_t RLockWaitCounter::Waits() const
{
    return 0;
}
int64_t RLockWaitCounter::ContendedWaits() const
{
    return RPlatform::GetContendedWaitCount() - platformStart;
}
std::vector<const void*> RLockWaitCounter::TakenMutexes() const
{
    return {};
}
#endif

}  // namespace RTest
