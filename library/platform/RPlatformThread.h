#pragma once

// System threads and semaphores over pthreads and POSIX semaphores.
//
// A thread is created "suspended": the system thread exists at once but waits at a start gate
// until Resume opens it (pthreads cannot create a thread that is not running). Closing a thread
// whose gate was never opened lets it end without running its procedure.

#include <cstdint>

namespace RPlatform
{

class RSystemThread
{
public:
    using Procedure = int32_t (*)(void* argument);

    RSystemThread() = default;
    RSystemThread(const RSystemThread&) = delete;
    RSystemThread& operator=(const RSystemThread&) = delete;
    // Closes the thread (see Close).
    ~RSystemThread();

    // Creates the system thread, waiting at its gate. False when the system refuses (or when a
    // thread already exists).
    bool Create(Procedure procedure, void* argument);
    // Opens the gate: the procedure starts. Nothing when there is no thread or it already runs.
    void Resume();
    // Sets the thread's nice value (-20 .. 19). A raise the system refuses for lack of
    // privilege is ignored and counts as success; other failures give false.
    bool SetNice(int nice);
    // Waits until the procedure has returned, then releases the system thread. A thread whose
    // gate was never opened is released without running the procedure.
    void Join();
    // Join, when a thread exists.
    void Close();

    bool Exists() const { return state != nullptr; }
    bool WasResumed() const;

    struct State;  // shared with the thread's entry routine

private:
    State* state = nullptr;
};

// A counting semaphore (initial count 0).
class RSystemSemaphore
{
public:
    RSystemSemaphore();
    ~RSystemSemaphore();
    RSystemSemaphore(const RSystemSemaphore&) = delete;
    RSystemSemaphore& operator=(const RSystemSemaphore&) = delete;

    // With wait set, blocks until the count can be taken; otherwise only tries. Returns whether
    // it was taken (a wait interrupted by a signal gives false).
    bool Wait(bool wait);
    void Release();

private:
    alignas(8) unsigned char storage[64];
};

void SleepMilliseconds(int milliseconds);
// Number of hardware threads the process may run on (at least 1).
int HardwareThreadCount();

} // namespace RPlatform
