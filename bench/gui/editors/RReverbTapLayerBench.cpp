// The reverb's tap graph: the tap layer of 128 visible taps, 64 of them selected, painted into a
// 600 x 300 bitmap with the software drawer (frame time and its share of a 16.7 ms frame); the
// whole graph editor's first paint and repaint in a bitmap window; and one drag move of the 64
// selected taps (the parameter writes, their refreshes and the redraw request).

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/modules/RModuleTestTools.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/reverb/RReverbEditorParts.h"

namespace {

// A reverb whose first generator shows all 64 taps of both sets, every even one selected, in a
// 640 x 320 tap graph of a bitmap window.
struct BenchTaps {
    BenchTaps() : module(RModuleTest::MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 512)), service(660, 340)
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {660, 340};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        RModuleTest::SetReal(module->EarlyGenerators[0].ComplexityE, 64.0);
        graph = CreateEarlyTapGraph(*module, 0, window.get());
        graph->Position = {0, 0};
        graph->Size = {640, 320};
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        for (int32_t i = 0; i < RParameterPointLayer::kPointCount; i += 2)
            Layer().Points[i].Selected = true;
    }
    RReverbTapLayer& Layer() { return module->EarlyGenerators[0].TapLayer; }
    void Paint()
    {
        window->Set(RControl::RepaintAll, true);
        window->PerformPaintDispatch();
    }

    std::unique_ptr<RBriskReverbPlugin> module;
    RStyleTest::ReadyStyle style;
    RTest::RBitmapWindowService service;
    RControl root;
    std::unique_ptr<RControl> window;
    RGraphEditor* graph = nullptr;
};

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TapLayerPaint(benchmark::State& state)
{
    BenchTaps b;
    RBitmap bitmap;
    bitmap.Create(600, 300);
    RControlDrawer styleDrawer(*b.graph);
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetInner(&styleDrawer);
    drawer.SetClipRect({0, 0, 599, 299});
    for (auto _ : state) {
        RRect all{0, 0, 599, 299};
        drawer.FillRectangle(all, RColor::FromRGB(0, 0, 0, 255), DrawingMode::Copy);
        b.Layer().Paint(*b.graph, drawer);
        benchmark::DoNotOptimize(bitmap.PixelAt(300, 150));
    }
    FrameShare(state);
    state.counters["visible"] = 128;
    state.counters["selected"] = double(b.Layer().CountSelected());
}
BENCHMARK(BM_TapLayerPaint)
    ->Name("paint the tap layer: 128 visible taps, 64 selected, into a 600 x 300 bitmap (software)")
    ->Unit(benchmark::kMicrosecond);

void BM_TapGraphFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchTaps>();
        state.ResumeTiming();
        b->Paint();
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    FrameShare(state);
}
BENCHMARK(BM_TapGraphFirstPaint)
    ->Name("first paint of the tap graph editor, 640 x 320, with its 128 taps (software)")
    ->Unit(benchmark::kMillisecond);

void BM_TapGraphRepaint(benchmark::State& state)
{
    BenchTaps b;
    b.Paint();
    for (auto _ : state) {
        b.Paint();
        benchmark::DoNotOptimize(b.service.bitmap.PixelAt(300, 150));
    }
    FrameShare(state);
}
BENCHMARK(BM_TapGraphRepaint)
    ->Name("full repaint of the tap graph editor, 640 x 320, with its 128 taps (software)")
    ->Unit(benchmark::kMillisecond);

void BM_TapDragMove(benchmark::State& state)
{
    BenchTaps b;
    b.Paint();
    RReverbTapLayer& layer = b.Layer();
    const RPoint at = layer.PixelOf(0);
    auto send = [&](int32_t type, RPoint p) {
        RControlEvent event;
        event.type = type;
        event.x = b.graph->WindowPosition.x + p.x;
        event.y = b.graph->WindowPosition.y + p.y;
        return layer.HandleEvent(*b.graph, event);
    };
    send(kLeftPress, at);
    int32_t dx = 1;
    for (auto _ : state) {
        // Back and forth by one pixel, so the taps never reach the edges.
        send(kMouseMove, {at.x + dx, at.y});
        dx = dx == 1 ? 0 : 1;
        benchmark::DoNotOptimize(layer.GetX(0));
    }
    send(kLeftRelease, at);
    state.counters["moved"] = double(layer.CountSelected());
}
BENCHMARK(BM_TapDragMove)
    ->Name("one drag move of 64 selected taps: value writes, refreshes and the redraw request")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
