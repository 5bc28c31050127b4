#include "modules/chorus/RChorusKernel.h"
#include "modules/chorus/RChorusPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

std::unique_ptr<RChorusPlugin> MakeChorus(int32_t voices)
{
    auto module = RModuleBench::MakeBasicModule<RChorusPlugin>(2, kSamples);
    module->voicesParam.GetValue().SetValue(voices);
    module->ProcessReset();
    return module;
}

// One kernel instance over 2 channels x 512 samples at 48 kHz. Arguments: the voice count and the
// instance (0 plain, 1 feedback, 7 feedback and both tremolos, 23 those and saturation).
void ChorusKernelInstance(benchmark::State& state)
{
    auto module = MakeChorus(static_cast<int32_t>(state.range(0)));
    const int32_t index = static_cast<int32_t>(state.range(1));
    ChorusKernelParameters k;
    k.mix = 0.8;
    k.feedbackGain = 0.3;
    k.tremoloDepth = 0.5;
    k.voiceTremoloDepth = -0.4;
    k.saturation = 0.3;
    RStereoBlock block(kSamples);
    const ChorusKernel kernel = GetChorusKernel(index);
    for (auto _ : state)
    {
        kernel(*module, k, module->chorusState, 0, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ChorusKernelInstance)->ArgsProduct({{2, 10}, {0, 1, 7, 23}});

// The block path (driver, kernel, compensation, output gain) at its defaults with 2 or 10 voices.
void ChorusBlockPath(benchmark::State& state)
{
    auto module = MakeChorus(static_cast<int32_t>(state.range(0)));
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ChorusBlockPath)->Arg(2)->Arg(10);

// The state path over eight host-voice states per block.
void ChorusStatePath(benchmark::State& state)
{
    auto module = MakeChorus(2);
    constexpr int32_t kStates = 8;
    const size_t words = static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1;
    std::vector<std::vector<uint64_t>> memory(kStates, std::vector<uint64_t>(words));
    std::vector<RChorusState*> states;
    for (auto& m : memory)
    {
        module->CreateProcessState(m.data());
        states.push_back(reinterpret_cast<RChorusState*>(m.data()));
        module->UpdateProcessState(nullptr, states.back());
    }
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->PrepareProcessState();
        for (RChorusState* s : states)
            module->ProcessBasicPluginState(nullptr, s, block.inputs, block.outputs, kSamples, false);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * kStates * 2 * kSamples);
    for (RChorusState* s : states)
        s->~RChorusState();
}
BENCHMARK(ChorusStatePath);

}  // namespace
