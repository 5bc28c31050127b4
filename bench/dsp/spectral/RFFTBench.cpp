#include "dsp/spectral/RFFT.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

template <typename T>
void FFTRoundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RFFTOf<T> fft;
    fft.divideInverse = true;
    fft.SetSize(n);
    std::mt19937 random(1);
    std::uniform_real_distribution<T> uniform(-1, 1);
    std::vector<T> data(n);
    for (T& v : data)
        v = uniform(random);
    for (auto _ : state)
    {
        fft.Forward(data.data());
        fft.Inverse(data.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void FFTFloat(benchmark::State& state) { FFTRoundTrip<float>(state); }
void FFTDouble(benchmark::State& state) { FFTRoundTrip<double>(state); }

// Forward and inverse transform of one frame, per precision.
BENCHMARK(FFTFloat)->Arg(1024)->Arg(4096);
BENCHMARK(FFTDouble)->Arg(1024)->Arg(4096);

}  // namespace
