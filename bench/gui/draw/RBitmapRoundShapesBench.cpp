// The round shapes of the software drawer: a filled circle of radius 100 in three modes and the
// circle outline of radius 50 in every mode, through the drawer's slots (the mode resolved once
// per call).

#include <benchmark/benchmark.h>

#include "gui/draw/RDrawerToRBitmap.h"

namespace {

void FillCircle(benchmark::State& state, DrawingMode mode)
{
    RBitmap bitmap(256, 256);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, 160);
    for (auto _ : state) {
        drawer.FillCircle(RPoint{128, 128}, 100, colour, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK_CAPTURE(FillCircle, AlphaBlend, DrawingMode::AlphaBlend);
BENCHMARK_CAPTURE(FillCircle, Copy, DrawingMode::Copy);
BENCHMARK_CAPTURE(FillCircle, Add, DrawingMode::Add);

void CircleEveryMode(benchmark::State& state)
{
    RBitmap bitmap(128, 128);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, 160);
    const DrawingMode mode = static_cast<DrawingMode>(state.range(0));
    for (auto _ : state) {
        drawer.Circle(RPoint{64, 64}, 50, colour, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(CircleEveryMode)->DenseRange(1, 26);

}  // namespace
