// Costs of the string type's common paths: copies of each storage kind, appends, the folded and
// natural comparisons, and sorting 1600 strings (the most a sort used to keep on the stack).

#include "core/RString.h"
#include "core/RStringCompare.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The source is made once outside the loop; each iteration times the construction of one copy and
// its destruction.
void CopyLiteral(benchmark::State& state)
{
    const RString source = RString::Literal("a static caption text");
    for (auto _ : state)
    {
        RString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyLiteral);

void CopyInline(benchmark::State& state)
{
    const RString source(u"Low Cut Frequency");
    for (auto _ : state)
    {
        RString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyInline);

// Sharing a block: one atomic increment and one decrement per copy.
void CopyShared(benchmark::State& state)
{
    const RString source(std::string(200, 'x').c_str());
    for (auto _ : state)
    {
        RString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyShared);

// The argument is the length of the source, so a copy of 10 units and one of 40 are reported
// separately.
void CopyIntoShortString(benchmark::State& state)
{
    const RString source(std::string(static_cast<size_t>(state.range(0)), 'k').c_str());
    for (auto _ : state)
    {
        RShortString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyIntoShortString)->Arg(10)->Arg(40);

// Appending one unit at a time: blocks grow by doubling.
void AppendUnits(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
    {
        // Starting from an empty string each time makes every iteration pay for all the growth.
        // With n units counted as items, the rates for 50 and 1000 can be compared per unit.
        RString s;
        for (int32_t i = 0; i < n; ++i)
            s.Append(u'a');
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(AppendUnits)->Arg(50)->Arg(1000);

void AppendWords(benchmark::State& state)
{
    const RString word = RString::Literal("word ");
    for (auto _ : state)
    {
        // A hundred appends of a five-unit word build a string of 500 units.
        RString s;
        for (int i = 0; i < 100; ++i)
            s += word;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(AppendWords);

void CompareFoldedWide(benchmark::State& state)
{
    // The texts are equal after folding case and the accent up to their last unit, 2 against 3, so
    // the comparison has to go through all 32 units.
    const RString a(u"Modulation Depth \u00c9nergie Band 12");
    const RString b(u"modulation depth energie band 13");
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareFolded16(a.GetText16(), b.GetText16(), kCompareWhole));
}
BENCHMARK(CompareFoldedWide);

void CompareFoldedLiteralWithWide(benchmark::State& state)
{
    // Here the left side is 8-bit text with a plain E, while the right side is the same 16-bit
    // text as in CompareFoldedWide.
    const RString a = RString::Literal("Modulation Depth Energie Band 12");
    const RString b(u"modulation depth energie band 13");
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareFolded8With16(a.GetText8(), b.GetText16(), kCompareWhole));
}
BENCHMARK(CompareFoldedLiteralWithWide);

void CompareNaturalNames(benchmark::State& state)
{
    // The names first differ in the take number, where 7 comes before 12 as a number although the
    // character 7 sorts after 1.
    const RString a(u"Drum Loop 120 bpm take 7.wav");
    const RString b(u"drum loop 120 bpm take 12.wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareNaturalStrings(a, b));
}
BENCHMARK(CompareNaturalNames);

// Makes names such as "Preset C 42.preset". There are 8 letters and 500 numbers, so 4000 possible
// names, and duplicates can occur. The numbers are not padded, so natural order differs from plain
// text order.
std::vector<RString> FileNames(int32_t n)
{
    std::mt19937 random(1600);
    std::vector<RString> names;
    for (int32_t i = 0; i < n; ++i)
    {
        std::string name = "Preset ";
        // The index runs from 0 to 7, so it never reaches the literal's terminator.
        name += "ABCDEFGH"[random() % 8];
        name += ' ';
        name += std::to_string(random() % 500);
        name += ".preset";
        names.emplace_back(name.c_str());
    }
    return names;
}

void SortNoCase1600(benchmark::State& state)
{
    const std::vector<RString> names = FileNames(1600);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The sort reorders its input, so each iteration gets a new copy of the unsorted names,
        // made while the timer is paused.
        std::vector<RString> items = names;
        state.ResumeTiming();
        SortStringsNoCase(items.data(), static_cast<int32_t>(items.size()));
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(SortNoCase1600);

// Sorts the same names as SortNoCase1600, since FileNames starts from a fixed seed, but by natural
// order.
void SortNatural1600(benchmark::State& state)
{
    const std::vector<RString> names = FileNames(1600);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<RString> items = names;
        state.ResumeTiming();
        SortStrings(items.data(), static_cast<int32_t>(items.size()), CompareNaturalStrings);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(SortNatural1600);

void FoldAccentLookup(benchmark::State& state)
{
    for (auto _ : state)
    {
        uint32_t sum = 0;
        // Covers 0xC0 to 0x1FFF, which is 8192 - 192 = 8000 look-ups per iteration. Summing keeps
        // every result in use, and 8000 values of at most 16 bits cannot overflow the sum.
        for (char16_t c = 0xC0; c < 0x2000; ++c)
            sum += FoldAccent(c);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(FoldAccentLookup);

}  // namespace
