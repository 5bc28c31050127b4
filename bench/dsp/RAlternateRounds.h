// Op-for-op comparisons of dsp_bench: two sides timed alternately in one run, in thread CPU time,
// each round making kCallsPerRound calls of each side; counters "ours_ns", the other side's
// (`otherCounter`), and "ratio" (ours / other).
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace RAlternateRounds {

inline constexpr int kCallsPerRound = 16;

inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename Ours, typename Other>
void Alternate(benchmark::State& state, Ours ours, Other other, const char* otherCounter)
{
    double oursTime = 0, otherTime = 0;
    for (auto _ : state) {
        const double at = ThreadSeconds();
        for (int k = 0; k < kCallsPerRound; ++k)
            ours();
        benchmark::ClobberMemory();
        const double mid = ThreadSeconds();
        for (int k = 0; k < kCallsPerRound; ++k)
            other();
        benchmark::ClobberMemory();
        oursTime += mid - at;
        otherTime += ThreadSeconds() - mid;
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerRound;
    state.counters["ours_ns"] = 1e9 * oursTime / calls;
    state.counters[otherCounter] = 1e9 * otherTime / calls;
    state.counters["ratio"] = oursTime / otherTime;
}

}  // namespace RAlternateRounds
