#include "dsp/spectral/RFFT.h"
#include "platform/RPlatformFFT.h"

#include <benchmark/benchmark.h>

#include <random>
#include <type_traits>
#include <vector>

namespace {

// Arg 1: measured plans (the size measured into the wisdom files, and the cache started afresh
// from them, as a later process of the product plans it); arg 0: the estimate plans, as the first
// process plans them. The estimate runs are registered first, so they time the plans before any
// measuring.
template <typename T>
void FFTRoundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool measured = state.range(1) != 0;
    if (measured)
    {
        RPlatform::EnableMeasuredFFTPlans(true);
        RPlatform::GetRealFFTPlan(n, std::is_same_v<T, double>, true);
        RPlatform::WaitForFFTMeasurements();
        RPlatform::RestartFFTPlansForTesting();
    }
    RFFTOf<T> fft;
    fft.divideInverse = true;
    fft.SetSize(n);
    state.SetLabel(RPlatform::IsRealFFTPlanMeasured(n, std::is_same_v<T, double>) ? "measured" : "estimate");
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
BENCHMARK(FFTFloat)->Args({1024, 0})->Args({4096, 0});
BENCHMARK(FFTDouble)->Args({1024, 0})->Args({4096, 0});
BENCHMARK(FFTFloat)->Args({1024, 1})->Args({4096, 1});
BENCHMARK(FFTDouble)->Args({1024, 1})->Args({4096, 1});

}  // namespace
