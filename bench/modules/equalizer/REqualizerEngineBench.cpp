// The equalizer engine over one block of 2 channels x 512 samples at 48 kHz: ten static peak
// bands (and the same sections through the plain cascade primitive); seven dynamic bands, linked
// and unlinked; four channels partly linked through a link grid; the analog recursion at full
// amount; one rebuild of 32 bands with 16 harmonics each; the common parameters' paths (gain
// ramps moving every block, soft saturation held or ramping, over the engine's own channel
// states or a passed list); and seven dynamic bands with the transient blend.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "../RModuleBenchTools.h"
#include "modules/equalizer/REqualizerEngine.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<std::vector<float>> NoiseChannels(int32_t channels)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<std::vector<float>> v(static_cast<size_t>(channels), std::vector<float>(kBlock));
    for (auto& ch : v)
        for (float& x : ch)
            x = uniform(random);
    return v;
}

void Configure(REqualizerEngine& engine, int32_t bands, int32_t channels, double depth, double link)
{
    engine.ResetBands(bands, true);
    engine.Setup(channels, kRate);
    for (int32_t i = 0; i < bands; ++i) {
        REqualizerBand& band = engine.GetBand(i);
        band.Enabled = true;
        band.Type = kEqBandPeak;
        band.X = std::log10(60.0 * std::pow(1.9, i));
        band.Y = i % 2 ? 3.0 : -3.0;
        band.Dynamics.Depth = depth;
        band.Dynamics.LinkChannels = link;
        band.RefreshAppliedValues();
    }
    engine.UpdateFilters();
}

// `between` runs before every block (parameter moves); states null: the engine's own.
template <class Between>
void RunBlocks(benchmark::State& state, REqualizerEngine& engine, int32_t channels, Between between,
               REqualizerChannelStates* states = nullptr)
{
    auto data = NoiseChannels(channels);
    std::vector<float*> io;
    for (auto& ch : data)
        io.push_back(ch.data());
    for (auto _ : state) {
        between();
        engine.Process(io.data(), io.data(), channels, kBlock, nullptr, states);
        benchmark::DoNotOptimize(data[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * channels);
}

void RunBlocks(benchmark::State& state, REqualizerEngine& engine, int32_t channels)
{
    RunBlocks(state, engine, channels, [] {});
}

void BM_EqualizerStaticPeaks(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 10, 2, 0.0, 1.0);
    RunBlocks(state, engine, 2);
}
BENCHMARK(BM_EqualizerStaticPeaks);

// The same ten peak sections through the cascade primitive, for comparison.
void BM_EqualizerStaticPeaksCascade(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 10, 2, 0.0, 1.0);
    std::vector<RBiquad> sections;
    for (int32_t b = 0; b < engine.GetProcessingBandCount(); ++b)
        sections.push_back(engine.GetProcessingBand(b).Filters[0].GetSection(0));
    std::vector<BiquadState> states[2] = {std::vector<BiquadState>(sections.size()),
                                          std::vector<BiquadState>(sections.size())};
    auto data = NoiseChannels(2);
    for (auto _ : state) {
        for (int32_t c = 0; c < 2; ++c)
            FilterCascadeProcess(sections.data(), states[c].data(), static_cast<int32_t>(sections.size()),
                                 data[static_cast<size_t>(c)].data(), data[static_cast<size_t>(c)].data(), kBlock, true);
        benchmark::DoNotOptimize(data[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}
BENCHMARK(BM_EqualizerStaticPeaksCascade);

void BM_EqualizerDynamicLinked(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 7, 2, -6.0, 1.0);
    RunBlocks(state, engine, 2);
}
BENCHMARK(BM_EqualizerDynamicLinked);

void BM_EqualizerDynamicUnlinked(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 7, 2, -6.0, 0.0);
    RunBlocks(state, engine, 2);
}
BENCHMARK(BM_EqualizerDynamicUnlinked);

void BM_EqualizerDynamicLinkGrid4(benchmark::State& state)
{
    REqualizerEngine engine;
    engine.ResetBands(7, true);
    for (int32_t i = 0; i < 7; ++i)
        engine.GetBand(i).Dynamics.LinkGridEnabled = true;
    Configure(engine, 7, 4, -6.0, 0.5);
    RunBlocks(state, engine, 4);
}
BENCHMARK(BM_EqualizerDynamicLinkGrid4);

void BM_EqualizerAnalog(benchmark::State& state)
{
    REqualizerEngine engine;
    engine.Analog = 1.0;
    Configure(engine, 10, 2, 0.0, 1.0);
    RunBlocks(state, engine, 2);
}
BENCHMARK(BM_EqualizerAnalog);

void BM_EqualizerRebuild32x16(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 32, 2, -3.0, 1.0);
    for (int32_t i = 0; i < 32; ++i) {
        REqualizerBand& band = engine.GetBand(i);
        band.X = std::log10(30.0 + 10.0 * i);
        band.HarmonicsDepth = 0.9;
        band.HarmonicsLinear = true;
        band.RefreshAppliedValues();
    }
    for (auto _ : state) {
        engine.UpdateFilters();
        benchmark::DoNotOptimize(engine.GetProcessingBandCount());
    }
}
BENCHMARK(BM_EqualizerRebuild32x16);

// Five static peaks behind every common parameter. Argument 0: input and output gain move every
// block (both ramp); 1: soft saturation held at 0.5; 2: soft saturation moving every block;
// 3: as 2 over a passed channel-state list (the second shaper).
void BM_EqualizerCommonParameters(benchmark::State& state)
{
    REqualizerEngine engine;
    engine.CreateParameters(nullptr, 5);
    engine.CreateInputGainParameter();
    engine.CreateOutputGainParameter();
    engine.CreateDryWetParameter();
    engine.CreateAnalogParameter();
    engine.CreateSoftSaturationParameter();
    Configure(engine, 5, 2, 0.0, 1.0);
    const int64_t mode = state.range(0);
    REqualizerChannelStates voice;
    engine.ResizeChannelStates(voice, 2);
    bool flip = false;
    if (mode == 1)
        RModuleBench::Set(engine.SoftSaturationParameter, 0.5);
    RunBlocks(
        state, engine, 2,
        [&] {
            flip = !flip;
            if (mode == 0) {
                RModuleBench::Set(engine.InputGainParameter, flip ? 3.0 : -3.0);
                RModuleBench::Set(engine.OutputGainParameter, flip ? -2.0 : 2.0);
            } else if (mode >= 2) {
                RModuleBench::Set(engine.SoftSaturationParameter, flip ? 0.6 : 0.4);
            }
        },
        mode == 3 ? &voice : nullptr);
}
BENCHMARK(BM_EqualizerCommonParameters)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// Seven dynamic bands whose detectors blend in the transient-weighted level.
void BM_EqualizerDynamicTransient(benchmark::State& state)
{
    REqualizerEngine engine;
    Configure(engine, 7, 2, -6.0, 1.0);
    for (int32_t i = 0; i < 7; ++i)
        engine.GetBand(i).Dynamics.Transient = 0.5;
    engine.UpdateFilters();
    RunBlocks(state, engine, 2);
}
BENCHMARK(BM_EqualizerDynamicTransient);

}  // namespace
