// Modulators in the block path: 16 shape modulators with 8 links each, 48 kHz stereo host blocks
// of 512 samples cut into 32-sample sub-blocks, against the same plug-in with the modulators off;
// and the follower's level detection alone on stereo 512-sample blocks with its band-pass on.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../links/RLinkBenchPlugin.h"
#include "plugin/modulators/RLFO.h"

namespace {

// Measures modulation inside a plug-in's block processing, and level detection by itself. One
// plug-in class builds the modulators, their links and the stream settings in its constructor, so
// the timed loops only process audio. The on and off runs share that set-up and differ in the
// enabled parameter alone, which makes the difference between their times the cost of running the
// modulators. The follower run calls its detector directly and so leaves out the rest of the block
// path.
constexpr int32_t kBlock = 512;
constexpr int32_t kModulators = 16;
constexpr int32_t kLinks = 8;

class RModulatorBenchPlugin : public RLinkBenchPlugin<kLinks>
{
public:
    explicit RModulatorBenchPlugin(bool enabled)
    {
        // The count has to be in place before InitializePlugin, since the loop below fetches that
        // many modulators right after it.
        modulatorCount = kModulators;
        settings.sleepOnSilence = false;
        InitializePlugin();
        for (int32_t k = 0; k < kModulators; ++k)
        {
            RLFO& lfo = *GetModulator(k);
            {
                // The link list is changed under its own lock. Every modulator links to the same
                // eight targets, so each target is driven by 16 links.
                RLockGuard guard(lfo.GetLinkLock());
                for (int32_t l = 0; l < kLinks; ++l)
                {
                    RParameterLink& link = *lfo.AddLink();
                    link.parameterName = RString(("Target" + std::to_string(l)).c_str());
                    link.ResolveTarget();
                    // Eight links over five modes give 0, 1, 2, 3, 4, 0, 1, 2.
                    link.rangeMode = l % 5;
                }
            }
            // Rates run from 0.25 for the first modulator to 7.75 for the sixteenth, so they do
            // not move in step.
            lfo.SetFrequency(0.25 + 0.5 * k);
            lfo.SetPhaseSyncGroup(k % 5);
            lfo.enabledParameter.SetNormalizedValue(enabled ? 1.0 : 0.0);
        }
        maxBlockSize = kBlock;
        hostSampleRate = 48000.0;
        channelCount = 2;
        // A 512-sample block is cut into 16 sub-blocks at this limit. It is set before Setup, like
        // the rate and sizes above.
        settings.maxLFOBlockSize = 32;
        Setup();
    }
};

void RunModulators(benchmark::State& state, bool enabled)
{
    RModulatorBenchPlugin plugin(enabled);
    std::vector<float> in[2] = {std::vector<float>(kBlock, 0.25f), std::vector<float>(kBlock, -0.25f)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (auto _ : state)
    {
        plugin.ProcessBlock(inputs, outputs, kBlock, nullptr);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_SixteenModulatorsEightLinks(benchmark::State& state)
{
    RunModulators(state, true);
}

void BM_SixteenModulatorsOff(benchmark::State& state)
{
    RunModulators(state, false);
}

// The follower's detection: band-pass 100 Hz .. 5 kHz, sum of squares, detector and delay.
void BM_FollowerLevelDetection(benchmark::State& state)
{
    RModulatorBenchPlugin plugin(true);
    RAudioPlugin::RLFO& lfo = *plugin.GetModulator(0);
    lfo.SetMode(RAudioPlugin::RLFO::kFollower);
    // The constructor's Setup ran before the mode changed, so it is repeated with the follower
    // selected.
    plugin.Setup();
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    for (int32_t i = 0; i < kBlock; ++i)
    {
        // At 48 kHz, 0.031 radians per sample is about 237 Hz and 0.017 about 130 Hz, so both
        // tones lie inside the detector's 100 Hz to 5 kHz band.
        in[0][static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(0.031 * i));
        in[1][static_cast<size_t>(i)] = 0.4f * static_cast<float>(std::sin(0.017 * i));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(lfo.DetectLevel(inputs, kBlock, 2, false, 100.0, 5000.0, 0.7071, false));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_FollowerLevelDetection);
BENCHMARK(BM_SixteenModulatorsEightLinks);
BENCHMARK(BM_SixteenModulatorsOff);
