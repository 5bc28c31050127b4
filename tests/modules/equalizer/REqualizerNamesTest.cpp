/*
 * Checks the equalizer's keyword tables against the name arrays: a name's place in its array is
 * the index a lookup must return, whatever the letter case or character width, and a text that is
 * no name gives -1. Further tests pin down the prefix length and chain that the table build
 * arrives at, and let two threads look up at once.
 */
#include "modules/equalizer/REqualizerNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <latch>
#include <string>
#include <thread>

namespace {

// Both arguments share N, so a table and a name array of different sizes do not compile together.
template <int32_t N>
void ExpectEveryNameFound(const RKeywordTable<N>& table, const char* const (&names)[N])
{
    ASSERT_EQ(table.GetCount(), N);
    for (int32_t i = 0; i < N; ++i) {
        std::string lower = names[i], upper = names[i];
        // The cast matters: std::tolower is undefined for a negative char.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(table.Find(RTextRef(names[i])), i);
        EXPECT_EQ(table.Find(RTextRef(lower.c_str())), i);
        EXPECT_EQ(table.Find(RTextRef(upper.c_str())), i);
        EXPECT_EQ(table.Find(RString(u"") + RTextRef(upper.c_str())), i) << "16-bit text";
    }
}

TEST(EqualizerNames, EveryTableFindsEveryNameInAnyCase)
{
    ExpectEveryNameFound(GetEqualizerBandTypeKeywords(), kEqualizerBandTypeNames);
    ExpectEveryNameFound(GetEqualizerDetectorModeKeywords(), kEqualizerDetectorModeNames);
    ExpectEveryNameFound(GetEqualizerDetectorShapeKeywords(), kEqualizerDetectorShapeNames);
    ExpectEveryNameFound(GetHighPassSlopeKeywords(), HighPassSlopeNames);
    ExpectEveryNameFound(GetLowPassSlopeKeywords(), LowPassSlopeNames);
}

TEST(EqualizerNames, TextsThatOnlyShareAPrefixAreNotFound)
{
    const auto& types = GetEqualizerBandTypeKeywords();
    // The band type table hashes six characters: these share the hashed prefix of a name.
    for (const char* text : {"", "HighSh", "HighShelfX", "LowShelfH", "BandShelfOrder", "Peak ", "Pea"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(types.Find(RTextRef(text)), -1);
    }
    EXPECT_EQ(GetEqualizerDetectorModeKeywords().Find(RTextRef("Filtered comp")), -1);
    EXPECT_EQ(GetHighPassSlopeKeywords().Find(RTextRef("HP 1")), -1);
    EXPECT_EQ(GetHighPassSlopeKeywords().Find(RTextRef("LP 12")), -1);
}

TEST(EqualizerNames, BuildChoosesTheShortestUsefulPrefix)
{
    EXPECT_EQ(GetEqualizerBandTypeKeywords().GetPrefixLength(), 6);
    EXPECT_EQ(GetEqualizerDetectorShapeKeywords().GetPrefixLength(), 2);
    // One character: "Filtered compensated" and "Filtered" share a home slot and one chain.
    const auto& modes = GetEqualizerDetectorModeKeywords();
    EXPECT_EQ(modes.GetPrefixLength(), 1);
    // With three modes the hash is taken modulo 3. The home slot holds entry 0 and its chain leads
    // to entry 1; a chain value of 3 or more would be no slot.
    const int32_t home = static_cast<int32_t>(RKeywordHash::Compute(RTextRef("F"), 1) % 3);
    EXPECT_EQ(modes.GetSlot(home), 0);
    const int32_t next = modes.GetChain(home);
    ASSERT_LT(next, 3);
    EXPECT_EQ(modes.GetSlot(next), 1);
}

TEST(EqualizerNames, FirstLookupsFromTwoThreadsAgree)
{
    // The latch holds each thread until both have arrived, so the lookups start together.
    std::latch start(2);
    // -2 is neither an index nor the -1 of a failed lookup.
    int32_t found[2] = {-2, -2};
    auto look = [&](int32_t i) {
        start.arrive_and_wait();
        found[i] = GetEqualizerBandTypeKeywords().Find(RTextRef("allpass"));
    };
    std::thread a(look, 0), b(look, 1);
    a.join();
    b.join();
    EXPECT_EQ(found[0], 14);
    EXPECT_EQ(found[1], 14);
}

}  // namespace
