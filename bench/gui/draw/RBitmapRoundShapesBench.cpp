// The round shapes of the software drawer: a filled circle of radius 100 in three modes, the
// circle outline of radius 50 and a 200 x 150 rounded-rectangle outline of radius 50 in every
// mode, and a 400 x 300 rounded rectangle of radius 12 in Copy against the plain rectangle fill
// of the same area as the bound; all through the drawer's slots (the mode resolved once per
// call). Last, the filled circle's inline AlphaBlend form against the same disc written by calling
// the mode's out-of-line kernel once per pixel.

#include <benchmark/benchmark.h>

#include <cmath>

#include "gui/draw/RBlendKernels.h"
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

void RoundRectangleEveryMode(benchmark::State& state)
{
    RBitmap bitmap(256, 256);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, 160);
    const DrawingMode mode = static_cast<DrawingMode>(state.range(0));
    for (auto _ : state) {
        RRect rect{10, 10, 209, 159};
        drawer.RoundRectangle(rect, 50, colour, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(RoundRectangleEveryMode)->DenseRange(1, 26);

void FillRoundRectangle400x300(benchmark::State& state)
{
    RBitmap bitmap(512, 512);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, 160);
    for (auto _ : state) {
        RRect rect{10, 10, 409, 309};
        if (state.range(0) == 0)
            drawer.FillRoundRectangle(rect, 12, colour, DrawingMode::Copy);
        else
            drawer.FillRectangle(rect, colour, DrawingMode::Copy);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetLabel(state.range(0) == 0 ? "rounded radius 12" : "plain rectangle (bound)");
}
BENCHMARK(FillRoundRectangle400x300)->Arg(0)->Arg(1);

void FillCircleInlineAgainstKernelCalls(benchmark::State& state)
{
    RBitmap bitmap(256, 256);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, 160);
    constexpr int32_t r = 100;
    const bool perPixel = state.range(0) != 0;
    for (auto _ : state) {
        if (perPixel) {
            for (int32_t y = -r; y <= r; ++y) {
                const auto half = static_cast<int32_t>(std::sqrt(static_cast<float>(r * r - y * y)));
                for (int32_t x = -half; x <= half; ++x)
                    BlendPixel<DrawingMode::AlphaBlend>(colour, bitmap, 128 + x, 128 + y, 255);
            }
        } else {
            drawer.FillCircle(RPoint{128, 128}, r, colour, DrawingMode::AlphaBlend);
        }
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetLabel(perPixel ? "kernel call per pixel" : "inline");
}
BENCHMARK(FillCircleInlineAgainstKernelCalls)->Arg(0)->Arg(1);

}  // namespace
