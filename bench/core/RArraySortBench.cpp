/*
 * Times insertion into a sorted string list and the sorting of 100,000 doubles, the latter next to
 * the standard library on the same values. The inputs come from generators with fixed seeds, so
 * runs are comparable with each other. Both sorts work in place, so each iteration first restores
 * the unsorted values while the timer is paused; without that, later iterations would sort data
 * already in order.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/RDoubleArray.h"
#include "core/RStringArray.h"

namespace
{

// 10,000 distinct names ("Preset 00000" ...), in sorted or shuffled order.
std::vector<RString> Names(bool shuffled)
{
    std::vector<RString> names;
    char text[32];
    for (int i = 0; i < 10000; ++i)
    {
        // Zero padding makes text order equal to number order: "Preset 00002" sorts before "Preset
        // 00010", whereas an unpadded 10 would come before 2. The 12 characters and the terminator
        // fit the buffer.
        std::snprintf(text, sizeof text, "Preset %05d", i);
        names.push_back(RString(text));
    }
    if (shuffled)
        std::shuffle(names.begin(), names.end(), std::mt19937(141));
    return names;
}

// Filling a sorted list from an already sorted source appends without a search; a random source
// bisects and moves the tail on every insertion.
void BM_InsertSorted(benchmark::State& state)
{
    const std::vector<RString> names = Names(state.range(0) != 0);
    for (auto _ : state)
    {
        // A new list per iteration, so every round starts empty and pays for its own growth.
        RStringArray array;
        for (const RString& name : names)
            array.InsertSorted(name);
        benchmark::DoNotOptimize(array.Data());
    }
    // An item is one insertion, 10,000 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetLabel(state.range(0) ? "random order" : "sorted order");
}
BENCHMARK(BM_InsertSorted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<double> RandomValues()
{
    std::vector<double> values(100000);
    std::mt19937_64 random(36143);
    std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
    for (double& value : values)
        value = uniform(random);
    return values;
}

void BM_DoubleArraySort(benchmark::State& state)
{
    const std::vector<double> values = RandomValues();
    RDoubleArray array;
    for (auto _ : state)
    {
        state.PauseTiming();
        array.Clear();
        for (double value : values)
            array.Append(value);
        state.ResumeTiming();
        array.Sort();
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_DoubleArraySort)->Unit(benchmark::kMillisecond);

// The peer: the standard library's stable sort with the same tolerance.
void BM_StdStableSort(benchmark::State& state)
{
    const std::vector<double> values = RandomValues();
    std::vector<double> work;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The sizes are equal from the second round on, so the assignment reuses the storage that
        // work already has.
        work = values;
        state.ResumeTiming();
        std::stable_sort(work.begin(), work.end(), [](double a, double b) { return b - a > 1e-10; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_StdStableSort)->Unit(benchmark::kMillisecond);

}  // namespace
