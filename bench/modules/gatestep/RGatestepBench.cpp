#include "modules/gatestep/RGatestepPlugin.h"

#include <benchmark/benchmark.h>

#include "../RModuleBenchTools.h"

#include <memory>

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

// A rhythm sequencer free-running at 120 BPM with the features of one kernel instance: 1 none,
// 8 time, 12 time and volume, 15 time, volume, filter and shuffle.
std::unique_ptr<RGatestepPlugin> MakeModule(int32_t instance, bool sinc)
{
    auto module = std::make_unique<RGatestepPlugin>();
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = kSamples;
    module->sharedState->sinc = sinc;
    module->Tempo.GetValue().SetValue(120.0);
    module->Tempo.ApplyImmediately();
    const bool time = instance >= 8;
    const bool volume = instance == 12 || instance == 15;
    const bool all = instance == 15;
    if (time)
        module->GetSequence(kSequenceTime, 0).ResetToLine(0.0, -3.0);
    if (volume)
        module->GetSequence(kSequenceVolume, 0).ResetToLine(0.2, 1.0);
    if (all)
    {
        module->GetSequence(kSequenceFilter, 0).ResetToLine(1.0, 0.2);
        module->FilterEnable.SetState(true);
        module->Shuffle.GetValue().SetValue(0.5);
        module->Shuffle.ApplyImmediately();
    }
    module->Setup();
    module->ProcessReset();
    return module;
}

// "rhythm sequencer 2 ch x 512 at 48 kHz". Arguments: kernel instance, sinc reads (0 cubic, 1 sinc).
void RhythmSequencer(benchmark::State& state)
{
    auto module = MakeModule(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    if (module->SelectKernelInstance() != state.range(0))
        state.SkipWithError("the module runs another kernel instance");
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(RhythmSequencer)->ArgsProduct({{1, 8, 12, 15}, {0, 1}});

// A block that sleep on silence skipped: the clock, the restarts and the smoothers of the
// instance without a channel. Argument: kernel instance.
void RhythmSequencerSkippedBlock(benchmark::State& state)
{
    auto module = MakeModule(static_cast<int32_t>(state.range(0)), false);
    for (auto _ : state)
        module->ProcessSkippedBlock(kSamples);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(RhythmSequencerSkippedBlock)->Arg(1)->Arg(8)->Arg(12)->Arg(15);

// The bound of instance 1: each channel through an RDelayLine of the dry delay's length.
void RhythmSequencerDelayLineBound(benchmark::State& state)
{
    RDelayLine lines[2];
    for (RDelayLine& line : lines)
        line.SetDelay(3);
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            lines[c].Process(block.inputs[c], block.outputs[c], kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(RhythmSequencerDelayLineBound);

}  // namespace
