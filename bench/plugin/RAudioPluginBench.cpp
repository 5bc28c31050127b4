// The plug-in block path around a pass-through DSP: what the framework costs per host block of
// 2 channels x 512 samples, plain, with one running modulator (sub-blocks of 32) and with 4x
// oversampling; and the module helpers' per-sample paths against their steady ones.

#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/RAudioPlugin.h"

namespace {

constexpr int32_t kBlock = 512;

// Claims to be running but does nothing, so the extra time of the modulated case is the
// framework's own handling of a modulator.
class RIdleModulator : public RBlockModulator
{
public:
    bool IsRunning() const override { return true; }
    void Process(float**, int32_t, int32_t) override {}
};

// The pointer arrays refer to this object's own vectors, so it is handed on by reference; a copy
// would still point into the source's buffers.
struct RStereoBuffers
{
    RStereoBuffers()
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(kBlock, 0.25f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

// Shared body of the three pass-through cases. The modulator is attached and all settings are made
// before Setup, which stays outside the timing along with the buffers.
void RunBlocks(benchmark::State& state, int32_t oversamplingChoice, bool modulated)
{
    RAudioPlugin plugin;
    RIdleModulator modulator;
    if (modulated)
        plugin.modulators.Append(&modulator);
    plugin.oversamplingChoice = oversamplingChoice;
    plugin.settings.sleepOnSilence = false;
    plugin.maxBlockSize = kBlock;
    plugin.hostSampleRate = 48000.0;
    plugin.channelCount = 2;
    plugin.Setup();
    RStereoBuffers buffers;
    for (auto _ : state)
    {
        plugin.ProcessBlock(buffers.inputs, buffers.outputs, kBlock, nullptr);
        benchmark::DoNotOptimize(buffers.out[0].data());
    }
    // Counts frames, 512 per block, not 1024 for the two channels together.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_PassThroughPlain(benchmark::State& state)
{
    RunBlocks(state, 0, false);
}

void BM_PassThroughModulated(benchmark::State& state)
{
    RunBlocks(state, 0, true);
}

// The 3 is the index of a choice, not a factor; it selects 4x here.
void BM_PassThroughOversampled4x(benchmark::State& state)
{
    RunBlocks(state, 3, false);
}

// Times one helper, passed in as a callable, on a plug-in that never goes through Setup; the
// channel count is therefore set directly.
template <typename Apply>
void RunHelper(benchmark::State& state, Apply apply)
{
    RAudioPlugin plugin;
    plugin.effectiveChannelCount = 2;
    RStereoBuffers buffers;
    std::vector<float> values(kBlock, 0.7f);
    const bool perSample = state.range(0) != 0;
    // Both forms carry the same 0.7: a null pointer means one steady value, otherwise the array
    // supplies one value per sample. The level stays the same and only the route through the
    // helper differs.
    const RBandValue value{0.7, perSample ? values.data() : nullptr};
    for (auto _ : state)
    {
        apply(plugin, value, buffers);
        benchmark::DoNotOptimize(buffers.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(perSample ? "per sample" : "steady");
}

void BM_GainHelper(benchmark::State& state)
{
    RunHelper(state, [](RAudioPlugin& plugin, const RBandValue& value, RStereoBuffers& b) {
        RAudioPlugin::ApplyGainParameterBand(plugin, value, b.inputs, b.outputs, kBlock, 1.0f, 2);
    });
}

void BM_DryWetHelper(benchmark::State& state)
{
    RunHelper(state, [](RAudioPlugin& plugin, const RBandValue& value, RStereoBuffers& b) {
        RAudioPlugin::MixDryWetBand(plugin, value, b.inputs, b.outputs, kBlock, true);
    });
}

}  // namespace

BENCHMARK(BM_PassThroughPlain);
BENCHMARK(BM_PassThroughModulated);
BENCHMARK(BM_PassThroughOversampled4x);
// Argument 0 runs the steady form and 1 the per-sample form, as the label in the results shows.
BENCHMARK(BM_GainHelper)->Arg(0)->Arg(1);
BENCHMARK(BM_DryWetHelper)->Arg(0)->Arg(1);
