/*
 * Measures the tremolo in two parts: rendering its modulation buffer alone, and its whole block
 * path. Each has a plain loop as yardstick, a linearly interpolated table read for the first and a
 * multiply by a gain buffer for the second. The benchmarks that need a module get a fresh one from
 * MakeTremolo() and reuse it for all iterations, so phase and parameter state carry over from
 * block to block.
 */
#include "modules/modulation/RTremoloPlugin.h"

#include <benchmark/benchmark.h>

#include "../RModuleBenchTools.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

std::unique_ptr<RTremoloPlugin> MakeTremolo()
{
    auto module = std::make_unique<RTremoloPlugin>();
    module->basicModule = true;
    module->InitializePlugin();
    // Rate, channel count and block size are in place before Setup() runs; the block size equals
    // the length of each block rendered below, so none exceeds it.
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = kSamples;
    module->Setup();
    return module;
}

// Render 2 voices x 512 samples. Argument 0: float blocks, 1: double; argument 1: 0 the wrapping
// LFO, 1 a single-shot run, 2 the override ramp.
void RenderModulation(benchmark::State& state)
{
    auto module = MakeTremolo();
    RModulationBuffer& lfo = *module->GetModulationSource();
    const bool twice = state.range(0) == 1;
    const int64_t mode = state.range(1);
    // Mode 0 leaves both the trigger and the override off, which gives the wrapping LFO; modes 1
    // and 2 switch on one of them each.
    module->Trigger.enabled = mode == 1;
    module->Trigger.singleShot = mode == 1;
    module->LFOOverrideActive = mode == 2;
    module->LFOOverrideStart = 0.2;
    module->LFOOverrideStep = 0.0004;
    std::vector<float> single(kSamples);
    std::vector<double> wide(kSamples);
    // In cycles. A block covers 512 x 0.0001 = 0.0512, so adding that makes the next block start
    // where this one ended.
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int32_t voice = 0; voice < 2; ++voice)
        {
            if (twice)
                module->RenderModulationBuffer(lfo, voice, phase + 0.5 * voice, 0.0001, wide.data(), kSamples);
            else
                module->RenderModulationBuffer(lfo, voice, phase + 0.5 * voice, 0.0001, single.data(), kSamples);
        }
        // A single-shot run is held short of its end so every block still reads the table.
        phase = mode == 1 ? 0.0 : phase + 0.0512 - std::floor(phase + 0.0512);
        benchmark::DoNotOptimize(single.data());
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(RenderModulation)->ArgsProduct({{0, 1}, {0, 1, 2}});

// The peer of RenderModulation: a scalar table-lookup loop with linear interpolation.
void RenderModulationScalarTable(benchmark::State& state)
{
    auto module = MakeTremolo();
    const float* table = module->Generator.GetTable();
    std::vector<float> out(kSamples);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int32_t voice = 0; voice < 2; ++voice)
        {
            // Voice 1 runs half a cycle ahead of voice 0.
            double p = phase + 0.5 * voice;
            for (int32_t i = 0; i < kSamples; ++i, p += 0.0001)
            {
                // Dropping the whole cycles lets phase grow unwrapped. For p = 1.50005 the
                // position is 4096.4096, so index is 4096 and f about 0.41. The index can reach
                // 8191, so the table must hold 8193 values for the read at index + 1.
                const double position = (p - std::floor(p)) * 8192.0;
                const int32_t index = static_cast<int32_t>(position);
                const float f = static_cast<float>(position - index);
                out[i] = table[index] + f * (table[index + 1] - table[index]);
            }
        }
        phase += 0.0512;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(RenderModulationScalarTable);

// The tremolo's block path, 2 ch x 512 at 48 kHz. Argument 0: constant depth; 1: the depth
// moving every block.
void TremoloModule(benchmark::State& state)
{
    auto module = MakeTremolo();
    RStereoBlock block(kSamples);
    const bool ramped = state.range(0) == 1;
    int64_t n = 0;
    for (auto _ : state)
    {
        // The first block gets 0.3, the next 0.6, so the depth differs from the previous block's
        // each time.
        if (ramped)
            module->Depth.SetAppliedValue((++n & 1) ? 0.3 : 0.6);
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    // Counts frames, not channel samples, as TremoloMultiplyBound does, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(TremoloModule)->Arg(0)->Arg(1);

// The bound: a plain multiply of each channel by a gain buffer.
void TremoloMultiplyBound(benchmark::State& state)
{
    RStereoBlock block(kSamples);
    std::vector<float> gain(kSamples, 0.7f);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kSamples; ++i)
                block.outputs[c][i] = block.inputs[c][i] * gain[i];
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(TremoloMultiplyBound);

}  // namespace
