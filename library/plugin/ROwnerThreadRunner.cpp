#include "plugin/ROwnerThreadRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "core/REvent.h"
#include "core/RExceptionGuard.h"
#include "platform/RModuleFile.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "plugin/RAudioPluginInterface.h"

namespace {

constexpr int kEventPeriodMilliseconds = 20;
constexpr int64_t kTimerPeriodMilliseconds = 100;
// A host timer silent for this long no longer serves: the runner takes over until it fires.
constexpr int64_t kSilentPumpMilliseconds = 250;

// Real time, not the framework's clock: a test's fake clock must not make a host timer look
// silent or alive.
int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Everything of the runner. A static object, not a heap one: an unload frees it with the
// library, and the instance list gives its memory back whenever it empties.
struct RRunnerState
{
    std::recursive_mutex work;                      // the work lock
    std::vector<RAudioPluginInterface*> instances;  // under `work`
    int64_t nextTimerRound = 0;                     // under `work`

    std::mutex life;                  // starting and stopping (a stop holds it through the join)
    RPlatform::RSystemThread thread;  // under `life`

    std::mutex control;  // the runner's wait and its stop request
    std::condition_variable wake;
    bool stopRequested = false;  // under `control`

    std::atomic<bool> running{false};
    std::atomic<int32_t> servingPumps{0};  // pumps that serve until they end
    std::atomic<int32_t> firedPumps{0};    // pumps that serve while their host fires them
    std::atomic<int64_t> lastFiring{0};    // steady time of the latest firing (or begin) of one
    std::atomic<int64_t> rounds{0};

    // The library's statics go (unload or exit) with instances a host never released: the
    // runner ends here, before the services its rounds use.
    ~RRunnerState();
};

RRunnerState& State()
{
    static RRunnerState state;
    return state;
}

thread_local bool onRunnerThread = false;

// Whether a pump on the host's thread runs the work now. Any one serving pump serves all of it
// (a round is the process's whole owner's-thread work), so one fired timer keeps the runner idle.
bool PumpServes(const RRunnerState& state)
{
    if (state.servingPumps.load(std::memory_order_acquire) > 0)
        return true;
    if (state.firedPumps.load(std::memory_order_acquire) == 0)
        return false;
    return SteadyMilliseconds() - state.lastFiring.load(std::memory_order_acquire) < kSilentPumpMilliseconds;
}

// One round, under the work lock. True when marked events flow (the round delivered some, or
// more came in meanwhile): the runner then looks again after the event period; otherwise nothing
// needs it before the timers' next round.
bool RunRoundLocked(RRunnerState& state)
{
    // Owner's-thread arithmetic runs without denormals, as the window service's tick does.
    const RPlatform::RFlushToZeroScope flushToZero;
    REventSender& sender = GetGlobalEventSender();
    int32_t delivered = 0;
    RunGuarded("ROwnerThreadRunner::RunRound", [&] { delivered = sender.ExecuteWorkWithoutUserInterface(); });
    const int64_t now = RPlatform::GetMillisecondClock();
    if (now >= state.nextTimerRound) {
        state.nextTimerRound = now + kTimerPeriodMilliseconds;
        // By index: a timer may destroy or create instances (the lock is recursive).
        for (size_t i = 0; i < state.instances.size(); ++i) {
            RAudioPluginInterface* instance = state.instances[i];
            RunGuarded("ROwnerThreadRunner::RunRound", [&] { instance->ProcessTouchTimeouts(); });
        }
    }
    return delivered > 0 || sender.HasWorkWithoutUserInterface();
}

// How long the runner sleeps before its next look. A wake-up costs more than an idle round's
// work, so it wakes every event period only while marked events flow, and otherwise for the
// timers' next round. Under the work lock.
int64_t NextLook(const RRunnerState& state, bool eventsFlow)
{
    if (eventsFlow)
        return kEventPeriodMilliseconds;
    return std::clamp<int64_t>(state.nextTimerRound - RPlatform::GetMillisecondClock(),
                               kEventPeriodMilliseconds, kTimerPeriodMilliseconds);
}

// The same while a pump serves: the runner looks again when a host's timer that stays silent
// from now would count as silent, and at the timers' period otherwise (an editor closed).
int64_t NextLookWhileServed(const RRunnerState& state)
{
    int64_t wait = kTimerPeriodMilliseconds;
    if (state.servingPumps.load(std::memory_order_acquire) == 0 &&
        state.firedPumps.load(std::memory_order_acquire) > 0)
        wait = state.lastFiring.load(std::memory_order_acquire) + kSilentPumpMilliseconds - SteadyMilliseconds();
    return std::clamp<int64_t>(wait, kEventPeriodMilliseconds, kTimerPeriodMilliseconds);
}

int32_t RunnerProcedure(void*)
{
    RRunnerState& state = State();
    onRunnerThread = true;
    int64_t wait = kEventPeriodMilliseconds;
    std::unique_lock<std::mutex> control(state.control);
    while (!state.stopRequested) {
        state.wake.wait_for(control, std::chrono::milliseconds(wait), [&] { return state.stopRequested; });
        if (state.stopRequested)
            break;
        control.unlock();
        bool ran = false;
        if (!PumpServes(state)) {
            std::lock_guard<std::recursive_mutex> work(state.work);
            // A pump may have begun, or its host timer fired again, while this round waited for
            // the lock.
            if (!PumpServes(state)) {
                state.rounds.fetch_add(1, std::memory_order_relaxed);
                ran = true;
                wait = NextLook(state, RunRoundLocked(state));
            }
        }
        // Not with the work lock: a pump's tick only tries it.
        if (!ran)
            wait = NextLookWhileServed(state);
        control.lock();
    }
    return 0;
}

// Both under `life`, never with the work lock held (the runner may be waiting for it).
void StopLocked(RRunnerState& state)
{
    if (!state.thread.Exists())
        return;
    {
        std::lock_guard<std::mutex> control(state.control);
        state.stopRequested = true;
    }
    state.wake.notify_all();
    // The last instance destroyed by the runner's own work: the runner ends after this round,
    // and the next start joins it.
    if (onRunnerThread)
        return;
    state.thread.Join();
    state.running.store(false, std::memory_order_release);
}

void StartLocked(RRunnerState& state)
{
    if (state.thread.Exists()) {
        bool stopping = false;
        {
            std::lock_guard<std::mutex> control(state.control);
            stopping = state.stopRequested;
        }
        if (!stopping || onRunnerThread)
            return;
        state.thread.Join();
    }
    {
        std::lock_guard<std::mutex> control(state.control);
        state.stopRequested = false;
    }
    // Without a thread of its own the work waits for an editor's pump, as it did before.
    if (!state.thread.Create(&RunnerProcedure, nullptr))
        return;
    state.running.store(true, std::memory_order_release);
    state.thread.Resume();
}

RRunnerState::~RRunnerState()
{
    std::lock_guard<std::mutex> hold(life);
    StopLocked(*this);
}

}  // namespace

void ROwnerThreadRunner::AddInstance(RAudioPluginInterface* instance)
{
    RRunnerState& state = State();
    {
        std::lock_guard<std::recursive_mutex> work(state.work);
        if (std::find(state.instances.begin(), state.instances.end(), instance) != state.instances.end())
            return;
        state.instances.push_back(instance);
    }
    std::lock_guard<std::mutex> life(state.life);
    StartLocked(state);
}

void ROwnerThreadRunner::RemoveInstance(RAudioPluginInterface* instance)
{
    RRunnerState& state = State();
    {
        std::lock_guard<std::recursive_mutex> work(state.work);
        auto found = std::find(state.instances.begin(), state.instances.end(), instance);
        if (found == state.instances.end())
            return;
        state.instances.erase(found);
    }
    std::lock_guard<std::mutex> life(state.life);
    {
        std::lock_guard<std::recursive_mutex> work(state.work);
        if (!state.instances.empty())
            return;
        std::vector<RAudioPluginInterface*>().swap(state.instances);
    }
    StopLocked(state);
}

void ROwnerThreadRunner::RunRound()
{
    RRunnerState& state = State();
    std::lock_guard<std::recursive_mutex> work(state.work);
    RunRoundLocked(state);
}

bool ROwnerThreadRunner::IsRunning()
{
    return State().running.load(std::memory_order_acquire);
}

int64_t ROwnerThreadRunner::GetRoundCount()
{
    return State().rounds.load(std::memory_order_relaxed);
}

void ROwnerThreadRunner::RServingPump::Begin()
{
    if (serving)
        return;
    serving = true;
    State().servingPumps.fetch_add(1, std::memory_order_acq_rel);
}

void ROwnerThreadRunner::RServingPump::BeginWhileFired()
{
    if (serving)
        return;
    serving = true;
    whileFired = true;
    RRunnerState& state = State();
    // The host has its first period (and the silence allowed) to fire the timer.
    state.lastFiring.store(SteadyMilliseconds(), std::memory_order_release);
    state.firedPumps.fetch_add(1, std::memory_order_acq_rel);
}

void ROwnerThreadRunner::RServingPump::Fired()
{
    if (serving && whileFired)
        State().lastFiring.store(SteadyMilliseconds(), std::memory_order_release);
}

void ROwnerThreadRunner::RServingPump::End()
{
    if (!serving)
        return;
    serving = false;
    (std::exchange(whileFired, false) ? State().firedPumps : State().servingPumps)
        .fetch_sub(1, std::memory_order_acq_rel);
}

bool ROwnerThreadRunner::TryEnterWork()
{
    return State().work.try_lock();
}

void ROwnerThreadRunner::LeaveWork()
{
    State().work.unlock();
}

ROwnerThreadScope::ROwnerThreadScope()
{
    State().work.lock();
}

ROwnerThreadScope::~ROwnerThreadScope()
{
    State().work.unlock();
}
