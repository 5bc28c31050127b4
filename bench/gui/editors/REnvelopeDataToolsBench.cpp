// The envelope data tools: the level analysis of 60 s of 48 kHz audio at Detail 0.001 (3000
// windows, their peaks through the vectorised maximum of magnitudes), the import of 10,000 CSV
// lines, and the paint of a sample layer over 10 million frames 1200 pixels wide (rendering the
// cache, and the blit of a repaint), as frame time and as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/REnvelopeDataTools.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLayer.h"
#include "gui/window/RControlDrawer.h"
#include "io/RMemoryStream.h"
#include "io/audio/RSampleBuffer.h"

namespace {

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FillTone(RSampleBuffer& sample, int32_t channels, int32_t frames)
{
    sample.SetSize(channels, frames);
    for (int32_t c = 0; c < channels; ++c) {
        float* data = sample.GetChannel(c);
        for (int32_t i = 0; i < frames; ++i)
            data[i] = float(std::sin(i * 0.0131 * (c + 1)) * (0.5 + 0.5 * std::sin(i * 1e-5)));
    }
}

void BM_AnalyseLevels(benchmark::State& state)
{
    RSampleBuffer sample;
    FillTone(sample, 1, 60 * 48000);
    REnvelope envelope;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnalyseSampleLevels(envelope, sample, 0.0, 60.0, 0.001));
    FrameShare(state);
}
BENCHMARK(BM_AnalyseLevels)
    ->Name("analyse 60 s of 48 kHz audio with Detail 0.001")
    ->Unit(benchmark::kMillisecond);

void BM_ImportCsv(benchmark::State& state)
{
    std::string text;
    for (int32_t i = 0; i < 10000; ++i)
        text += std::to_string(i / 9999.0) + ";" + std::to_string(0.5 + 0.4 * std::sin(i * 0.01)) + "\r\n";
    REnvelope envelope;
    for (auto _ : state) {
        RMemoryStream stream;
        stream.AttachData(text.data(), int64_t(text.size()));
        benchmark::DoNotOptimize(ReadEnvelopeCSV(envelope, stream, true, nullptr));
    }
    FrameShare(state);
}
BENCHMARK(BM_ImportCsv)->Name("import 10,000 CSV lines")->Unit(benchmark::kMillisecond);

// range(0): 1 renders the cache every frame (a new view), 0 the repaint's blit alone.
void BM_SampleLayerPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(1220, 320);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {1220, 320};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    RGraphEditor* editor = new RGraphEditor(window.get(), RString("Graph"));
    editor->Options[0] = 0;
    editor->Options[1] = 0;
    editor->Size = {1220, 320};
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    editor->GraphRect = {10, 10, 1209, 309};  // 1200 columns
    RSampleBuffer sample;
    FillTone(sample, 2, 10000000);
    RSampleLayer layer;
    layer.SetSample(&sample);
    editor->AddLayer(&layer, false);
    layer.UpdateMapping(*editor);
    RBitmap bitmap(1220, 320);
    RControlDrawer drawer(*editor);
    drawer.SetTarget(&bitmap);
    drawer.SetClipRect({0, 0, 1219, 319});
    for (auto _ : state) {
        if (state.range(0))
            layer.Options |= RSampleLayer::kCacheStale;
        layer.Paint(*editor, drawer);
        benchmark::DoNotOptimize(bitmap.PixelAt(600, 160));
    }
    FrameShare(state);
}
BENCHMARK(BM_SampleLayerPaint)
    ->Name("paint a sample layer of 10 million frames at 1200 pixels")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("render")
    ->Unit(benchmark::kMillisecond);

}  // namespace
