#pragma once

// RTimer: the periodic timer of the user interface. Whatever needs a periodic call on the GUI
// thread (the host interface's touch time-outs, repeating buttons, blinking carets) holds an
// RTimer as a member or base and overrides OnTimer, or subscribes to TimerEvent, which the base
// OnTimer fires.
//
// Every timer of the process shares one resource: the timer list, which the window manager's
// tick walks (RunDue, on the replaceable millisecond clock). The first live timer makes the list
// and the last one destroyed deletes it, so the list never exists without a timer; the list holds
// the running timers only, and dispatch from a tick to a timer is one virtual call. A timer runs
// at most once per tick, so a period shorter than the tick runs once per tick; a late tick runs
// one call, not the missed ones.
//
// Threads: ticks come on the thread that runs RunDue (the GUI thread). Start and Stop may be
// called from any thread: Stop (and the destructor) wait for a tick in progress on another
// thread, so after Stop returns OnTimer is not running and will not run again. OnTimer may start,
// stop or destroy timers, its own included.

#include <cstdint>

#include "core/REvent.h"

class RTimer
{
public:
    // Stopped; counts as a user of the shared timer list (made here when it is the first).
    RTimer();
    // Removes the timer from the list first, then drops the user (the last one deletes the list).
    virtual ~RTimer();
    RTimer(const RTimer&) = delete;
    RTimer& operator=(const RTimer&) = delete;

    // Runs OnTimer every period from now (the first call one period after the start). On a
    // running timer the period restarts from now; the timer stays listed once.
    void Start(int32_t periodMilliseconds);
    // Nothing when the timer is stopped.
    void Stop();
    bool IsRunning() const;

    // Called on every due tick. The base fires TimerEvent at once with an empty payload;
    // overrides that call it keep the event's subscribers running.
    virtual void OnTimer();

    REvent<REventPayload> TimerEvent;

    // Runs the timers that are due at `now` (milliseconds of the platform clock). Timers started
    // by a callback wait for the next tick.
    static void RunDue(int64_t now);
    static int32_t GetRunningCount();
    // The live timers and whether the shared list exists (it does exactly while they are > 0).
    static int32_t GetUserCount();
    static bool HasSharedList();
    // How often the shared list was made since the process started (test hook).
    static int32_t GetSharedListCreations();

private:
    int32_t period = 1;
    int64_t due = 0;
    bool running = false;
};
