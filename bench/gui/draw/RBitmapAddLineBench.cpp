// The additive sub-pixel line: 1000 random segments into a 1024 x 768 bitmap, against a float
// reference loop of the same walk and 2 x 2 splat (float weights, float blend), which is what the
// 8-bit integer weights and saturating byte adds buy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gui/draw/RBitmap.h"

namespace {

// Both benchmarks share this size. The reference addresses pixels as y * kWidth + x, so it relies
// on rows lying one after another without padding.
constexpr int32_t kWidth = 1024, kHeight = 768;

// The fixed seed gives the same 1000 segments on every call, so both benchmarks walk identical
// input.
std::vector<std::pair<RPointF, RPointF>> Segments()
{
    // Inside the bitmap, so the reference needs no clip and both draw the same samples.
    std::mt19937 rng(90);
    // The upper bounds are exclusive: x stays below 1023 and y below 767, so truncated coordinates
    // are valid pixel indexes.
    std::uniform_real_distribution<double> x(0, kWidth - 1), y(0, kHeight - 1);
    std::vector<std::pair<RPointF, RPointF>> segments(1000);
    for (auto& s : segments) {
        s.first = {x(rng), y(rng)};
        s.second = {x(rng), y(rng)};
    }
    return segments;
}

const RColor kColour = RColor::FromRGB(40, 20, 10, 160);

void AddLineAntialiased(benchmark::State& state)
{
    RBitmap bitmap(kWidth, kHeight);
    const auto segments = Segments();
    for (auto _ : state) {
        for (const auto& s : segments) {
            // Fresh copies keep the shared segment list unchanged, whatever the call does with its
            // arguments.
            RPointF a = s.first, b = s.second;
            bitmap.AddLineAntialiased(a, b, kColour);
        }
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments.size()));
}
BENCHMARK(AddLineAntialiased)->Unit(benchmark::kMicrosecond);

void AddLineFloatReference(benchmark::State& state)
{
    RBitmap bitmap(kWidth, kHeight);
    const auto segments = Segments();
    const float alpha = kColour.alpha / 255.0f;
    const float colour[3] = {float(kColour.blue), float(kColour.green), float(kColour.red)};
    // Adds one weighted share of the colour to a pixel. The guard drops empty shares and the right
    // or lower neighbour past the last column or row; negative coordinates cannot occur with these
    // segments.
    const auto add = [&](int32_t x, int32_t y, float weight) {
        if (weight <= 0 || x > kWidth - 1 || y > kHeight - 1)
            return;
        RColor& p = bitmap.GetPixels()[y * kWidth + x];
        const float a = alpha * weight;
        // The sum is capped before the cast, as a float above 255 does not fit in uint8_t. With
        // weight 0.25, a is about 0.157, so a red of 100 becomes 106.27 and is stored as 106.
        p.blue = uint8_t(std::min(255.0f, p.blue + colour[0] * a));
        p.green = uint8_t(std::min(255.0f, p.green + colour[1] * a));
        p.red = uint8_t(std::min(255.0f, p.red + colour[2] * a));
    };
    for (auto _ : state) {
        for (const auto& s : segments) {
            RPointF a = s.first, b = s.second;
            // The walk ends on x, so it has to run from the smaller x to the larger.
            if (b.x < a.x)
                std::swap(a, b);
            const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
            // A unit step along the segment: dx 3 and dy 4 give length 5 and the step (0.6, 0.8).
            // A zero-length segment takes (1, 0), which avoids dividing by zero and ends after one
            // sample.
            const double ux = length != 0 ? dx / length : 1, uy = length != 0 ? dy / length : 0;
            for (double x = a.x, y = a.y; x <= b.x + 1.2e-38; x += ux, y += uy) {
                const int32_t ix = int32_t(x), iy = int32_t(y);
                // The fractions split a sample over four pixels with weights that sum to 1. For fx
                // 0.25 and fy 0.5 the calls below get 0.125, 0.125, 0.375 and 0.375.
                const float fx = float(x - ix), fy = float(y - iy);
                add(ix + 1, iy + 1, fx * fy);
                add(ix + 1, iy, fx * (1 - fy));
                add(ix, iy + 1, (1 - fx) * fy);
                add(ix, iy, (1 - fx) * (1 - fy));
            }
        }
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments.size()));
}
BENCHMARK(AddLineFloatReference)->Unit(benchmark::kMicrosecond);

}  // namespace
