#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <utility>
#include <vector>

#include "core/RThreadPool.h"

namespace RTest {

// Holds a worker pool's lock on one of its workers until the object is destroyed: a queued job
// whose CanRun (which workers ask under the pool's lock) waits for the release. The constructor
// returns once the lock is held; the pool needs a worker. What a busy pool looks like to a
// thread that must not wait for it.
class RPoolLockHolder {
public:
    explicit RPoolLockHolder(RThreadPool& pool) : pool(pool)
    {
        pool.QueueJob(job, 4, false);
        job.held.wait();
    }
    ~RPoolLockHolder()
    {
        job.release.count_down();
        job.Wait();
    }
    RPoolLockHolder(const RPoolLockHolder&) = delete;
    RPoolLockHolder& operator=(const RPoolLockHolder&) = delete;

private:
    struct RHoldingJob : RJob {
        void Execute(RThreadPool&, RPoolWorker&) override {}
        bool CanRun() override
        {
            if (!entered.exchange(true))
                held.count_down();
            release.wait();
            return true;
        }
        std::atomic<bool> entered{false};
        std::latch held{1};
        std::latch release{1};
    };

    RThreadPool& pool;
    RHoldingJob job;
};

// Keeps every worker of a pool inside a job of its own until the object is destroyed (or
// Release is called): a job queued meanwhile waits for the release, as if the workers were as
// slow as they can be. The constructor starts the pool's workers if it has none and returns once
// each of them is held. The pool's lock stays free.
class RPoolWorkersHolder {
public:
    explicit RPoolWorkersHolder(RThreadPool& pool) : pool(pool)
    {
        if (pool.GetThreadCount() == 0)
            pool.SetThreadCount(-1);
        const int32_t count = pool.GetThreadCount();
        entered = std::make_unique<std::latch>(count);
        for (int32_t i = 0; i < count; ++i) {
            jobs.push_back(std::make_unique<RHeldJob>(*this));
            pool.QueueJob(*jobs.back(), 4, false);
        }
        entered->wait();
    }
    ~RPoolWorkersHolder()
    {
        Release();
        for (auto& job : jobs)
            job->Wait();
    }
    RPoolWorkersHolder(const RPoolWorkersHolder&) = delete;
    RPoolWorkersHolder& operator=(const RPoolWorkersHolder&) = delete;

    void Release()
    {
        if (!released.exchange(true))
            release.count_down();
    }

private:
    struct RHeldJob : RJob {
        explicit RHeldJob(RPoolWorkersHolder& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override
        {
            owner.entered->count_down();
            owner.release.wait();
        }
        RPoolWorkersHolder& owner;
    };

    RThreadPool& pool;
    std::unique_ptr<std::latch> entered;
    std::latch release{1};
    std::atomic<bool> released{false};
    std::vector<std::unique_ptr<RHeldJob>> jobs;
};

// Runs `body` on a thread of its own while another thread holds the pool's lock, which it
// releases after `limit` at the latest. True when `body` returned by then: a body that waited for
// the lock would still be waiting. Returns once `body` has.
template <class Body>
bool RunWhilePoolIsBusy(RThreadPool& pool, Body&& body, std::chrono::seconds limit = std::chrono::seconds(30))
{
    // Made before the holder: its destructor waits for the body, which may need the lock.
    std::future<void> done;
    bool returned = false;
    {
        RPoolLockHolder busy(pool);
        done = std::async(std::launch::async, std::forward<Body>(body));
        returned = done.wait_for(limit) == std::future_status::ready;
    }
    done.get();
    return returned;
}

}  // namespace RTest
