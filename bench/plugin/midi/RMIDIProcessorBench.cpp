// The parser and the receiver walk run once per MIDI event on the audio thread. A plug-in's MIDI
// part with two nested plug-ins, each with two modulator triggers below it, takes 10,000 events
// of a typical mix (notes, sustain, controllers, pitch bend, pressure) under its processing lock.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "core/RLock.h"
#include "plugin/midi/RMIDIProcessor.h"
#include "plugin/midi/RMIDITrigger.h"

namespace {

// Times a stream of MIDI messages passing from a root processor through two nested ones to four
// triggers. The event list is made before timing starts, and every iteration replays it whole. The
// triggers only count their calls, so they add little of their own. All three processors share one
// lock, taken once ahead of the loop, so acquiring it there is not timed.
class RBenchTrigger : public RMIDITrigger
{
public:
    void Trigger() override { ++fired; }
    int64_t fired = 0;
};

std::vector<std::array<uint8_t, 4>> MakeEvents(int32_t count)
{
    std::vector<std::array<uint8_t, 4>> events;
    uint32_t seed = 12345;
    // Arithmetic wraps modulo 2^32, where the low bits repeat after short periods, so callers
    // shift down the top bits: by 28 for a channel of 0 to 15, by 27 for a note of 36 to 67.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    while (static_cast<int32_t>(events.size()) < count)
    {
        const uint8_t channel = static_cast<uint8_t>(next() >> 28);
        const uint8_t note = static_cast<uint8_t>(36 + (next() >> 27));
        events.push_back({static_cast<uint8_t>(0x90 | channel), note, 100, 0});
        events.push_back({static_cast<uint8_t>(0xB0 | channel), 1, static_cast<uint8_t>(next() >> 25), 0});
        events.push_back({static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(next() >> 25), 0});
        events.push_back({static_cast<uint8_t>(0xB0 | channel), 64, static_cast<uint8_t>((next() >> 31) * 127), 0});
        events.push_back({static_cast<uint8_t>(0xD0 | channel), static_cast<uint8_t>(next() >> 25), 0, 0});
        events.push_back({static_cast<uint8_t>(0x80 | channel), note, 0, 0});
    }
    // Groups of six can overshoot: a count of 10000 takes 1667 groups, or 10002 events, and the
    // last pressure and note-off are cut.
    events.resize(count);
    return events;
}

void BM_ThreeLevelTree(benchmark::State& state)
{
    RCriticalSection processingLock;
    RMIDIProcessor root;
    RMIDIProcessor nested[2];
    RBenchTrigger triggers[4];
    root.SetLock(&processingLock);
    for (int i = 0; i < 2; ++i)
    {
        nested[i].SetLock(&processingLock);
        root.AddChild(&nested[i]);
        for (int j = 0; j < 2; ++j)
        {
            triggers[2 * i + j].enabled = true;
            nested[i].AddChild(&triggers[2 * i + j]);
        }
    }
    const std::vector<std::array<uint8_t, 4>> events = MakeEvents(static_cast<int32_t>(state.range(0)));
    RLockGuard hold(processingLock);
    for (auto _ : state)
    {
        // Masking with 511 wraps the sample offset to 0 after every 512 events.
        int32_t offset = 0;
        for (const auto& event : events)
            benchmark::DoNotOptimize(root.ProcessMIDIEvent(offset++ & 511, event.data()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
    benchmark::DoNotOptimize(triggers[0].fired);
}

}  // namespace

BENCHMARK(BM_ThreeLevelTree)->Arg(10000);
