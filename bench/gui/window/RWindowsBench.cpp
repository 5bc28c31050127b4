// The window manager's invalidation queue and the window-state walk.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui/window/RControl.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"

namespace {

// Times the queue that collects invalidations for the next timer tick, and a save and restore of
// window state. QuietControl only counts its Invalidate calls, so the queue is measured without
// any repaint work. One benchmark fills and drains the queue on the same thread; another queues
// from the benchmark thread while a second thread keeps ticking; the last works on a control tree
// and leaves the queue alone.
struct QuietControl : RControl {
    using RControl::RControl;
    void Invalidate() override { ++count; }
    int count = 0;
};

void GuiTickWith1000QueuedInvalidations(benchmark::State& state)
{
    RWindows& windows = RWindows::Get();
    std::vector<std::unique_ptr<QuietControl>> controls;
    for (int i = 0; i < 1000; ++i)
        controls.push_back(std::make_unique<QuietControl>());
    for (auto _ : state) {
        for (auto& control : controls)
            windows.QueueInvalidate(control.get());
        windows.OnTimer();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(GuiTickWith1000QueuedInvalidations)->Name("GUI tick with 1000 queued invalidations");

void QueueInvalidateWhileTicksRun(benchmark::State& state)
{
    RWindows& windows = RWindows::Get();
    QuietControl control;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop.load(std::memory_order_relaxed))
            windows.OnTimer();
    });
    int64_t queued = 0;
    // Only calls that return true are counted, so the counter shows how many requests were
    // accepted, not how many were made.
    for (auto _ : state)
        queued += windows.QueueInvalidate(&control) ? 1 : 0;
    stop = true;
    ticker.join();
    // Takes what was queued after the ticker's last pass, before the control goes out of scope.
    // The join comes first because the control's count is a plain int.
    windows.OnTimer();
    state.counters["queued"] = static_cast<double>(queued);
}
BENCHMARK(QueueInvalidateWhileTicksRun)->Name("QueueInvalidate from another thread while ticks run");

void SaveAndRestoreWindowState200(benchmark::State& state)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* window = new RControl(&root, RString("Editor"));
    window->Set(RControl::SaveSubControlState, true);
    window->Set(RControl::SaveWindowPos, true);
    for (int i = 0; i < 200; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "C%d", i);
        auto* child = new RControl(window, RString(id));
        child->Set(RControl::EnableSaveState, true);
        child->Set(RControl::Collapsable, true);
    }
    for (auto _ : state) {
        // Each pass saves into an empty tree and restores from that same tree, so the time covers
        // both directions.
        RXmlElement tree(RString("ControlState"));
        window->SaveWindowState(tree);
        window->RestoreWindowState(tree);
        benchmark::DoNotOptimize(tree.GetSubItemCount());
    }
    delete window;
}
BENCHMARK(SaveAndRestoreWindowState200)->Name("SaveWindowState and RestoreWindowState of a 200-control window");

}  // namespace
