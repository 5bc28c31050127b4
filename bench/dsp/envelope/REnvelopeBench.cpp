// Rendering 512 samples at 48 kHz from three envelopes (a 2-point line, a 32-point smoothed
// "Mode 2" curve, a 256-point "Sines" curve) through segment ramps and through per-sample
// lookups; and rebuilding a 32-point smoothed envelope against building an unchanged one.
//
// Each envelope spans one second, so consecutive blocks walk across it the way a modulator does.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/envelope/REnvelope.h"

namespace {

constexpr double kStep = 1.0 / 48000.0;
constexpr int32_t kBlock = 512;

void Fill(REnvelope& envelope, int32_t shape)
{
    envelope.DeletePoints();
    if (shape == 0) {
        envelope.ResetToLine(0.0, 1.0);
        return;
    }
    const int32_t count = shape == 1 ? 32 : 256;
    for (int32_t i = 0; i < count; ++i) {
        auto* point = new REnvelopePoint(i / double(count - 1), 0.5 + 0.45 * std::sin(i * 0.37), 0.0);
        if (shape == 1) {
            point->Type = kCurveMode2;
            point->Curvature = (i % 5 - 2) * 0.3;
            point->SmoothX1 = 0.5;
        } else {
            point->Type = kCurveSines;
            point->Curvature = 0.25;
        }
        envelope.AddPoint(point);
    }
    envelope.BumpChangeCount();
}

// Renders consecutive blocks across the envelope of the benchmark's shape, per block through
// render(segments, out, x).
template <typename Render>
void RenderBlocks(benchmark::State& state, Render render)
{
    REnvelope envelope;
    Fill(envelope, static_cast<int32_t>(state.range(0)));
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, true);
    std::vector<float> out(kBlock);
    double x = 0.0;
    for (auto _ : state) {
        render(segments, out.data(), x);
        benchmark::DoNotOptimize(out.data());
        x += kBlock * kStep;
        if (x >= 1.0)
            x = 0.0;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_RenderSegmentRamps(benchmark::State& state)
{
    RenderBlocks(state, [](RCurveSegments& segments, float* out, double x) {
        segments.RenderRamp(out, x, kStep, kBlock);
    });
}

void BM_RenderPerSampleValues(benchmark::State& state)
{
    RenderBlocks(state, [](RCurveSegments& segments, float* out, double x) {
        for (int32_t i = 0; i < kBlock; ++i)
            out[i] = static_cast<float>(segments.GetValue(x + i * kStep));
    });
}

void BM_BuildSegments(benchmark::State& state)
{
    REnvelope envelope;
    Fill(envelope, 1);
    envelope.SetChangeCount(1);  // a counter of 0 would rebuild every time
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, true);
    const bool force = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(envelope.BuildSegments(segments, false, force));
}

}  // namespace

// 0: 2-point line, 1: 32-point smoothed "Mode 2", 2: 256-point "Sines".
BENCHMARK(BM_RenderSegmentRamps)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_RenderPerSampleValues)->Arg(0)->Arg(1)->Arg(2);
// 1: rebuild every time; 0: the envelope is unchanged (one comparison).
BENCHMARK(BM_BuildSegments)->Arg(1)->Arg(0);
