// A modulator in pitch mode at the default accuracy and "FFT size" on 60 s of a mono 48 kHz tone,
// in 512-sample blocks. The counter "realtime" is seconds of audio per second of processing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "../links/RLinkBenchPlugin.h"
#include "plugin/modulators/RLFO.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kSeconds = 60;

class RPitchBenchPlugin : public RLinkBenchPlugin<1>
{
public:
    RPitchBenchPlugin()
    {
        modulatorCount = 1;
        SetBusCounts(1, 1);
        InitializePlugin();
        maxBlockSize = kBlock;
        hostSampleRate = kRate;
        channelCount = 1;
        Setup();
        GetModulator(0)->SetMode(RLFO::kPitch);
    }
};

void BM_PitchModeSixtySeconds(benchmark::State& state)
{
    RPitchBenchPlugin plugin;
    RLFO& lfo = *plugin.GetModulator(0);
    // A tone gliding between 110 and 880 Hz, so the detector keeps finding new pitches.
    std::vector<float> tone(static_cast<size_t>(kRate) * kSeconds);
    double phase = 0.0;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const double t = i / kRate;
        phase += 2.0 * std::numbers::pi * 110.0 * std::exp2(3.0 * (0.5 - 0.5 * std::cos(t))) / kRate;
        tone[i] = static_cast<float>(0.5 * std::sin(phase));
    }
    for (auto _ : state)
    {
        for (size_t at = 0; at + kBlock <= tone.size(); at += kBlock)
        {
            float* inputs[1] = {tone.data() + at};
            lfo.Process(inputs, kBlock, 1);
        }
        benchmark::DoNotOptimize(lfo.GetOutput());
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PitchModeSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
