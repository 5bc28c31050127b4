#include "modules/delay/RDoubleTrackerPlugin.h"

#include <benchmark/benchmark.h>

#include "../RModuleBenchTools.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

std::unique_ptr<RDoubleTrackerPlugin> MakeModule(double focus)
{
    auto module = std::make_unique<RDoubleTrackerPlugin>();
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = kSamples;
    module->Focus.GetValue().SetValue(focus);
    module->Focus.ApplyImmediately();
    module->Setup();
    return module;
}

// The module's block path, 2 ch x 512 samples at 48 kHz. Argument 0: defaults; 1: "Focus" at
// 300 Hz; 2: saturation moving every block.
void DoubleTrackerModule(benchmark::State& state)
{
    const int64_t variant = state.range(0);
    auto module = MakeModule(variant == 1 ? 300.0 : 20.0);
    RStereoBlock block(kSamples);
    int64_t n = 0;
    for (auto _ : state)
    {
        if (variant == 2)
            module->Saturation.SetAppliedValue((++n & 1) ? 0.3 : 0.6);
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(DoubleTrackerModule)->Arg(0)->Arg(1)->Arg(2);

// The peer: the engine's Process alone over the same block, bounding the module's own cost.
void DoubleTrackerEngineAlone(benchmark::State& state)
{
    auto module = MakeModule(20.0);
    RDoubleTrackerEngine engine = module->GetEngine();
    RDoubleTrackerState lines;
    engine.PrepareChannels(lines);
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        engine.Process(lines, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(DoubleTrackerEngineAlone);

// The block after a switch of quality: the engine prepares its lines for the other interpolator
// (clearing them, allocating nothing) and runs the block; the flag flips every block. Argument:
// the rate, 48000 Hz (both qualities in lines of one size) or 20440 Hz (4096 and 8192).
void DoubleTrackerQualitySwitch(benchmark::State& state)
{
    auto module = MakeModule(20.0);
    RDoubleTrackerEngine engine = module->GetEngine();
    engine.Setup(static_cast<double>(state.range(0)), 2);
    RDoubleTrackerState lines;
    engine.PrepareChannels(lines);
    RStereoBlock block(kSamples);
    bool quality = engine.quality;
    for (auto _ : state) {
        state.PauseTiming();
        quality = !quality;
        engine.SetHighQualityMode(quality);
        state.ResumeTiming();
        engine.Process(lines, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(DoubleTrackerQualitySwitch)->Arg(48000)->Arg(20440);

}  // namespace
