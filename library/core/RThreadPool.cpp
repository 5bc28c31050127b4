#include "core/RThreadPool.h"

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "platform/RPlatformLock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

bool RSemaphore::Wait(bool wait)
{
    return system.Wait(wait);
}

void RSemaphore::Release()
{
    system.Release();
}

bool RLightSemaphore::Wait(bool wait)
{
    if (!wait)
    {
        int32_t available = counter.load(std::memory_order_acquire);
        while (available > 0)
        {
            if (counter.compare_exchange_weak(available, available - 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }
    if (counter.fetch_sub(1, std::memory_order_acq_rel) > 0)
        return true;
    // We are counted as a sleeper now; a Release that sees us posts the system semaphore. A wait
    // interrupted by a signal is retried, so the count stays consistent.
    while (!system.Wait(true))
    {
    }
    return true;
}

void RLightSemaphore::Release()
{
    if (counter.fetch_add(1, std::memory_order_acq_rel) < 0)
        system.Release();
}

void RJob::GetName(RString& name) const
{
    name = RString::FromInteger(static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)), 16, 16, u'0');
}

void RJob::SetNextTask(RJob* nextJob)
{
    if (followUp == nextJob)
        return;
    if (followUp)
        throw RException("Next task already set.", kExceptionGeneral);
    followUp = nextJob;
    followUpPriority = 2;
}

void RJob::Wait(bool spinOnly) const
{
    while (true)
    {
        for (int i = 0; i < 64; ++i)
            if (GetState() == kIdle)
                return;
        for (int i = 0; i < 256; ++i)
        {
            RPlatform::ProcessorPause();
            if (GetState() == kIdle)
                return;
        }
        for (int i = 0; i < 256; ++i)
        {
            for (int p = 0; p < 4; ++p)
                RPlatform::ProcessorPause();
            if (GetState() == kIdle)
                return;
        }
        if (!spinOnly)
        {
            RPlatform::YieldThread();
            continue;
        }
        for (int i = 0; i < 256; ++i)
        {
            for (int p = 0; p < 16; ++p)
                RPlatform::ProcessorPause();
            if (GetState() == kIdle)
                return;
        }
    }
}

RPoolWorker::~RPoolWorker()
{
    // Run reads the pool through this object: end the thread before the members go.
    RequestStop();
    WaitForExit();
}

int32_t RPoolWorker::Run()
{
    while (!IsStopRequested())
    {
        RunGuarded("RPoolWorker::Run", [this] {
            if (!pool.wakeUp.Wait(true))
                return;
            if (IsStopRequested())
                return;
            if (RJob* job = pool.TakeNextJob(*this))
                pool.RunJob(*job, *this);
        });
    }
    return 1;
}

RThreadPool::~RThreadPool()
{
    StopWorkers();
    RLockGuard guard(lock);
    for (Queue& queue : queues)
    {
        for (RJob* job = queue.head; job;)
        {
            RJob* following = job->next;
            job->previous = nullptr;
            job->next = nullptr;
            job = following;
        }
        queue = Queue();
    }
}

void RThreadPool::SetThreadCount(int32_t n)
{
    std::lock_guard<std::mutex> config(configLock);
    if (n < 0)
        n = std::max(8, RPlatform::HardwareThreadCount());
    if (static_cast<int32_t>(workers.size()) == n)
        return;
    // Stopping inline: configLock is already held.
    for (auto& worker : workers)
        worker->RequestStop();
    for (size_t i = 0; i < workers.size(); ++i)
        wakeUp.Release();
    for (auto& worker : workers)
        worker->WaitForExit();
    workers.clear();
    workerCount.store(0, std::memory_order_release);

    for (int32_t i = 0; i < n; ++i)
    {
        workers.push_back(std::make_unique<RPoolWorker>(*this));
        workers.back()->Start();
    }
    workerCount.store(n, std::memory_order_release);
    for (auto& worker : workers)
        worker->SetPriority(priorityIndex);
}

int32_t RThreadPool::GetThreadCount() const
{
    return workerCount.load(std::memory_order_acquire);
}

void RThreadPool::SetPriority(int32_t index)
{
    std::lock_guard<std::mutex> config(configLock);
    priorityIndex = index;
    for (auto& worker : workers)
        worker->SetPriority(index);
}

void RThreadPool::StopWorkers()
{
    std::lock_guard<std::mutex> config(configLock);
    for (auto& worker : workers)
        worker->RequestStop();
    for (size_t i = 0; i < workers.size(); ++i)
        wakeUp.Release();
    for (auto& worker : workers)
        worker->WaitForExit();
    workers.clear();
    workerCount.store(0, std::memory_order_release);
}

void RThreadPool::Append(RJob& job, int32_t priority)
{
    Queue& queue = queues[priority];
    job.previous = queue.tail;
    job.next = nullptr;
    if (queue.tail)
        queue.tail->next = &job;
    else
        queue.head = &job;
    queue.tail = &job;
    ++queue.count;
}

bool RThreadPool::Unlink(RJob& job)
{
    for (Queue& queue : queues)
    {
        bool found = queue.head == &job;
        for (RJob* walk = queue.head; walk && !found; walk = walk->next)
            found = walk == &job;
        if (!found)
            continue;
        if (job.previous)
            job.previous->next = job.next;
        else
            queue.head = job.next;
        if (job.next)
            job.next->previous = job.previous;
        else
            queue.tail = job.previous;
        job.previous = nullptr;
        job.next = nullptr;
        --queue.count;
        return true;
    }
    return false;
}

bool RThreadPool::QueueJob(RJob& job, int32_t priority, bool rerunIfRunning)
{
    bool wake = false;
    bool result = false;
    {
        RLockGuard guard(lock);
        result = QueueLocked(job, priority, rerunIfRunning, wake);
    }
    if (wake)
        wakeUp.Release();
    return result;
}

bool RThreadPool::TryQueueJob(RJob& job, int32_t priority, bool rerunIfRunning)
{
    if (!lock.Lock(false))
        return false;
    bool wake = false;
    {
        struct Release {
            RCriticalSection& lock;
            ~Release() { lock.Unlock(); }
        } release{lock};
        QueueLocked(job, priority, rerunIfRunning, wake);
    }
    if (wake)
        wakeUp.Release();
    return true;
}

bool RThreadPool::QueueLocked(RJob& job, int32_t priority, bool rerunIfRunning, bool& wake)
{
    priority = std::clamp(priority, 0, 4);
    const int32_t state = job.GetState();
    if (state == RJob::kQueued)
        return false;
    if (state == RJob::kRunning) {
        if (!rerunIfRunning)
            return false;
        job.SetNextTask(&job);
        return true;
    }
    job.cancel.store(0, std::memory_order_release);
    job.state.store(RJob::kQueued, std::memory_order_release);
    Append(job, priority);
    wake = true;
    return true;
}

RJob* RThreadPool::TakeNextJob(RPoolWorker& worker)
{
    RLockGuard guard(lock);
    for (int32_t priority = 4; priority >= 0; --priority)
    {
        for (RJob* job = queues[priority].head; job; job = job->next)
        {
            if (!job->CanRun())
                continue;
            Unlink(*job);
            worker.currentJob.store(job, std::memory_order_release);
            job->state.store(RJob::kRunning, std::memory_order_release);
            return job;
        }
    }
    return nullptr;
}

namespace {

std::atomic<int32_t> runDelayLimit{0};
std::atomic<uint32_t> runDelaySeed{1};

// The wait before a run when the test hook asks for one: a draw of a shared linear
// congruential sequence, so runs wait for different times.
void WaitBeforeRun()
{
    const int32_t limit = runDelayLimit.load(std::memory_order_relaxed);
    if (limit <= 0)
        return;
    const uint32_t draw = runDelaySeed.fetch_add(0x9E3779B9u, std::memory_order_relaxed) * 1103515245u + 12345u;
    RPlatform::SleepMilliseconds(static_cast<int>((draw >> 8) % static_cast<uint32_t>(limit + 1)));
}

}  // namespace

void RThreadPool::SetRunDelayForTesting(int32_t maxMilliseconds)
{
    runDelayLimit.store(std::max(maxMilliseconds, 0), std::memory_order_relaxed);
}

int32_t RThreadPool::GetRunDelayForTesting()
{
    return runDelayLimit.load(std::memory_order_relaxed);
}

bool RThreadPool::IsIdle()
{
    // A worker's current job is cleared under the pool's lock, in the same hold that turns the
    // job idle or queues its next run.
    std::lock_guard<std::mutex> config(configLock);
    RLockGuard guard(lock);
    for (const Queue& queue : queues)
        if (queue.count != 0)
            return false;
    for (const auto& worker : workers)
        if (worker->GetCurrentJob())
            return false;
    return true;
}

void RThreadPool::RunJob(RJob& job, RPoolWorker& worker)
{
    WaitBeforeRun();
    if (job.IsCancelled())
    {
        job.followUp = nullptr;
    }
    else
    {
        RunGuarded(
            "RThreadPool::RunJob", [&] { job.Execute(*this, worker); },
            [&](const RException& failure) {
                // A foreign exception arrives here as "SYSTEM EXCEPTION! ..." (already
                // reported), so it ends only this run and the job still returns to idle:
                // an owner waiting for it must never wait forever.
                if (!job.errorText.IsEmpty())
                    job.errorText += u'\n';
                job.errorText += failure.GetMessage();
            });
    }

    bool wakeOne = false;
    {
        RLockGuard guard(lock);
        worker.currentJob.store(nullptr, std::memory_order_release);
        RJob* following = job.followUp;
        job.followUp = nullptr;
        // A job cancelled while it ran must not come back: its owner is about to destroy or
        // rebuild it.
        if (job.IsCancelled())
            following = nullptr;
        if (following == &job)
        {
            // Runs once more: straight from running to queued, so Wait never sees it idle in
            // between.
            job.cancel.store(0, std::memory_order_release);
            job.state.store(RJob::kQueued, std::memory_order_release);
            Append(job, job.followUpPriority);
            wakeOne = true;
        }
        else
        {
            // The follow-up is queued before the job turns idle, so whoever sees the job idle
            // also sees its follow-up on its way. Idle while the lock is still held: once
            // CancelJob or Wait sees the job idle, the owner may destroy it, and the worker no
            // longer touches it.
            if (following)
                QueueJob(*following, job.followUpPriority, true);
            job.state.store(RJob::kIdle, std::memory_order_release);
        }
    }
    if (wakeOne)
        wakeUp.Release();
}

bool RThreadPool::CancelJob(RJob& job, int32_t maxWaitMs)
{
    RPoolWorker* runningOn = nullptr;
    {
        RLockGuard guard(lock);
        job.cancel.store(1, std::memory_order_release);
        const int32_t state = job.GetState();
        if (state == RJob::kQueued)
        {
            Unlink(job);
            job.followUp = nullptr;
            job.state.store(RJob::kIdle, std::memory_order_release);
            return true;
        }
        if (state == RJob::kRunning && maxWaitMs > 0)
        {
            for (auto& worker : workers)
                if (worker->GetCurrentJob() == &job)
                    runningOn = worker.get();
        }
    }
    if (!runningOn)
        return false;
    for (int32_t i = 0; i < maxWaitMs && runningOn->GetCurrentJob() == &job; ++i)
        RPlatform::SleepMilliseconds(1);
    // The current-job field is cleared a moment before the job turns idle; an owner that
    // destroys the job next must see it idle.
    if (runningOn->GetCurrentJob() != &job)
        job.Wait();
    return true;
}

RThreadPool& GetThreadPool()
{
    static RThreadPool pool;
    return pool;
}
