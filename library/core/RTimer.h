#pragma once

// RTimer: a periodic callback of the framework, run on the GUI thread by the window manager's
// tick (RTimer::RunDue). A timer calls back at most once per tick, so a period shorter than the
// tick runs once per tick; a late tick runs one call, not the missed ones.
//
// Threads: Start and Stop on any thread; the callback on the thread that runs RunDue. Stop (and
// the destructor) wait for a callback in progress on another thread, so after Stop returns the
// callback is not running and will not run again; a callback may stop or start timers itself.

#include <cstdint>
#include <functional>

class RTimer
{
public:
    RTimer(int32_t periodMilliseconds, std::function<void()> callback);
    ~RTimer();
    RTimer(const RTimer&) = delete;
    RTimer& operator=(const RTimer&) = delete;

    // The first call comes one period after the start.
    void Start();
    void Stop();
    bool IsRunning() const;

    // Runs the callbacks of the timers that are due at `now` (milliseconds of the platform clock).
    static void RunDue(int64_t now);
    static int32_t GetRunningCount();

private:
    int32_t period;
    std::function<void()> callback;
    int64_t due = 0;
    bool running = false;
};
