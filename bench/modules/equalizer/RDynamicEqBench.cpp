// The dynamic equalizer: its block path (2 ch x 512 samples at 48 kHz, seven dynamic bands, a
// capture feeding the analyzer's averaging), and on the editor side the candidate preparation of
// the band fitter (once per rate) and a fit of four bands with both searches.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../RModuleBenchTools.h"
#include "modules/equalizer/RBandFitter.h"
#include "modules/equalizer/RDynamicEqPlugin.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

void DynamicEqBlock(benchmark::State& state)
{
    auto module = RModuleBench::MakeBasicModule<RDynamicEqPlugin>(kBlock);
    REqualizerEngine& engine = module->GetEngine();
    for (int32_t i = 0; i < engine.GetBandCount(); ++i) {
        REqualizerBand& band = engine.GetBand(i);
        band.Enabled = true;
        band.Type = kEqBandPeak;
        band.X = std::log10(60.0 * std::pow(2.5, i));
        band.Y = i % 2 ? 4.0 : -4.0;
        band.Dynamics.Depth = -6.0;
        band.RefreshAppliedValues();
    }
    engine.MarkUpdatePending();
    module->AnalyseSource.SetState(true);
    module->AnalyseSource.NotifyValueChanged();  // the capture runs: every block is averaged
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> data[2];
    for (auto& channel : data) {
        channel.resize(kBlock);
        for (float& x : channel)
            x = uniform(random);
    }
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* inputs[4] = {data[0].data(), data[1].data(), nullptr, nullptr};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        module->ProcessBasicPlugin(inputs, outputs, kBlock);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}
BENCHMARK(DynamicEqBlock);

void BandFitterPrepare(benchmark::State& state)
{
    for (auto _ : state) {
        RBandFitter fitter;
        fitter.Prepare(kRate);
        benchmark::DoNotOptimize(fitter.GetCandidateCount());
    }
}
BENCHMARK(BandFitterPrepare)->Unit(benchmark::kMillisecond);

// Argument: 0 "Default", 1 "Optimized".
void BandFitterFitFourBands(benchmark::State& state)
{
    RBandFitter fitter;
    fitter.Prepare(kRate);
    std::vector<float> curve(RBandFitter::kPoints);
    for (int32_t j = 0; j < RBandFitter::kPoints; ++j) {
        const double a = (j - 420.0) / 60.0;
        curve[static_cast<size_t>(j)] = static_cast<float>(6.0 * std::exp(-a * a) - 0.004 * j);
    }
    std::vector<RFittedBand> bands;
    for (auto _ : state) {
        std::vector<float> work = curve;
        bands.clear();
        fitter.Fit(work.data(), kRate, bands, 4, false, static_cast<int32_t>(state.range(0)), 20.0);
        benchmark::DoNotOptimize(bands.data());
    }
}
BENCHMARK(BandFitterFitFourBands)->Arg(RBandFitter::kDefault)->Arg(RBandFitter::kOptimized)->Unit(benchmark::kMillisecond);

}  // namespace
