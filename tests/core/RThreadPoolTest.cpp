#include "core/RThreadPool.h"

#include "core/RException.h"
#include "core/RThread.h"
#include "platform/RPlatformThread.h"

#include <gtest/gtest.h>

#include "support/RPoolLockHolder.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A job that runs a function; counts its runs.
class RFunctionJob : public RJob
{
public:
    explicit RFunctionJob(std::function<void()> work = {}) : work(std::move(work)) {}
    void Execute(RThreadPool&, RPoolWorker&) override
    {
        runs.fetch_add(1);
        if (work)
            work();
    }
    bool CanRun() override { return runnable.load(); }

    std::function<void()> work;
    std::atomic<int> runs{0};
    std::atomic<bool> runnable{true};
};

// A job that holds its worker until released, so tests can fill every worker first.
class RBlockingJob : public RJob
{
public:
    void Execute(RThreadPool&, RPoolWorker&) override
    {
        runs.fetch_add(1);
        started.count_down();
        release.wait();
    }
    std::latch started{1};
    std::latch release{1};
    std::atomic<int> runs{0};
};

struct OneWorkerPool : testing::Test
{
    void SetUp() override { pool.SetThreadCount(1); }
    void TearDown() override { pool.StopWorkers(); }
    RThreadPool pool;
};

TEST(RThreadPoolTest, DefaultCountIsAtLeastEightAndStartsOnce)
{
    RThreadPool pool;
    EXPECT_EQ(pool.GetThreadCount(), 0);
    pool.SetThreadCount(-1);
    const int expected = std::max(8, RPlatform::HardwareThreadCount());
    EXPECT_EQ(pool.GetThreadCount(), expected);
    pool.SetThreadCount(-1);
    EXPECT_EQ(pool.GetThreadCount(), expected);
    pool.SetThreadCount(2);
    EXPECT_EQ(pool.GetThreadCount(), 2);
    pool.SetThreadCount(0);
    EXPECT_EQ(pool.GetThreadCount(), 0);
}

TEST(RThreadPoolTest, ConcurrentFirstCallsStartOneSetOfWorkers)
{
    RThreadPool pool;
    std::latch go(4);
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            go.arrive_and_wait();
            pool.SetThreadCount(-1);
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(pool.GetThreadCount(), std::max(8, RPlatform::HardwareThreadCount()));
}

TEST_F(OneWorkerPool, HigherPrioritiesFirstThenQueueingOrder)
{
    RBlockingJob blocker;
    ASSERT_TRUE(pool.QueueJob(blocker, 2, false));
    blocker.started.wait();

    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::unique_ptr<RFunctionJob>> jobs;
    const int priorities[] = {0, 4, 2, 4, 0};
    for (int i = 0; i < 5; ++i)
    {
        jobs.push_back(std::make_unique<RFunctionJob>([&, i] {
            std::lock_guard<std::mutex> guard(orderLock);
            order.push_back(i);
        }));
        ASSERT_TRUE(pool.QueueJob(*jobs.back(), priorities[i], false));
    }
    EXPECT_FALSE(pool.QueueJob(*jobs[0], 4, false));  // already queued: left where it is

    blocker.release.count_down();
    for (auto& job : jobs)
        job->Wait();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0, 4}));
    EXPECT_EQ(jobs[0]->runs.load(), 1);
}

TEST_F(OneWorkerPool, JobsThatCannotRunAreSkippedNotLost)
{
    RBlockingJob blocker;
    pool.QueueJob(blocker, 2, false);
    blocker.started.wait();

    RFunctionJob held;
    held.runnable = false;
    RFunctionJob later;
    pool.QueueJob(held, 4, false);
    pool.QueueJob(later, 4, false);
    blocker.release.count_down();
    later.Wait();
    EXPECT_EQ(later.runs.load(), 1);
    EXPECT_EQ(held.GetState(), RJob::kQueued);
    EXPECT_TRUE(pool.CancelJob(held, 0));
    EXPECT_EQ(held.runs.load(), 0);
}

TEST_F(OneWorkerPool, RunningJobRerunsOnceWhenAskedAnyNumberOfTimes)
{
    RBlockingJob job;
    ASSERT_TRUE(pool.QueueJob(job, 4, false));
    job.started.wait();
    EXPECT_FALSE(pool.QueueJob(job, 4, false));  // running, no rerun asked
    EXPECT_TRUE(pool.QueueJob(job, 4, true));
    EXPECT_TRUE(pool.QueueJob(job, 0, true));
    EXPECT_TRUE(pool.QueueJob(job, 1, true));
    job.release.count_down();  // the second run passes the open latches at once
    job.Wait();
    EXPECT_EQ(job.runs.load(), 2);
    EXPECT_EQ(job.GetState(), RJob::kIdle);
}

TEST_F(OneWorkerPool, CancelQueuedIdleAndRunningJobs)
{
    RFunctionJob idle;
    EXPECT_FALSE(pool.CancelJob(idle, RThreadPool::kWaitForever));

    RBlockingJob blocker;
    pool.QueueJob(blocker, 2, false);
    blocker.started.wait();
    RFunctionJob queued;
    pool.QueueJob(queued, 3, false);
    EXPECT_TRUE(pool.CancelJob(queued, RThreadPool::kWaitForever));
    EXPECT_EQ(queued.GetState(), RJob::kIdle);
    queued.Wait();  // returns at once

    // A running job: the cancel returns only once its run is over, and it does not come back
    // even though it asked to run again.
    std::atomic<bool> finishedBeforeReturn{false};
    pool.QueueJob(blocker, 2, true);
    std::thread canceller([&] {
        EXPECT_TRUE(pool.CancelJob(blocker, RThreadPool::kWaitForever));
        finishedBeforeReturn = blocker.GetState() == RJob::kIdle;
    });
    while (!blocker.IsCancelled())  // the cancel has begun: only now let the run end
        std::this_thread::yield();
    blocker.release.count_down();
    canceller.join();
    EXPECT_TRUE(finishedBeforeReturn.load());
    EXPECT_EQ(blocker.runs.load(), 1);

    // The worker is free again and the cancelled job never ran.
    RFunctionJob after;
    pool.QueueJob(after, 0, false);
    after.Wait();
    EXPECT_EQ(after.runs.load(), 1);
    EXPECT_EQ(queued.runs.load(), 0);
}

// Idle only with nothing queued and nothing running: a running job, and a job queued that cannot
// run yet, keep the pool busy.
TEST_F(OneWorkerPool, IdleOnlyWithNothingQueuedOrRunning)
{
    EXPECT_TRUE(pool.IsIdle());
    RBlockingJob running;
    pool.QueueJob(running, 2, false);
    running.started.wait();
    EXPECT_FALSE(pool.IsIdle());
    RFunctionJob held;
    held.runnable = false;
    pool.QueueJob(held, 2, false);
    running.release.count_down();
    running.Wait();
    EXPECT_FALSE(pool.IsIdle());
    EXPECT_TRUE(pool.CancelJob(held, 0));
    EXPECT_TRUE(pool.IsIdle());
}

TEST_F(OneWorkerPool, ErrorTextsAccumulateOnePerLine)
{
    int run = 0;
    RFunctionJob job([&] { throw RException(++run == 1 ? "First failure." : "Second failure."); });
    pool.QueueJob(job, 2, false);
    job.Wait();
    pool.QueueJob(job, 2, false);
    job.Wait();
    EXPECT_EQ(job.GetErrorText().ToUTF8String(), "First failure.\nSecond failure.");

    // A foreign exception ends the run too; the job still returns to idle and the worker lives on.
    RFunctionJob foreign([] { throw std::runtime_error("boom"); });
    pool.QueueJob(foreign, 2, false);
    foreign.Wait();
    EXPECT_EQ(foreign.GetErrorText().ToUTF8String(), "SYSTEM EXCEPTION! RThreadPool::RunJob");
    RFunctionJob after;
    pool.QueueJob(after, 2, false);
    after.Wait();
    EXPECT_EQ(after.runs.load(), 1);
}

TEST_F(OneWorkerPool, FollowUpJobsRunAfterTheirPredecessor)
{
    std::atomic<int> firstRunsSeenBySecond{-1};
    RFunctionJob first;
    RFunctionJob second([&] { firstRunsSeenBySecond = first.runs.load(); });
    first.SetNextTask(&second);
    first.SetNextTask(&second);  // the same one again is fine
    RFunctionJob other;
    try
    {
        first.SetNextTask(&other);
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Next task already set.");
    }
    RString name;
    first.GetName(name);
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&first)));
    EXPECT_EQ(name.ToUTF8String(), expected);

    pool.QueueJob(first, 1, false);
    first.Wait();
    second.Wait();
    EXPECT_EQ(firstRunsSeenBySecond.load(), 1);
}

// The audio thread's queuing only tries the pool's lock: while a worker holds it, TryQueueJob
// answers false at once and queues nothing; afterwards it queues the job, which runs.
TEST_F(OneWorkerPool, TryQueueJobNeverWaitsForTheLock)
{
    RFunctionJob job;
    {
        RTest::RPoolLockHolder busy(pool);
        EXPECT_FALSE(pool.TryQueueJob(job, 2, true));
        EXPECT_EQ(job.GetState(), RJob::kIdle);
    }
    // Free again, the lock may still be the worker's for a moment (it takes it to wait for work):
    // a try only fails then, and a later one takes it.
    while (!pool.TryQueueJob(job, 2, true))
        std::this_thread::yield();
    job.Wait();
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(RThreadPoolTest, StoppedPoolKeepsQueuedJobsForLaterWorkers)
{
    RThreadPool pool;
    pool.SetPriority(5);  // no workers yet: only stored; raising may be refused and is ignored
    RFunctionJob job;
    pool.QueueJob(job, 2, false);
    EXPECT_EQ(job.GetState(), RJob::kQueued);
    pool.SetThreadCount(2);
    job.Wait();
    EXPECT_EQ(job.runs.load(), 1);
    pool.StopWorkers();
    EXPECT_EQ(pool.GetThreadCount(), 0);
}

TEST(RThreadTest, RunsItsProcedureAndRecordsTheResult)
{
    std::latch ran(1);
    RThread thread([&] {
        ran.count_down();
        return 42;
    });
    EXPECT_EQ(thread.GetState(), RThread::kNotRunning);
    thread.Start();
    ran.wait();
    thread.WaitForExit();
    EXPECT_EQ(thread.GetState(), RThread::kNotRunning);

    std::atomic<int> result{0};
    RThread second([&] { return 7; });
    second.Start();
    second.WaitForExit();
    result = second.GetState();
    EXPECT_EQ(result.load(), RThread::kNotRunning);  // waited for: not running again
}

TEST(RThreadTest, NeverStartedThreadDoesNotRun)
{
    std::atomic<bool> ran{false};
    {
        RThread thread([&] {
            ran = true;
            return 0;
        });
        thread.SetPriority(3);  // creates it, suspended
        thread.WaitForExit();   // created but not started: not waited for
    }
    EXPECT_FALSE(ran.load());
}

TEST(RThreadTest, DestructorWaitsForARunningThread)
{
    std::latch started(1);
    std::atomic<bool> finished{false};
    {
        RThread* raw = nullptr;
        auto thread = std::make_unique<RThread>([&] {
            started.count_down();
            while (!raw->IsStopRequested())
                std::this_thread::yield();
            finished = true;
            return 0;
        });
        raw = thread.get();
        thread->Start();
        started.wait();
    }
    EXPECT_TRUE(finished.load());
}

TEST(RThreadTest, ProcedureGuardsAndHonoursEarlyStops)
{
    RThread empty;  // no callable: the guard turns the failure into -1
    EXPECT_EQ(RThread::ThreadProc(&empty), -1);
    EXPECT_EQ(empty.GetState(), RThread::kNotRunning);

    std::atomic<int> runs{0};
    RThread stopped([&] { return ++runs; });
    stopped.RequestStop();
    EXPECT_EQ(RThread::ThreadProc(&stopped), 0);
    EXPECT_EQ(RThread::ThreadProc(nullptr), 0);
    EXPECT_EQ(runs.load(), 0);
}

TEST(RThreadTest, PriorityIndexOutsideTheTableIsRefused)
{
    RThread thread([] { return 0; });
    EXPECT_THROW(thread.SetPriority(7), RException);
    EXPECT_NO_THROW(thread.SetPriority(6));  // a refused raise is ignored
    EXPECT_NO_THROW(thread.SetPriority(0));
}

}  // namespace

namespace {

struct RThreadWatcher : REventReceiver
{
    void OnStarted(const RThreadEventPayload& payload)
    {
        startedOn = std::this_thread::get_id();
        startedThread = payload.thread;
        runSeenAtStart = runs.load();
    }
    void OnFinished(const RThreadEventPayload& payload)
    {
        finishedOn = std::this_thread::get_id();
        finishedThread = payload.thread;
        finishedSender = payload.sender;
    }
    std::atomic<int> runs{0};
    int runSeenAtStart = -1;
    std::thread::id startedOn, finishedOn;
    RThread* startedThread = nullptr;
    RThread* finishedThread = nullptr;
    REventSender* finishedSender = nullptr;
};

TEST(RThreadTest, StartedAndFinishedEvents)
{
    RThreadWatcher watcher;
    REventSender sender;
    std::thread::id runOn;
    RThread thread([&] {
        runOn = std::this_thread::get_id();
        watcher.runs.fetch_add(1);
        return 5;
    });
    thread.startedEvent.Connect(&watcher, &RThreadWatcher::OnStarted);
    thread.finishedEvent.Connect(&watcher, &RThreadWatcher::OnFinished);
    thread.SetFinishedEventSender(&sender);
    thread.Start();
    thread.WaitForExit();

    EXPECT_EQ(watcher.startedOn, runOn);  // on the new thread, before Run
    EXPECT_EQ(watcher.runSeenAtStart, 0);
    EXPECT_EQ(watcher.startedThread, &thread);
    EXPECT_EQ(watcher.finishedThread, nullptr);  // posted, not yet delivered
    EXPECT_EQ(sender.GetPendingCount(), 1);
    sender.ExecutePendingEvents();
    EXPECT_EQ(watcher.finishedOn, std::this_thread::get_id());  // on the draining thread
    EXPECT_EQ(watcher.finishedThread, &thread);
    EXPECT_EQ(watcher.finishedSender, &sender);
}

}  // namespace
