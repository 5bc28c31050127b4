// The dispatched primitives per processor level: each benchmark takes the level as its first
// argument (0 generic, 8 AVX2, 9 AVX-512) and the block length as its second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/primitives/RPrimitives.h"

namespace {

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

// Level 9 and above needs four AVX-512 subsets, and level 8 needs both AVX2 and FMA. Every other
// value passes without a check, so a new level that requires processor features needs a case of
// its own here.
bool LevelSupported(int64_t level)
{
    if (level >= 9)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    if (level == 8)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

std::vector<float> Signal(size_t count)
{
    std::vector<float> values(count);
    // A repeatable sawtooth-like scatter in -1 to 1. 37 and 101 share no factor, so the remainders
    // visit 0 to 100 once each before repeating; index 1 gives 37 / 50 - 1 = -0.26 and index 3
    // gives 10 / 50 - 1 = -0.8.
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>((i * 37 % 101) / 50.0 - 1.0);
    return values;
}

// Runs body(bodies, dst, src, count) over blocks (dst holds 2 count + 16 values, src 4 count + 8) of the benchmark's length at its level.
template <typename Body>
void RunBlocks(benchmark::State& state, Body body)
{
    // Must come before any body is called, as running instructions the processor lacks would end
    // the whole program. After SkipWithError the function returns without entering the loop.
    if (!LevelSupported(state.range(0))) {
        state.SkipWithError("the processor cannot run this level");
        return;
    }
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(static_cast<int32_t>(state.range(0)));
    const int32_t count = static_cast<int32_t>(state.range(1));
    // The sizes cover the largest users: two inputs of count values each, or a resampler source of
    // 2 * count, and two outputs with a gap of 8 between them. For 64 samples that is 264 source
    // and 144 destination values. A body that reaches further needs larger buffers here.
    std::vector<float> src = Signal(static_cast<size_t>(count) * 4 + 8),
                       dst = Signal(2 * static_cast<size_t>(count) + 16);
    for (auto _ : state) {
        // The source starts one float into its buffer, so it is not aligned to a vector boundary.
        body(bodies, dst.data(), src.data() + 1, count);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_VectorMultiplyAdd(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.VectorMultiplyAdd(dst, src, n, 0.7f, 0.1f);
    });
}

void BM_VectorClamp(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.VectorClamp(dst, src, n, -0.5f, 0.5f);
    });
}

// The meters' peak of a block.
void BM_VectorMaximumAbsolute(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        // The result is stored in dst[0], the memory that RunBlocks hands to DoNotOptimize, so the
        // compiler cannot drop the call.
        dst[0] = b.VectorMaximumAbsolute(src, n);
    });
}

void BM_VectorMultiplyAccumulate(benchmark::State& state)
{
    // The destination is not cleared between iterations; each call adds onto the sums of the one
    // before.
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.VectorMultiplyAccumulate(dst, src, n, 0.25f);
    });
}

void BM_VectorMultiplyByRamp(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.VectorMultiplyByRamp(dst, src, n, 0.0, 1e-4);
    });
}

// Runs `subject` and `bound` alternately, 32 calls each per iteration, and reports the ratio of
// their summed times, so load from other processes falls on both alike.
template <typename Subject, typename Bound>
void RunPaired(benchmark::State& state, Subject subject, Bound bound)
{
    using Clock = std::chrono::steady_clock;
    // Braces make both sums start at zero; without them a duration would be uninitialised.
    Clock::duration subjectTime{}, boundTime{};
    for (auto _ : state) {
        auto at = Clock::now();
        // 32 calls per clock reading spread the cost of reading the clock, which matters for short
        // blocks.
        for (int k = 0; k < 32; ++k)
            subject();
        // Stands before the clock is read, so pending stores to visible memory are not moved past
        // the end of the measured span.
        benchmark::ClobberMemory();
        auto mid = Clock::now();
        for (int k = 0; k < 32; ++k)
            bound();
        benchmark::ClobberMemory();
        subjectTime += mid - at;
        boundTime += Clock::now() - mid;
    }
    // Above 1 the subject is slower than the bound: 300 ns against 200 ns in total gives 1.5. The
    // time the library itself reports covers both halves, so this counter is the figure to read.
    state.counters["ratio"] = static_cast<double>(subjectTime.count()) / static_cast<double>(boundTime.count());
}

// The gain ramp against a plain multiply of the same block (multiply-add with zero offset: one
// load, one arithmetic operation and one store per sample, the bandwidth a ramp should reach).
void BM_RampVersusPlainMultiply(benchmark::State& state)
{
    if (!LevelSupported(state.range(0))) {
        state.SkipWithError("the processor cannot run this level");
        return;
    }
    const RPrimitiveBodies& b = GetPrimitiveBodiesForLevel(static_cast<int32_t>(state.range(0)));
    const int32_t n = static_cast<int32_t>(state.range(1));
    // Both calls use the same two buffers, and the source is not shifted by one float as it is in
    // RunBlocks.
    std::vector<float> src = Signal(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
    RunPaired(
        state, [&] { b.VectorMultiplyByRamp(dst.data(), src.data(), n, 0.0, 1e-4); },
        [&] { b.VectorMultiplyAdd(dst.data(), src.data(), n, 0.7f, 0.0f); });
}

void BM_StereoWidth(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        // The inputs lie back to back, and the second output starts 8 floats after the end of the
        // first. It ends at 2 * n + 8, inside the 2 * n + 16 values RunBlocks provides.
        b.StereoWidth(dst, dst + n + 8, src, src + n, n, 1.4f, true);
    });
}

void BM_ResampleCubic(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        // Start 0 and step 1 keep the read positions on whole samples, in contrast to the
        // fractional variant.
        b.ResampleCubic(dst, n, src, 2 * n, 0.0, 1.0);
    });
}

void BM_ResampleCubicFractional(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        // With a step of 1.37 the read positions fall between samples and n outputs span about
        // 1.37 * n inputs, so the 2 * n source values are enough: for n = 64 the last position is
        // 0.3 + 63 * 1.37 = 86.61 of 128.
        b.ResampleCubic(dst, n, src, 2 * n, 0.3, 1.37);
    });
}

void BM_ComplexMultiplyConjugate(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        // A complex value takes two floats, so n / 2 values fill n floats per operand. The items
        // reported are therefore floats, not complex products.
        b.ComplexMultiplyConjugate(dst, src, src + n, n / 2);
    });
}

void BM_StereoPanGain(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.StereoPanGain(dst, dst + n + 8, src, src + n, n, 0.8f, -0.3f, true, nullptr);
    });
}

// The convolver's direct-form head: 256 taps over the block, reading the 255 samples before it.
void BM_ConvolveDirectAccumulate(benchmark::State& state)
{
    if (!LevelSupported(state.range(0))) {
        state.SkipWithError("the processor cannot run this level");
        return;
    }
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(static_cast<int32_t>(state.range(0)));
    const int32_t count = static_cast<int32_t>(state.range(1));
    constexpr int32_t kTaps = 256;
    const std::vector<float> kernel = Signal(kTaps);
    // The block starts 256 values into the buffer, which leaves room for the samples before it.
    // The first output reads indices 1 to 256, the last reads up to count + 255, the final
    // element.
    const std::vector<float> history = Signal(static_cast<size_t>(count + kTaps));
    std::vector<float> dst = Signal(static_cast<size_t>(count));
    for (auto _ : state) {
        bodies.ConvolveDirectAccumulate(history.data() + kTaps, dst.data(), count, kernel.data(), kTaps);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same call through the table, bound to this processor's level.
void BM_VectorClampThroughTable(benchmark::State& state)
{
    // The level argument is not read here, because VectorClamp uses whichever level the table is
    // bound to. The registration passes -1 only to keep the same two argument columns as the other
    // benchmarks.
    const int32_t count = static_cast<int32_t>(state.range(1));
    std::vector<float> src = Signal(static_cast<size_t>(count)), dst(static_cast<size_t>(count));
    for (auto _ : state) {
        VectorClamp(dst.data(), src.data(), count, -0.5f, 0.5f);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The limiter's follower (an instant attack, a 1 ms release at 48 kHz) over the amplitudes of a
// noise-like block. The block is copied back before every call (the follower works in place), and
// that copy is measured with it.
void BM_FollowPeakLogRelease(benchmark::State& state)
{
    if (!LevelSupported(state.range(0))) {
        state.SkipWithError("the processor cannot run this level");
        return;
    }
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(static_cast<int32_t>(state.range(0)));
    const int32_t count = static_cast<int32_t>(state.range(1));
    std::vector<float> amplitudes = Signal(static_cast<size_t>(count)), v(static_cast<size_t>(count));
    // The follower expects amplitudes, so the signal's range of -1 to 1 is folded to 0 to 1.
    for (float& x : amplitudes)
        x = std::fabs(x);
    // 1 ms at 48 kHz is 48 samples. The factor is about 0.979 per sample, and 48 of them multiply
    // to 1 / e.
    const double release = std::exp(-1.0 / 48.0);
    double level = -34.5;
    for (auto _ : state) {
        std::copy(amplitudes.begin(), amplitudes.end(), v.begin());
        // level is passed by pointer and outlives the loop, so the follower's state carries over
        // from one block to the next. Wrapping the return value keeps the compiler from discarding
        // it.
        benchmark::DoNotOptimize(bodies.FollowPeakLogRelease(v.data(), count, release, &level));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_VectorLogOffset(benchmark::State& state)
{
    RunBlocks(state, [](const RPrimitiveBodies& b, float* dst, const float* src, int32_t n) {
        b.VectorLogOffset(dst, src, n, 2.0f);
    });
}

// Registers nine runs, three levels by three lengths. Levels the processor lacks are registered
// too and report an error when run, so every benchmark using this list must check LevelSupported
// first, directly or through RunBlocks.
void Levels(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"level", "samples"});
    for (int64_t level : {0, 8, 9})
        for (int64_t samples : {64, 512, 4096})
            benchmark->Args({level, samples});
}

BENCHMARK(BM_VectorMultiplyAdd)->Apply(Levels);
BENCHMARK(BM_VectorClamp)->Apply(Levels);
BENCHMARK(BM_VectorMaximumAbsolute)->Apply(Levels);
BENCHMARK(BM_VectorMultiplyAccumulate)->Apply(Levels);
BENCHMARK(BM_VectorMultiplyByRamp)->Apply(Levels);
// Lists its own lengths, starting at 512, instead of using Levels; the argument order must still
// be level, then samples.
BENCHMARK(BM_RampVersusPlainMultiply)->ArgNames({"level", "samples"})->ArgsProduct({{0, 8, 9}, {512, 1024, 4096}});
BENCHMARK(BM_StereoWidth)->Apply(Levels);
BENCHMARK(BM_ResampleCubic)->Apply(Levels);
BENCHMARK(BM_ResampleCubicFractional)->Apply(Levels);
BENCHMARK(BM_ComplexMultiplyConjugate)->Apply(Levels);
BENCHMARK(BM_StereoPanGain)->Apply(Levels);
BENCHMARK(BM_ConvolveDirectAccumulate)->Apply(Levels);
BENCHMARK(BM_FollowPeakLogRelease)->Apply(Levels);
BENCHMARK(BM_VectorLogOffset)->Apply(Levels);
BENCHMARK(BM_VectorClampThroughTable)
    ->ArgNames({"level", "samples"})
    ->Args({-1, 64})
    ->Args({-1, 512})
    ->Args({-1, 4096});

}  // namespace
