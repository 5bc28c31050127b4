#include "modules/chorus/RChorusKernel.h"
#include "modules/chorus/RChorusPlugin.h"
#include "dsp/network/RDelayBuffer.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../RModuleBenchTools.h"

namespace
{
using RModuleBench::RStereoBlock;
constexpr int32_t kSamples = 512;

std::unique_ptr<RChorusPlugin> MakeChorus(int32_t voices, bool sinc = false)
{
    auto module = RModuleBench::MakeBasicModule<RChorusPlugin>(2, kSamples);
    if (sinc)
    {
        module->sharedState->sinc = true;
        module->Setup();
    }
    module->voicesParam.GetValue().SetValue(voices);
    module->ProcessReset();
    return module;
}

// One kernel instance over 2 channels x 512 samples at 48 kHz. Arguments: the voice count and the
// instance (0 plain, 1 feedback, 7 feedback and both tremolos, 23 those and saturation, 31 every
// feature; 32 and 63 the same two with the windowed-sinc read).
void ChorusKernelInstance(benchmark::State& state)
{
    const int32_t index = static_cast<int32_t>(state.range(1));
    auto module = MakeChorus(static_cast<int32_t>(state.range(0)), (index & RChorusSwitch::kHighQuality) != 0);
    ChorusKernelParameters k;
    k.mix = 0.8;
    k.feedbackGain = 0.3;
    k.tremoloDepth = 0.5;
    k.voiceTremoloDepth = -0.4;
    k.saturation = 0.3;
    RStereoBlock block(kSamples);
    const ChorusKernel kernel = GetChorusKernel(index);
    for (auto _ : state)
    {
        kernel(*module, k, module->chorusState, 0, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ChorusKernelInstance)->ArgsProduct({{2, 10}, {0, 1, 7, 23, 31, 32, 63}});

// The cost of one voice: instance 0 with 1 to 10 voices, items counted per voice, channel and
// sample, so that the ns per item compare with RenderModulationBuffer's (the LFO renderer alone,
// the same units) and the slope over the voice count is the per-voice cost of the read and mix.
void ChorusKernelPerVoice(benchmark::State& state)
{
    const int32_t voices = static_cast<int32_t>(state.range(0));
    auto module = MakeChorus(voices);
    ChorusKernelParameters k;
    RStereoBlock block(kSamples);
    const ChorusKernel kernel = GetChorusKernel(0);
    for (auto _ : state)
    {
        kernel(*module, k, module->chorusState, 0, block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * voices * 2 * kSamples);
}
BENCHMARK(ChorusKernelPerVoice)->DenseRange(1, 10, 3);

// One interpolated read of a 65536-sample line at a position that moves by a fraction per read:
// the chorus's 36-tap windowed sinc (argument 1) against the 4-point cubic (argument 0). Items are
// taps, so the two ns-per-item figures compare the cost per tap; "reads" counts the reads.
void DelayLineTapCost(benchmark::State& state)
{
    const bool sinc = state.range(0) != 0;
    RDelayBuffer line;
    line.SetSize(65536);
    for (int32_t i = 0; i < line.size; ++i)
        line.storage[i] = static_cast<float>((i * 7919) % 1000) * 0.001f - 0.5f;
    line.baseReadOffset = line.size - 20;
    constexpr int32_t kReads = 512;
    double position = 100.0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int32_t r = 0; r < kReads; ++r)
        {
            position += 1.37;
            if (position > 60000.0)
                position -= 59000.0;
            const int32_t whole = static_cast<int32_t>(position);
            sum += sinc ? RDelayBuffer::ReadSinc36(line, whole, position - whole)
                        : RDelayBuffer::ReadCubic(line, position);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads * (sinc ? 36 : 4));
    state.counters["reads"] = benchmark::Counter(static_cast<double>(state.iterations() * kReads),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(DelayLineTapCost)->Arg(0)->Arg(1);

// The block path (driver, kernel, compensation, output gain) at its defaults with 2 or 10 voices.
void ChorusBlockPath(benchmark::State& state)
{
    auto module = MakeChorus(static_cast<int32_t>(state.range(0)));
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(ChorusBlockPath)->Arg(2)->Arg(10);

// A source that moves within every block, so a parameter following it arrives per sample.
class RMovingSource final : public RModulationSource
{
public:
    RMovingSource() { blockConstant = false; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.5; }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0.3f + 0.4f * static_cast<float>(i) / static_cast<float>(count);
    }
};

// The state path over eight host-voice states per block, 2 voices each. Argument 1: "Tremolo"
// and "Range" follow a source per sample, so every state runs 32 sub-blocks of 16 samples with a
// voice set-up before each.
void ChorusStatePath(benchmark::State& state)
{
    auto module = MakeChorus(2);
    RMovingSource source;
    RModulationSourceList sources;
    sources.Add(&source);
    if (state.range(0) == 1)
        for (RRealParameter* p : {static_cast<RRealParameter*>(&module->tremoloParam),
                                  static_cast<RRealParameter*>(&module->rangeParam)})
        {
            p->CreateModulationState(nullptr);
            RModulationState* m = p->GetModulationState();
            m->SetSourceList(&sources);
            m->rowCount = 1;
            m->entryCounts[0] = 1;
            m->GetEntry(0, 0).sourceIndex = 0;
            RModuleBench::Set(m->GetDepthParameter(), 0.5);
        }
    constexpr int32_t kStates = 8;
    const size_t words = static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1;
    std::vector<std::vector<uint64_t>> memory(kStates, std::vector<uint64_t>(words));
    std::vector<RChorusState*> states;
    std::vector<RModulationVoice> voices(kStates);
    for (int32_t s = 0; s < kStates; ++s)
    {
        voices[static_cast<size_t>(s)].Setup(1, kSamples);
        module->CreateProcessState(memory[static_cast<size_t>(s)].data());
        states.push_back(reinterpret_cast<RChorusState*>(memory[static_cast<size_t>(s)].data()));
        module->UpdateProcessState(&voices[static_cast<size_t>(s)], states.back());
    }
    RStereoBlock block(kSamples);
    for (auto _ : state)
    {
        module->PrepareProcessState();
        for (int32_t s = 0; s < kStates; ++s)
        {
            voices[static_cast<size_t>(s)].StartBlock();
            module->ProcessBasicPluginState(&voices[static_cast<size_t>(s)], states[static_cast<size_t>(s)],
                                            block.inputs, block.outputs, kSamples, false);
        }
        benchmark::DoNotOptimize(block.outputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * kStates * 2 * kSamples);
    for (RChorusState* s : states)
        s->~RChorusState();
}
BENCHMARK(ChorusStatePath)->Arg(0)->Arg(1);

}  // namespace
