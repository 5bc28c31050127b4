/*
 * Runs a procedure on a system thread and controls its start and end. Start opens the gate to
 * ThreadProc, which fires the started event, calls Run and AfterRun, then posts the finished
 * event. Stopping is cooperative: RequestStop only raises a counter, and WaitForExit joins.
 */
#include "core/RThread.h"

#include "core/RException.h"
#include "core/RExceptionGuard.h"

namespace
{
// Priority index to nice value: idle, lowest, below normal, normal, above normal, highest,
// time critical.
constexpr int kNiceOfPriority[7] = {19, 10, 5, 0, -5, -10, -20};
} // namespace

RThread::~RThread()
{
    RunGuarded("RThread::~RThread", [this] {
        RLockGuard guard(ownLock);
        if (system.Exists())
        {
            RequestStop();
            WaitForExit();
            system.Close();
        }
    });
}

int32_t RThread::Run()
{
    return callable();  // an empty callable raises std::bad_function_call
}

int32_t RThread::ThreadProc(void* raw)
{
    auto* thread = static_cast<RThread*>(raw);
    if (!thread || thread->IsStopRequested())
        return 0;
    int32_t result = -1;
    const bool finished = RunGuarded("RThreadProc", [&] {
        RThreadEventPayload payload;
        payload.thread = thread;
        thread->startedEvent.ExecuteImmediately(payload);
        const int32_t value = thread->Run();
        // Stored before AfterRun, so the state can show the result while the thread is still busy;
        // WaitForExit later overwrites it.
        thread->state.store(value, std::memory_order_release);
        thread->AfterRun();
        if (thread->finishedSender)
            thread->finishedEvent.PostPending(thread->finishedSender, payload);
        result = value;
    });
    return finished ? result : -1;
}

void RThread::Create()
{
    RLockGuard guard(ownLock);
    if (system.Exists())
        return;
    if (!system.Create(&RThread::ThreadProc, this))
        throw RException("Could not create system thread.", kExceptionGeneral);
}

void RThread::Start()
{
    RLockGuard guard(ownLock);
    // Both resets precede Resume because ThreadProc reads the stop count at once; stop requests
    // made before Start are dropped.
    state.store(kRunning, std::memory_order_release);
    stopRequests.store(0, std::memory_order_release);
    Create();
    system.Resume();
}

void RThread::SetPriority(int32_t index)
{
    Create();
    // The range test runs first, so index 7 never reads past the table; the thread exists by then
    // either way.
    if (index < 0 || index > 6 || !system.SetNice(kNiceOfPriority[index]))
        throw RException("Could not set thread priority.", kExceptionGeneral);
}

void RThread::RequestStop()
{
    stopRequests.fetch_add(1, std::memory_order_acq_rel);
}

void RThread::WaitForExit()
{
    // A thread still held at its gate would never end, so joining it would block.
    if (!system.Exists() || !system.WasResumed())
        return;
    system.Join();
    state.store(kNotRunning, std::memory_order_release);
    stopRequests.store(0, std::memory_order_release);
}
