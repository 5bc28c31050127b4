#include "dsp/convolution/RConvolution.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// One audio block through a convolution of a decaying noise response; every level's work is
// done on the calling thread, spread over the calls of its period, so this is the whole cost.
void ConvolutionPerBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int levels = static_cast<int>(state.range(2));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> response(length);
    for (int i = 0; i < length; ++i)
        response[i] = uniform(random) * std::exp(-3.0f * i / length);
    RConvolution kernel(levels);
    kernel.Initialize(response.data(), length);
    RConvolution::State convolutionState;
    kernel.InitializeState(convolutionState);
    std::vector<float> buffer(block);
    for (float& v : buffer)
        v = uniform(random);
    for (auto _ : state)
    {
        kernel.Process(convolutionState, buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}

BENCHMARK(ConvolutionPerBlock)
    ->ArgNames({"length", "block", "levels"})
    ->Args({256, 128, 3})
    ->Args({10000, 128, 3})
    ->Args({48000, 128, 3})
    ->Args({48000, 512, 3})
    ->Args({48000, 512, 6})
    ->Args({200000, 512, 6});

}  // namespace
