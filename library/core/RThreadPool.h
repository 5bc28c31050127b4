#pragma once

// The worker pool: RPoolWorker threads take RJob objects from five priority queues (4 served
// first, 0 last; one priority in queueing order).
//
// Ownership: a job belongs to the object that queues it; the pool never creates or frees jobs.
// Every owner cancels its job (CancelJob with kWaitForever) before it destroys or re-initialises
// it. Job states and cancel flags change only atomically, so RJob::Wait and the audio thread read
// them without a lock; everything else is guarded by the pool's lock, which Execute never holds.

#include "core/RLock.h"
#include "core/RString.h"
#include "core/RThread.h"
#include "platform/RPlatformThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class RThreadPool;
class RPoolWorker;

// A system semaphore with the operations the pool's wake-ups need.
class RSemaphore
{
public:
    virtual ~RSemaphore() = default;
    // Takes the semaphore, waiting without limit when wait is set, not at all otherwise.
    virtual bool Wait(bool wait);
    // Adds one.
    virtual void Release();

protected:
    RPlatform::RSystemSemaphore system;
};

// A semaphore that touches the system object only when a thread actually sleeps: the counter
// equals wake-ups not yet consumed minus waiting threads.
class RLightSemaphore final : public RSemaphore
{
public:
    bool Wait(bool wait) override;
    void Release() override;

private:
    std::atomic<int32_t> counter{0};
};

class RJob
{
public:
    enum : int32_t
    {
        kIdle = 0,
        kQueued = 1,
        kRunning = 2
    };

    RJob() = default;
    RJob(const RJob&) = delete;
    RJob& operator=(const RJob&) = delete;
    virtual ~RJob() = default;

    // The work, on a worker thread. An RException it raises is appended to the error text.
    virtual void Execute(RThreadPool& pool, RPoolWorker& worker) = 0;
    // A job that answers false stays queued; later jobs are taken past it.
    virtual bool CanRun() { return true; }
    // By default the job's address as 16 upper-case hexadecimal digits.
    virtual void GetName(RString& name) const;

    // Sets the job queued (at priority 2) when this one's run ends. The same follow-up again is
    // accepted; another one while one is set raises "Next task already set.".
    void SetNextTask(RJob* next);

    // Returns once the job is idle: spins with a growing back-off (plain reads, then processor
    // pauses) and, unless spinOnly, yields the processor between rounds. Never sleeps on a
    // kernel object, so the audio thread may wait for a job it knows is nearly done.
    void Wait(bool spinOnly = false) const;

    int32_t GetState() const { return state.load(std::memory_order_acquire); }
    bool IsCancelled() const { return cancel.load(std::memory_order_acquire) != 0; }
    // Messages of the exceptions raised by Execute, one per line. Read it only while the job is
    // idle.
    const RString& GetErrorText() const { return errorText; }
    void ClearErrorText() { errorText = RString(); }

private:
    friend class RThreadPool;

    RJob* previous = nullptr;  // queue links, guarded by the pool lock
    RJob* next = nullptr;
    std::atomic<int32_t> cancel{0};
    std::atomic<int32_t> state{kIdle};
    RJob* followUp = nullptr;
    int32_t followUpPriority = 2;
    RString errorText;
};

class RPoolWorker final : public RThread
{
public:
    explicit RPoolWorker(RThreadPool& owner) : pool(owner) {}
    ~RPoolWorker() override;
    int32_t Run() override;

    RJob* GetCurrentJob() const { return currentJob.load(std::memory_order_acquire); }

private:
    friend class RThreadPool;
    RThreadPool& pool;
    std::atomic<RJob*> currentJob{nullptr};  // written under the pool lock
};

class RThreadPool
{
public:
    static constexpr int32_t kWaitForever = 2147483647;

    RThreadPool() = default;
    RThreadPool(const RThreadPool&) = delete;
    RThreadPool& operator=(const RThreadPool&) = delete;
    // Stops the workers; still-queued jobs are unlinked (not run, not destroyed).
    ~RThreadPool();

    // n < 0: max(8, hardware threads). Restarts the workers unless there are n already; 0 leaves
    // the pool without workers. Concurrent calls are serialised, so two first callers with -1
    // start one set of workers.
    void SetThreadCount(int32_t n);
    int32_t GetThreadCount() const;
    // Priority index 0 .. 6 for every worker, now and later (3, normal, by default).
    void SetPriority(int32_t index);
    void StopWorkers();

    // Queues a job at priority 0 .. 4 (out-of-range values are clamped). A queued job is left
    // alone (false). A running job with rerunIfRunning set runs once more, from queue 2, after
    // its current run (true); without it nothing happens (false). An idle job is queued with its
    // cancel flag cleared and one worker is woken (true).
    bool QueueJob(RJob& job, int32_t priority, bool rerunIfRunning);
    // QueueJob for the audio thread: it only tries the pool's lock, which workers and other
    // queuing threads hold. False when the lock was busy (nothing changed: try again later);
    // true when QueueJob's work was done, whatever QueueJob would have answered.
    bool TryQueueJob(RJob& job, int32_t priority, bool rerunIfRunning);

    // Sets the job's cancel flag: a queued job is taken out (true) and never runs; a running one
    // is not interrupted, but with maxWaitMs > 0 the call polls at 1 ms steps, at most maxWaitMs
    // times, until its run has finished (true). An idle job gives false.
    bool CancelJob(RJob& job, int32_t maxWaitMs);

    // Test hook, for every pool: each run of a job starts a while after a worker took it, up to
    // maxMilliseconds (each run draws its own wait; 0, the default, runs at once), as on a
    // machine whose cores are busy with other work. The job is running meanwhile. Only tests set
    // it.
    static void SetRunDelayForTesting(int32_t maxMilliseconds);
    static int32_t GetRunDelayForTesting();

    // No job queued and none running, at this moment (a block may queue one right after). Takes
    // the pool's lock: never the audio thread. A test waits for it before blocks take in what
    // the workers made.
    bool IsIdle();

private:
    friend class RPoolWorker;

    struct Queue
    {
        RJob* head = nullptr;
        RJob* tail = nullptr;
        int32_t count = 0;
    };

    // QueueJob's work, under the pool's lock; `wake` is set when a worker is to be woken (once
    // the lock is released).
    bool QueueLocked(RJob& job, int32_t priority, bool rerunIfRunning, bool& wake);
    void Append(RJob& job, int32_t priority);
    bool Unlink(RJob& job);
    RJob* TakeNextJob(RPoolWorker& worker);
    void RunJob(RJob& job, RPoolWorker& worker);

    Queue queues[5];
    RCriticalSection lock;
    RLightSemaphore wakeUp;
    std::vector<std::unique_ptr<RPoolWorker>> workers;  // changed only under configLock
    std::atomic<int32_t> workerCount{0};
    int32_t priorityIndex = 3;
    std::mutex configLock;  // serialises SetThreadCount, SetPriority and StopWorkers
};

// The framework's worker pool, one per process. It starts without workers: users call
// SetThreadCount(-1) on it first, which starts them once.
RThreadPool& GetThreadPool();
