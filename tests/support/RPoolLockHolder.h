#pragma once

#include <atomic>
#include <latch>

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

}  // namespace RTest
