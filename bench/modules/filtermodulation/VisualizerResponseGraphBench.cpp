// The Sweeper's response display: one paint's computation at 48 kHz with "LP 120" as filter 1 and
// "Diffuser 8" as filter 2 (two 16384-sample impulse responses and their transforms), as frame
// time against a 16.7 ms frame, and the part of it spent reading the module's record under its
// processing lock.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../../../tests/modules/RModuleTestTools.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "modules/filtermodulation/VisualizerResponseGraph.h"

namespace {

struct BenchLayer {
    BenchLayer() : module(RModuleTest::MakeBasicModule<RSweeperPlugin>(2, 48000.0, 512))
    {
        graph.owner = module.get();
        RSweeperVisualizerLayer& r = module->Visualizers[0];
        const int32_t types[2] = {10, 114};  // "LP 120", "Diffuser 8"
        for (int32_t k = 0; k < 2; ++k) {
            r.filterShown[k] = true;
            r.filterType[k] = types[k];
            r.filterSettings[k] = RSweeperFilterSettings{1000.0, 48000.0, 0.7071067811865476, 0.0, 0.5};
        }
    }
    std::unique_ptr<RSweeperPlugin> module;
    VisualizerResponseGraph graph;
};

void BM_SweeperResponsePaint(benchmark::State& state)
{
    BenchLayer b;
    b.graph.ComputeResponses();
    for (auto _ : state) {
        b.graph.ComputeResponses();
        benchmark::DoNotOptimize(b.graph.GetFilterResponseDb(std::log(1000.0)));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["length"] = b.graph.fftSize;
}
BENCHMARK(BM_SweeperResponsePaint)
    ->Name("one paint at 48 kHz with LP 120 and Diffuser 8 enabled")
    ->Unit(benchmark::kMillisecond);

void BM_SweeperResponseRecordRead(benchmark::State& state)
{
    BenchLayer b;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.graph.ReadRecord());
}
BENCHMARK(BM_SweeperResponseRecordRead)->Name("reading the two records under the processing lock");

}  // namespace
