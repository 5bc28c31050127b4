// The signal generator editor: painting the shape view at 400 x 200 while the Phase is dragged
// (each frame a new Phase applied, the cycle rendered, copied and drawn), and building and laying
// out the whole editor with its first paint, against a full repaint; the harmonics generator
// window's analysis and its two waveform graphs; each as frame time and as a share of a 16.7 ms
// frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLayer.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindowPainter.h"

namespace {

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct RBenchWindow {
    RBenchWindow(int32_t width, int32_t height) : service(width, height)
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {width, height};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
    }
    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
};

void BM_ShapeViewDrag(benchmark::State& state)
{
    RBenchWindow w(400, 200);
    RSignalGenerator generator;
    generator.PendingSettings.ShapeValue = 7.3;  // between two shapes: a full morph each render
    generator.PendingSettings.Smoothness = 0.1;
    generator.ApplyPendingSettings();
    generator.Update();
    auto* view = new RSignalShapeView(w.window.get(), RString("Viewer"), &generator);
    view->Size = {400, 200};
    RBitmap bitmap(400, 200);
    RControlDrawer drawer(*view);
    drawer.SetTarget(&bitmap);
    drawer.SetClipRect({0, 0, 399, 199});
    double phase = 0.0;
    for (auto _ : state) {
        // What one drag step does: the new Phase applied and rendered, then the view painted.
        phase += 0.002;
        if (phase > 1.0)
            phase -= 2.0;
        generator.PendingSettings.Phase = phase;
        generator.ApplyPendingSettings();
        generator.Update();
        view->Paint(drawer, RRect{0, 0, 399, 199});
        benchmark::DoNotOptimize(bitmap.PixelAt(200, 100));
    }
    FrameShare(state);
}
BENCHMARK(BM_ShapeViewDrag)
    ->Name("paint the shape view at 400 x 200 while Phase is dragged")
    ->Unit(benchmark::kMicrosecond);

// range(0): 1 build, lay out and paint a new editor; 0 a full repaint of the same one.
void BM_GeneratorEditorBuild(benchmark::State& state)
{
    RBenchWindow w(640, 320);
    w.window->WindowDrawer = std::make_unique<RWindowPainter>();
    w.window->Set(RControl::Visible, true);
    w.window->Set(RControl::LayoutEnabled, true);
    RSignalGenerator generator;
    const auto open = [&] {
        w.window->DeleteContents(0);
        auto* editor = new RSignalGeneratorEditor(w.window.get(), RString("SignalGenerator"), &generator);
        w.window->SetClientControl(editor);
        return editor;
    };
    RSignalGeneratorEditor* editor = open();
    w.window->RelayoutWindow();
    w.window->Set(RControl::RepaintAll, true);
    w.window->PerformPaintDispatch();
    for (auto _ : state) {
        if (state.range(0))
            editor = open();
        w.window->Set(RControl::RepaintAll, true);
        w.window->InvalidateAll();
        w.window->RelayoutWindow();
        w.window->PerformPaintDispatch();
        benchmark::DoNotOptimize(w.service.bitmap.PixelAt(320, 160));
    }
    benchmark::DoNotOptimize(editor);
    FrameShare(state);
}
BENCHMARK(BM_GeneratorEditorBuild)
    ->Name("build and lay out the generator editor")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first paint")
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What a change of the mark, Averaging or Detection mode costs in the harmonics generator window:
// the analysis of 10 s of a 220 Hz saw (44.1 kHz) averaging 256 periods, then the harmonics.
void BM_HarmonicsAnalysis(benchmark::State& state)
{
    RSignalGenerator generator;
    constexpr int32_t kRate = 44100, kLength = 10 * kRate;
    generator.Sample.SetSize(1, kLength);
    generator.Sample.sampleRate = kRate;
    float* x = generator.Sample.GetChannel(0);
    for (int32_t i = 0; i < kLength; ++i) {
        const double phase = std::fmod(220.0 * i / kRate, 1.0);
        x[i] = float(0.5 * (1.0 - 2.0 * phase));
    }
    generator.SampleAveraging = 256.0;
    generator.SamplePosition = 0.3;
    generator.PendingSpectrum.AnalysisSettings.SampleRatio = 1.0;
    generator.AnalyzeSample();
    if (!generator.SampleAvailable)
        state.SkipWithError("the analysis found no pitch");
    for (auto _ : state) {
        generator.AnalyzeSample();
        generator.GenerateSpectrum(generator.PendingSpectrum);
        benchmark::DoNotOptimize(generator.PendingSpectrum.Magnitudes[0]);
    }
    FrameShare(state);
}
BENCHMARK(BM_HarmonicsAnalysis)
    ->Name("analyse a 10 s file with Averaging 256")
    ->Unit(benchmark::kMillisecond);

// What the harmonics generator window's two graphs cost after a load or an analysis: the Sample
// graph's picture of 10 s of a 220 Hz saw and the Period graph's picture of the extracted cycle
// rendered anew at 250 x 150 (range(0) 1), against a repaint that blits the kept pictures (0).
void BM_HarmonicsWindowGraphs(benchmark::State& state)
{
    RBenchWindow w(560, 200);
    RSignalGenerator generator;
    constexpr int32_t kRate = 44100, kLength = 10 * kRate;
    generator.Sample.SetSize(1, kLength);
    generator.Sample.sampleRate = kRate;
    float* x = generator.Sample.GetChannel(0);
    for (int32_t i = 0; i < kLength; ++i)
        x[i] = float(0.5 * (1.0 - 2.0 * std::fmod(220.0 * i / kRate, 1.0)));
    generator.SamplePosition = 0.3;
    generator.AnalyzeSample();
    if (!generator.SampleAvailable)
        state.SkipWithError("the analysis found no pitch");
    RSampleLayer sampleLayer, periodLayer;
    RGraphEditor* graphs[2] = {new RGraphEditor(w.window.get(), RString("Sample")),
                               new RGraphEditor(w.window.get(), RString("SamplePeriod"))};
    RSampleLayer* layers[2] = {&sampleLayer, &periodLayer};
    const RSampleBuffer* buffers[2] = {&generator.Sample, &generator.AnalysisSample};
    RBitmap bitmap(560, 200);
    for (int32_t i = 0; i < 2; ++i) {
        graphs[i]->Options[0] = 0;
        graphs[i]->Options[1] = 0;
        graphs[i]->Size = {270, 170};
        graphs[i]->GraphRect = {10, 10, 259, 159};
        graphs[i]->YLeftRange[0] = -1.0;
        graphs[i]->YLeftRange[1] = 1.0;
        layers[i]->SetSample(buffers[i]);
        graphs[i]->AddLayer(layers[i], false);
        layers[i]->UpdateMapping(*graphs[i]);
    }
    RControlDrawer drawer(*graphs[0]);
    drawer.SetTarget(&bitmap);
    drawer.SetClipRect({0, 0, 559, 199});
    for (auto _ : state) {
        for (int32_t i = 0; i < 2; ++i) {
            if (state.range(0))
                layers[i]->SetSample(buffers[i]);
            layers[i]->Paint(*graphs[i], drawer);
        }
        benchmark::DoNotOptimize(bitmap.PixelAt(100, 80));
    }
    for (RSampleLayer* layer : layers)
        layer->SetSample(nullptr);
    FrameShare(state);
}
BENCHMARK(BM_HarmonicsWindowGraphs)
    ->Name("paint the harmonics generator's Sample and Period graphs")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("render")
    ->Unit(benchmark::kMillisecond);

}  // namespace
