/*
 * Runs pthreads behind a start gate and wraps POSIX semaphores, sleeping and processor counting.
 * Create starts ThreadEntry, which records its kernel id and waits; Resume opens the gate, and
 * Join ends the wait if need be and collects the thread. Both sides share one heap-allocated State
 * whose flags gateLock guards. The owner's pointer to it is not guarded, so Create and Join must
 * not overlap other calls on the same object.
 */
#include "platform/RPlatformThread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace RPlatform
{

// Once the thread has started, this is deleted only after pthread_join, because ThreadEntry uses
// it until it returns.
struct RSystemThread::State
{
    pthread_t handle{};
    Procedure procedure = nullptr;
    void* argument = nullptr;
    std::mutex gateLock;
    // Serves two waits, the thread's for open or abandoned and SetNice's for published, hence
    // notify_all.
    std::condition_variable gate;
    bool published = false;  // the thread has recorded its kernel id
    bool open = false;       // Resume was called
    bool abandoned = false;  // closed without Resume: end without running
    pid_t kernelId = 0;
};

namespace
{
void* ThreadEntry(void* raw)
{
    auto* state = static_cast<RSystemThread::State*>(raw);
    {
        std::unique_lock<std::mutex> guard(state->gateLock);
        state->kernelId = static_cast<pid_t>(::syscall(SYS_gettid));
        state->published = true;
        state->gate.notify_all();
        state->gate.wait(guard, [state] { return state->open || state->abandoned; });
        if (!state->open)
            return nullptr;
    }
    // Runs outside the lock, so WasResumed and SetNice need not wait for the procedure to finish.
    // Its return value is dropped.
    state->procedure(state->argument);
    return nullptr;
}
} // namespace

RSystemThread::~RSystemThread()
{
    Close();
}

bool RSystemThread::Create(Procedure procedure, void* argument)
{
    if (state)
        return false;
    auto* created = new (std::nothrow) State;
    if (!created)
        return false;
    created->procedure = procedure;
    created->argument = argument;
    if (::pthread_create(&created->handle, nullptr, ThreadEntry, created) != 0)
    {
        delete created;
        return false;
    }
    state = created;
    return true;
}

void RSystemThread::Resume()
{
    if (!state)
        return;
    std::lock_guard<std::mutex> guard(state->gateLock);
    state->open = true;
    state->gate.notify_all();
}

bool RSystemThread::WasResumed() const
{
    if (!state)
        return false;
    std::lock_guard<std::mutex> guard(state->gateLock);
    return state->open;
}

bool RSystemThread::SetNice(int nice)
{
    if (!state)
        return false;
    pid_t id;
    {
        std::unique_lock<std::mutex> guard(state->gateLock);
        // The id comes from the thread itself, so this waits until ThreadEntry has stored it. That
        // happens ahead of the gate, so the call also works before Resume.
        state->gate.wait(guard, [this] { return state->published; });
        id = state->kernelId;
    }
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0)
        return true;
    // Without the privilege to raise priorities the thread simply keeps its current one. A
    // thread that has already ended cannot be found; that is no failure of the caller either.
    return errno == EACCES || errno == EPERM || errno == ESRCH;
}

void RSystemThread::Join()
{
    if (!state)
        return;
    {
        // The lock must be given up before pthread_join: the thread needs it to wake from the
        // gate.
        std::lock_guard<std::mutex> guard(state->gateLock);
        if (!state->open)
            state->abandoned = true;
        state->gate.notify_all();
    }
    ::pthread_join(state->handle, nullptr);
    delete state;
    state = nullptr;
}

void RSystemThread::Close()
{
    Join();
}

RSystemSemaphore::RSystemSemaphore()
{
    // The header reserves raw bytes instead of naming sem_t; the build stops if they are too few.
    static_assert(sizeof(sem_t) <= sizeof(storage));
    ::sem_init(reinterpret_cast<sem_t*>(storage), 0, 0);
}

RSystemSemaphore::~RSystemSemaphore()
{
    ::sem_destroy(reinterpret_cast<sem_t*>(storage));
}

bool RSystemSemaphore::Wait(bool wait)
{
    auto* semaphore = reinterpret_cast<sem_t*>(storage);
    return (wait ? ::sem_wait(semaphore) : ::sem_trywait(semaphore)) == 0;
}

void RSystemSemaphore::Release()
{
    ::sem_post(reinterpret_cast<sem_t*>(storage));
}

void SleepMilliseconds(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec duration{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into duration, so the loop sleeps only
    // the rest.
    while (::nanosleep(&duration, &duration) != 0 && errno == EINTR)
    {
    }
}

int HardwareThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
    {
        // Counts the calling thread's affinity mask: pinned to 2 of 8 processors, it gives 2.
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace RPlatform
