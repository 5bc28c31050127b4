// The product's instance start-up: construction (the definition block read in place) and the
// initialisation that parses the default state and builds the whole chain, as a host's
// instantiation pays for them; the set-up and first block that make an instance ready to
// process (the first instance of the process on its own, since it builds what instances
// share); the resident memory of 1 and 16 instances; and the ceiling query the block path makes
// once per block.
//
// The first-instance and memory figures are only meaningful in a process of their own:
//   product_bench --benchmark_filter=FirstInstance
//   product_bench --benchmark_filter=ResidentMemory/1
//   product_bench --benchmark_filter=ResidentMemory/16

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "RProductInstance.h"
#include "core/RModule.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RHostParameterTables.h"
#include "plugin/RPluginInstanceCreation.h"

namespace {

constexpr int32_t kBlock = 512;

// The product's module and creation context, with a reference on the module for the scope's
// life, as a host holds one while any of its instances is open. Without it each attached
// instance's teardown released the module, and the next instance was made from a released one.
class RProductScope
{
public:
    RProductScope() : scope((InstallProductModuleFactory(), "Cadmira"), nullptr) {}
    const RPluginCreationContext& Context() const { return scope.GetContext(); }

private:
    RPluginCreationScope scope;
};

// Resident memory of the process in bytes.
double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The host side of an instance: it owns the plug-in and answers its reports with nothing.
class RBenchHost : public RAudioPluginInterface
{
public:
    void BeginEdit(int32_t) override {}
    void PerformEdit(int32_t, double) override {}
    void EndEdit(int32_t) override {}
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
};

// An instance as a host makes it ready: created and attached (the attachment initialises it),
// set up at 48 kHz for stereo blocks of 512 and one block processed.
std::unique_ptr<RBenchHost> MakeReadyInstance(const RPluginCreationContext& context)
{
    auto host = std::make_unique<RBenchHost>();
    RAudioPlugin* plugin = CreatePluginInstance(context);
    plugin->maxBlockSize = kBlock;
    host->AttachPlugin(plugin, RString("bench"));
    host->SetChannelCounts(2, 2);
    host->SetSampleRate(48000.0);
    host->UpdateChannels(false);
    std::vector<float> in(2 * kBlock);
    std::vector<float> out(static_cast<size_t>(2 * kBlock * std::max(1, plugin->GetOutputBusCount())));
    for (int32_t i = 0; i < kBlock; ++i)
        in[static_cast<size_t>(i)] = in[static_cast<size_t>(kBlock + i)] =
            0.5f * std::sin(0.05f * static_cast<float>(i));
    float* inputs[2] = {in.data(), in.data() + kBlock};
    std::vector<float*> outputs;
    for (size_t c = 0; c < out.size() / kBlock; ++c)
        outputs.push_back(out.data() + c * kBlock);
    host->ProcessAudio(inputs, outputs.data(), kBlock);
    return host;
}

// The CPU time of a clock (the process's or the calling thread's) in milliseconds.
double CPUMilliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The first instance of the process: it also builds what every instance shares (module object,
// parsed definition, tables, FFT plans). Registered first so that it runs first. The time is
// the wall time to ready; the counters give the CPU time of the process and of the loading
// thread over the same span ("CPU" in the table also counts the teardown after it), so a
// process figure above the thread's shows another thread working while the instance loads.
void BM_ProductFirstInstanceReady(benchmark::State& state)
{
    for (auto _ : state) {
        const double processStart = CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        const double threadStart = CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        const RProductScope product;
        std::unique_ptr<RBenchHost> instance = MakeReadyInstance(product.Context());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["process_cpu_ms"] = CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        state.counters["thread_cpu_ms"] = CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        benchmark::DoNotOptimize(instance.get());
    }
}
BENCHMARK(BM_ProductFirstInstanceReady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProductConstruction(benchmark::State& state)
{
    const RProductScope product;
    const RPluginCreationContext& context = product.Context();
    for (auto _ : state) {
        std::unique_ptr<RAudioPlugin> plugin(CreatePluginInstance(context));
        benchmark::DoNotOptimize(plugin.get());
    }
}
BENCHMARK(BM_ProductConstruction)->Unit(benchmark::kMicrosecond);

void BM_ProductCreationWithDefaultState(benchmark::State& state)
{
    const RProductScope product;
    const RPluginCreationContext& context = product.Context();
    for (auto _ : state) {
        std::unique_ptr<RAudioPlugin> plugin(CreatePluginInstance(context));
        plugin->InitializePlugin();
        benchmark::DoNotOptimize(plugin.get());
    }
}
BENCHMARK(BM_ProductCreationWithDefaultState)->Unit(benchmark::kMillisecond);

// Creation, default state, set-up and the first block of a further instance. Tearing the
// instance down (about a third as long again) is left out: a host pays it at closing, not before
// the instance can process.
void BM_ProductInstanceReady(benchmark::State& state)
{
    const RProductScope product;
    const RPluginCreationContext& context = product.Context();
    for (auto _ : state) {
        std::unique_ptr<RBenchHost> instance = MakeReadyInstance(context);
        benchmark::DoNotOptimize(instance.get());
        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProductInstanceReady)->Unit(benchmark::kMillisecond);

// The resident memory that n ready instances add to the process, in all and per instance
// (counters in MB); the first instance's share of what instances share is in the figure.
void BM_ProductResidentMemory(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        const double before = ResidentBytes();
        const RProductScope product;
        const RPluginCreationContext& context = product.Context();
        std::vector<std::unique_ptr<RBenchHost>> instances;
        for (int32_t i = 0; i < count; ++i)
            instances.push_back(MakeReadyInstance(context));
        const double grown = ResidentBytes() - before;
        state.counters["MB"] = grown / 1048576.0;
        state.counters["MB_per_instance"] = grown / 1048576.0 / count;
        state.counters["MB_process"] = ResidentBytes() / 1048576.0;
    }
}
BENCHMARK(BM_ProductResidentMemory)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProductOutputCeiling(benchmark::State& state)
{
    const RProductScope product;
    const RPluginCreationContext& context = product.Context();
    CustomPlugin plugin(context);
    plugin.InitializePlugin();
    for (auto _ : state)
        benchmark::DoNotOptimize(plugin.GetOutputCeiling());
}
BENCHMARK(BM_ProductOutputCeiling);

// The name table over the default state's root host list (about 19,000 names), which resolving
// the default state's links by name builds once per instance.
void BM_ProductRootNameTable(benchmark::State& state)
{
    const RProductScope product;
    const RPluginCreationContext& context = product.Context();
    CustomPlugin plugin(context);
    plugin.InitializePlugin();
    std::vector<RHostParameter*> entries;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        entries.push_back(plugin.GetHostParameter(i));
    for (auto _ : state) {
        RHostNameTable table;
        table.Build(entries.data(), static_cast<int32_t>(entries.size()));
        benchmark::DoNotOptimize(table.IsBuilt());
    }
    state.counters["names"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_ProductRootNameTable)->Unit(benchmark::kMicrosecond);

}  // namespace
