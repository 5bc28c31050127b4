// The delay module's drivers over 2 ch x 512 samples at 48 kHz: the block path in its main
// configurations, the state path over eight states with per-sample modulation, and a specialised
// kernel instance against one kernel that tests its features per sample.

#include "modules/delay/RDelayPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "../RModuleBenchTools.h"
#include "plugin/modulators/RModulationSource.h"

namespace {

constexpr int32_t kSamples = 512;

// Performs a reset that the new value leaves pending straight away, which keeps its cost out of
// the timed loops; those call RModuleBench::Set directly.
void Set(RDelayPlugin& module, RRealParameter& parameter, double value)
{
    RModuleBench::Set(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// The enumerators count from 0 and arrive as the benchmark's argument, so their number must agree
// with DenseRange(0, 6), which includes both ends. Ramped has no case in the switch, as it differs
// from Defaults only inside the timed loop.
enum class BlockSetting : int64_t
{
    Defaults,
    Shuffle,
    LoopFilters,
    Saturation,
    Ramped,
    PingPong,
    ModernCrossfade
};

// Arguments: the setting (BlockSetting).
void DelayBlockPath(benchmark::State& bench)
{
    const auto setting = static_cast<BlockSetting>(bench.range(0));
    auto module = RModuleBench::MakeBasicModule<RDelayPlugin>(2, kSamples);
    RDelayPlugin& m = *module;
    switch (setting)
    {
    case BlockSetting::Shuffle: Set(m, m.Taps[0].Shuffle, 0.5); break;
    case BlockSetting::LoopFilters:
        m.FilterMode.GetValue().SetIndexRaw(1);
        Set(m, m.MinFrequency, 100.0);
        Set(m, m.MaxFrequency, 5000.0);
        m.ProcessReset();
        break;
    case BlockSetting::Saturation: Set(m, m.Saturation, 0.5); break;
    case BlockSetting::PingPong: m.Taps[0].Mode.GetValue().SetIndexRaw(2); break;
    case BlockSetting::ModernCrossfade: m.Taps[0].Algorithm.GetValue().SetIndexRaw(1); break;
    default: break;
    }
    RModuleBench::RStereoBlock block(kSamples);
    int64_t k = 0;
    for (auto _ : bench)
    {
        // The gain is 0.7 on even k and 0.6 on odd k, so each block starts with a value that
        // differs from the last one.
        if (setting == BlockSetting::Ramped)
            RModuleBench::Set(m.Taps[0].Gain, (k & 1) ? 0.6 : 0.7);
        else if (setting == BlockSetting::ModernCrossfade)
            RModuleBench::Set(m.Taps[0].Delay, (k & 1) ? 0.1 : 0.12);  // keeps a crossfade running
        ++k;
        m.ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    bench.SetItemsProcessed(bench.iterations() * kSamples);
}
BENCHMARK(DelayBlockPath)->DenseRange(0, 6);

// A per-sample source for the state path.
class RSweepSource final : public RModulationSource
{
public:
    RSweepSource() { blockConstant = false; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.5; }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        // The ramp restarts at 0 with each call: for 512 samples it runs from 0 in steps of 1/512
        // to 511/512. A count of 0 skips the loop and so the division.
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(i) / static_cast<float>(count);
    }
};

// Eight external states per block; argument 1: tap 0's "Feedback" modulated per sample.
void DelayStatePath(benchmark::State& bench)
{
    constexpr int32_t kStates = 8;
    auto module = RModuleBench::MakeBasicModule<RDelayPlugin>(2, kSamples);
    RSweepSource source;
    RModulationSourceList sources;
    sources.Add(&source);
    RModulationVoice voice;
    voice.Setup(1, kSamples);
    if (bench.range(0) != 0)
    {
        RRealParameter& feedback = module->Taps[0].Feedback;
        feedback.CreateModulationState(nullptr);
        RModulationState* m = feedback.GetModulationState();
        m->SetSourceList(&sources);
        // One row with one entry; index 0 picks the sweep source, the only one added to the list.
        m->rowCount = 1;
        m->entryCounts[0] = 1;
        m->GetEntry(0, 0).sourceIndex = 0;
        RModuleBench::Set(m->GetDepthParameter(), 0.5);
    }
    // Called with null, CreateProcessState returns the size in bytes to allocate; the later call
    // with memory sets up a state there.
    const size_t size = static_cast<size_t>(module->CreateProcessState(nullptr));
    const auto alignment = std::align_val_t(static_cast<size_t>(module->GetProcessStateAlignment()));
    std::vector<RDelayState*> states;
    for (int32_t s = 0; s < kStates; ++s)
    {
        void* memory = ::operator new(size, alignment);
        auto* state = static_cast<RDelayState*>(memory);
        module->CreateProcessState(state);
        module->UpdateProcessState(nullptr, state);
        states.push_back(state);
    }
    RModuleBench::RStereoBlock block(kSamples);
    for (auto _ : bench)
    {
        // The voice and then the module are made ready once per block, and the eight states that
        // follow share this work as well as the input and output buffers.
        voice.StartBlock();
        module->PrepareProcessState();
        for (RDelayState* state : states)
            module->ProcessBasicPluginState(&voice, state, block.inputs, block.outputs, kSamples, false);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    for (RDelayState* state : states) {
        // The states live in raw memory from the aligned operator new, so the destructor is called
        // by hand and the aligned delete must get the same alignment. A plain delete expression
        // would not match that allocation.
        state->~RDelayState();
        ::operator delete(static_cast<void*>(state), alignment);
    }
    bench.SetItemsProcessed(bench.iterations() * kSamples * kStates);
}
BENCHMARK(DelayStatePath)->Arg(0)->Arg(1);

// What the instance tables save: one stereo kernel that tests mode, filters, saturation and
// freeze per sample (one line per channel, "Tape" without a running glide).
struct RuntimeFlags
{
    int32_t mode;
    bool highPass, lowPass, saturate, freeze;
};

// For every sample it reads both delay lines, then forms each channel's new line input through
// feedback, high pass, low pass, saturation and freeze, in that order. The output takes the
// delayed samples y rather than w, so the effect of these stages is heard only after a trip
// through the line.
void RuntimeFlagTap(const RuntimeFlags& f, const TapBlockValues& v, RDelayState& s, float** in, float** out,
                    int32_t count)
{
    RVariableDelayLine* lines[2] = {&s.mainLines[0][0], &s.mainLines[0][1]};
    const double c = 2.0 * v.Gain;
    const float k[2] = {static_cast<float>((1.0 - v.Panorama) * c), static_cast<float>(c)};
    const float level = s.FreezeFadeLevel[0];
    for (int32_t i = 0; i < count; ++i)
    {
        // Both reads come before either write, since in mode 2 channel 0 feeds back the delayed
        // sample of channel 1.
        float y[2];
        for (int32_t ch = 0; ch < 2; ++ch)
            y[ch] = lines[ch]->ReadStretch();
        for (int32_t ch = 0; ch < 2; ++ch)
        {
            const float x = in[ch][i];
            // Mode 0 scales the input together with the feedback, the other modes scale the
            // delayed sample alone. With x = 1, y = 0.5 and Feedback = 0.5, mode 0 gives 0.75 and
            // mode 1 gives 1.25.
            double w = f.mode == 0 ? static_cast<double>(x + y[ch]) * v.Feedback
                                   : static_cast<double>(x) + static_cast<double>(y[f.mode == 2 ? 1 - ch : ch]) * v.Feedback;
            // Changes w in place, so the low pass works on the high pass's result. The negA
            // coefficients already carry their minus sign, hence the sums. The clamped result also
            // enters the history, which keeps later feedback terms bounded, and the braced list
            // reads the old y1 and x1 before h is overwritten.
            auto filter = [&](const RBiquad& b, BiquadState& h) {
                double r = b.b0 * w + b.negA1 * h.y1 + b.b1 * h.x1 + b.negA2 * h.y2 + b.b2 * h.x2;
                r = std::clamp(r, -10.0, 10.0);
                h = {r, w, h.y1, h.x1};
                w = r;
            };
            if (f.highPass)
                filter(s.highPass, s.mainHighPassStates[0][ch]);
            if (f.lowPass)
                filter(s.lowPass, s.mainLowPassStates[0][ch]);
            if (f.saturate)
            {
                s.saturator.mix = static_cast<float>(v.Saturation);
                w = s.saturator.perSample(s.saturator, s.saturatorStates[0][ch], static_cast<float>(w));
            }
            // At level 1 the line gets back exactly what it played, so its content circulates
            // unchanged and new input is shut out; at 0.25 the mix is 0.75 w + 0.25 y.
            if (f.freeze)
                w = w * (1.0f - level) + static_cast<double>(y[ch] * level);
            lines[ch]->Write(static_cast<float>(w));
        }
        out[0][i] += y[0] * k[0];
        out[1][i] += y[1] * k[1];
    }
}

// Argument 0: the specialised "Classic" instance; 1: the run-time flag kernel doing the same.
void DelaySpecialisedAgainstFlags(benchmark::State& bench)
{
    auto state = std::make_unique<RDelayState>();
    state->Allocate(2, 48000.0);
    state->ReserveTap(0, 4800);
    state->PrepareTapLines(0, 0, 4800, 0.0);
    TapBlockValues values;
    values.Feedback = 0.5;
    values.Gain = 0.5;
    RModuleBench::RStereoBlock block(kSamples);
    DelayTapFeatures features;
    features.mode = DelayMode::Classic;
    const DelayTapKernel kernel = SelectDelayTapKernel(features);
    // Mode 1 with all features off: each sample still pays for the tests, but none of the optional
    // stages runs.
    const RuntimeFlags flags{1, false, false, false, false};
    const bool specialised = bench.range(0) == 0;
    for (auto _ : bench)
    {
        if (specialised)
            kernel(2, values, *state, 0, block.inputs, block.outputs, 0, kSamples);
        else
            RuntimeFlagTap(flags, values, *state, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    bench.SetItemsProcessed(bench.iterations() * kSamples);
}
BENCHMARK(DelaySpecialisedAgainstFlags)->Arg(0)->Arg(1);

}  // namespace
