#include <benchmark/benchmark.h>

#include <vector>

#include "core/RLock.h"
#include "gui/window/RKeyShortcutEvent.h"

namespace {

struct Shortcut : REventReceiver {
    int64_t calls = 0;
    void OnKey(const RKeyPayload&) { ++calls; }
};

// One key press posted and executed against 16 subscribers (different keys, and one of them
// with allow-extra that takes it), with the global lock active as it is while the framework runs.
void BM_KeyShortcutExecutePendingEvent(benchmark::State& state)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        RKeyShortcutEvent event;
        std::vector<Shortcut> shortcuts(16);
        for (int32_t i = 0; i < 16; ++i)
            event.Connect(RKeyFilter{'A' + i, 0x10, i == 15, false}, &shortcuts[size_t(i)], &Shortcut::OnKey);
        RKeyPayload press;
        press.key = 'A' + 15;
        press.keys = 0x50;
        for (auto _ : state) {
            event.Post(&sender, press);
            event.ExecutePendingEvent();
        }
        benchmark::DoNotOptimize(shortcuts[15].calls);
    }
    SetGlobalLockActive(wasActive);
}
BENCHMARK(BM_KeyShortcutExecutePendingEvent);

}  // namespace
