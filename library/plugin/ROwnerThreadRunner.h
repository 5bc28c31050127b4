#pragma once

// ROwnerThreadRunner: who runs the owner's-thread work of the host instances when no editor does.
//
// The owner's-thread work is the global event sender's queue (the latency re-check the audio
// thread posts, the modules' notices, parameter changes for the displays) and every host
// instance's 100 ms timer (touches ended after 1000 ms without change, latency changes reported
// to the host). An open editor's pump runs it on the host's user-interface thread (VST 2 editor
// idle, the VST 3 view's run loop, the AAX view), inside the window service's tick. A host that
// plays, renders or automates a plug-in whose editor it never opened calls none of these, so
// the framework keeps one thread of its own, the runner, for the time no pump serves:
//
// - The runner exists while at least one host instance does: the first instance made through a
//   binding starts it, the last one destroyed stops it and joins it (also when the library is
//   about to be unloaded: nothing of it is left running). Starting again later makes a new one.
// - It delivers the global event sender's events that need no user-interface thread
//   (REventBase::SetRunsWithoutUserInterface: the latency re-check, the equalizers' and the
//   generators' notices); every other event stays queued, in order, for an editor's pump, as
//   before (the sender keeps the marked ones apart, so a round never walks those). Every 100 ms
//   it runs each instance's timer (RAudioPluginInterface::ProcessTouchTimeouts). It looks every
//   20 ms while marked events flow and only at the timers' rounds while none do: with idle
//   instances its cost is ten wake-ups a second and the timers. It does no window work: no
//   messages, no painting, no GUI timers.
// - It runs only while no pump serves (RServingPump counts them: an open editor's pump, a run
//   loop the host gave). A run loop's timer serves only while the host fires it: a host may
//   offer a run loop and never run its timers, so once such a pump has not been fired for
//   250 ms the runner serves again, and it rests again from the pump's next firing.
// - Whoever runs owner's-thread work does so inside the work lock, a recursive lock: the runner
//   takes it for each round, a pump on the user-interface thread only tries it (when a round of
//   the runner is still going, the pump skips that tick and never waits), and the host calls
//   that reach what this work touches (the editor's view entries, the destruction of an
//   instance) hold it with ROwnerThreadScope. So two threads never run this work at once, and
//   each hand-over (runner to an editor opened later, and back) is ordered by the lock.
//
// The audio thread never touches any of this: it posts to the event sender as before (the global
// lock only tried) and reads nothing of the runner.

#include <cstdint>

class RAudioPluginInterface;

class ROwnerThreadRunner
{
public:
    // Runs the instance's timer from the runner while no pump serves; the first instance starts
    // the runner. Any thread but the audio thread.
    static void AddInstance(RAudioPluginInterface* instance);
    // After it returns no round of the runner is running the instance's work or will again; the
    // last instance stops the runner and joins it. Idempotent; any thread but the audio thread,
    // never with an ROwnerThreadScope held (the join would wait for a round waiting for it).
    static void RemoveInstance(RAudioPluginInterface* instance);

    // One round of owner's-thread work as the runner does it: the marked events of the sender's
    // queue, then the timers that are due. Public for pumps that have a timer of their own (a host run loop).
    static void RunRound();

    static bool IsRunning();
    // How many rounds the runner's own thread has done since the process started (test hook;
    // the rounds a host's timer runs through RunRound are not counted).
    static int64_t GetRoundCount();

    // A pump on the host's user-interface thread that serves the owner's-thread work: while one
    // serves the runner stays idle.
    class RServingPump
    {
    public:
        RServingPump() = default;
        ~RServingPump() { End(); }
        RServingPump(const RServingPump&) = delete;
        RServingPump& operator=(const RServingPump&) = delete;
        // Serves from here to End (an editor's pump that the host's idle calls drive).
        void Begin();
        // Serves from here to End while the host fires it: the owner calls Fired on every firing
        // of its host timer (or handler), and after 250 ms without one it no longer counts until
        // the next. For a run loop's timer.
        void BeginWhileFired();
        void Fired();
        void End();
        bool IsServing() const { return serving; }

    private:
        bool serving = false;
        bool whileFired = false;
    };

    // The work lock, tried: true when taken (release with LeaveWork). For a pump's tick.
    static bool TryEnterWork();
    static void LeaveWork();
};

// Holds the work lock for its scope (waiting for a round of the runner to end). For host calls
// on threads other than the audio thread that touch what the owner's-thread work touches.
class ROwnerThreadScope
{
public:
    ROwnerThreadScope();
    ~ROwnerThreadScope();
    ROwnerThreadScope(const ROwnerThreadScope&) = delete;
    ROwnerThreadScope& operator=(const ROwnerThreadScope&) = delete;
};
