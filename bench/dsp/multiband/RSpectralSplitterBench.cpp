/*
 * Times the splitter on a fixed block of noise. The splitter is configured and reset once, before
 * the loop; each iteration then asks for the four bands of the same stereo block in ascending
 * order. Nothing resets the splitter between iterations, so its state carries on from block to
 * block as it would in a running stream.
 */
#include "dsp/multiband/RSpectralSplitter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// One 512-sample stereo block through every band of a 4-band splitter (N = 2048, overlap 0.75,
// 48 kHz): the audio-thread cost per block. Argument: mode (0 level, 1 tonal/transient).
void SpectralSplitterBlock(benchmark::State& state)
{
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBands = 4;
    const std::vector<double> splits = {-40, -25, -10};
    RSpectralSplitterSettings settings;
    settings.mode = static_cast<int32_t>(state.range(0));
    settings.channels = 2;
    settings.channelStride = 2;
    settings.frameSize = 2048;
    settings.bandCount = kBands;
    settings.sampleRate = 48000;
    settings.overlap = 0.75;
    // The settings hold a bare pointer into splits, so that vector must exist when Configure runs;
    // three levels separate four bands.
    settings.splitLevels = splits.data();
    settings.splitCount = 3;
    settings.slope = 1.0;
    RSpectralSplitter splitter;
    splitter.Configure(settings);
    splitter.ResetState();

    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        left[i] = uniform(random), right[i] = uniform(random);
    std::vector<float> out(2 * kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* o[2] = {out.data(), out.data() + kBlock};
    for (auto _ : state)
    {
        for (int32_t band = 0; band < kBands; ++band)
            splitter.ProcessBand(band, in, o, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are samples per channel, multiplied by neither channels nor bands.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(SpectralSplitterBlock)->Arg(0)->Arg(1);

}  // namespace
