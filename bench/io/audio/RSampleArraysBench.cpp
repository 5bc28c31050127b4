// The gain ramp of the grain engine on audio blocks, curve evaluation over blocks of positions,
// and the two resampler qualities on a one-second stereo sample.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/envelope/RCurveSegment.h"
#include "io/audio/RSampleArrays.h"
#include "io/audio/RSampleBuffer.h"

namespace {

void BM_ApplyGainRamp(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<float> block(static_cast<size_t>(count), 0.5f);
    for (auto _ : state) {
        // The two ramp points scale with the block, so the ramp covers its middle half at every
        // size: for 64 samples they are sample 16 with gain 0 and sample 48 with gain 1.
        ApplyGainRamp(block.data(), count, count / 4, 0.0f, count * 3 / 4, 1.0f, 1.0f);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ApplyGainRamp)->Arg(64)->Arg(512)->Arg(4096);

void BM_MapThroughBreakpoints(benchmark::State& state)
{
    RCurveSegments segments;
    segments.Add<RCurveSegmentConstant>(0.0, 0.0);
    // Sixteen breakpoints 1/16 apart, from 0.0625 to 1.0, whose last argument alternates in sign,
    // 1 for odd k and -1 for even k.
    for (int32_t k = 1; k <= 16; ++k)
        segments.Add<RCurveSegmentLinear>(k / 16.0, 0.1 * k, (k % 2) ? 1.0 : -1.0);
    // A position close to the largest double keeps every x below the final breakpoint.
    segments.Add<RCurveSegmentConstant>(1.7e308, 1.0);
    const int32_t count = 512;
    std::vector<float> x(count), out(count);
    // Positions ascend from 0 to 511/512, so 32 consecutive ones fall into each 1/16 interval.
    for (int32_t i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(i) / count;
    for (auto _ : state) {
        MapThroughBreakpoints(segments, out.data(), x.data(), count);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MapThroughBreakpoints);

void BM_Resample(benchmark::State& state)
{
    const bool highQuality = state.range(0) != 0;
    RSampleBuffer source;
    source.SetSize(2, 44100);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 44100; ++i)
            source.GetChannel(c)[i] = std::sin(0.01f * static_cast<float>(i + c));
    RSampleBuffer buffer;
    for (auto _ : state) {
        state.PauseTiming();
        // Resample works on the buffer itself, so each iteration needs a fresh copy of the source;
        // the copy is made with the timer paused to keep it out of the result.
        buffer.CopyFrom(source);
        state.ResumeTiming();
        buffer.Resample(48000, highQuality, false);
        benchmark::DoNotOptimize(buffer.GetChannel(0));
    }
    state.SetItemsProcessed(state.iterations() * 2 * 48000);
}
BENCHMARK(BM_Resample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
