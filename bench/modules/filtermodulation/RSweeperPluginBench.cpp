// The Sweeper's block, "process 2 ch x 512 samples at 48 kHz": the defaults; an LFO-swept
// "LP 24" (range 1); the follower through its equalizer blended with the LFO; "Panorama" 12
// (one filter run per channel) against 0 (one shared run); and six channels.

#include "modules/filtermodulation/RSweeperPlugin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../RModuleBenchTools.h"

namespace {

constexpr int32_t kSamples = 512;

enum Setting { kDefaults, kSweptLowPass, kFollower, kPanorama0, kPanorama12 };

void BM_SweeperBlock(benchmark::State& state)
{
    const auto setting = static_cast<Setting>(state.range(0));
    const int32_t channels = static_cast<int32_t>(state.range(1));
    auto module = RModuleBench::MakeBasicModule<RSweeperPlugin>(channels, kSamples);
    if (channels > 2) {
        module->channelMode = 11;  // every channel processed
        module->Setup();
    }
    RSweeperFilterParameters& f = module->Filters[0];
    if (setting != kDefaults) {
        f.Type.GetValue().SetIndex(2);  // "LP 24"
        RModuleBench::Set(f.FRange, 1.0);
    }
    if (setting == kFollower) {
        module->FollowerEnabled.SetState(true);
        module->FollowerEqEnabled = true;
        RModuleBench::Set(module->FollowerDepth, 0.5);
    }
    if (setting == kPanorama12)
        RModuleBench::Set(f.Panorama, 12.0);
    std::vector<std::vector<float>> in(channels, std::vector<float>(kSamples)), out = in;
    std::vector<float*> inputs, outputs;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < kSamples; ++i)
            in[c][i] = 0.4f * static_cast<float>(std::sin(0.05 * i + c));
        inputs.push_back(in[c].data());
        outputs.push_back(out[c].data());
    }
    // The side-chain inputs follow the main ones.
    for (int32_t c = 0; c < channels; ++c)
        inputs.push_back(in[c].data());
    module->ProcessBasicPlugin(inputs.data(), outputs.data(), kSamples);  // filter blocks made
    for (auto _ : state) {
        module->ProcessBasicPlugin(inputs.data(), outputs.data(), kSamples);
        benchmark::DoNotOptimize(outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSamples * channels);
}
BENCHMARK(BM_SweeperBlock)
    ->ArgNames({"setting", "channels"})
    ->Args({kDefaults, 2})
    ->Args({kSweptLowPass, 2})
    ->Args({kFollower, 2})
    ->Args({kPanorama0, 2})
    ->Args({kPanorama12, 2})
    ->Args({kSweptLowPass, 6})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
