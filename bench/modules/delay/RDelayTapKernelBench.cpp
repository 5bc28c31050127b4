/*
 * Times delay tap kernels called directly on a prepared state, without the plugin around them, and
 * sets them beside a hand-written comb filter. A shared fixture fills the input with noise,
 * allocates the state and sizes the lines of tap 0. The kernel is picked once from a feature set
 * before timing starts, and then runs over the same buffers again and again while the state
 * carries on from block to block. A last benchmark times only the repeated preparation of the
 * lines.
 */
#include "modules/delay/RDelayTapKernel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int32_t kSamples = 512;
constexpr double kRate = 48000.0;
constexpr int32_t kLength = 4800;  // 100 ms

struct KernelSetup
{
    KernelSetup(DelayAlgorithm algorithm, bool shuffle)
        : in(2, std::vector<float>(kSamples)), out(2, std::vector<float>(kSamples))
    {
        state = std::make_unique<RDelayState>();
        state->Allocate(2, kRate);
        // The fixed seed gives every configuration the same input.
        std::mt19937 random(65);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (auto& channel : in)
            for (float& v : channel)
                v = noise(random);
        for (int32_t c = 0; c < 2; ++c)
        {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        state->ReserveTap(0, kLength);
        state->PrepareTapLines(static_cast<int32_t>(algorithm), 0, kLength, shuffle ? 0.5 : 0.0);
        values.Feedback = 0.5;
        values.Gain = 0.5;
        values.Panorama = 0.25;
    }

    std::unique_ptr<RDelayState> state;
    std::vector<std::vector<float>> in, out;
    float* inputs[2] = {};
    float* outputs[2] = {};
    TapBlockValues values;
};

// The base kernel, 2 ch x 512 samples at 48 kHz. Arguments: algorithm (0 "Tape", 1 "Modern"),
// shuffle pair (0/1), saturation (0/1).
void DelayTapBaseKernel(benchmark::State& bench)
{
    const auto algorithm = static_cast<DelayAlgorithm>(bench.range(0));
    const bool saturate = bench.range(2) != 0;
    KernelSetup setup(algorithm, bench.range(1) != 0);
    setup.values.Saturation = saturate ? 0.5 : 0.0;
    // The initialiser is positional, so it depends on the field order of DelayTapFeatures. The
    // algorithm must be the one the fixture prepared the lines with.
    const DelayTapKernel kernel = SelectDelayTapKernel(DelayTapFeatures{false, DelayMode::Default, false, false, false, false, saturate, false, false, algorithm});
    for (auto _ : bench)
    {
        kernel(2, setup.values, *setup.state, 0, setup.inputs, setup.outputs, 0, kSamples);
        benchmark::DoNotOptimize(setup.out[0].data());
    }
    bench.SetItemsProcessed(bench.iterations() * kSamples);
}
BENCHMARK(DelayTapBaseKernel)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// The lower bound: a plain float feedback comb over the same block (one ring per channel, no
// panorama, no length changes).
void PlainFeedbackComb(benchmark::State& bench)
{
    std::vector<float> ring(2 * 8192, 0.0f), in(kSamples, 0.1f), out(kSamples);
    int32_t write = 0;
    for (auto _ : bench)
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            float* r = ring.data() + c * 8192;
            int32_t w = write;
            for (int32_t i = 0; i < kSamples; ++i)
            {
                // The mask wraps negative positions too, as 8192 is a power of two: at w = 0 the
                // read falls on 3392. The delay must stay below 8192 for this to hold.
                const float y = r[(w - kLength) & 8191];
                r[w] = (in[i] + y) * 0.5f;
                out[i] += y;
                w = (w + 1) & 8191;
            }
        }
        // Advances only after both channels are done, because each starts from the same position
        // in its own half of the ring.
        write = (write + kSamples) & 8191;
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * kSamples);
}
BENCHMARK(PlainFeedbackComb);

// The block-line set-up with an unchanged length: one comparison per line.
void DelayPrepareTapLines(benchmark::State& bench)
{
    // The fixture has already prepared the lines with the values the loop passes, so even the
    // first timed call finds nothing changed.
    KernelSetup setup(DelayAlgorithm::Modern, true);
    for (auto _ : bench)
        benchmark::DoNotOptimize(setup.state->PrepareTapLines(1, 0, kLength, 0.5));
}
BENCHMARK(DelayPrepareTapLines);

}  // namespace
