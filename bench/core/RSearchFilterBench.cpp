// Cost of filtering a preset list: one prepared query run over 1000 preset texts, against a
// word search that folds each text into a new string first.

#include "core/RSearchFilter.h"
#include "core/RString.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Each text is six words drawn from twelve, each followed by a space; a word may repeat. The fixed
// seed gives both benchmarks the same 1000 texts.
std::vector<RString> PresetTexts()
{
    const char16_t* words[] = {u"Big", u"Drum", u"Room", u"Vocal", u"Plate", u"Wärme",
                               u"Snare", u"Hall", u"Crisp", u"Bass", u"Lead", u"Pad"};
    std::mt19937 random(1);
    std::vector<RString> texts;
    for (int32_t i = 0; i < 1000; ++i)
    {
        RString text;
        for (int32_t w = 0; w < 6; ++w)
        {
            text.Append(RTextRef(words[random() % 12]));
            text.Append(u' ');
        }
        texts.push_back(text);
    }
    return texts;
}

void FilterPresetList(benchmark::State& state)
{
    const std::vector<RString> texts = PresetTexts();
    // Passes texts with both "drum" and "room", or with "warme", which finds "Wärme" only once
    // accents are folded. The query is prepared here, outside the timed loop.
    RSearchFilter filter(RString(u"drum&room|warme"));
    for (auto _ : state)
    {
        int32_t passed = 0;
        for (const RString& text : texts)
            passed += filter.Matches(text) ? 1 : 0;
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(FilterPresetList);

void FoldThenFindPresetList(benchmark::State& state)
{
    const std::vector<RString> texts = PresetTexts();
    for (auto _ : state)
    {
        int32_t passed = 0;
        for (const RString& text : texts)
        {
            // Folding changes the string in place, so it needs a copy; texts must stay as they are
            // for the next iteration. The copy is part of the cost measured.
            RString folded = text;
            folded.FoldAccents();
            folded.MakeLower();
            // The same condition as the query above, written out by hand. Find may answer 0 for a
            // match at the start, hence the test for >= 0. The conditional operator binds more
            // loosely than ||, so the whole condition picks 1 or 0.
            passed += (folded.Find(RTextRef("drum")) >= 0 && folded.Find(RTextRef("room")) >= 0) ||
                              folded.Find(RTextRef("warme")) >= 0
                          ? 1
                          : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(FoldThenFindPresetList);

}  // namespace
