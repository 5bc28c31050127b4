// The name look-ups of the layout language, which run while layouts load and controls paint:
// the standard icon names (138 hits and 138 misses) against a linear case-insensitive scan of the
// same list, the keyword registry's FindCreator for the 47 element keywords, and the conversion
// of 4096 normalized positions into the numbers of the value kinds that parameters may also use
// on the audio thread (double and float buffers).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/RStringCompare.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/layout/RLayoutRegistry.h"
#include "plugin/parameters/RValue.h"
#include "plugin/parameters/RValueKinds.h"

namespace {

struct RIconTexts {
    RIconTexts()
    {
        const RKeywordTable<138>& icons = GetStdIconKeywords();
        for (int32_t i = 0; i < 138; ++i) {
            std::string name = icons.GetName(i);
            hits.push_back(RString(name.c_str()));
            misses.push_back(RString((name + "x").c_str()));  // same hash prefix mostly, no match
        }
    }
    std::vector<RString> hits, misses;
};

const RIconTexts& IconTexts()
{
    static const RIconTexts texts;
    return texts;
}

void FindStdIconByNameHitsAndMisses(benchmark::State& state)
{
    const RIconTexts& texts = IconTexts();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const RString& text : texts.hits)
            sum += FindStdIconByName(RTextRef(text));
        for (const RString& text : texts.misses)
            sum += FindStdIconByName(RTextRef(text));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 276);
}
BENCHMARK(FindStdIconByNameHitsAndMisses);

// The peer: the first name equal to the text, compared name by name.
void LinearScanHitsAndMisses(benchmark::State& state)
{
    const RIconTexts& texts = IconTexts();
    const char* const* names = GetStdIconKeywords().GetNames();
    auto scan = [names](RTextRef text) {
        for (int32_t i = 0; i < 138; ++i)
            if (CompareAsciiNoCase(text, RTextRef(names[i])) == 0)
                return i;
        return -1;
    };
    for (auto _ : state) {
        int32_t sum = 0;
        for (const RString& text : texts.hits)
            sum += scan(RTextRef(text));
        for (const RString& text : texts.misses)
            sum += scan(RTextRef(text));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 276);
}
BENCHMARK(LinearScanHitsAndMisses);

void RegistryFindCreatorForTheElementKeywords(benchmark::State& state)
{
    const RLayoutRegistry& registry = GetLayoutRegistry();
    std::vector<RString> names;
    for (const char* keyword : RLayoutRegistry::kElementKeywords)
        names.push_back(RString(keyword));
    for (auto _ : state) {
        for (const RString& name : names)
            benchmark::DoNotOptimize(registry.FindCreator(RTextRef(name)));
    }
    state.SetItemsProcessed(state.iterations() * RLayoutRegistry::kElementKeywordCount);
}
BENCHMARK(RegistryFindCreatorForTheElementKeywords);

template <class Kind, typename Sample>
void DenormalizeBuffer(benchmark::State& state, Kind& kind)
{
    std::vector<Sample> positions(4096), buffer(4096);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<Sample>(static_cast<double>(i) / 4095.0);
    for (auto _ : state) {
        buffer = positions;
        kind.DenormalizeArray(buffer.data(), static_cast<int32_t>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void DenormalizeInt64(benchmark::State& state)
{
    RInt64Value kind;
    kind.SetRange(-5000000000LL, 5000000000LL);
    DenormalizeBuffer<RInt64Value, double>(state, kind);
}
BENCHMARK(DenormalizeInt64);

void DenormalizeInt16Float(benchmark::State& state)
{
    RInt16Value kind;
    kind.SetRange(-1000, 1000);
    DenormalizeBuffer<RInt16Value, float>(state, kind);
}
BENCHMARK(DenormalizeInt16Float);

void DenormalizeStepDouble(benchmark::State& state)
{
    RStepDoubleValue kind(nullptr, 0.0, 10.0);
    DenormalizeBuffer<RStepDoubleValue, double>(state, kind);
}
BENCHMARK(DenormalizeStepDouble);

void DenormalizeLinearFrequency(benchmark::State& state)
{
    RLinearFrequencyValue kind;
    DenormalizeBuffer<RLinearFrequencyValue, double>(state, kind);
}
BENCHMARK(DenormalizeLinearFrequency);

void DenormalizeLinearFrequencyFloat(benchmark::State& state)
{
    RLinearFrequencyValue kind;
    DenormalizeBuffer<RLinearFrequencyValue, float>(state, kind);
}
BENCHMARK(DenormalizeLinearFrequencyFloat);

}  // namespace
