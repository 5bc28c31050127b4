// The modular plug-in's chain: one host block of 2 channels x 256 through a 6-bus x 16-column
// grid holding 12 pass-through processors, two of whose columns report latency (so every bus is
// compensated and the outputs go through records); the same block taking in a chain a worker
// prepared (what a module switched while the host plays costs the block that swaps it in); the
// compile of a full 32-bus grid; and the load of a stored grid over a grid.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginModular.h"

namespace {

constexpr int32_t kBlock = 256;

class RPassThrough : public RAudioPlugin
{
public:
    RPassThrough(const RPluginCreationContext& context, int32_t latency) : RAudioPlugin(&context), latency(latency) {}
    int32_t GetLatency() override { return latency; }
    int32_t latency;
};

RAudioPlugin* CreatePass(const RPluginCreationContext& c) { return new RPassThrough(c, 0); }
RAudioPlugin* CreateLatent(const RPluginCreationContext& c) { return new RPassThrough(c, 64); }
const RModuleCatalogueEntry kPass("Pass", "", "", "", &CreatePass, "", 1, 1, false);
const RModuleCatalogueEntry kLatent("Latent", "", "", "", &CreateLatent, "", 1, 1, false);

void SetUp(RAudioPluginModular& modular, int32_t buses)
{
    modular.BusCount = buses;
    modular.InitializePlugin();
    modular.hostSampleRate = 48000.0;
    modular.maxBlockSize = kBlock;
    modular.settings.sleepOnSilence = false;
}

// The 6 x 16 grid: 12 processors over rows 0..5 and columns 0, 3, 6, 9, ...; columns 3 and 9
// carry latency.
void FillGrid6x16(RAudioPluginModular& modular)
{
    SetUp(modular, 6);
    for (int32_t i = 0; i < 12; ++i)
    {
        const int32_t column = 3 * (i / 6 * 2 + (i % 2));
        modular.CreateProcessor(i % 6, column, column == 3 || column == 9 ? &kLatent : &kPass);
    }
    modular.Setup();
}

// Stereo blocks of kBlock frames.
struct RBenchBlock {
    RBenchBlock()
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.25f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    void Run(RAudioPlugin& plugin)
    {
        plugin.ProcessBlock(inputs, outputs, kBlock, nullptr);
        benchmark::DoNotOptimize(out[0].data());
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

void BM_ModularGrid6x16(benchmark::State& state)
{
    RAudioPluginModular modular;
    FillGrid6x16(modular);
    RBenchBlock block;
    for (auto _ : state)
        block.Run(modular);
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["entries"] = static_cast<double>(modular.ChainEntries.size());
    state.counters["latency"] = modular.ChainLatency;
    modular.ClearProcessors();
}

// Each block takes in a chain prepared before it (as a slot's job prepares one and tells the
// root, untimed): the difference from BM_ModularGrid6x16 is what the swap costs the block that
// makes it.
void BM_ModularGrid6x16TakingAPreparedChain(benchmark::State& state)
{
    RAudioPluginModular modular;
    FillGrid6x16(modular);
    RBenchBlock block;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const RLockGuard preparation(modular.GetPreparationLock());
            modular.PrepareChain();
        }
        modular.treeWorkDue.store(true);
        state.ResumeTiming();
        block.Run(modular);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["entries"] = static_cast<double>(modular.ChainEntries.size());
    state.counters["taken"] = modular.HasPreparedLevel() ? 0.0 : 1.0;
    modular.ClearProcessors();
}

void BM_ModularCompile32Buses(benchmark::State& state)
{
    RAudioPluginModular modular;
    SetUp(modular, 32);
    for (int32_t x = 0; x < 32; ++x)
        for (int32_t y = 0; y < 16; ++y)
            modular.CreateProcessor(x, y, y == 7 ? &kLatent : &kPass);
    modular.Setup();
    for (auto _ : state)
        modular.CompileChain(false);
    state.counters["entries"] = static_cast<double>(modular.ChainEntries.size());
    modular.ClearProcessors();
}

// A load of a stored 12-processor grid over the same grid: the new processors are built beside
// the old ones (kept until the load stands), the old ones deleted, the chain compiled.
void BM_ModularLoadOverAGrid(benchmark::State& state)
{
    RAudioPluginModular modular;
    modular.Modules.push_back(std::make_unique<RModuleCatalogueEntry>(kPass));
    modular.Modules.push_back(std::make_unique<RModuleCatalogueEntry>(kLatent));
    SetUp(modular, 6);
    for (int32_t i = 0; i < 12; ++i) {
        const int32_t column = 3 * (i / 6 * 2 + (i % 2));
        modular.CreateProcessor(i % 6, column, modular.FindModule(column == 3 ? "Latent" : "Pass"));
    }
    modular.Setup();
    RXmlElement stored("Modularsettings");
    modular.Store(RStorer{1, &stored});
    for (auto _ : state)
        modular.StoreLock(RStorer{0, &stored});
    state.counters["processors"] = static_cast<double>(modular.SubPlugins.GetCount());
    modular.ClearProcessors();
}

}  // namespace

BENCHMARK(BM_ModularGrid6x16);
BENCHMARK(BM_ModularGrid6x16TakingAPreparedChain);
BENCHMARK(BM_ModularCompile32Buses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModularLoadOverAGrid)->Unit(benchmark::kMicrosecond);
