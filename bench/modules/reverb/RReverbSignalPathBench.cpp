// The reverb's signal path: the early generators alone per mode, the default state per block
// length, the variable delay line against a plain copy, the input modulation and the filter
// stage. Every case works on 2 channels at 48 kHz.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../RModuleBenchTools.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace {

using RModuleBench::RStereoBlock;

// Inputs (main and a silent side chain) and outputs for blocks of `samples`.
struct RReverbIO : RStereoBlock
{
    explicit RReverbIO(int32_t samples) : RStereoBlock(samples), silence(static_cast<size_t>(samples), 0.0f)
    {
        all[0] = inputs[0];
        all[1] = inputs[1];
        all[2] = all[3] = silence.data();
    }
    void Run(RBriskReverbPlugin& module, int32_t samples)
    {
        module.ProcessBasicPlugin(all, outputs, samples);
        benchmark::DoNotOptimize(outputs[0]);
        benchmark::ClobberMemory();
    }
    std::vector<float> silence;
    float* all[4];
};

// ER 1 alone (LR 1 off) in mode range(0) at Complexity range(1), 512-sample blocks.
void ReverbEarlyModeBlock(benchmark::State& state)
{
    constexpr int32_t kSamples = 512;
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>(kSamples);
    RReverbEarlyGenerator& e = module->EarlyGenerators[0];
    e.ModeE.GetValue().SetIndex(static_cast<int32_t>(state.range(0)));
    RModuleBench::Set(e.ComplexityE, static_cast<double>(state.range(1)));
    module->LateGenerators[0].Late.SetState(false);
    module->ProcessReset();
    RReverbIO io(kSamples);
    io.Run(*module, kSamples);  // the lines reach their lengths
    for (auto _ : state)
        io.Run(*module, kSamples);
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ReverbEarlyModeBlock)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {30, 64}});

// The default state (ER 1 and LR 1 on) in blocks of range(0) samples.
void ReverbDefaultStateBlock(benchmark::State& state)
{
    const int32_t samples = static_cast<int32_t>(state.range(0));
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>(samples);
    RReverbIO io(samples);
    io.Run(*module, samples);
    for (auto _ : state)
        io.Run(*module, samples);
    state.SetItemsProcessed(state.iterations() * 2 * samples);
}
BENCHMARK(ReverbDefaultStateBlock)->Arg(64)->Arg(512)->Arg(1024);

// Two variable delay lines of 1000 samples, steady, on 512-sample blocks in place ...
void VariableDelayLineSteady(benchmark::State& state)
{
    constexpr int32_t kSamples = 512;
    RVariableDelayLine lines[2];
    RStereoBlock block(kSamples);
    for (RVariableDelayLine& line : lines)
    {
        line.Reserve(1000);
        line.SetLength(1000);
    }
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            lines[c].ProcessSteady(block.inputs[c], kSamples);
        benchmark::DoNotOptimize(block.inputs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(VariableDelayLineSteady);

// ... against the bound of a plain copy of the same blocks.
void VariableDelayLineCopyBound(benchmark::State& state)
{
    constexpr int32_t kSamples = 512;
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(block.outputs[c], block.inputs[c], sizeof(float) * kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(VariableDelayLineCopyBound);

// The input modulation of ER 1 at depth 0.5 and 0.2 Hz on 512-sample blocks.
void ReverbInputModulation(benchmark::State& state)
{
    constexpr int32_t kSamples = 512;
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>(kSamples);
    RReverbEarlyGenerator& e = module->EarlyGenerators[0];
    RStereoBlock block(kSamples);
    std::vector<double> phases(kSamples);
    for (auto _ : state)
    {
        module->ModulateGeneratorInput(e.ModulationLines, e.ModulationDepthE, e.ModulationRateE, block.inputs,
                                       block.outputs, phases.data(), kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ReverbInputModulation);

// The filter stage (a high-pass) on 512-sample blocks, each a fresh copy of the tone (compare with
// VariableDelayLineCopyBound for the copy): range(0) 0 keeps the frequency steady (one coefficient
// set per block), 1 moves it every block (a new set every 32 samples).
void ReverbFilterStage(benchmark::State& state)
{
    constexpr int32_t kSamples = 512;
    auto module = RModuleBench::MakeBasicModule<RBriskReverbPlugin>(kSamples);
    RReverbEarlyGenerator& e = module->EarlyGenerators[0];
    const bool gliding = state.range(0) != 0;
    RModuleBench::Set(e.HPEF, 2.5);
    e.HPEF.MoveRampStart(2.5);
    BiquadState states[2] = {};
    RStereoBlock block(kSamples);
    bool up = false;
    for (auto _ : state)
    {
        if (gliding)
        {
            up = !up;
            RModuleBench::Set(e.HPEF, up ? 3.0 : 2.5);
        }
        // A fresh copy of the tone each time: filtering the same buffer again would decay it.
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(block.outputs[c], block.inputs[c], sizeof(float) * kSamples);
        module->ProcessGeneratorFilter(e.HPEF, e.HPEQ, 5, block.outputs, kSamples, states);
        benchmark::DoNotOptimize(block.outputs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ReverbFilterStage)->Arg(0)->Arg(1);

}  // namespace
