// Looking up every control type of a layout by its text: the keyword table's prefix hash, against
// a scan that compares the text with each name in turn (folded, as the table compares).

#include "core/RKeywordTable.h"
#include "core/RStringCompare.h"
#include "gui/draw/RGuiKeywordTables.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The names as a layout reader meets them: 16-bit texts, in the case the layouts write.
std::vector<RString> ControlTypeTexts()
{
    const RKeywordTable<25>& table = GetControlTypeKeywords();
    std::vector<RString> texts;
    for (int32_t i = 0; i < table.GetCount(); ++i)
        texts.emplace_back(table.GetName(i));
    return texts;
}

void LookUpAll25ControlTypes(benchmark::State& state)
{
    const std::vector<RString> texts = ControlTypeTexts();
    const RKeywordTable<25>& table = GetControlTypeKeywords();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const RString& text : texts)
            sum += table.Find(text);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(LookUpAll25ControlTypes);

void ScanAll25ControlTypesLinearly(benchmark::State& state)
{
    const std::vector<RString> texts = ControlTypeTexts();
    const RKeywordTable<25>& table = GetControlTypeKeywords();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const RString& text : texts) {
            int32_t found = -1;
            for (int32_t i = 0; i < table.GetCount() && found < 0; ++i)
                if (CompareFolded(text, RTextRef(table.GetName(i))) == 0)
                    found = i;
            sum += found;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(ScanAll25ControlTypesLinearly);

}  // namespace
