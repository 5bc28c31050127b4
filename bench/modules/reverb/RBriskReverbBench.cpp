#include "modules/reverb/RBriskReverbPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>

#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

// One ProcessReset with the dynamics stage on, gate and compressor both on: the dynamics
// configuration (settings, transfer curve, graph curve, processor and channel preparation).
void ReverbResetWithGateAndCompressor(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>();
    RReverbDynamicsStage& d = module->DynamicsStage;
    d.Dynamics.SetState(true);
    d.Gate.SetState(true);
    d.Compressor.SetState(true);
    for (auto _ : state)
    {
        module->ProcessReset();
        benchmark::DoNotOptimize(d.Settings.DetectorThreshold);
    }
}
BENCHMARK(ReverbResetWithGateAndCompressor);

// The yardstick: one 512-sample stereo block of the plug-in core's own (empty) processing.
void CoreEmptyBlock(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RAudioPlugin>();
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(CoreEmptyBlock);

}  // namespace
