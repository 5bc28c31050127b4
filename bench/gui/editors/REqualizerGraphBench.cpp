// The side-chain equalizer's graph: a full software paint of an editor whose graph is 1000
// pixels wide (both channels' curves of six bands with sixteen harmonics each, the band points
// with their handles, two areas and both markers) as frame time and as a share of a 16.7 ms frame,
// against its bound, the two snapshots and 2 x 1000 response evaluations alone; and a band dragged
// through 500 pointer moves with auto-listen on.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/modules/dynamics/RSideChainEqualizerTestSupport.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RWindowPainter.h"
#include "modules/dynamics/RSideChainEqualizerGraph.h"

namespace {

constexpr int32_t kGraphWidth = 1000;

// An editor in a bitmap window whose graph rectangle is kGraphWidth pixels wide, showing a
// six-band equalizer with harmonics, two areas and both cut markers.
struct BenchGraph {
    BenchGraph() : service(kGraphWidth + 80, 420), graph(fixture.eq)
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
        for (int i = 0; i < 6; ++i) {
            REqBandPoint& band = fixture.Band(i,
                                              i == 0   ? 2
                                              : i == 5 ? 3
                                                       : 0,
                                              40.0 * std::pow(2.8, i), i % 2 ? 6.0 : -4.0);
            band.HarmonicsDepth = 0.5;
            band.HarmonicsMaxCount = 16;
            band.HarmonicsSemitones = 1.0;  // a semitone apart: all sixteen stay below 20 kHz
            band.Snapshot();
        }
        fixture.eq.GetPoint(2).Selected = true;
        fixture.SetCuts(30.0, 2, 18000.0, 2);
        fixture.eq.Setup(2, 48000.0);
        for (int i = 0; i < 2; ++i) {
            fixture.eq.Areas.Areas.push_back(std::make_unique<RArea>());
            RArea& a = *fixture.eq.Areas.Areas.back();
            a.Minimum = std::log10(i ? 2000.0 : 80.0);
            a.Maximum = std::log10(i ? 6000.0 : 300.0);
            a.Row = i;
            a.Name = RString(i ? "Vocals" : "Kick drum");
        }
        graph.AttachTo(*editor);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        fixture.eq.UpdateFilters();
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
    SideChainEqualizerFixture fixture;
    RSideChainEqualizerGraph graph;
};

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EqualizerGraphPaint(benchmark::State& state)
{
    BenchGraph b;
    b.Paint();
    for (auto _ : state) {
        b.Paint();
        benchmark::DoNotOptimize(b.service.bitmap.PixelAt(500, 200));
    }
    FrameShare(state);
    state.counters["columns"] = double(b.editor->GraphRect.right - b.editor->GraphRect.left + 1);
    state.counters["sections"] = double(b.fixture.eq.FilterCount);
}
BENCHMARK(BM_EqualizerGraphPaint)
    ->Name(
        "paint the side-chain graph 1000 pixels wide: both curves with 6 bands x 16 harmonics, band points "
        "with handles, areas and markers")
    ->Unit(benchmark::kMillisecond);

void BM_EqualizerGraphResponseBound(benchmark::State& state)
{
    BenchGraph b;
    const RRect& g = b.editor->GraphRect;
    double sum = 0.0;
    for (auto _ : state) {
        for (auto& curve : b.graph.Curves) {
            static_cast<EqShapeGraph<REqBandPoint>&>(curve).Paint();
            for (int32_t x = g.left; x <= g.right; ++x)
                sum += curve.GetResponse(curve.FromPixelX(x));
        }
    }
    benchmark::DoNotOptimize(sum);
    FrameShare(state);
}
BENCHMARK(BM_EqualizerGraphResponseBound)
    ->Name("the bound: both snapshots and 2 x 1000 response evaluations alone")
    ->Unit(benchmark::kMillisecond);

void BM_EqualizerGraphDrag(benchmark::State& state)
{
    BenchGraph b;
    b.fixture.eq.AutoListen = 1;
    RGraphEditor& editor = *b.editor;
    auto& bands = b.graph.Bands;
    auto send = [&](int32_t type, RPoint at) {
        RControlEvent event;
        event.type = type;
        event.x = editor.WindowPosition.x + at.x;
        event.y = editor.WindowPosition.y + at.y;
        return editor.HandleEvent(event);
    };
    for (auto _ : state) {
        REqBandPoint& band = b.fixture.eq.GetPoint(2);
        band.Frequency = std::log10(1000.0);
        band.Gain = 0.0;
        const RPoint at{int32_t(bands.ToPixelX(band.Frequency)), int32_t(bands.ToPixelY(band.Gain))};
        send(kLeftPress, at);
        for (int32_t i = 1; i <= 500; ++i)
            send(kMouseMove, {at.x + (i % 100) - 50, at.y + (i % 40) - 20});
        send(kLeftRelease, at);
        GetGlobalEventSender().ExecutePendingEvents();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_EqualizerGraphDrag)
    ->Name("drag a band through 500 moves with auto-listen on")
    ->Unit(benchmark::kMillisecond);

}  // namespace
