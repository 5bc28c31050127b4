// One block of 2 channels x 512 samples at 48 kHz through a dynamics processor in four set-ups:
// the defaults; RMS 10 ms with a true 5 ms hold; the custom logarithmic shapes; and everything
// in the side chain (both pre-filters, the 6-band equalizer, three-phase filtering) with a
// look-ahead of 64 samples. And the detector alone, in its default modes and as the Limiter sets
// it up, against the plain scalar one-pole follower that it generalises.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/dynamics/RDynamicsProcessor.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RSideChainEqualizer.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<float> Noise(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.8f, 0.8f);
    std::vector<float> v(kBlock);
    for (float& x : v)
        x = uniform(random);
    return v;
}

void ProcessBlock(benchmark::State& state)
{
    const int64_t setup = state.range(0);
    RDynamicsProcessor processor;
    processor.InitSideChain(nullptr);
    RDynamicsSettings settings;
    settings.SampleRate = kRate;
    RDynamicsShapePoint point;
    point.Level = 0.1;
    point.Ratio = 4.0;
    BuildDynamicsCurve(&point, 1, nullptr, settings.TransferCurve, 0.0, true);
    if (setup == 1) {
        settings.RMSLength = 0.010;
        settings.PeakHoldLength = 0.005;
    } else if (setup == 2) {
        settings.AttackMode = 7;
        settings.ReleaseMode = 7;
    } else if (setup == 3) {
        processor.SideChain.Enabled = true;
        processor.SideChain.PsychoacousticPreFilter = true;
        processor.SideChain.ItuPreFilter = true;
        processor.SideChain.EqualizerEnabled = true;
        for (int32_t i = 0; i < 6; ++i)
            GetSideChainEqualizer(processor.SideChain)->GetPoint(i).Enabled = true;
        processor.SideChain.ThreePhaseFiltering = true;
        processor.LookAheadDelay = 64;
    }
    processor.SetSampleRate(kRate);
    processor.Configure(settings);
    RDynamicsChannelState states[2];
    for (auto& s : states) {
        processor.ResetChannel(s);
        processor.InitChannel(s);
    }
    std::vector<float> left = Noise(1), right = Noise(2), outLeft(kBlock), outRight(kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        processor.ProcessBlock(in, out, nullptr, kBlock, 2, states, false);
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}

BENCHMARK(ProcessBlock)
    ->ArgName("setup")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Name("ProcessBlock 2 ch x 512 at 48 kHz (0 defaults, 1 RMS and hold, 2 custom log shapes, 3 full side chain)");

void DetectBlockDefaults(benchmark::State& state)
{
    RDynamicsProcessor processor;
    RDynamicsSettings settings;
    settings.SampleRate = kRate;
    processor.SetupDetector(settings);
    RDynamicsChannelState channel;
    processor.ResetChannelState(channel);
    processor.InitChannelState(channel);
    std::vector<float> power = Noise(3), block(kBlock);
    for (float& x : power)
        x *= x;
    for (auto _ : state) {
        block = power;
        processor.DetectBlock(channel, block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(DetectBlockDefaults);

// The detector as the Limiter sets it up: no attack time, a 1 ms release, both shapes "Fast" (a
// peak follower whose releases run in the logarithm and turn at every new peak).
void DetectBlockLimiter(benchmark::State& state)
{
    RDynamicsProcessor processor;
    RDynamicsSettings settings;
    settings.SampleRate = kRate;
    settings.AttackTime = 0.0;
    settings.ReleaseTime = 0.001;
    settings.AttackMode = settings.ReleaseMode = 3;
    settings.ReleaseTimeMode = 0;
    processor.SetupDetector(settings);
    RDynamicsChannelState channel;
    processor.ResetChannelState(channel);
    processor.InitChannelState(channel);
    std::vector<float> power = Noise(3), block(kBlock);
    for (float& x : power)
        x *= x;
    for (auto _ : state) {
        block = power;
        processor.DetectBlock(channel, block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(DetectBlockLimiter);

// The follower with a linear attack and release, nothing else: the floor DetectBlock is
// measured against.
void ScalarOnePoleFollower(benchmark::State& state)
{
    std::vector<float> power = Noise(3), block(kBlock);
    for (float& x : power)
        x *= x;
    const double attack = std::exp(-1.0 / (0.001 * kRate));
    const double release = std::exp(-1.0 / (0.01 * kRate));
    double e = 0.0;
    for (auto _ : state) {
        block = power;
        for (float& v : block) {
            const double x = std::sqrt(v);
            e = x + (e - x) * (e < x ? attack : release);
            v = static_cast<float>(e);
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(ScalarOnePoleFollower);

}  // namespace
