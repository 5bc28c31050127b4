// The amp module's block: "process 2 ch x 512 samples at 48 kHz" with the defaults, with all
// nine stages fully loaded, with one stage fully loaded and a one-second impulse response, with
// such a response in every stage (beside the stage convolver alone, the switching convolver's
// share), during a kernel rebuild's crossfade, and with the compander's threshold moving every
// block (its curve built on the worker pool, also while another thread holds the pool's lock).
// The last two count the audio thread's allocations across the run ("allocations", must be 0)
// when the tests' counting allocator is linked in.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modules/amp/RBriskAmpPlugin.h"
#include "../RModuleBenchTools.h"

#ifdef CADMIRA_BENCH_COUNTS_ALLOCATIONS
#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#endif

namespace {

using RModuleBench::RStereoBlock;
using RModuleBench::Set;

constexpr int32_t kBlock = 512;

void Reset(RBriskAmpPlugin& amp)
{
    amp.SetResetPending();
    if (amp.ConsumeResetPending())
        amp.ProcessReset();
}

// The first `stages` stages on, HP and LP at 120 dB per octave, four peaks, the compander and
// the harmonics.
void LoadEveryStage(RBriskAmpPlugin& amp, int32_t stages = RBriskAmpPlugin::kStageCount)
{
    for (int32_t s = 0; s < stages; ++s)
    {
        RAmpStage& stage = amp.GetStage(s);
        stage.StageSwitch.SetState(true);
        stage.HighPassSlope.GetValue().SetIndex(11);
        stage.LowPassSlope.GetValue().SetIndex(11);
        Set(stage.HighPass, 80.0);
        Set(stage.LowPass, 9000.0);
        for (RAmpPeakFilter& peak : stage.Peaks)
            Set(peak.Gain, 3.0);
        Set(stage.CompDryWet, 1.0);
        Set(stage.H2, 0.1);
        Set(stage.H3, 0.05);
        Set(stage.GainIn, 6.0);
    }
    Reset(amp);
}

// One second of a decaying noise response in the first `stages` stages, kernels built at once.
void LoadResponses(RBriskAmpPlugin& amp, int32_t stages = RBriskAmpPlugin::kStageCount)
{
    RSampleBuffer response;
    response.SetSize(1, 48000);
    response.sampleRate = 48000.0;
    uint32_t seed = 1;
    for (int32_t i = 0; i < 48000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        response.GetChannel(0)[i] = noise * std::exp(-i / 9600.0f);
    }
    for (int32_t s = 0; s < stages; ++s)
        amp.GetStage(s).SetImpulseResponse(response);
    amp.Setup();
    Reset(amp);
}

// The timed loop: one block of the test tone per iteration.
void ProcessBlocks(benchmark::State& state, RBriskAmpPlugin& amp)
{
    RStereoBlock block(kBlock);
    for (auto _ : state)
    {
        amp.ProcessBasicPlugin(block.inputs, block.outputs, kBlock);
        benchmark::DoNotOptimize(block.out[0].data());
    }
}

void BM_AmpDefaults(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    ProcessBlocks(state, *amp);
}
BENCHMARK(BM_AmpDefaults)->Name("process 2 ch x 512 samples at 48 kHz/defaults");

void BM_AmpNineStages(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    LoadEveryStage(*amp);
    ProcessBlocks(state, *amp);
}
BENCHMARK(BM_AmpNineStages)->Name("process 2 ch x 512 samples at 48 kHz/9 stages, HP+LP 120, peaks, compander, harmonics");

void BM_AmpNineResponses(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    for (int32_t s = 0; s < RBriskAmpPlugin::kStageCount; ++s)
        amp->GetStage(s).StageSwitch.SetState(true);
    Reset(*amp);
    LoadResponses(*amp);
    ProcessBlocks(state, *amp);
}
BENCHMARK(BM_AmpNineResponses)->Name("process 2 ch x 512 samples at 48 kHz/9 stages, 1 s response each");

// One stage with every feature on and a one-second response: the cost of a single stage.
void BM_AmpOneStageEverything(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    LoadEveryStage(*amp, 1);
    LoadResponses(*amp, 1);
    ProcessBlocks(state, *amp);
}
BENCHMARK(BM_AmpOneStageEverything)->Name("process 2 ch x 512 samples at 48 kHz/one stage, every feature, 1 s response");

// The switching convolver's share of the above: one stage's convolver alone.
void BM_AmpStageConvolver(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    LoadResponses(*amp);
    RAmpStageConvolver& convolver = amp->GetStage(0).GetConvolver();
    RStereoBlock block(kBlock);
    for (auto _ : state)
    {
        convolver.Process(block.inputs, block.outputs, kBlock);
        benchmark::DoNotOptimize(block.out[0].data());
    }
}
BENCHMARK(BM_AmpStageConvolver)->Name("process 2 ch x 512 samples at 48 kHz/one stage convolver, 1 s response");

// The audio thread's allocations from construction to the end of the benchmark's run, as a
// counter; nothing without the counting allocator.
class RAllocationReport
{
public:
#ifdef CADMIRA_BENCH_COUNTS_ALLOCATIONS
    void Publish(benchmark::State& state) const
    {
        state.counters["allocations"] = static_cast<double>(counter.Allocations());
    }

private:
    RTest::RAllocationCounter counter;
#else
    void Publish(benchmark::State&) const {}
#endif
};

// Blocks while a rebuilt kernel set is crossfaded in; the rebuild itself runs untimed.
void BM_AmpRebuildCrossfade(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    LoadResponses(*amp);
    RAmpStageConvolver& convolver = amp->GetStage(0).GetConvolver();
    RStereoBlock block(kBlock);
    amp->ProcessBasicPlugin(block.inputs, block.outputs, kBlock);  // warm-up
    const RAllocationReport allocations;
    for (auto _ : state)
    {
        if (!convolver.IsCrossfading())
        {
            state.PauseTiming();
            convolver.RequestRebuild();
            amp->ProcessBasicPlugin(block.inputs, block.outputs, kBlock);  // queues it
            convolver.WaitForRebuild();
            state.ResumeTiming();
        }
        amp->ProcessBasicPlugin(block.inputs, block.outputs, kBlock);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    allocations.Publish(state);
}
BENCHMARK(BM_AmpRebuildCrossfade)->Name("process 2 ch x 512 samples at 48 kHz/1 s response, during a rebuild crossfade");

// Every stage loaded; stage 1's compander threshold alternates every block: the reset and the
// block, with the curve built on the worker pool and taken over by a later block. Argument 1:
// another thread holds the worker pool's lock all along, so every queuing of the build finds it
// busy and is tried again by the next block (the curve stays; the block must not slow down).
void BM_AmpCompanderMoving(benchmark::State& state)
{
    auto amp = RModuleBench::MakeBasicModule<RBriskAmpPlugin>(kBlock);
    LoadEveryStage(*amp);
    RAmpStage& stage = amp->GetStage(0);
    RStereoBlock block(kBlock);
    amp->ProcessBasicPlugin(block.inputs, block.outputs, kBlock);  // warm-up
#ifdef CADMIRA_BENCH_COUNTS_ALLOCATIONS
    std::unique_ptr<RTest::RPoolLockHolder> busy;
    if (state.range(0) == 1)
        busy = std::make_unique<RTest::RPoolLockHolder>(GetThreadPool());
#else
    if (state.range(0) == 1)
        state.SkipWithError("the busy pool needs the tests' support library");
#endif
    const RAllocationReport allocations;
    bool high = false;
    for (auto _ : state)
    {
        high = !high;
        Set(stage.CompThreshold, high ? 0.3 : 0.1);
        amp->ProcessReset();
        amp->ProcessBasicPlugin(block.inputs, block.outputs, kBlock);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    allocations.Publish(state);
}
BENCHMARK(BM_AmpCompanderMoving)
    ->Name("process 2 ch x 512 samples at 48 kHz/9 stages, compander threshold moving every block")
    ->ArgName("busy pool")
    ->Arg(0)
    ->Arg(1);

}  // namespace
