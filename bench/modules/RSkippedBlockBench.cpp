// A block that sleep on silence skips, against a processed block: each catalogue module that
// keeps time alone in a one-module list, 512 samples of stereo at 48 kHz. The skipped block is
// the list's whole block (the silence test, the zeroed outputs and the module's skip under its
// locks); the processed one a block of a tone through the same list, awake.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "RModuleBenchTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr int32_t kBlock = 512;

struct RModuleRow {
    const char* module;
    std::vector<std::pair<const char*, double>> settings;  // stored names, set at once
};

// The modules of the skipped-silence tests, with the features that keep time on.
const RModuleRow kRows[] = {
    {"Chorus", {}},
    {"Flanger", {}},
    {"Phaser", {}},
    {"Tremolo", {}},
    {"Vibrato", {}},
    {"TremoloMB", {}},
    {"Sweeper", {{"FRange1", 0.7}}},
    {"DoubleTrk", {}},
    {"Dyn Eq", {{"SoftSaturation", 0.06}}},
    {"BandPass", {}},
    {"BReverb", {}},
    {"Granular", {{"GrainSizeRandom", 0.015}}},
    {"WFolder", {}},
    {"Rhythm", {}},
};

struct RBenchList {
    explicit RBenchList(const RModuleRow& row)
    {
        list.InitializePlugin();
        list.AddModule(list.FindModule(row.module));
        list.Order.Reset(1);
        std::vector<RAudioPlugin*> modules{list.SubPlugins[0]->Plugin.get()};
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(modules[0])) {
            modules.clear();
            for (int32_t b = 0; b < RAudioPluginMB::kBandInstanceCount; ++b)
                modules.push_back(wrapper->GetBand(b));
        }
        for (RAudioPlugin* module : modules)
            for (const auto& [key, value] : row.settings)
                for (int32_t i = 0; i < module->GetParameterCount(); ++i)
                    if (module->GetParameter(i)->GetStoreName().ToUTF8String() == key)
                        if (auto* real = dynamic_cast<RRealParameter*>(module->GetParameter(i)))
                            RModuleBench::Set(*real, value);
        list.hostSampleRate = 48000.0;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
    }
    void Process(float* const* inputs)
    {
        float* in[4] = {inputs[0], inputs[1], nullptr, nullptr};
        list.ProcessBlock(in, block.outputs, kBlock, nullptr);
    }
    RAudioPluginListBase list;
    RModuleBench::RStereoBlock block{kBlock};
};

// "skipped block" (argument: row): the list asleep from its first silent block on.
void SkippedBlock(benchmark::State& state)
{
    const RModuleRow& row = kRows[state.range(0)];
    state.SetLabel(row.module);
    RBenchList bench(row);
    std::vector<float> silence(kBlock, 0.0f);
    float* silent[2] = {silence.data(), silence.data()};
    bench.Process(silent);
    if (!bench.list.IsSleeping())
        state.SkipWithError("the list does not sleep");
    for (auto _ : state) {
        bench.Process(silent);
        benchmark::DoNotOptimize(bench.block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(SkippedBlock)->DenseRange(0, static_cast<int64_t>(std::size(kRows)) - 1);

// "processed block" (argument: row): a tone through the same list.
void ProcessedBlock(benchmark::State& state)
{
    const RModuleRow& row = kRows[state.range(0)];
    state.SetLabel(row.module);
    RBenchList bench(row);
    for (auto _ : state) {
        bench.Process(bench.block.inputs);
        benchmark::DoNotOptimize(bench.block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(ProcessedBlock)->DenseRange(0, static_cast<int64_t>(std::size(kRows)) - 1);

}  // namespace
