// Making and dropping a generator's slot block: what a modulator pays when a link makes its
// generator assignable (every member set up and registered with the plug-in, three point groups
// of 128 sub-parameters), and again when the last link goes.

#include <benchmark/benchmark.h>

#include "dsp/generator/RSignalGenerator.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RGeneratorParameters.h"

namespace {

void BM_GeneratorSlotBlockCreation(benchmark::State& state)
{
    RSignalGenerator generator;
    RAudioPlugin plugin;
    RGeneratorParameterSet set;
    set.Attach(&plugin, &generator, RString(u"Shape"), false);
    for (auto _ : state) {
        generator.Assignable = false;
        set.CreateSlotParameters();  // drops the block
        generator.Assignable = true;
        set.CreateSlotParameters();
        benchmark::DoNotOptimize(set.GetSlotBlock());
    }
    state.SetItemsProcessed(state.iterations() * RGeneratorSlotParameters::kMemberCount);
}
BENCHMARK(BM_GeneratorSlotBlockCreation);

}  // namespace
