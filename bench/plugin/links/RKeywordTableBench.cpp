// Look-up of a stored choice name in the 33-name multi-parameter style table: every name in
// mixed case, and names that miss (a longer text with the same hashed prefix, an unknown one).

#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/links/RMultiParameter.h"

namespace {

void BM_StyleTableFindsEveryName(benchmark::State& state)
{
    const auto& table = GetMultiParameterStyleKeywords();
    std::vector<RString> names;
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        names.emplace_back(table.GetName(i));
        names.back().MakeUpperAscii();
    }
    for (auto _ : state)
        for (const RString& name : names)
            benchmark::DoNotOptimize(table.Find(name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_StyleTableFindsEveryName);

void BM_StyleTableMisses(benchmark::State& state)
{
    const auto& table = GetMultiParameterStyleKeywords();
    const RString longer("Meter up horizontal and more"), unknown("Knob");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.Find(longer));
        benchmark::DoNotOptimize(table.Find(unknown));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_StyleTableMisses);

}  // namespace
