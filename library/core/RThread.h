#pragma once

// RThread: one framework thread that runs one procedure (its Run operation) under the exception
// guard, so that no exception ever leaves it. The system thread is created suspended (it waits
// at a start gate) and runs once Start opens the gate.
//
// Owner contract: the object must outlive its system thread. A class derived from RThread whose
// Run uses its own members must stop and wait for the thread (RequestStop, WaitForExit) in its
// own destructor, before those members go; the base destructor waits too, but by then the
// derived part is gone.

#include "core/REvent.h"
#include "core/RLock.h"
#include "platform/RPlatformThread.h"

#include <atomic>
#include <cstdint>
#include <functional>

class RThread;

// Payload of a thread's started and finished events.
struct RThreadEventPayload : REventPayload
{
    RThread* thread = nullptr;
};

class RThread
{
public:
    // State word values; any other value is what Run returned.
    static constexpr int32_t kNotRunning = static_cast<int32_t>(0x80000001u);
    static constexpr int32_t kRunning = static_cast<int32_t>(0x80000000u);

    RThread() = default;
    explicit RThread(std::function<int32_t()> procedure) : callable(std::move(procedure)) {}
    RThread(const RThread&) = delete;
    RThread& operator=(const RThread&) = delete;
    // Requests a stop and waits for a started thread; a thread never started is not run.
    virtual ~RThread();

    // The thread's work; the base class calls the callable given at construction (none raises
    // std::bad_function_call, which the guard turns into the result -1).
    virtual int32_t Run();
    // Runs on the thread after Run returned normally. Empty here.
    virtual void AfterRun() {}

    // Creates the system thread, suspended, when there is none yet. Raises RException "Could not
    // create system thread." when the system refuses.
    void Create();
    // State = running, stop requests = 0, Create, then opens the start gate.
    void Start();
    // Priority index 0 (idle) .. 6 (time critical), mapped to nice values; creates the thread
    // (suspended) first when needed. A raise the system refuses for lack of privilege is
    // ignored; another refusal raises "Could not set thread priority.".
    void SetPriority(int32_t index);
    // Asks Run to end; Run polls IsStopRequested.
    void RequestStop();
    // Waits until a started thread has ended and releases it; the state becomes "not running"
    // and the stop requests 0. A thread created but never started is not waited for.
    void WaitForExit();

    // Where the finished event is posted after Run returns (null: not posted). Set it before
    // Start; its subscribers then run on the thread that drains that sender.
    void SetFinishedEventSender(REventSender* sender) { finishedSender = sender; }

    // Fired on the new thread just before Run (payload sender null).
    REvent<RThreadEventPayload> startedEvent;
    // Posted to the finished-event sender after Run and AfterRun returned normally.
    REvent<RThreadEventPayload> finishedEvent;

    bool IsStopRequested() const { return stopRequests.load(std::memory_order_acquire) > 0; }
    int32_t GetState() const { return state.load(std::memory_order_acquire); }

    // The procedure of every framework thread (also used by tests): returns 0 at once when a
    // stop was requested before it began, otherwise Run's result, or -1 when the started event,
    // Run or AfterRun raised (the remaining steps are then skipped).
    static int32_t ThreadProc(void* thread);

private:
    RPlatform::RSystemThread system;
    std::atomic<int32_t> state{kNotRunning};
    std::function<int32_t()> callable;
    std::atomic<int32_t> stopRequests{0};
    RCriticalSection ownLock;  // creation, start and destruction; never taken by the thread itself
    REventSender* finishedSender = nullptr;
};
