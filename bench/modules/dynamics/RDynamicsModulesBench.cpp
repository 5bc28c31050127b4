// One block of 2 channels x 512 samples at 48 kHz through the dynamics modules, each beside the
// bare detector call on the same block: the limiter with a 5 ms look-ahead, saturation and a
// ceiling; the dynamics module with two stages and a gate; the multiband dynamics with 3 bands;
// the multiband limiter with 6 bands, threshold compensation and its saturation stage;
// the saturator with a steady mix (the shaper's block kernel), with the mix moving every block
// (the per-sample path), and with the compander and the harmonics on.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../RModuleBenchTools.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RDynamicsPlugin.h"
#include "modules/dynamics/RLimiterMBPlugin.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/dynamics/RSaturatorPlugin.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
}

template <class Module>
void Prepare(Module& module)
{
    module.InitializePlugin();
    module.hostSampleRate = kRate;
    module.channelCount = 2;
    module.maxBlockSize = kBlock;
    module.Setup();
}

// `everyBlock` runs before each timed block (a parameter that moves every block).
template <class Module, class EveryBlock>
void RunModule(benchmark::State& state, Module& module, EveryBlock everyBlock)
{
    RModuleBench::RStereoBlock block(kBlock);
    float* inputs[4] = {block.inputs[0], block.inputs[1], nullptr, nullptr};
    if (module.ConsumeResetPending())
        module.ProcessReset();
    module.ProcessBasicPlugin(inputs, block.outputs, kBlock);
    for (auto _ : state) {
        everyBlock();
        module.ProcessBasicPlugin(inputs, block.outputs, kBlock);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}

template <class Module>
void RunModule(benchmark::State& state, Module& module)
{
    RunModule(state, module, [] {});
}

void BareDetector(benchmark::State& state)
{
    RDynamicsProcessor processor;
    processor.InitSideChain(nullptr);
    RDynamicsSettings settings;
    settings.SampleRate = kRate;
    RDynamicsShapePoint point;
    point.Level = 0.1;
    point.Ratio = 4.0;
    BuildDynamicsCurve(&point, 1, nullptr, settings.TransferCurve, 0.0, true);
    processor.SetSampleRate(kRate);
    processor.Configure(settings);
    RDynamicsChannelState states[2];
    for (RDynamicsChannelState& s : states)
        processor.InitChannel(s);
    RModuleBench::RStereoBlock block(kBlock);
    processor.ProcessBlock(block.inputs, block.outputs, block.inputs, kBlock, 2, states, false);
    for (auto _ : state) {
        processor.ProcessBlock(block.inputs, block.outputs, block.inputs, kBlock, 2, states, false);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}
BENCHMARK(BareDetector);

void Limiter(benchmark::State& state)
{
    RLimiterPlugin limiter;
    limiter.basicModule = true;
    Prepare(limiter);
    SetReal(limiter.Attack, 0.005);
    SetReal(limiter.Threshold, 0.5);
    SetReal(limiter.Saturation, 0.5);
    SetReal(limiter.SaturationThreshold, 0.5);
    SetReal(limiter.Ceiling, -1.0);
    RunModule(state, limiter);
}
BENCHMARK(Limiter);

void Dynamics(benchmark::State& state)
{
    RDynamicsPlugin dynamics;
    dynamics.basicModule = true;
    Prepare(dynamics);
    SetReal(dynamics.Ratio1, 4.0);
    SetReal(dynamics.Threshold1, std::sqrt(0.1));
    dynamics.Processor2.SetNormalizedValue(1.0);
    SetReal(dynamics.Ratio2, 0.5);
    dynamics.Gate.SetNormalizedValue(1.0);
    dynamics.SetResetPending();
    RunModule(state, dynamics);
}
BENCHMARK(Dynamics);

void DynamicsMultiBand(benchmark::State& state)
{
    const RPluginCreationContext context{nullptr, RString("Bench"), RString()};
    RDynamicsMBPlugin wrapper(&context);
    wrapper.InitializePlugin();
    wrapper.SetBandDefaults(3);
    wrapper.hostSampleRate = kRate;
    wrapper.channelCount = 2;
    wrapper.maxBlockSize = kBlock;
    wrapper.Setup();
    for (int32_t b = 0; b < 3; ++b)
        SetReal(static_cast<RDynamicsPlugin*>(wrapper.GetBand(b))->Ratio1, 3.0);
    RunModule(state, wrapper);
}
BENCHMARK(DynamicsMultiBand);

// The per-block offsets and compensation (PrepareModulation) are part of the timed block.
void LimiterMultiBand(benchmark::State& state)
{
    const RPluginCreationContext context{nullptr, RString("Bench"), RString()};
    RLimiterMBPlugin wrapper(&context);
    wrapper.InitializePlugin();
    wrapper.SetBandDefaults(6);
    wrapper.LimiterMode = RLimiterMBPlugin::kModeThresholdCompensation;
    wrapper.hostSampleRate = kRate;
    wrapper.channelCount = 2;
    wrapper.maxBlockSize = kBlock;
    wrapper.Setup();
    wrapper.PrepareModulation(kBlock);
    RunModule(state, wrapper, [&] { wrapper.PrepareModulation(kBlock); });
}
BENCHMARK(LimiterMultiBand);

// 12 dB of drive above a -12 dB threshold at 80 % wet.
void PrepareSaturator(RSaturatorPlugin& saturator)
{
    Prepare(saturator);
    SetReal(saturator.InputGain, 12.0);
    SetReal(saturator.Threshold, 0.5);
    SetReal(saturator.DryWet, 0.8);
}

void SaturatorSteadyMix(benchmark::State& state)
{
    RSaturatorPlugin saturator;
    PrepareSaturator(saturator);
    RunModule(state, saturator);
}
BENCHMARK(SaturatorSteadyMix);

void SaturatorMovingMix(benchmark::State& state)
{
    RSaturatorPlugin saturator;
    PrepareSaturator(saturator);
    bool high = false;
    RunModule(state, saturator, [&] {
        high = !high;
        saturator.DryWet.SetAppliedValue(high ? 0.9 : 0.7);
    });
}
BENCHMARK(SaturatorMovingMix);

void SaturatorCompanderAndHarmonics(benchmark::State& state)
{
    RSaturatorPlugin saturator;
    PrepareSaturator(saturator);
    saturator.Compander.SetState(true);
    saturator.Harmonics.SetState(true);
    SetReal(saturator.H2, 0.3);
    SetReal(saturator.H3, 0.2);
    SetReal(saturator.H5, 0.1);
    saturator.SetResetPending();
    RunModule(state, saturator);
}
BENCHMARK(SaturatorCompanderAndHarmonics);

}  // namespace
