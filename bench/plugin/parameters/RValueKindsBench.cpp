// Modulation turns blocks of normalized positions into values in place; these are the per-block
// costs of the curves and of the gain ramps.

#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

namespace {

// Times the conversion of normalized blocks into parameter values, and the making of decibel gain
// ramps. The template serves the time and frequency kinds, with T choosing float or double
// samples. Conversion happens in place, so every iteration first refills the block with a rising
// line from 0 up to just below 1, and that refill is timed too.
template <class Kind, typename T>
void DenormalizeBlock(benchmark::State& state, Kind& kind)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<T> block(count);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            block[i] = static_cast<T>(i) / static_cast<T>(count);
        kind.DenormalizeArray(block.data(), count);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_TimeDenormalizeFloat(benchmark::State& state)
{
    RTimeValue time(nullptr, 0.0, 2.0, 0.0);
    DenormalizeBlock<RTimeValue, float>(state, time);
}

void BM_FrequencyDenormalizeFloat(benchmark::State& state)
{
    RFrequencyValue frequency(nullptr, 20.0, 20000.0, 20.0);
    DenormalizeBlock<RFrequencyValue, float>(state, frequency);
}

void BM_FrequencyDenormalizeDouble(benchmark::State& state)
{
    // Same range as the float run, so the two differ only in sample type.
    RFrequencyValue frequency(nullptr, 20.0, 20000.0, 20.0);
    DenormalizeBlock<RFrequencyValue, double>(state, frequency);
}

void BM_DecibelRamp(benchmark::State& state)
{
    RRealParameterDecibelRamped gain;
    gain.GetValue().SetRange(-96.0, 24.0);
    double level = 0.0, start = 0.0, step = 0.0;
    for (auto _ : state)
    {
        // The level falls by 0.5 from 0 to -90 and then jumps back to 0, a cycle of 181 values. It
        // therefore changes on every pass, and each ramp is requested after a new target. Steps of
        // 0.5 are exact in binary, so no rounding builds up.
        level = level > -90.0 ? level - 0.5 : 0.0;
        gain.SetAppliedValue(level);
        benchmark::DoNotOptimize(gain.GetRamp(64, start, step, 1.0));
    }
}

}  // namespace

BENCHMARK(BM_TimeDenormalizeFloat)->Arg(64)->Arg(1024);
BENCHMARK(BM_FrequencyDenormalizeFloat)->Arg(64)->Arg(1024);
BENCHMARK(BM_FrequencyDenormalizeDouble)->Arg(64)->Arg(1024);
BENCHMARK(BM_DecibelRamp);
