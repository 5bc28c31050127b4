#include "modules/chorus/RChorusPlugin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "../RModuleBenchTools.h"

namespace
{
constexpr int32_t kSamples = 512;
constexpr int32_t kVoices = 10;

std::unique_ptr<RChorusPlugin> MakeChorus()
{
    return RModuleBench::MakeBasicModule<RChorusPlugin>(2, kSamples);
}

// The chorus's block of LFO values: 10 voices x 2 channels x 512 samples into the state's own
// buffers. Argument 1: a shape-change fade runs over every block (restarted each block).
void RenderModulationBuffer(benchmark::State& state)
{
    auto module = MakeChorus();
    RChorusState& chorus = module->chorusState;
    const bool fading = state.range(0) == 1;
    double phase = 0.0;
    for (auto _ : state)
    {
        module->ShapeChanged = fading;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t v = 0; v < kVoices; ++v)
                module->RenderModulationBuffer<float>(chorus, c, phase + 0.1 * v + 0.25 * c, 0.0001 * (1 + v), nullptr,
                                                      kSamples, &chorus.renderStates[v],
                                                      &chorus.modulationBuffers[v][c]);
        phase += 0.0512;
        phase -= std::floor(phase);
        benchmark::DoNotOptimize(chorus.modulationBuffers[0][0].Data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kVoices * kSamples);
}
BENCHMARK(RenderModulationBuffer)->Arg(0)->Arg(1);

// The table read alone, the same 20 blocks of 512 samples: the renderers' floor.
void RenderOscillatorLinearAlone(benchmark::State& state)
{
    auto module = MakeChorus();
    const float* table = module->Generator.GetTable();
    std::vector<float> out(kSamples);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int32_t k = 0; k < 2 * kVoices; ++k)
            RenderOscillatorLinear(&table, out.data(), phase + 0.05 * k, 0.0001, kSamples);
        phase += 0.0512;
        phase -= std::floor(phase);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kVoices * kSamples);
}
BENCHMARK(RenderOscillatorLinearAlone);

}  // namespace
