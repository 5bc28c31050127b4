// Filled polygons, graph areas and poly-lines of the software drawer, each against
// FillRectangle of the same area as the bound a span fill cannot beat: a 512 x 512 pentagram, a
// 1024-point graph area over 1024 x 256 in AlphaBlend and Copy, a 1024-point PolyLineF in
// Overlay, and ten graph areas with their outlines, as a graph display paints them in one frame
// (the budget is 16.7 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gui/draw/RDrawerToRBitmap.h"

namespace {

// Times polygon, graph and poly-line drawing with one shared colour of alpha 128. Pentagram and
// Curve compute the input points before the timed loops start. The pentagram and the graph area
// each have a rectangle fill on a bitmap of the same size, with the same colour and mode, to be
// read against; the poly-line and the ten-graph frame have none. Results are times per iteration,
// not pixel rates, and the pixels of one iteration stay in the bitmap for the next.
const RColor kHalf = RColor::FromRGB(40, 120, 200, 128);

std::vector<RPoint> Pentagram()
{
    std::vector<RPoint> points;
    for (int32_t i = 0; i < 5; ++i) {
        // Starts at -90 degrees and steps by 144, so it visits every second corner of a regular
        // pentagon and the outline crosses itself. The first corners are (256, 1), (405, 462) and
        // (13, 177); radius 255 around 256 keeps them all inside the 512 x 512 bitmap.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        points.push_back({int32_t(256 + 255 * std::cos(a)), int32_t(256 + 255 * std::sin(a))});
    }
    return points;
}

// Gives one point per column, x from 0 to n - 1. The two sines add up to at most 120 around 128,
// so y stays within 8 to 248 and fits 256 rows; phase moves only the slow wave.
RPointFArray Curve(int32_t n, double phase)
{
    RPointFArray curve;
    for (int32_t i = 0; i < n; ++i)
        curve.Add({double(i), 128 + 100 * std::sin(i * 0.02 + phase) + 20 * std::sin(i * 0.31)});
    return curve;
}

void FillPolygonPentagram512(benchmark::State& state)
{
    RBitmap bitmap(512, 512);
    RDrawerToRBitmap drawer(&bitmap);
    std::vector<RPoint> points = Pentagram();
    // Built from the vector's own storage pointer, so the vector has to stay alive and unchanged
    // during the loop.
    const RPointArray array{points.data(), 5, 5};
    for (auto _ : state) {
        drawer.FillPolygon(array, kHalf, DrawingMode::AlphaBlend, {});
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(FillPolygonPentagram512)->Unit(benchmark::kMicrosecond);

void FillRectangleBound512(benchmark::State& state)
{
    RBitmap bitmap(512, 512);
    RDrawerToRBitmap drawer(&bitmap);
    for (auto _ : state) {
        RRect area{0, 0, 511, 511};
        drawer.FillRectangle(area, kHalf, DrawingMode::AlphaBlend);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(FillRectangleBound512)->Unit(benchmark::kMicrosecond);

void GraphArea1024x256(benchmark::State& state)
{
    // Benchmark arguments are integers, so the mode is registered as an int and cast back here.
    // FillRectangleBound1024x256 does the same, which lets results with equal arguments be paired.
    const DrawingMode mode = DrawingMode(state.range(0));
    RBitmap bitmap(1024, 256);
    RDrawerToRBitmap drawer(&bitmap);
    RPointFArray curve = Curve(1024, 0);
    RSolidColorSource colours(kHalf, kHalf);
    for (auto _ : state) {
        drawer.PaintHorizontalGraph(curve, 255, colours, mode, {});
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(GraphArea1024x256)->Arg(int(DrawingMode::AlphaBlend))->Arg(int(DrawingMode::Copy))->Unit(benchmark::kMicrosecond);

void FillRectangleBound1024x256(benchmark::State& state)
{
    const DrawingMode mode = DrawingMode(state.range(0));
    RBitmap bitmap(1024, 256);
    RDrawerToRBitmap drawer(&bitmap);
    for (auto _ : state) {
        RRect area{0, 0, 1023, 255};
        drawer.FillRectangle(area, kHalf, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(FillRectangleBound1024x256)
    ->Arg(int(DrawingMode::AlphaBlend))
    ->Arg(int(DrawingMode::Copy))
    ->Unit(benchmark::kMicrosecond);

void PolyLineF1024Overlay(benchmark::State& state)
{
    RBitmap bitmap(1024, 256);
    RDrawerToRBitmap drawer(&bitmap);
    const RPointFArray curve = Curve(1024, 0);
    for (auto _ : state) {
        drawer.PolyLineF(curve, RPen{kHalf, 1, DrawingMode::Overlay}, {});
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(PolyLineF1024Overlay)->Unit(benchmark::kMicrosecond);

void TenGraphsInOneFrame(benchmark::State& state)
{
    RBitmap bitmap(1024, 256);
    RDrawerToRBitmap drawer(&bitmap);
    std::vector<RPointFArray> curves;
    // Phases run from 0 to 5.4, less than one full turn, so the ten curves all differ.
    for (int32_t g = 0; g < 10; ++g)
        curves.push_back(Curve(1024, g * 0.6));
    RSolidColorSource colours(kHalf, kHalf);
    for (auto _ : state) {
        for (RPointFArray& curve : curves) {
            // Each outline follows its own area, so it blends onto that area, and later graphs
            // land on top of earlier ones.
            drawer.PaintHorizontalGraph(curve, 255, colours, DrawingMode::AlphaBlend, {});
            drawer.PaintHorizontalPolyLine(curve, RPen{kHalf, 1, DrawingMode::Overlay}, {});
        }
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    // The counter takes 16.7 ms times the iterations over the elapsed time, then inverts it, which
    // leaves time per iteration over 16.7 ms: 4.175 ms shows as 0.25.
    state.counters["share of a 16.7 ms frame"] =
        benchmark::Counter(16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(TenGraphsInOneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
