#include <benchmark/benchmark.h>

#include "core/RScratchBuffer.h"

namespace
{

// One acquire and release of a warm block from the shared lists.
void BM_ScratchAcquireRelease(benchmark::State& state)
{
    const int64_t bytes = state.range(0);
    ReleaseScratchBuffer(AcquireScratchBuffer(bytes));  // warm up
    for (auto _ : state)
    {
        RScratchBuffer* block = AcquireScratchBuffer(bytes);
        benchmark::DoNotOptimize(block->data);
        ReleaseScratchBuffer(block);
    }
}
BENCHMARK(BM_ScratchAcquireRelease)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20);

// The same with every thread of the benchmark competing for one size class.
void BM_ScratchAcquireReleaseThreads(benchmark::State& state)
{
    for (auto _ : state)
    {
        RScratchBuffer* block = AcquireScratchBuffer(4096);
        benchmark::DoNotOptimize(block->data);
        ReleaseScratchBuffer(block);
    }
}
BENCHMARK(BM_ScratchAcquireReleaseThreads)->Threads(1)->Threads(4);

// One acquire and release from a reservation, as the audio path does per block; each thread of
// the benchmark has its own, as each instance does.
void BM_ScratchReservedAcquireRelease(benchmark::State& state)
{
    const int64_t bytes = state.range(0);
    RScratchReservation reservation;
    reservation.Reserve(bytes);
    for (auto _ : state)
    {
        RScratchBuffer* block = reservation.Acquire(bytes);
        benchmark::DoNotOptimize(block->data);
        ReleaseScratchBuffer(block);
    }
}
BENCHMARK(BM_ScratchReservedAcquireRelease)->Arg(4096)->Arg(1 << 20)->Threads(1)->Threads(4);

}  // namespace
