#include "modules/reverb/RBriskReverbPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// One reverb made and its parameters created (InitializePlugin), as a chain's default state
// makes each of its reverbs; the teardown is not timed.
void ReverbCreateParameters(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto module = std::make_unique<RBriskReverbPlugin>();
        module->basicModule = true;
        module->InitializePlugin();
        benchmark::DoNotOptimize(module.get());
        state.PauseTiming();
        module.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ReverbCreateParameters)->Unit(benchmark::kMicrosecond);

// The teardown of one reverb whose parameters were created.
void ReverbDestroy(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto module = std::make_unique<RBriskReverbPlugin>();
        module->basicModule = true;
        module->InitializePlugin();
        state.ResumeTiming();
        module.reset();
    }
}
BENCHMARK(ReverbDestroy)->Unit(benchmark::kMicrosecond);

}  // namespace
