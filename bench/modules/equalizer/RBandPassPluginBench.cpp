#include "modules/equalizer/RBandPassPlugin.h"

#include <benchmark/benchmark.h>

#include "../RModuleBenchTools.h"

#include <cmath>
#include <memory>

namespace {
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

void SetValue(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
}

// The band-pass module 2 ch x 512 samples at 48 kHz, HP 48 at 80 Hz + LP 48 at 12 kHz (the
// sections of BandPassScalarLoop, the plain scalar peer beside the engine benchmarks), through
// its block path with the gain ramp and dry/wet mix. Argument 1: the high-pass frequency moves
// every block, and the reset its change asks for runs first, as the block loop runs it.
void BandPassModuleBlock(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    auto module = std::make_unique<RBandPassPlugin>();
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = kSamples;
    module->HighPassEnable.SetState(true);
    module->LowPassEnable.SetState(true);
    module->HighPassSlope.GetValue().SetIndex(5);
    module->LowPassSlope.GetValue().SetIndex(5);
    SetValue(module->HighPassFrequency, std::log10(80.0));
    SetValue(module->LowPassFrequency, std::log10(12000.0));
    module->Setup();
    RStereoBlock block(kSamples);
    int32_t count = 0;
    for (auto _ : state) {
        if (moving)
            SetValue(module->HighPassFrequency, std::log10(80.0) + 0.001 * (++count % 100));
        if (module->ConsumeResetPending())
            module->ProcessReset();
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(BandPassModuleBlock)->Arg(0)->Arg(1);
}  // namespace
