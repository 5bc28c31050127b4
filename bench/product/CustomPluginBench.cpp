// The product's instance start-up: construction (the definition block read in place) and the
// initialisation that parses the default state and builds the whole chain, as a host's
// instantiation pays for them; and the ceiling query the block path makes once per block.

#include <benchmark/benchmark.h>

#include <memory>

#include "RProductInstance.h"
#include "core/RModule.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"

namespace {

RPluginCreationContext ProductContext()
{
    InstallProductModuleFactory();
    RPluginCreationContext context;
    context.module = GetOrCreateModule(RString("Cadmira"));
    context.pluginName = RString("Cadmira");
    return context;
}

void BM_ProductConstruction(benchmark::State& state)
{
    const RPluginCreationContext context = ProductContext();
    for (auto _ : state) {
        std::unique_ptr<RAudioPlugin> plugin(CreatePluginInstance(context));
        benchmark::DoNotOptimize(plugin.get());
    }
}
BENCHMARK(BM_ProductConstruction)->Unit(benchmark::kMicrosecond);

void BM_ProductCreationWithDefaultState(benchmark::State& state)
{
    const RPluginCreationContext context = ProductContext();
    for (auto _ : state) {
        std::unique_ptr<RAudioPlugin> plugin(CreatePluginInstance(context));
        plugin->InitializePlugin();
        benchmark::DoNotOptimize(plugin.get());
    }
}
BENCHMARK(BM_ProductCreationWithDefaultState)->Unit(benchmark::kMillisecond);

void BM_ProductOutputCeiling(benchmark::State& state)
{
    const RPluginCreationContext context = ProductContext();
    CustomPlugin plugin(context);
    plugin.InitializePlugin();
    for (auto _ : state)
        benchmark::DoNotOptimize(plugin.GetOutputCeiling());
}
BENCHMARK(BM_ProductOutputCeiling);

}  // namespace
