#include "modules/reverb/RBriskReverbPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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

// One 512-sample stereo block of the reverb, the side-chain bus silent.
struct RReverbBlock : RStereoBlock
{
    RReverbBlock() : RStereoBlock(kSamples), silence(kSamples, 0.0f)
    {
        all[0] = inputs[0];
        all[1] = inputs[1];
        all[2] = all[3] = silence.data();
    }
    void Run(RBriskReverbPlugin& module)
    {
        module.ProcessBasicPlugin(all, outputs, kSamples);
        benchmark::DoNotOptimize(outputs[0]);
    }
    std::vector<float> silence;
    float* all[4];
};

// LR 1 alone on its default algorithm ("reverb", Complexity 8), early generators off.
void ReverbLateDefaultBlock(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>();
    module->EarlyGenerators[0].Switch.SetState(false);
    RReverbBlock block;
    for (auto _ : state)
        block.Run(*module);
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ReverbLateDefaultBlock);

// All six late generators on their default algorithm, in the serial chain.
void ReverbSixLateGeneratorsBlock(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>();
    module->EarlyGenerators[0].Switch.SetState(false);
    for (RLateReverbGenerator& l : module->LateGenerators)
        l.Late.SetState(true);
    module->ProcessReset();
    RReverbBlock block;
    for (auto _ : state)
        block.Run(*module);
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ReverbSixLateGeneratorsBlock);

// The audio-thread stall of a Seed change on LR 1: one ProcessReset that redesigns and prepares
// both channels (compare with ReverbLateDefaultBlock, the block it delays).
void ReverbLateResetAfterSeedChange(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>();
    RLateReverbGenerator& l = module->LateGenerators[0];
    int32_t seed = 1;
    for (auto _ : state)
    {
        l.SeedL.GetValue().SetValue(++seed);
        module->ProcessReset();
        benchmark::DoNotOptimize(l.GetPreparedCount());
    }
}
BENCHMARK(ReverbLateResetAfterSeedChange);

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
