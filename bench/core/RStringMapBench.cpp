#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/RStringMap.h"

namespace
{

// Look-up of 1000 parameter-like names, every one present, in a map of 1000 entries. A string
// map keeps 32 buckets for life, so each bucket holds about 31 sorted entries.
void BM_StringMapFind1000(benchmark::State& state)
{
    RStringMap<RString> map;
    std::vector<RString> keys;
    std::vector<RString> queries;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string name = "Band " + std::to_string(i % 40) + " Gain " + std::to_string(i);
        keys.emplace_back(name.c_str());
        map.Set(keys.back(), RString(std::to_string(i).c_str()));
        std::string upper = name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        queries.emplace_back(upper.c_str());
    }
    for (auto _ : state)
    {
        int found = 0;
        for (const RString& query : queries)
            found += map.FindText(query) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StringMapFind1000);

void BM_StringMapHash(benchmark::State& state)
{
    const RString key("Multiband Dynamics Threshold");
    for (auto _ : state)
        benchmark::DoNotOptimize(StringMapHash(key));
}
BENCHMARK(BM_StringMapHash);

}  // namespace
