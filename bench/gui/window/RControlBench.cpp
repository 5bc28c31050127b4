// The control base on a 500-control window without a screen: the layout passes, mouse dispatch
// with hover changes, and hit testing and the focus ring.

#include <benchmark/benchmark.h>

#include <memory>

#include "gui/window/RControl.h"

namespace {

// A window of 20 panels with 24 knobs each (500 controls with the window), knobs 20 x 20 in a grid.
struct BenchWindow {
    BenchWindow()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        for (int32_t p = 0; p < 20; ++p) {
            RControl* panel = new RControl(window.get(), RString("Panel"));
            // Panels step 130 across and 100 down, five to a row, so panel 7 goes to (260, 100).
            panel->Position = {(p % 5) * 130, (p / 5) * 100};
            for (int32_t k = 0; k < 24; ++k) {
                RControl* knob = new RControl(panel, RString("Knob"));
                // The 21 step leaves one pixel between the 20-wide knobs; the last, k = 23, sits
                // at (105, 63) and ends at 125 x 83, inside the 130 x 100 panel step.
                knob->Position = {(k % 6) * 21, (k / 6) * 21};
                knob->Size = {20, 20};
            }
        }
        window->RelayoutWindow();
    }
    RControl root;
    // Declared after root so that it is destroyed first, while the parent it was built on still
    // exists.
    std::unique_ptr<RControl> window;
};

void BM_ComputeMinimalSizeAndLayoutTree(benchmark::State& state)
{
    BenchWindow bench;
    for (auto _ : state) {
        bench.window->ComputeMinimalSize();
        bench.window->LayoutTree();
        benchmark::DoNotOptimize(bench.window->Size);
    }
}
BENCHMARK(BM_ComputeMinimalSizeAndLayoutTree)
    ->Name("ComputeMinimalSize + LayoutTree of a 500-control window");

void BM_DispatchMouseMoves(benchmark::State& state)
{
    BenchWindow bench;
    RControlEvent move;
    move.type = kMouseMove;
    for (auto _ : state) {
        for (int32_t i = 0; i < 10000; ++i) {
            // The moduli span the 5 x 130 by 4 x 100 panel grid. Each move goes 7 right and 13
            // down until it wraps, so i = 100 gives (50, 100); the points repeat after 5200 moves.
            move.x = (i * 7) % 650;
            move.y = (i * 13) % 400;
            benchmark::DoNotOptimize(bench.window->DispatchEvent(move));
        }
    }
    // Counts single moves, so the reported rate is per move though an iteration times 10000.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DispatchMouseMoves)->Name("dispatch 10 000 mouse moves over it with hover changes");

void BM_FindControlAtAndFocusRing(benchmark::State& state)
{
    BenchWindow bench;
    int32_t i = 0;
    for (auto _ : state) {
        // Runs on across iterations, so successive look-ups ask for different points, starting at
        // (7, 13).
        ++i;
        benchmark::DoNotOptimize(bench.window->FindControlAt({(i * 7) % 650, (i * 13) % 400}));
        bench.window->BuildFocusRing();
    }
}
BENCHMARK(BM_FindControlAtAndFocusRing)->Name("FindControlAt and BuildFocusRing on it");

}  // namespace
