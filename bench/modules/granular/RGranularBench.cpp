#include "modules/granular/RGranularPlugin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
using RModuleBench::Set;
constexpr int32_t kSamples = 512;

// The main input and an empty side-chain bus, as the chain hands them to the module.
struct RGranularBlock : RStereoBlock
{
    RGranularBlock() : RStereoBlock(kSamples)
    {
        all[0] = inputs[0];
        all[1] = inputs[1];
    }
    float* all[4] = {};
};

// Voices 0 .. voices-1 on, each with `copies` copies and the given pitch; 0.5 s grains with
// `longGrains`, a random transformation per grain with `transformation`.
std::unique_ptr<RGranularPlugin> MakeModule(int32_t voices, double copies, double pitch, bool transformation,
                                            bool longGrains)
{
    auto module = RModuleBench::MakeBasicModule<RGranularPlugin>(kSamples);
    if (longGrains)
        Set(module->GrainSize, 0.5);
    for (int32_t v = 0; v < voices; ++v)
    {
        RGranularVoiceParameters& p = module->Voices[v];
        p.Enable.SetState(true);
        Set(p.Copies, copies);
        Set(p.Pitch, pitch);
        if (copies > 1.0)
            Set(p.CopyMaxDelay, 0.01);
        if (transformation)
            p.Transformation.GetValue().SetIndexRaw(1);
    }
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

void Run(benchmark::State& state, RGranularPlugin& module, int32_t repeats, int64_t copiesPerBlock)
{
    RGranularBlock block;
    for (auto _ : state)
    {
        for (int32_t r = 0; r < repeats; ++r)
            module.ProcessBasicPlugin(block.all, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2 * copiesPerBlock);  // copy samples
}

// "granular 2 ch x 512 at 48 kHz": one voice of one copy, the plain copy path (pitch 0, gain 1).
void GranularOneCopy(benchmark::State& state)
{
    auto module = MakeModule(1, 1.0, 0.0, false, false);
    Run(state, *module, 1, 1);
}
BENCHMARK(GranularOneCopy);

// Four voices of twenty copies; compare with eighty times one copy (linear scaling is the bound).
void GranularFourVoicesTwentyCopies(benchmark::State& state)
{
    auto module = MakeModule(4, 20.0, 0.0, false, false);
    Run(state, *module, 1, 80);
}
BENCHMARK(GranularFourVoicesTwentyCopies);

void GranularOneCopyEightyTimes(benchmark::State& state)
{
    auto module = MakeModule(1, 1.0, 0.0, false, false);
    Run(state, *module, 80, 80);
}
BENCHMARK(GranularOneCopyEightyTimes);

// Pitch -12 and +12: every grain resampled (cubic).
void GranularPitched(benchmark::State& state)
{
    auto module = MakeModule(1, 1.0, static_cast<double>(state.range(0)), false, false);
    Run(state, *module, 1, 1);
}
BENCHMARK(GranularPitched)->Arg(-12)->Arg(12);

// A random transformation curve per grain.
void GranularRandomTransformation(benchmark::State& state)
{
    auto module = MakeModule(1, 1.0, 0.0, true, false);
    Run(state, *module, 1, 1);
}
BENCHMARK(GranularRandomTransformation);

// 0.5 s grains: rendered lazily in pieces (argument: pitch 0 or -12).
void GranularLongGrains(benchmark::State& state)
{
    auto module = MakeModule(1, 1.0, static_cast<double>(state.range(0)), false, true);
    Run(state, *module, 1, 1);
}
BENCHMARK(GranularLongGrains)->Arg(0)->Arg(-12);

// The bound of the plain copy path: memcpy of the same samples.
void GranularMemcpyBound(benchmark::State& state)
{
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(block.outputs[c], block.inputs[c], sizeof(float) * kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2);
}
BENCHMARK(GranularMemcpyBound);

}  // namespace
