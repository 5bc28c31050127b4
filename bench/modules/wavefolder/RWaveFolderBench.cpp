/*
 * Measures the wave folder on two channels of 512 samples, through its block path and through its
 * processing-state path, next to a loop of plain sines that serves as the yardstick. MakeModule
 * builds and sets up the module for each case, and the timed loops then process the same input
 * over and over. Rates count samples after oversampling, so cases with different factors compare
 * with each other and with the sine loop.
 */
#include "modules/wavefolder/RWaveFolderPlugin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

// `oversampling` is an exponent, not a factor: 0 stands for 1x, 3 for 8x and 6 for 64x. Rate,
// channels, block size and oversampling are all assigned before Setup runs.
std::unique_ptr<RWaveFolderPlugin> MakeModule(int32_t oversampling)
{
    auto module = std::make_unique<RWaveFolderPlugin>();
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = kSamples;
    module->Oversampling.GetValue().SetValue(oversampling);
    module->Setup();
    module->GainIn.SetAppliedValue(12.0);
    // Starts the ramp at the target, so the first block does not glide up to the gain of 12.
    module->GainIn.MoveRampStart(12.0);
    return module;
}

// Character: 0, 1, 2, 0.5, or (4) moving every block between 0.5 and 1.5.
void SetShape(RWaveFolderPlugin& module, int64_t character, int64_t block)
{
    const double values[4] = {0.0, 1.0, 2.0, 0.5};
    // The test on 4 also keeps the index inside the four values. When moving, odd blocks take 0.5
    // and even ones 1.5.
    module.Character.SetAppliedValue(character < 4 ? values[character] : ((block & 1) ? 0.5 : 1.5));
}

// "wave folder 2 ch x 512 at 48 kHz": the block path. Arguments: Character (0, 1, 2, 0.5,
// moving), Non-linearity off/on (0.4), oversampling factor 1, 8 or 64.
void WaveFolderBlockPath(benchmark::State& state)
{
    const int64_t factor = state.range(2);
    auto module = MakeModule(factor == 64 ? 6 : factor == 8 ? 3 : 0);
    module->NonLinearity.SetAppliedValue(state.range(1) ? 0.4 : 0.0);
    RStereoBlock block(kSamples);
    int64_t n = 0;
    for (auto _ : state)
    {
        SetShape(*module, state.range(0), ++n);
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    // At 8x one pass counts 512 * 2 * 8 = 8192 items.
    state.SetItemsProcessed(state.iterations() * kSamples * 2 * factor);  // kernel samples
}
BENCHMARK(WaveFolderBlockPath)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {1, 8, 64}});

// The bound the kernel is held to: one double sine per kernel sample.
void WaveFolderSineBound(benchmark::State& state)
{
    std::vector<float> x(kSamples * 2);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.4f * static_cast<float>(std::sin(0.05 * i));
    for (auto _ : state)
    {
        // Each pass feeds on the result of the last; a sine stays within -1 to 1, so the values
        // cannot grow.
        for (float& v : x)
            v = static_cast<float>(std::sin(static_cast<double>(v) * 1.5707963267948966 + 0.01));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2);
}
BENCHMARK(WaveFolderSineBound);

// The processing-state path at the block path's settings (Character 0.5, Non-linearity 0.4, 8x).
void WaveFolderStatePath(benchmark::State& state)
{
    auto module = MakeModule(3);
    module->Character.SetAppliedValue(0.5);
    module->NonLinearity.SetAppliedValue(0.4);
    // The call with null only yields the size to allocate; the second call builds the state in
    // that memory.
    const int32_t size = module->CreateProcessState(nullptr);
    void* memory = ::operator new(static_cast<size_t>(size), std::align_val_t(64));
    module->CreateProcessState(memory);
    auto* processState = static_cast<RWaveFolderProcessState*>(static_cast<RProcessState*>(memory));
    module->UpdateProcessState(nullptr, processState);
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->PrepareProcessState();
        module->ProcessBasicPluginState(nullptr, processState, block.inputs, block.outputs, kSamples, false);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2 * 8);
    // The state lives in raw aligned memory, so its destructor is called by hand, and the release
    // must name the same alignment of 64 as the allocation.
    processState->~RWaveFolderProcessState();
    ::operator delete(memory, std::align_val_t(64));
}
BENCHMARK(WaveFolderStatePath);

// The counterpart of WaveFolderStatePath with equal settings, so the gap between the two is the
// cost of the path.
void WaveFolderBlockPathAtStateSettings(benchmark::State& state)
{
    auto module = MakeModule(3);
    module->Character.SetAppliedValue(0.5);
    module->NonLinearity.SetAppliedValue(0.4);
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2 * 8);
}
BENCHMARK(WaveFolderBlockPathAtStateSettings);

}  // namespace
