#include "dsp/multiband/RCrossover.h"
#include "dsp/multiband/RLinearPhaseCrossover.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
const double kSplits[] = {100.0, 400.0, 1600.0, 5000.0, 12000.0};

std::vector<float> Noise(int32_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = uniform(random);
    return v;
}

// Six "Analog" bands at 120 dB/oct (order 7), stereo, per block; argument: block length.
// Items are input samples per channel, so the time per item is ns per sample of the whole split.
void AnalogCrossoverSixBands(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    RCrossover crossover;
    RCrossover::Setup(crossover, 6, kSplits, 48000.0, 7);
    RCrossoverState channels[2];
    const std::vector<float> input[2] = {Noise(block, 1), Noise(block, 2)};
    std::vector<float> out(static_cast<size_t>(block));
    for (auto& c : channels)
        c.Reserve(block);
    for (auto _ : state)
    {
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t band = 0; band < 6; ++band)
                RCrossover::ProcessBand(crossover, channels[ch], band, input[ch].data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(AnalogCrossoverSixBands)->Arg(64)->Arg(512);

// Six linear-phase bands (N = 2048, FFT 4096) on one channel, 512-sample blocks.
void LinearPhaseCrossoverSixBands(benchmark::State& state)
{
    constexpr int32_t kBlock = 512;
    RLinearPhaseCrossover crossover;
    crossover.Setup(6, kSplits, 48000.0, 2048, false);
    std::vector<RFFTFilterState> states(6);
    const std::vector<float> input = Noise(kBlock, 3);
    std::vector<float> out(kBlock);
    for (auto _ : state)
    {
        for (int32_t band = 0; band < 6; ++band)
            RFFTFilter::Process(crossover.Kernel(band), states[static_cast<size_t>(band)], input.data(), out.data(),
                                kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(LinearPhaseCrossoverSixBands);
} // namespace
