#include "core/RKeywordTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/RStringCompare.h"

namespace {

template <int32_t N>
void ExpectEveryNameFindsItself(const RKeywordTable<N>& table)
{
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        SCOPED_TRACE(table.GetName(i));
        EXPECT_EQ(table.Find(RTextRef(table.GetName(i))), i);
        // The same name as 16-bit text, in upper and lower case.
        RString upper(table.GetName(i));
        upper.MakeUpperAscii();
        RString lower(table.GetName(i));
        lower.MakeLower();
        EXPECT_EQ(table.Find(upper), i);
        EXPECT_EQ(table.Find(lower), i);
    }
}

// The index is a permutation of the names, and every chain ends at N without revisiting a slot.
template <int32_t N>
void ExpectConsistentIndex(const RKeywordTable<N>& table)
{
    EXPECT_TRUE(table.IsBuilt());
    const int32_t n = table.GetCount();
    std::set<int32_t> stored;
    for (int32_t i = 0; i < n; ++i)
        stored.insert(table.GetSlot(i));
    EXPECT_EQ(stored.size(), static_cast<size_t>(n));
    EXPECT_EQ(*stored.begin(), 0);
    EXPECT_EQ(*stored.rbegin(), n - 1);
    for (int32_t start = 0; start < n; ++start)
    {
        std::set<int32_t> seen;
        for (int32_t s = start; s != n; s = table.GetChain(s))
        {
            ASSERT_GE(s, 0);
            ASSERT_LT(s, n);
            ASSERT_TRUE(seen.insert(s).second) << "chain from slot " << start << " loops";
        }
    }
}

template <int32_t N>
int32_t LargestBucketLoad(const RKeywordTable<N>& table)
{
    std::vector<int32_t> loads(N, 0);
    int32_t largest = 0;
    for (int32_t i = 0; i < N; ++i)
    {
        const uint32_t b =
            RKeywordHash::Compute(RTextRef(table.GetName(i)), table.GetPrefixLength()) % N;
        largest = std::max(largest, ++loads[b]);
    }
    return largest;
}

}  // namespace

TEST(RKeywordTableTest, HashFollowsTheFormula)
{
    // h = 1 ^ ('a' * 5) ^ ('b' * 6); an upper-case letter hashes like its lower-case form.
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("ab"), 2), 1u ^ (97u * 5) ^ (98u * 6));
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("AB"), 2), RKeywordHash::Compute(RTextRef("ab"), 2));
    // Only the prefix counts; an empty text or prefix hashes to 1.
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("abz"), 2), RKeywordHash::Compute(RTextRef("ab"), 5));
    EXPECT_EQ(RKeywordHash::Compute(RTextRef(""), 4), 1u);
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("abc"), 0), 1u);
    // A character's low 8 bits count as a signed value: 'é' (0xE9) is -23.
    EXPECT_EQ(RKeywordHash::Compute(RTextRef(u"\u00E9"), 1), static_cast<uint32_t>(1 ^ (-23 * 5)));
    // The upper-case test looks at the whole unit, so U+0141 is not lowered: its low byte 0x41
    // is taken as it is.
    EXPECT_EQ(RKeywordHash::Compute(RTextRef(u"\u0141"), 1), 1u ^ (0x41u * 5));
}

TEST(RKeywordTableTest, EveryTableFindsEveryNameIgnoringCase)
{
    ExpectEveryNameFindsItself(GetCurveTypeKeywords());
    ExpectEveryNameFindsItself(GetChannelModeKeywords());
    ExpectEveryNameFindsItself(GetEnvelopeModeKeywords());
    ExpectEveryNameFindsItself(GetModulatorSourceKeywords());
    ExpectEveryNameFindsItself(GetFrequencyScaleKeywords());
    ExpectEveryNameFindsItself(GetGeneratorModeKeywords());
    ExpectEveryNameFindsItself(GetAnalysisModeKeywords());
}

TEST(RKeywordTableTest, IndexIsConsistentWithTheChosenPrefix)
{
    ExpectConsistentIndex(GetCurveTypeKeywords());
    ExpectConsistentIndex(GetChannelModeKeywords());
    ExpectConsistentIndex(GetAnalysisModeKeywords());
    // Prefix lengths and loads worked out with a separate python model of the build: the curve
    // types reach two names per bucket with 8 characters; no prefix of the channel modes beats
    // the cost of 5 characters with three names in the fullest bucket.
    EXPECT_EQ(GetCurveTypeKeywords().GetPrefixLength(), 8);
    EXPECT_EQ(LargestBucketLoad(GetCurveTypeKeywords()), 2);
    EXPECT_EQ(GetChannelModeKeywords().GetPrefixLength(), 5);
    EXPECT_EQ(LargestBucketLoad(GetChannelModeKeywords()), 3);
    // Two names never need more than one hashed character.
    EXPECT_EQ(GetEnvelopeModeKeywords().GetPrefixLength(), 1);
    EXPECT_EQ(GetModulatorSourceKeywords().GetPrefixLength(), 1);
    EXPECT_EQ(GetFrequencyScaleKeywords().GetPrefixLength(), 1);
    EXPECT_EQ(GetGeneratorModeKeywords().GetPrefixLength(), 1);
    EXPECT_EQ(GetAnalysisModeKeywords().GetPrefixLength(), 1);
}

TEST(RKeywordTableTest, LookupCases)
{
    const auto& curves = GetCurveTypeKeywords();
    const auto& channels = GetChannelModeKeywords();
    EXPECT_EQ(curves.Find("stairs"), 8);
    EXPECT_EQ(curves.Find("STAIRS"), 8);
    EXPECT_EQ(channels.Find("Stereo & zero Mono"), 10);
    EXPECT_EQ(channels.Find(u"stereo & ZERO mono"), 10);
    EXPECT_EQ(curves.Find(""), -1);
    EXPECT_EQ(curves.Find("Sines and more"), -1);
    EXPECT_EQ(channels.Find("Ambisonics!"), -1);
    EXPECT_EQ(GetModulatorSourceKeywords().Find("Video"), -1);

    // An accent outside the hashed prefix does not prevent the match (the comparison folds it).
    const int32_t prefix = curves.GetPrefixLength();
    ASSERT_LT(prefix, 9);
    RString accented("Triangles");
    accented.Replace(8, 1, RTextRef(u"\u0161"));  // s with caron, folds to s
    EXPECT_EQ(curves.Find(accented), 11);
}

TEST(RKeywordTableTest, TableWithAnEmptyNameFindsIt)
{
    static const char* const names[3] = {"", "One", "Two"};
    static const RKeywordTable<3> table(names);
    EXPECT_EQ(table.Find(""), 0);
    EXPECT_EQ(table.Find("one"), 1);
    EXPECT_EQ(table.Find("two"), 2);
    EXPECT_EQ(table.Find("three"), -1);
    ExpectConsistentIndex(table);

    static const char* const blanks[2] = {"", ""};
    static const RKeywordTable<2> allEmpty(blanks);
    EXPECT_EQ(allEmpty.GetPrefixLength(), 1);
    EXPECT_EQ(allEmpty.Find(""), 0);
}

TEST(RKeywordTableTest, NullTerminatedListsEndAtTheNull)
{
    static const char* const names[] = {"Off", "On", "Auto", nullptr};
    static const RKeywordTable table(names);
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.Find("auto"), 2);
    EXPECT_EQ(table.Find(""), -1);
    ExpectEveryNameFindsItself(table);
    ExpectConsistentIndex(table);

    static const char* const nothing[] = {nullptr};
    static const RKeywordTable none(nothing);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.Find("x"), -1);
}

TEST(RKeywordTableTest, CollidingNamesShareAChain)
{
    // Every name hashes to the same bucket with a prefix of 1 ("a..." names), and the names are
    // one character long, so the prefix cannot grow: the chain must carry all of them.
    static const char* const names[4] = {"a", "A", "a", "b"};
    static const RKeywordTable<4> table(names);
    EXPECT_EQ(table.GetPrefixLength(), 1);
    EXPECT_EQ(table.Find("A"), 0);  // the first equal name wins
    EXPECT_EQ(table.Find("b"), 3);
    EXPECT_EQ(table.Find("c"), -1);
    ExpectConsistentIndex(table);
}

TEST(RKeywordTableTest, FiveNameTablesSettleOnShortPrefixes)
{
    // "abc" with three or more hashed characters: 1 ^ 97*5 ^ 98*6 ^ 99*7 = 285, slot 0 of five.
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("abc"), 3), 285u);
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("ABC"), 7) % 5, 0u);

    static const char* const modulatorModes[5] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};
    static const char* const fillModes[5] = {"Stretch", "HPattern", "VPattern", "Pattern", "Disabled"};
    static const char* const operations[5] = {"Mul", "Add", "Sub", "Max", "Min"};
    static const char* const icons[5] = {"yes", "no", "notice", "question", "exclamation"};
    static const char* const colorSources[5] = {"text", "shape", "red", "green", "blue"};
    static const char* const modalResults[5] = {"none", "ok", "cancel", "yes", "no"};
    static const RKeywordTable<5> tables[] = {RKeywordTable<5>(modulatorModes), RKeywordTable<5>(fillModes),
                                              RKeywordTable<5>(operations),     RKeywordTable<5>(icons),
                                              RKeywordTable<5>(colorSources),   RKeywordTable<5>(modalResults)};
    for (const RKeywordTable<5>& table : tables)
    {
        SCOPED_TRACE(table.GetName(0));
        EXPECT_EQ(table.GetPrefixLength(), &table == &tables[1] ? 3 : 2);
        ExpectEveryNameFindsItself(table);
        ExpectConsistentIndex(table);
    }
}

TEST(RKeywordTableTest, TheFirstSearchesOfManyThreadsShareOneBuild)
{
    // The table is a function-local static: its construction (and so its build) runs once, and
    // every thread that meets it first waits for it to be complete.
    static const char* const names[6] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
    auto find = [](const char* text) {
        static const RKeywordTable<6> table(names);
        return table.Find(RTextRef(text));
    };
    std::vector<std::thread> threads;
    std::atomic<int32_t> wrong{0};
    for (int32_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < 6; ++i)
                if (find(names[(i + t) % 6]) != (i + t) % 6)
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RKeywordTableTest, AsciiCaseTablesFoldNoAccents)
{
    static const char* const names[4] = {"Left", "Center", "Right", "caf\xE9"};
    static const RKeywordTable<4> folded(names);
    static const RKeywordTable<4> caseOnly(names, RKeywordMatch::AsciiCase);
    EXPECT_EQ(caseOnly.GetMatch(), RKeywordMatch::AsciiCase);
    ExpectEveryNameFindsItself(caseOnly);
    const struct
    {
        const char16_t* text;
        int32_t folded, caseOnly;
    } cases[] = {{u"CENTER", 1, 1},
                 {u"c\u00E9nter", 1, -1},
                 {u"L\u00C9FT", 0, -1},
                 {u"CAF\u00C9", 3, -1},  // A-Z only: the accented capital is not lowered
                 {u"caf\u00E9", 3, 3},
                 {u"cafe", 3, -1},
                 {u"Right ", -1, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.text).ToUTF8String());
        EXPECT_EQ(folded.Find(RTextRef(c.text)), c.folded);
        EXPECT_EQ(caseOnly.Find(RTextRef(c.text)), c.caseOnly);
    }
    // A table over the start of a longer list.
    static const RKeywordTable<2> firstTwo(names, 2, RKeywordMatch::AsciiCase);
    EXPECT_EQ(firstTwo.GetCount(), 2);
    EXPECT_EQ(firstTwo.Find("center"), 1);
    EXPECT_EQ(firstTwo.Find("right"), -1);
    ExpectConsistentIndex(firstTwo);

    EXPECT_EQ(CompareAsciiNoCase("Grid", "gRID"), 0);
    EXPECT_LT(CompareAsciiNoCase("grid", "gridx"), 0);
    EXPECT_GT(CompareAsciiNoCase("knob", "Button"), 0);
    EXPECT_NE(CompareAsciiNoCase(RTextRef(u"\u00C4"), RTextRef(u"\u00E4")), 0);
}
