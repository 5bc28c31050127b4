// A six-band stereo multiband plug-in with unity bands: one host block of 64 or 512 samples
// through the "Analog" (24 dB/oct) and the "Linear-phase" crossover, with the analyzer feed off
// and on ("EnableWhenHidden").

#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/multiband/RAudioPluginMB.h"

namespace {

class RUnityBand : public RAudioPlugin
{
public:
    explicit RUnityBand(const RPluginCreationContext* context) : RAudioPlugin(context) {}
};

RAudioPlugin* CreateUnityBand(const RPluginCreationContext& context)
{
    return new RUnityBand(&context);
}

void BM_MultibandBlock(benchmark::State& state)
{
    const auto type = static_cast<int32_t>(state.range(0));
    const auto block = static_cast<int32_t>(state.range(1));
    RPluginCreationContext context;
    context.pluginName = "Unity";
    RMultiBandPlugin mb(&context, "Unity", "Utility", &CreateUnityBand);
    mb.InitializePlugin();
    mb.SetBandDefaults(6);
    mb.CrossoverType = type;
    mb.CrossoverAnalogMode = 3;
    mb.Analyzer.EnableWhenHidden = state.range(2) != 0;
    mb.hostSampleRate = 48000.0;
    mb.channelCount = 2;
    mb.maxBlockSize = block;
    mb.settings.sleepOnSilence = false;
    mb.Setup();
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize(static_cast<size_t>(block));
        for (size_t i = 0; i < in[c].size(); ++i)
            in[c][i] = static_cast<float>((i * 7919 + c * 31) % 1000) / 1000.0f - 0.5f;
        out[c].assign(static_cast<size_t>(block), 0.0f);
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    for (auto _ : state)
    {
        mb.ProcessBlock(inputs, outputs, block, nullptr);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}

}  // namespace

// Arguments: crossover type (0 "Analog", 2 "Linear-phase"), block size, analyzer feed.
BENCHMARK(BM_MultibandBlock)
    ->ArgNames({"type", "block", "analyzer"})
    ->ArgsProduct({{0, 2}, {64, 512}, {0, 1}});
