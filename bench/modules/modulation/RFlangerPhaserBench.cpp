// The flanger and the phaser on 2 channels x 512 samples at 48 kHz.
// Flanger: windowed-sinc and cubic reads, a static and a gliding range, every feature on.
// Phaser: 4, 12 and 100 stages in each sweep law, through the block path and the per-band path,
// against a plain scalar first-order all-pass loop of the same stage count (the bound).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../RModuleBenchTools.h"
#include "modules/modulation/RFlangerPlugin.h"
#include "modules/modulation/RPhaserPlugin.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

using RModuleBench::Set;

// Argument 0: 0 cubic, 1 sinc; argument 1: 0 a static range, 1 a range gliding every block;
// argument 2: 0 default features, 1 every feature on (tape, saturation, jet, moving depth).
void Flanger(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RFlangerPlugin>(kSamples);
    module->sharedState->sinc = state.range(0) == 1;
    module->Setup();
    const bool gliding = state.range(1) == 1;
    const bool everything = state.range(2) == 1;
    Set(module->Feedback, 0.6);
    if (everything)
    {
        module->Mode.GetValue().SetIndex(1);
        Set(module->Saturation, 0.5);
        Set(module->Jet, 0.7);
        Set(module->Delay, 0.002);
    }
    RStereoBlock block(kSamples);
    int64_t count = 0;
    for (auto _ : state)
    {
        if (gliding)
            Set(module->Range, (count & 1) ? 0.002 : 0.008);
        if (everything)
            Set(module->Depth, (count & 1) ? 0.8 : 1.2);
        ++count;
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(Flanger)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// Argument 0: stages; argument 1: the sweep law; argument 2: 0 the block path, 1 the per-band path.
void Phaser(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RPhaserPlugin>(kSamples);
    module->Stages.GetValue().SetValue(static_cast<int32_t>(state.range(0)));
    module->ShapeMode.GetValue().SetIndex(static_cast<int32_t>(state.range(1)));
    module->ProcessReset();
    Set(module->Depth, 1.0);
    Set(module->Saturation, 0.3);
    const bool band = state.range(2) == 1;
    std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
    module->CreateProcessState(memory.data());
    auto* bandState = reinterpret_cast<RPhaserState*>(memory.data());
    module->UpdateProcessState(nullptr, bandState);
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        if (band)
        {
            module->PrepareProcessState();
            module->ProcessBasicPluginState(nullptr, bandState, block.inputs, block.outputs, kSamples, false);
        }
        else
        {
            module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        }
        benchmark::DoNotOptimize(block.out[0].data());
    }
    bandState->~RPhaserState();
    state.SetItemsProcessed(state.iterations() * 2 * kSamples * state.range(0));  // stage-samples
}
BENCHMARK(Phaser)->ArgsProduct({{4, 12, 100}, {0, 1, 2}, {0, 1}});

// The bound: a plain scalar chain of first-order all-passes with a coefficient per sample.
void PhaserScalarBound(benchmark::State& state)
{
    const int32_t stages = static_cast<int32_t>(state.range(0));
    RStereoBlock block(kSamples);
    std::vector<double> memory(2 * static_cast<size_t>(stages), 0.0);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            double* z = memory.data() + c * stages;
            for (int32_t j = 0; j < kSamples; ++j)
            {
                const double u = 0.05 + 0.00001 * j;
                const double a = (1.0 - u) / (1.0 + u);
                double x = block.in[c][static_cast<size_t>(j)];
                for (int32_t i = 0; i < stages; ++i)
                {
                    const double v = z[i] - a * x;
                    z[i] = x + a * v;
                    x = v;
                }
                block.out[c][static_cast<size_t>(j)] = static_cast<float>(x);
            }
        }
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples * state.range(0));
}
BENCHMARK(PhaserScalarBound)->Arg(4)->Arg(12)->Arg(100);

}  // namespace
