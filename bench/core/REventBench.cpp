#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/REvent.h"

namespace
{

struct ChangePayload : REventPayload
{
    int32_t index = 0;
    double value = 0.0;
};

struct Listener : REventReceiver
{
    int64_t sum = 0;
    void OnChange(const ChangePayload& payload) { sum += payload.index; }
};

// A change notice posted from the audio side and delivered by the user-interface timer, with the
// global lock active as it is while the framework runs.
void BM_EventPostAndDeliver(benchmark::State& state)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        REvent<ChangePayload> event;
        Listener listener;
        event.Connect(&listener, &Listener::OnChange);
        ChangePayload payload;
        const int64_t perRound = state.range(0);
        for (auto _ : state)
        {
            for (int64_t i = 0; i < perRound; ++i)
            {
                payload.index = static_cast<int32_t>(i);
                event.PostPending(&sender, payload, false);
            }
            sender.ExecutePendingEvents();
        }
        benchmark::DoNotOptimize(listener.sum);
        state.SetItemsProcessed(state.iterations() * perRound);
    }
    SetGlobalLockActive(wasActive);
}
BENCHMARK(BM_EventPostAndDeliver)->Arg(1)->Arg(8)->Arg(32);

// A round of the owner's-thread runner with no editor open: one marked occurrence (a latency
// re-check) posted and drained while state.range(0) occurrences of other events wait for an
// editor's pump (an idle product instance leaves about 264). A round should cost the same
// whatever waits.
void BM_EventMarkedDrainWithOthersWaiting(benchmark::State& state)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        Listener listener;
        std::vector<std::unique_ptr<REvent<ChangePayload>>> waiting;
        for (int64_t i = 0; i < state.range(0); ++i)
        {
            waiting.push_back(std::make_unique<REvent<ChangePayload>>());
            waiting.back()->Connect(&listener, &Listener::OnChange);
            waiting.back()->PostPending(&sender, ChangePayload());
        }
        REvent<ChangePayload> marked;
        marked.SetRunsWithoutUserInterface(true);
        marked.Connect(&listener, &Listener::OnChange);
        for (auto _ : state)
        {
            marked.PostPending(&sender, ChangePayload(), false);
            sender.ExecuteWorkWithoutUserInterface();
        }
        benchmark::DoNotOptimize(listener.sum);
        sender.ExecutePendingEvents();
    }
    SetGlobalLockActive(wasActive);
}
BENCHMARK(BM_EventMarkedDrainWithOthersWaiting)->Arg(0)->Arg(4224)->Arg(13200);

// Immediate delivery to a few subscribers, as a control firing its value event.
void BM_EventExecuteImmediately(benchmark::State& state)
{
    REvent<ChangePayload> event;
    Listener listeners[4];
    for (int32_t i = 0; i < state.range(0); ++i)
        event.Connect(&listeners[i], &Listener::OnChange);
    ChangePayload payload;
    for (auto _ : state)
        benchmark::DoNotOptimize(event.ExecuteImmediately(payload));
}
BENCHMARK(BM_EventExecuteImmediately)->Arg(1)->Arg(4);

}  // namespace
