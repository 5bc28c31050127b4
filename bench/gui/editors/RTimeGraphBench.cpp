// The time graph: UpdateActivity of a graph holding 16 meters (eight gain-reduction bundles, each
// a bar meter and a curve meter) without a view, and the paint of a curve display 1200 pixels
// wide showing 8 curves with full histories, as frame time and as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/editors/RTimeGraph.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/RGainReductionMeter.h"

namespace {

// Keeps a time graph and eight gain-reduction meters together, so that both benchmarks start from
// the same registered state. The constructor creates and registers the meters, then sets the
// channels and resets the graph; Feed later supplies one second of gains. BM_UpdateActivity runs
// the graph without a display, while BM_PaintCurves attaches one before feeding and times the
// window's paint.
struct Graph {
    Graph()
    {
        graph.SetUp = true;
        for (size_t i = 0; i < meters.size(); ++i) {
            meters[i].Create(RString("Meter ") + RString::FromInteger(int32_t(i)), RString("Curve"));
            meters[i].Register(graph);
        }
        graph.SetChannels(2, 48000.0);
        graph.Reset();
    }
    // The body runs before any member is destroyed, so the meters are forgotten while the graph
    // they registered with still exists.
    ~Graph()
    {
        for (RGainReductionMeter& meter : meters)
            meter.Forget();
    }
    // A second of falling gains into every meter.
    void Feed()
    {
        // The gains form a ramp that restarts every 9000 samples: 1.0 at i = 0, 0.55 at i = 4500
        // and just above 0.1 at i = 8999. One second holds five full ramps and a third of another.
        std::vector<float> gains(48000);
        for (size_t i = 0; i < gains.size(); ++i)
            gains[i] = 1.0f - 0.9f * float(i % 9000) / 9000.0f;
        const float* channels[2] = {gains.data(), gains.data()};
        for (RGainReductionMeter& meter : meters)
            meter.Feed(channels, int32_t(gains.size()), 2);
    }
    RTimeGraph graph;
    std::array<RGainReductionMeter, 8> meters;
};

void BM_UpdateActivity(benchmark::State& state)
{
    Graph g;
    // One untimed update comes before the feed, and nothing is fed inside the loop, so the
    // iterations share the same second of data.
    g.graph.UpdateActivity();
    g.Feed();
    for (auto _ : state) {
        g.graph.UpdateActivity();
        benchmark::DoNotOptimize(g.graph.IsFeeding());
    }
}
BENCHMARK(BM_UpdateActivity)
    ->Name("UpdateActivity of a time graph with 16 meters")
    ->Unit(benchmark::kMicrosecond);

void BM_PaintCurves(benchmark::State& state)
{
    RTest::RBitmapWindowService service(1200, 300);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {1200, 300};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    window->Set(RControl::RepaintAll, true);
    RGraphEditor* display = new RGraphEditor(window.get(), RString("Curves"));
    display->Position = {0, 0};
    display->Size = {1200, 300};
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    Graph g;
    // The display is assigned before RefreshView and after the window's layout, so it already has
    // its place and size.
    g.graph.CurveDisplay = display;
    g.graph.RefreshView();
    g.graph.UpdateActivity();
    g.Feed();
    for (auto _ : state) {
        window->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(600, 150));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Detaches the display before the Graph destructor forgets the meters.
    g.graph.CurveDisplay = nullptr;
}
BENCHMARK(BM_PaintCurves)->Name("paint a time graph of 8 curves 1200 px wide")->Unit(benchmark::kMillisecond);

}  // namespace
