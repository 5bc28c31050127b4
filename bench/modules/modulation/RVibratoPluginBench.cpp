// The vibrato on 2 channels x 512 samples at 48 kHz: windowed-sinc and cubic reads, a constant
// depth and a depth gliding every block, without and with the tremolo.

#include <benchmark/benchmark.h>

#include "../RModuleBenchTools.h"
#include "modules/modulation/RVibratoPlugin.h"

namespace
{
constexpr int32_t kSamples = 512;
using RModuleBench::Set;

// Argument 0: 0 cubic, 1 sinc; argument 1: 0 a constant depth, 1 a depth gliding every block;
// argument 2: 0 no tremolo, 1 the tremolo on.
void Vibrato(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RVibratoPlugin>(kSamples);
    module->sharedState->sinc = state.range(0) == 1;
    module->Setup();
    const bool gliding = state.range(1) == 1;
    RRealParameter& depth = module->GetDepthParameter();
    if (state.range(2) == 1)
        Set(module->Tremolo, 0.6);
    RModuleBench::RStereoBlock block(kSamples);
    int64_t count = 0;
    for (auto _ : state)
    {
        if (gliding)
            Set(depth, (count & 1) ? 0.2 : 0.8);
        ++count;
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(Vibrato)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

}  // namespace
