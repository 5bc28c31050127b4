#include "platform/RPlatformLock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

namespace RPlatform
{

static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage too small");

namespace
{
pthread_mutex_t* AsMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

// Plain thread-local data: no constructor runs for it, and it is touched only when a take waits.
__thread int64_t threadContendedWaits = 0;

void LockCounted(pthread_mutex_t* mutex)
{
    if (pthread_mutex_trylock(mutex) == 0)
        return;
    ++threadContendedWaits;
    pthread_mutex_lock(mutex);
}
}  // namespace

int64_t GetContendedWaitCount() { return threadContendedWaits; }
void NoteContendedWait() { ++threadContendedWaits; }

// Failures of the mutex calls are ignored: with valid, initialised mutexes they only report
// misuse (unlocking a mutex the thread does not hold), which the callers' guards prevent.

RRecursiveMutex::RRecursiveMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (storage) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

RRecursiveMutex::~RRecursiveMutex() { pthread_mutex_destroy(AsMutex(storage)); }
void RRecursiveMutex::Lock() { LockCounted(AsMutex(storage)); }
bool RRecursiveMutex::TryLock() { return pthread_mutex_trylock(AsMutex(storage)) == 0; }
void RRecursiveMutex::Unlock() { pthread_mutex_unlock(AsMutex(storage)); }

RSlimMutex::RSlimMutex() { pthread_mutex_init(new (storage) pthread_mutex_t, nullptr); }
RSlimMutex::~RSlimMutex() { pthread_mutex_destroy(AsMutex(storage)); }
void RSlimMutex::Lock() { LockCounted(AsMutex(storage)); }
bool RSlimMutex::TryLock() { return pthread_mutex_trylock(AsMutex(storage)) == 0; }
void RSlimMutex::Unlock() { pthread_mutex_unlock(AsMutex(storage)); }

int64_t GetCurrentThreadIdentifier()
{
    // The kernel thread id: cheap after the first call of each thread, never 0.
    thread_local const int64_t id = static_cast<int64_t>(syscall(SYS_gettid));
    return id;
}

void YieldThread() { sched_yield(); }

}  // namespace RPlatform
