#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dsp/network/RCrossfadeGains.h"
#include "modules/modulation/RRatioPlugin.h"
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"
#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

template <class Module>
std::unique_ptr<Module> MakeModule()
{
    return RModuleBench::MakeBasicModule<Module>(kSamples);
}

using RModuleBench::Set;

// The floor the defaults must reach: one copy of both channels.
void MemcpyStereo(benchmark::State& state)
{
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(block.outputs[c], block.inputs[c], sizeof(float) * kSamples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(MemcpyStereo);

// VolPan 2 ch x 512 in its block path. Argument 0: defaults, 1: every stage active.
void VolPanBlock(benchmark::State& state)
{
    auto module = MakeModule<RVelmoVolumePanoramaPlugin>();
    if (state.range(0) == 1)
    {
        Set(module->Gain, -3.0);
        Set(module->Volume, 0.8);
        Set(module->Panorama, 0.3);
        Set(module->PanoramaLaw, 0.0);
        Set(module->GainLeft, 1.0);
        Set(module->GainRight, -1.0);
        Set(module->Widening, 0.5);
    }
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(VolPanBlock)->Arg(0)->Arg(1);

// Ratio 2 ch x 512 with a side-chain in each law. Argument 0: the law; argument 1: 0 a constant
// ratio, 1 a ratio that moves every block.
void RatioBlock(benchmark::State& state)
{
    auto module = MakeModule<RRatioPlugin>();
    module->Mode.GetValue().SetIndex(static_cast<int32_t>(state.range(0)));
    const bool moving = state.range(1) == 1;
    RStereoBlock main(kSamples), side(kSamples);
    float* inputs[4] = {main.inputs[0], main.inputs[1], side.inputs[0], side.inputs[1]};
    double ratio = 0.3;
    for (auto _ : state)
    {
        if (moving)
        {
            ratio = ratio > 0.7 ? 0.3 : ratio + 0.01;
            module->Ratio.SetAppliedValue(ratio);
        }
        module->ProcessBasicPlugin(inputs, main.outputs, kSamples);
        benchmark::ClobberMemory();
    }
}

// The gains of a moving ratio for one block: the ramp form against n calls of the one-value
// form. Argument 0: the law; argument 1: 0 the ramp, 1 the one-value form per sample.
void RatioGains(benchmark::State& state)
{
    const auto law = static_cast<int32_t>(state.range(0));
    const bool perSample = state.range(1) == 1;
    std::vector<float> side(kSamples), main(kSamples);
    const double step = 0.4 / kSamples;
    for (auto _ : state)
    {
        if (perSample)
            for (int32_t i = 0; i < kSamples; ++i)
                ComputeCrossfadeGains(law, 0.3 + i * step, side[static_cast<size_t>(i)], main[static_cast<size_t>(i)]);
        else
            ComputeRatioGainRamp(law, 0.3, step, kSamples, side.data(), main.data());
        benchmark::DoNotOptimize(side.data());
        benchmark::DoNotOptimize(main.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

BENCHMARK(RatioBlock)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}});
BENCHMARK(RatioGains)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}});
