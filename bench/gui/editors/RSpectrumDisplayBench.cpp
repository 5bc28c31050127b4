// The spectrum display's costs: one sonogram row of 1200 pixels (palette and single colour), a
// curve layer's paint at 1200 pixels with fill, line and four peak labels (frame time), the audio
// thread's frame notice at FFT 4096 single resolution and 2048 with five bands, and a sonogram
// paint with one new row against a full re-render of 400 rows.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSonogramLayer.h"
#include "gui/editors/RSpectrumCurveLayer.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindowPainter.h"

namespace {

// Times sonogram and curve layers on a plot that BenchPlot prepares in memory. A benchmark adds
// its layer to the editor, runs the timed call and removes the layer before leaving. FixedSonogram
// and FixedCurve answer FetchCurve with stored levels, so those paint costs include no analysis,
// while BM_OnSpectrumFrame uses the analyzer's own sonogram layer. The sonogram benchmarks paint
// once before timing, which keeps the first paint out of the result.
constexpr int32_t kWidth = 1200;
constexpr int32_t kN = RSpectrumLayerBase::kPoints;

// A graph editor whose plot is set to kWidth x height, painted into a bitmap through a drawer
// that answers the editor's style queries.
struct BenchPlot {
    explicit BenchPlot(int32_t height) : service(kWidth + 100, height + 100)
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {kWidth + 100, height + 100};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Size = {kWidth + 80, height + 80};
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        // Both edges are inclusive, hence the minus one: 10 to 1209 is exactly 1200 columns. It is
        // set after the layout pass, so the plot gets the requested size whatever the layout made
        // of it.
        editor->GraphRect = RRect{10, 10, 10 + kWidth - 1, 10 + height - 1};
        styleDrawer = std::make_unique<RControlDrawer>(*editor);
        bitmap.Create(kWidth + 100, height + 100);
        drawer = std::make_unique<RDrawerToRBitmap>(&bitmap);
        drawer->SetInner(styleDrawer.get());
        drawer->SetClipRect({0, 0, kWidth + 99, height + 99});
    }
    // Members are destroyed in reverse order, so their sequence matters: drawer goes before the
    // bitmap and styleDrawer it was given, and window goes before root, service and style.
    RStyleTest::ReadyStyle style;
    RTest::RBitmapWindowService service;
    RControl root;
    std::unique_ptr<RControl> window;
    RGraphEditor* editor = nullptr;
    std::unique_ptr<RControlDrawer> styleDrawer;
    RBitmap bitmap;
    std::unique_ptr<RDrawerToRBitmap> drawer;
};

struct FixedSonogram : Sonogram {
    void FetchCurve(float* out) override { std::copy(values.begin(), values.end(), out); }
    std::vector<float> values = std::vector<float>(kN);
};

struct FixedCurve : RSpectrumCurveLayer {
    void FetchCurve(float* out) override { std::copy(Curve, Curve + kN, out); }
};

// Builds a falling spectrum from a fixed seed, so that runs are comparable. The slope is 1.0 at i
// = 0, 0.1 at i = 341 and 0.001 at i = 1023; the jitter then scales each point by 0.5 to 1, so no
// level exceeds 1.
std::vector<float> Levels()
{
    std::vector<float> levels(kN);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> jitter(0.5f, 1.0f);
    for (int32_t i = 0; i < kN; ++i)
        levels[size_t(i)] = float(std::pow(10.0, -3.0 * i / 1023.0)) * jitter(random);
    return levels;
}

// The rate flag yields 16.7 ms times the iterations over the elapsed time, and the inversion turns
// that into time per iteration over 16.7 ms: a paint of 4.175 ms shows as 0.25.
void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SonogramRow(benchmark::State& state)
{
    BenchPlot plot(64);
    RSpectrumAnalyzer analyzer;
    FixedSonogram layer;
    layer.Analyzer = &analyzer;
    layer.SingleColor = state.range(0) != 0;
    layer.values = Levels();
    plot.editor->AddLayer(&layer, false);
    layer.Paint(*plot.editor, *plot.drawer);
    for (int32_t k = 0; k < 64; ++k)
        layer.OnSpectrumFrame(analyzer.SourceA);
    layer.Paint(*plot.editor, *plot.drawer);
    int32_t row = 0;
    for (auto _ : state) {
        layer.CreateBitmap(row);
        row = (row + 1) % 64;
    }
    // The layer is declared after the plot and so is destroyed first; removing it here keeps the
    // editor from holding a pointer to a dead layer.
    plot.editor->RemoveLayer(&layer);
}
BENCHMARK(BM_SonogramRow)->Arg(0)->Name("Sonogram::CreateBitmap, one 1200-pixel row, palette")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SonogramRow)->Arg(1)->Name("Sonogram::CreateBitmap, one 1200-pixel row, single colour")->Unit(benchmark::kMicrosecond);

void BM_CurveLayerPaint(benchmark::State& state)
{
    BenchPlot plot(400);
    RSpectrumAnalyzer analyzer;
    FixedCurve layer;
    layer.Analyzer = &analyzer;
    analyzer.BindCurveSettings(layer, true);
    layer.OwnPeakLabels = true;
    layer.ShowColorValues = false;
    layer.OwnColour = RColor::FromRGB(0, 120, 255, 255);
    layer.FillAlpha = 0.5f;
    const std::vector<float> levels = Levels();
    std::copy(levels.begin(), levels.end(), layer.Curve);
    // The levels stay at or below 1, so 2.0 at points 200, 400, 600 and 800 gives four clear
    // peaks. They have to be in place before UpdateCurve runs.
    for (int32_t k = 1; k <= 4; ++k)
        layer.Curve[200 * k] = 2.0f;
    layer.UpdateCurve();
    plot.editor->AddLayer(&layer, false);
    for (auto _ : state) {
        layer.Paint(*plot.editor, *plot.drawer);
        benchmark::DoNotOptimize(plot.bitmap.PixelAt(600, 200));
    }
    state.counters["labels"] = layer.LastLabelCount;
    FrameShare(state);
    plot.editor->RemoveLayer(&layer);
}
BENCHMARK(BM_CurveLayerPaint)
    ->Name("paint a curve layer 1200 pixels wide with fill, line and four peak labels")
    ->Unit(benchmark::kMillisecond);

void BM_OnSpectrumFrame(benchmark::State& state)
{
    BenchPlot plot(100);
    RSpectrumAnalyzer analyzer;
    analyzer.SuperResolution = state.range(0) != 0;
    analyzer.FFTSizePow = analyzer.SuperResolution ? 11 : 12;
    analyzer.Setup(48000.0, true);
    RAnalyzerSonogram layer;
    layer.Analyzer = &analyzer;
    layer.Source = &analyzer.SourceA;
    plot.editor->AddLayer(&layer, false);
    layer.Paint(*plot.editor, *plot.drawer);
    int32_t n = 0;
    for (auto _ : state) {
        layer.OnSpectrumFrame(analyzer.SourceA);
        // The loop sends notices without painting, so after kMaxPending of them one paint takes
        // them in. The timer is paused around it, which leaves the notice alone in the result.
        if (++n == Sonogram::kMaxPending) {
            state.PauseTiming();
            layer.Paint(*plot.editor, *plot.drawer);
            n = 0;
            state.ResumeTiming();
        }
    }
    state.counters["FFT"] = analyzer.GetFFTSize();
    plot.editor->RemoveLayer(&layer);
}
BENCHMARK(BM_OnSpectrumFrame)->Arg(0)->Name("OnSpectrumFrame, FFT 4096 single resolution")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnSpectrumFrame)->Arg(1)->Name("OnSpectrumFrame, FFT 2048 five bands")->Unit(benchmark::kMicrosecond);

void BM_SonogramPaint(benchmark::State& state)
{
    BenchPlot plot(400);
    RSpectrumAnalyzer analyzer;
    FixedSonogram layer;
    layer.Analyzer = &analyzer;
    layer.values = Levels();
    plot.editor->AddLayer(&layer, false);
    layer.Paint(*plot.editor, *plot.drawer);
    const bool full = state.range(0) != 0;
    for (auto _ : state) {
        // Flipping the lowest bit makes the palette differ from that of the previous paint on each
        // pass, while red only alternates, for example 40, 41, 40, and does not drift over a long
        // run.
        if (full)
            analyzer.SonogramPalette[1].red ^= 1;  // a palette change re-renders every row
        else
            layer.OnSpectrumFrame(analyzer.SourceA);
        layer.Paint(*plot.editor, *plot.drawer);
    }
    FrameShare(state);
    plot.editor->RemoveLayer(&layer);
}
BENCHMARK(BM_SonogramPaint)->Arg(0)->Name("paint a 1200 x 400 sonogram with one new row")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SonogramPaint)->Arg(1)->Name("paint a 1200 x 400 sonogram re-rendering all 400 rows")->Unit(benchmark::kMillisecond);

}  // namespace
