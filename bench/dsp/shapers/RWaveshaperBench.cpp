// The waveshaper block kernels over 512 samples per processor level: for each curve group the
// anti-aliased kernel and the four direct ones, with and without the even-harmonic term.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/primitives/RPrimitives.h"
#include "dsp/shapers/RWaveshaper.h"

namespace {

constexpr int kBlock = 512;
const char* const kGroupNames[] = {"Soft1", "Soft2", "Soft3", "Soft4", "Clip1", "Clip2", "Clip3"};
const char* const kFormNames[] = {"Antialiased", "Plain", "Fold", "Knee", "KneeFold"};

// form: 0 anti-aliased, 1 plain, 2 fold, 3 knee, 4 knee with fold
void BM_WaveshaperKernel(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    const int form = static_cast<int>(state.range(2));
    const bool even = state.range(3) != 0;
    if (GetCPUFeatureLevel() < level) {
        state.SkipWithError("processor level not supported");
        return;
    }
    const bool knee = form >= 3;
    RWaveshaper shaper;
    shaper.Setup(shape, knee ? 0.4 : 0.0, true, form == 0);
    shaper.evenWeight = even ? 0.3f : 0.0f;
    shaper.mix = 0.8f;
    const WaveshaperKernel kernel = RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
        form == 0, knee, form == 2 || form == 4, shape);
    std::vector<float> in(kBlock), out(kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (float& v : in)
        v = d(rng);
    WaveshaperState channel{};
    for (auto _ : state) {
        kernel(shaper, channel, in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(std::string(kGroupNames[shape]) + kFormNames[form] + (even ? "+even" : ""));
}

void WaveshaperArguments(benchmark::internal::Benchmark* b)
{
    for (int level : {0, 8, 9})
        for (int shape = 0; shape <= 6; ++shape)
            for (int form = 0; form <= 4; ++form)
                for (int even : {0, 1})
                    b->Args({level, shape, form, even});
}
BENCHMARK(BM_WaveshaperKernel)->Apply(WaveshaperArguments);

// The per-sample path that runs while the mix ramps.
void BM_WaveshaperRamped(benchmark::State& state)
{
    RWaveshaper shaper;
    shaper.Setup(static_cast<int>(state.range(0)), 0.0, true, false);
    std::vector<float> in(kBlock), out(kBlock);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (float& v : in)
        v = d(rng);
    WaveshaperState channel{};
    for (auto _ : state) {
        shaper.ProcessRamped(channel, in.data(), out.data(), kBlock, 0.2, 0.001);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WaveshaperRamped)->DenseRange(0, 6);

}  // namespace

// The sine, tanh and arctangent curves (plain form) and every anti-aliased form (the log, log
// cosh and arctangent antiderivatives, and the polynomial ones, whose cost is mostly the divided
// differences) of one level against the generic body, which calls the C library per sample,
// alternately in one run: "speedup" is generic time / level time.
void BM_CurveVersusCLibrary(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    const bool antialiased = state.range(2) != 0;
    if (GetCPUFeatureLevel() < level) {
        state.SkipWithError("processor level not supported");
        return;
    }
    RWaveshaper shaper;
    shaper.Setup(shape, 0.0, true, antialiased);
    const WaveshaperKernel fast = RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(
        antialiased, false, false, shape);
    const WaveshaperKernel reference =
        RPrimitives::GetPrimitiveBodiesForLevel(0).SelectWaveshaperKernel(antialiased, false, false, shape);
    std::vector<float> in(kBlock), out(kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : in)
        v = d(rng);
    WaveshaperState channel{};
    using Clock = std::chrono::steady_clock;
    Clock::duration fastTime{}, referenceTime{};
    for (auto _ : state) {
        const auto at = Clock::now();
        for (int k = 0; k < 8; ++k)
            fast(shaper, channel, in.data(), out.data(), kBlock);
        benchmark::ClobberMemory();
        const auto mid = Clock::now();
        for (int k = 0; k < 8; ++k)
            reference(shaper, channel, in.data(), out.data(), kBlock);
        benchmark::ClobberMemory();
        fastTime += mid - at;
        referenceTime += Clock::now() - mid;
    }
    state.counters["speedup"] =
        static_cast<double>(referenceTime.count()) / static_cast<double>(fastTime.count());
    state.SetLabel(std::string(kGroupNames[shape]) + (antialiased ? "Antialiased" : "Plain"));
}
BENCHMARK(BM_CurveVersusCLibrary)
    ->ArgsProduct({{8, 9}, {0, 4, 6}, {0}})
    ->ArgsProduct({{8, 9}, {0, 1, 2, 3, 4, 5, 6}, {1}});
