// The band equalizer engine's shape graph: a full software paint of an editor whose graph is 1000
// pixels wide, showing an engine of 32 bands with sixteen harmonics each (both channels' curves
// and the band points with their handles), as frame time and as a share of a 16.7 ms frame; and
// the snapshot of the same bands alone, which is what the audio thread's try-lock competes with.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RWindowPainter.h"
#include "modules/equalizer/REqualizerGraph.h"

namespace {

constexpr int32_t kGraphWidth = 1000;
constexpr int32_t kBands = 32;

struct BenchGraph {
    BenchGraph() : service(kGraphWidth + 80, 420), graph((Prepare(), engine))
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {kGraphWidth + 80, 420};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {0, 0};
        // The graph's margins (captions on the left, zoomers on the right) take 64 pixels.
        editor->Size = {kGraphWidth + 64, 400};
        graph.AttachTo(*editor);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        engine.UpdateFilters();
    }
    void Prepare()
    {
        engine.ResetBands(kBands, true);
        engine.Setup(2, 48000.0);
        for (int32_t i = 0; i < kBands; ++i) {
            REqualizerBand& band = engine.GetBand(i);
            band.Enabled = true;
            band.Type = i == 0 ? kEqBandLowShelfHO : i == kBands - 1 ? kEqBandHighShelfHO : kEqBandPeak;
            band.X = std::log10(30.0 * std::pow(1.2, i));
            band.Y = i % 2 ? 4.0 : -3.0;
            band.Dynamics.Enabled = false;
            band.HarmonicsDepth = 0.5;
            band.HarmonicsMaxCount = 16;
            band.HarmonicsSemitones = 1.0;
            band.RefreshAppliedValues();
        }
        engine.GetBand(5).Selected = true;
    }
    void Paint()
    {
        window->Set(RControl::RepaintAll, true);
        window->PerformPaintDispatch();
    }

    RStyleTest::ReadyStyle style;
    RTest::RBitmapWindowService service;
    RControl root;
    std::unique_ptr<RControl> window;
    RGraphEditor* editor = nullptr;
    REqualizerEngine engine;
    REqualizerGraph graph;
};

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int32_t SectionCount(const REqualizerEngine& engine)
{
    int32_t n = 0;
    for (int32_t b = 0; b < engine.GetProcessingBandCount(); ++b)
        n += engine.GetProcessingBand(b).Filters.empty()
                 ? 0
                 : engine.GetProcessingBand(b).Filters[0].GetSectionCount();
    return n;
}

void BM_EngineGraphPaint(benchmark::State& state)
{
    BenchGraph b;
    b.Paint();
    for (auto _ : state) {
        b.Paint();
        benchmark::DoNotOptimize(b.service.bitmap.PixelAt(500, 200));
    }
    FrameShare(state);
    state.counters["columns"] = double(b.editor->GraphRect.right - b.editor->GraphRect.left + 1);
    state.counters["sections"] = double(SectionCount(b.engine));
}
BENCHMARK(BM_EngineGraphPaint)
    ->Name("paint the engine curve 1000 pixels wide with 32 bands of 16 harmonics")
    ->Unit(benchmark::kMillisecond);

void BM_EngineGraphSnapshot(benchmark::State& state)
{
    BenchGraph b;
    auto& curve = static_cast<EqShapeGraph<REqualizerBand>&>(b.graph.Curves[0]);
    for (auto _ : state) {
        curve.Paint();
        benchmark::DoNotOptimize(curve.recordCount);
    }
    state.counters["sections"] = double(curve.recordCount);
}
BENCHMARK(BM_EngineGraphSnapshot)
    ->Name("the snapshot alone of 32 bands of 16 harmonics")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
