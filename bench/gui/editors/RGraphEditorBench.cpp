// The graph editor: layout and software paint of an 800 x 400 editor with both axes against the
// built-in percent scale, as frame time and as a share of a 16.7 ms frame; and snapping 10,000
// positions against 100 grid values (the first snap after a paint sorts, the rest search).

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../RBenchFonts.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RWindowPainter.h"

namespace {

// range(0): 1 with a frequency axis below and a decibel axis on the left, 0 the built-in scale.
void BM_GraphEditorPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(800, 400);
    RTest::RTestStyle style;
    // Real glyphs: the captions are measured and drawn.
    RFont::InitLibrary();
    RFont font;
    LoadDejaVu(font, "DejaVuSans.ttf", 9);
    for (RFont*& slot : style.fonts)
        slot = &font;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {800, 400};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    window->Set(RControl::RepaintAll, true);
    RGraphEditor* editor = new RGraphEditor(window.get(), RString("Graph"));
    editor->Position = {0, 0};
    editor->Size = {800, 400};
    RFrequencyAxis frequencies(20, 20000);
    RDecibelAxis decibels(12);
    if (state.range(0)) {
        editor->XAxis = &frequencies;
        editor->YLeftAxis = &decibels;
    }
    window->Set(RControl::LayoutEnabled, true);
    for (auto _ : state) {
        window->RelayoutWindow();
        window->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(400, 200));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    window.reset();
    font.Clear();
    RFont::DoneLibrary();
}
BENCHMARK(BM_GraphEditorPaint)
    ->Name("layout and paint an 800 x 400 graph editor")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("both axes")
    ->Unit(benchmark::kMillisecond);

void BM_GraphEditorSnap(benchmark::State& state)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    RGraphEditor* editor = new RGraphEditor(window.get(), RString("Graph"));
    double sum = 0.0;
    for (auto _ : state) {
        // A fresh grid as a paint leaves it: unsorted, not yet completed with 0 and 1.
        editor->XSnapValues.clear();
        for (int32_t i = 0; i < 100; ++i)
            editor->XSnapValues.push_back(double((i * 37) % 100) / 100.0);
        editor->XSnapPrepared = false;
        for (int32_t i = 0; i < 10000; ++i)
            sum += editor->SnapX(i * 1e-4);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GraphEditorSnap)
    ->Name("snap 10,000 positions against 100 grid values")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
