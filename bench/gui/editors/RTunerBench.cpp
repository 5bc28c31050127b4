// The tuner's costs: the polytuner's frame work (ProcessSpectrum) on a 16384-point frame of a
// six-string chord with four harmonics each, against its hop of 2048 samples at 48 kHz
// (42.7 ms); the product tuner's audio feed of 512-sample blocks at 48 kHz with the accurate
// (4096) and the robust (16384) tracker frame; and the software paint of a 600 x 200 polytuner
// view (with the window's layout pass, as the editor repaints it) as frame time and as a share of
// a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/window/RWindowPainter.h"

namespace {

constexpr int32_t kNotes[6] = {40, 45, 50, 55, 59, 64};

std::vector<float> Chord(int32_t length)
{
    std::vector<float> signal(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        double y = 0.0;
        for (int32_t note : kNotes) {
            const double f = 440.0 * std::exp2((note - 69) / 12.0);
            for (int32_t h = 1; h <= 4; ++h)
                y += 0.04 * std::pow(0.7, h - 1) * std::sin(2 * std::numbers::pi * f * h * i / 48000.0);
        }
        signal[static_cast<size_t>(i)] = static_cast<float>(y);
    }
    return signal;
}

// Captures one windowed, transformed frame for ProcessSpectrum to be timed alone.
struct FrameCapture : RPolyTuner {
    void OnSpectrum(int32_t length, float* spectrum) override
    {
        captured.assign(spectrum, spectrum + length);
        phases.assign(analysis.previousPhases.Data(), analysis.previousPhases.Data() + length / 2);
        RPolyTuner::OnSpectrum(length, spectrum);
    }
    // Each timed frame starts from the phases the captured one followed, so its frequencies
    // (and the strings it finds) are those of a real frame.
    void Restore() { std::copy(phases.begin(), phases.end(), analysis.previousPhases.Data()); }
    std::vector<float> captured;
    std::vector<double> phases;
};

void BM_PolyTunerFrame(benchmark::State& state)
{
    FrameCapture poly;
    poly.SetSampleRate(48000);
    const std::vector<float> chord = Chord(48000);
    poly.Process(chord.data(), static_cast<int32_t>(chord.size()));
    for (auto _ : state) {
        poly.Restore();
        poly.ProcessSpectrum(poly.frameSize, poly.captured.data());
        benchmark::DoNotOptimize(poly.GetDeviation(1));
    }
    state.counters["hop share"] = benchmark::Counter(
        2048.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["strings heard"] = [&] {
        int32_t n = 0;
        for (int32_t s = 0; s < 8; ++s)
            n += poly.IsDetected(s);
        return n;
    }();
}
BENCHMARK(BM_PolyTunerFrame)
    ->Name("polytuner ProcessSpectrum, 16384-point six-string chord, H = 4")
    ->Unit(benchmark::kMicrosecond);

void BM_TunerFeed(benchmark::State& state)
{
    RProductTuner tuner;
    tuner.Settings.HighAccuracy = state.range(0) != 0;
    tuner.SetSampleRate(48000);
    const std::vector<float> chord = Chord(48000);
    size_t at = 0;
    for (auto _ : state) {
        tuner.FeedAudio(chord.data() + at, 512);
        at = at + 1024 <= chord.size() ? at + 512 : 0;
    }
    state.SetItemsProcessed(state.iterations() * 512);
    state.counters["block share"] = benchmark::Counter(
        512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TunerFeed)
    ->Name("tuner feed of 512 samples at 48 kHz (tracker and polytuner)")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("high accuracy")
    ->Unit(benchmark::kMicrosecond);

void BM_PolyViewPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(600, 200);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {600, 200};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    window->Set(RControl::RepaintAll, true);
    RPolyTuner poly;
    auto* display = new RTunerDisplay(window.get(), RString("Tuner"), &poly, nullptr);
    display->Position = {0, 0};
    display->Size = {600, 200};
    // As the product editor places it: rows, fonts of its own.
    display->Options = RTunerDisplay::kOwnFonts;
    for (int32_t s = 1; s <= 6; ++s) {
        poly.detected[static_cast<size_t>(s)] = s != 3;
        poly.displayedDeviation[static_cast<size_t>(s)] = 0.05 * s - 0.15;
    }
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    for (auto _ : state) {
        window->RelayoutWindow();
        window->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(300, 100));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    int32_t ink = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 600; ++x)
            ink += service.bitmap.PixelAt(x, y) != service.bitmap.PixelAt(0, 0);
    state.counters["painted pixels"] = ink;
}
BENCHMARK(BM_PolyViewPaint)->Name("paint the poly view 600 x 200")->Unit(benchmark::kMillisecond);

}  // namespace
