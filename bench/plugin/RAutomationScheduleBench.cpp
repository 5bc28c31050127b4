// The automation schedule's cost per 512-sample block with 64 parameters scheduled: every
// parameter written once per block, half without an offset (a ramp across the block) and half at
// offsets spread over it (a sub-block end each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>

#include "plugin/RAutomationSchedule.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kParameters = 64;

void Ignore(void* sum, int32_t, double value)
{
    *static_cast<double*>(sum) += value;
}

void BM_ScheduledBlock(benchmark::State& state)
{
    RAutomationSchedule schedule;
    schedule.Reserve(kParameters);
    double sum = 0.0;
    int32_t round = 0;
    for (auto _ : state)
    {
        const double target = (++round & 1) ? 0.75 : 0.25;
        for (int32_t i = 0; i < kParameters; ++i)
            schedule.Schedule(i & 1 ? INT_MAX : 1 + i * 7, i, target, 1.0 - target, false);
        int32_t limit = 1024;
        int32_t bound = schedule.Prepare(kBlock, limit, 256, &Ignore, &sum);
        for (int32_t left = kBlock; left > 0;)
        {
            const int32_t length = std::max(std::min(bound, left), 1);
            bound = schedule.Process(length, limit, &Ignore, &sum);
            left -= length;
        }
        schedule.Finish(&Ignore, &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ScheduledBlock);

}  // namespace
