// One block of 2 channels x 512 samples at 48 kHz through the saturator: with a steady mix (the
// shaper's block kernel), with the mix moving every block (the per-sample path), and with the
// compander and the harmonics on.

#include <benchmark/benchmark.h>

#include "modules/dynamics/RSaturatorPlugin.h"
#include "../RModuleBenchTools.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
}

// A stereo saturator set up at 48 kHz with 12 dB of drive above a -12 dB threshold.
struct RBenchSaturator
{
    RBenchSaturator()
    {
        saturator.InitializePlugin();
        saturator.hostSampleRate = kRate;
        saturator.channelCount = 2;
        saturator.maxBlockSize = kBlock;
        saturator.Setup();
        SetReal(saturator.InputGain, 12.0);
        SetReal(saturator.Threshold, 0.5);
        SetReal(saturator.DryWet, 0.8);
    }
    void Run(benchmark::State& state, bool movingMix)
    {
        if (saturator.ConsumeResetPending())
            saturator.ProcessReset();
        RModuleBench::RStereoBlock block(kBlock);
        float* inputs[4] = {block.inputs[0], block.inputs[1], nullptr, nullptr};
        saturator.ProcessBasicPlugin(inputs, block.outputs, kBlock);
        bool high = false;
        for (auto _ : state) {
            if (movingMix) {
                high = !high;
                saturator.DryWet.SetAppliedValue(high ? 0.9 : 0.7);
            }
            saturator.ProcessBasicPlugin(inputs, block.outputs, kBlock);
            benchmark::DoNotOptimize(block.out[0].data());
        }
        state.SetItemsProcessed(state.iterations() * kBlock * 2);
    }
    RSaturatorPlugin saturator;
};

void SaturatorSteadyMix(benchmark::State& state)
{
    RBenchSaturator bench;
    bench.Run(state, false);
}
BENCHMARK(SaturatorSteadyMix);

void SaturatorMovingMix(benchmark::State& state)
{
    RBenchSaturator bench;
    bench.Run(state, true);
}
BENCHMARK(SaturatorMovingMix);

void SaturatorCompanderAndHarmonics(benchmark::State& state)
{
    RBenchSaturator bench;
    RSaturatorPlugin& s = bench.saturator;
    s.Compander.SetState(true);
    s.Harmonics.SetState(true);
    SetReal(s.H2, 0.3);
    SetReal(s.H3, 0.2);
    SetReal(s.H5, 0.1);
    s.SetResetPending();
    bench.Run(state, false);
}
BENCHMARK(SaturatorCompanderAndHarmonics);

}  // namespace
