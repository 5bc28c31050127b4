// The block routines modules call per block, over 2 channels x 1024 samples: the dry/wet mix and
// gain-and-pan, each with its parameters steady and with them moving (a ramp every block).

#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

constexpr int32_t kSamples = 1024;

// Holds two stereo signals at constant levels, 0.25 and -0.5; the pointer arrays refer to its own
// vectors, so it must not be copied.
struct RBlockBuffers
{
    RBlockBuffers()
    {
        for (int c = 0; c < 2; ++c)
        {
            a[c].assign(kSamples, 0.25f);
            b[c].assign(kSamples, -0.5f);
            first[c] = a[c].data();
            second[c] = b[c].data();
        }
    }
    std::vector<float> a[2], b[2];
    float* first[2];
    float* second[2];
};

// Moving: the parameter swings between two values every block, so each block ramps.
void Swing(RRealParameter& parameter, bool moving, int64_t block, double low, double high)
{
    // When steady the parameter is left alone and keeps the value set before the loop. When
    // moving, even blocks go to `low` and odd ones to `high`.
    if (moving)
        parameter.SetAppliedValue((block & 1) != 0 ? high : low);
}

void BM_MixDryWet(benchmark::State& state)
{
    RAudioPlugin plugin;
    // Set by hand because the routine is called directly, without Setup.
    plugin.effectiveChannelCount = 2;
    RRealParameterPlain amount;
    amount.SetAppliedValue(0.4);
    // Puts the ramp start on the target, so the steady case has no glide left over in its first
    // block.
    amount.MoveRampStart(0.4);
    const bool moving = state.range(0) != 0;
    RBlockBuffers buffers;
    int64_t block = 0;
    for (auto _ : state)
    {
        Swing(amount, moving, block++, 0.3, 0.6);
        plugin.MixDryWet(amount, buffers.first, buffers.second, kSamples, true);
        benchmark::DoNotOptimize(buffers.b[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(moving ? "moving" : "steady");
}

void BM_ApplyGainAndPan(benchmark::State& state)
{
    RAudioPlugin plugin;
    plugin.effectiveChannelCount = 2;
    RRealParameterDecibelRamped gain;
    RRealParameterPlain pan;
    gain.SetAppliedValue(-3.0);
    gain.MoveRampStart(-3.0);
    pan.SetAppliedValue(0.3);
    pan.MoveRampStart(0.3);
    const bool moving = state.range(0) != 0;
    RBlockBuffers buffers;
    int64_t block = 0;
    for (auto _ : state)
    {
        Swing(gain, moving, block, -6.0, -3.0);
        // Only this call advances the counter, so gain and pan swing in step: block 0 heads for -6
        // and -0.2, block 1 for -3 and 0.3.
        Swing(pan, moving, block++, -0.2, 0.3);
        plugin.ApplyGainAndPan(gain, pan, buffers.first, buffers.second, kSamples, 1.0, 0.0, false);
        benchmark::DoNotOptimize(buffers.b[0].data());
    }
    // Counts 1024 frames per pass, whatever the number of channels.
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(moving ? "moving" : "steady");
}

}  // namespace

// Argument 0 keeps the parameters steady, 1 moves them every block.
BENCHMARK(BM_MixDryWet)->Arg(0)->Arg(1);
BENCHMARK(BM_ApplyGainAndPan)->Arg(0)->Arg(1);
