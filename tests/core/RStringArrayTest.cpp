/*
 * Exercises a string array (growth, shrinking, index checks, sorted insertion, sorting, a match
 * score between word lists) and a string set that hands out stable narrow copies kept in pages.
 * Words builds an array from literals and Texts turns one into UTF-8 strings, so whole contents
 * compare in one expectation. Capacities, reference counts and page counts are checked exactly, so
 * a change of the growth or storage policy shows up here. Within a set test the order of the calls
 * matters, because each copy lands behind the ones before it.
 */
#include "core/RStringArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/RException.h"

namespace
{

// Appends one word at a time, so the capacity follows the usual doubling: five words leave a
// capacity of 8, which the shrinking test relies on.
RStringArray Words(std::initializer_list<const char16_t*> words)
{
    RStringArray array;
    for (const char16_t* word : words)
        array.Append(RString(word));
    return array;
}

std::vector<std::string> Texts(const RStringArray& array)
{
    std::vector<std::string> texts;
    for (const RString& s : array)
        texts.push_back(s.ToUTF8String());
    return texts;
}

TEST(StringArrayTest, AppendGrowsAndCopiesShareBlocks)
{
    RStringArray array;
    std::vector<int32_t> capacities;
    const RString longText(u"a text long enough to live in a shared heap block of its own, not inline");
    for (int i = 0; i < 5; ++i)
    {
        array.Append(longText);
        capacities.push_back(array.GetCapacity());
    }
    // A full array doubles its capacity: 1, 2, 4, then no growth for the fourth string, then 8 for
    // the fifth.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    // The same text address proves that the block is shared, not copied. The count of 6 is
    // longText itself plus five elements.
    EXPECT_EQ(array[4].GetText16(), longText.GetText16());
    EXPECT_EQ(longText.GetReferenceCount(), 6);

    array.Append(array[0]);  // an element of the array itself, while the storage grows
    EXPECT_TRUE(array[5] == longText);
    array.Clear();
    // Clear drops the references held by the elements, leaving only longText's own, and gives up
    // the storage as well.
    EXPECT_EQ(longText.GetReferenceCount(), 1);
    EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(StringArrayTest, RemoveAtChecksTheIndexAndShrinks)
{
    RStringArray array = Words({u"a", u"b", u"c", u"d", u"e"});
    try
    {
        // With five strings the last valid index is 4, so 5 is the first one refused. The refused
        // call must leave the array as it was.
        array.RemoveAt(5);
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Index out of range.");
    }
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_THROW(array.RemoveAt(-1), RException);

    array.Append(RString(u"f"));  // 6 strings, capacity 8
    array.RemoveAt(0, false, true);
    EXPECT_EQ(array.GetCapacity(), 8) << "5 remaining strings keep capacity 8";
    // Passing true as the second argument here hands back the removed text. Four strings remain,
    // and with that the capacity halves from 8 to 4.
    EXPECT_EQ(array.RemoveAt(0, true, true).ToUTF8String(), "b");
    EXPECT_EQ(array.GetCapacity(), 4);
    // Removes "c", then "e" at index 1 of d, e, f. Two strings remain, so the capacity halves
    // again.
    array.RemoveAt(0, false, true);
    array.RemoveAt(1, false, true);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"d", "f"}));
    EXPECT_EQ(array.GetCapacity(), 2);
    array.RemoveAt(0, false, true);
    array.RemoveAt(0, false, true);
    // Removing the last string frees the storage altogether, and Data then returns null.
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

TEST(StringArrayTest, InsertAtCutsTheIndexAndGrowsLikeAppend)
{
    RStringArray array;
    // An index outside the array is cut to the nearest end, and the result is the position really
    // used: both 5 in an empty array and -2 become 0.
    EXPECT_EQ(array.InsertAt(5, RString(u"c")), 0);
    EXPECT_EQ(array.InsertAt(-2, RString(u"a")), 0);
    EXPECT_EQ(array.InsertAt(1, RString(u"b")), 1);
    // array[2] is "c", which itself has to move to index 3 to make room at 1. The inserted text
    // must still be "c" after that shift.
    EXPECT_EQ(array.InsertAt(1, array[2]), 1);  // an element of the array itself, while it grows
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "c", "b", "c"}));
    EXPECT_EQ(array.GetCapacity(), 4);
}

TEST(StringArrayTest, InsertSortedGoesBeforeEqualEntriesAndAppendsWithoutSearch)
{
    RStringArray small = Words({u"a", u"B", u"c"});
    // "b" and "B" are equal when case is folded, so the new text takes index 1 and pushes "B" to
    // 2.
    EXPECT_EQ(small.InsertSorted(RString(u"b")), 1);
    EXPECT_EQ(Texts(small), (std::vector<std::string>{"a", "b", "B", "c"}));
    EXPECT_EQ(small.InsertSorted(RString(u"\u00C9t\u00E9")), 4) << "accents fold: 'Été' sorts as 'ete'";
    EXPECT_EQ(small.InsertSorted(RString(u"")), 0);

    // Above 7 entries a text not below the last entry is appended: the unsorted head shows that
    // nothing else was compared.
    RStringArray large = Words({u"zzzz", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"zz"});
    EXPECT_EQ(large.InsertSorted(RString(u"zzz")), 10);
    // Folded, this equals the last entry "zzz" and is appended too. An equal text thus goes behind
    // its twin here, whereas in the small array it went before.
    EXPECT_EQ(large.InsertSorted(RString(u"ZZZ")), 11);
}

TEST(StringArrayTest, FindInsertPositionBisects)
{
    const RStringArray array = Words({u"b", u"d", u"f", u"h", u"j"});
    struct Case
    {
        int32_t low, high;
        const char16_t* text;
        bool preferHigh;
        int32_t expected;
    };
    // An empty range (low above high) gives -1, and a range of one entry gives that entry without
    // regard to the text. An equal entry gives its own index. A text between two neighbours gives
    // the upper one with preferHigh and the lower one without: "c" lies between b at 0 and d at 1,
    // so the answers are 1 and 0. Results stay inside the range, so "z" gives 4, not 5.
    const Case cases[] = {
        {3, 2, u"a", true, -1}, {2, 2, u"z", true, 2},  {0, 4, u"a", true, 0},  {0, 4, u"b", false, 0},
        {0, 4, u"z", false, 4}, {0, 4, u"j", false, 4}, {0, 4, u"F", false, 2}, {0, 4, u"c", true, 1},
        {0, 4, u"c", false, 0}, {0, 1, u"c", true, 1},  {0, 1, u"c", false, 0}, {0, 4, u"i", true, 4},
        {0, 4, u"i", false, 3}, {1, 3, u"e", true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " " << RString(c.text).ToUTF8String());
        EXPECT_EQ(array.FindInsertPosition(c.low, c.high, RString(c.text), c.preferHigh), c.expected);
    }
}

TEST(StringArrayTest, InsertSortedKeepsRandomNamesInOrder)
{
    const uint32_t seed = 141;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    uint32_t state = seed;
    // A linear congruential generator with a fixed seed, so each run builds the same names. The
    // shift drops the low bits, which repeat after short periods in such a generator.
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    RStringArray array;
    std::vector<std::string> model;
    for (int i = 0; i < 300; ++i)
    {
        std::string name;
        // One to four letters out of five allow only 780 different names, so 300 draws are likely
        // to include duplicates.
        const uint32_t length = 1 + next() % 4;
        for (uint32_t k = 0; k < length; ++k)
            name += static_cast<char>('a' + next() % 5);
        array.InsertSorted(RString(name.c_str()));
        model.push_back(name);
    }
    // The names are all lower case without accents, so plain byte order agrees with the folded
    // order of the array.
    std::sort(model.begin(), model.end());
    EXPECT_EQ(Texts(array), model);
}

TEST(StringArrayTest, SortsAreStable)
{
    RStringArray array = Words({u"b", u"A", u"a", u"B"});
    array.SortNoCase();
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"A", "a", "b", "B"}));
    RStringArray files = Words({u"take10", u"Take 10", u"take2", u"Take 2"});
    files.Sort(&CompareNaturalStrings);
    // In "Take 2" the number starts a word and counts by value, so it precedes "Take 10". In
    // "take10" the digits belong to the word and compare as characters, so '1' puts it before
    // "take2".
    EXPECT_EQ(Texts(files), (std::vector<std::string>{"Take 2", "Take 10", "take10", "take2"}));
    EXPECT_EQ(files.IndexOfNoCase(u"TAKE2"), 3);
    EXPECT_EQ(files.IndexOfNoCase(u"take3"), -1);
}

TEST(StringArrayTest, MatchScore)
{
    struct Case
    {
        std::initializer_list<const char16_t*> a;
        std::initializer_list<const char16_t*> b;
        int32_t expected;
    };
    // 16384 is 128 * 128, the value of the one-word run "cut". 2147483647 is the largest int32_t,
    // and a single word left over in the other list lowers it by one.
    const Case cases[] = {
        {{u"Low", u"Cut", u"Freq"}, {u"High", u"Cut"}, 16384},
        {{u"Gain"}, {u"Gate"}, 2},
        // Every word found, none left over: the top score.
        {{u"Low", u"Cut"}, {u"Cut", u"Low"}, 2147483647},
        // Accents are ignored when words are counted, case is not.
        {{u"D\u00e9lai"}, {u"Delai"}, 2147483647},
        {{u"Band", u"Gain"}, {u"Band", u"Gain", u"Left"}, 2147483647 - 1},
        // Case differs: not counted as found, but runs under the folded comparison: 'low cut'
        // (two words) from the first word, 'cut' from the second.
        {{u"low", u"cut", u"x"}, {u"Low", u"Cut"}, 256 * 256 + 128 * 128},
        // Lists without words match nothing.
        {{}, {u"Gain"}, 0},
        {{u"Gain"}, {}, 0},
        {{}, {}, 0},
    };
    for (const Case& c : cases)
    {
        const RStringArray a = Words(c.a);
        const RStringArray b = Words(c.b);
        SCOPED_TRACE(testing::PrintToString(Texts(a)) + " / " + testing::PrintToString(Texts(b)));
        EXPECT_EQ(a.MatchScore(b), c.expected);
    }
}

TEST(StringSetTest, StoresStableNarrowCopies)
{
    RStringSet set;
    static const char kLiteral[] = "Cutoff";
    // A literal is not copied: its own address comes back and no page is opened.
    EXPECT_EQ(set.Store(RString::Literal(kLiteral)), kLiteral);
    EXPECT_EQ(set.GetPageCount(), 0);

    const char* first = set.Store(RString(u"Caf\u00e9 \u0150"));  // U+0150 folds to 'O'
    EXPECT_STREQ(first, "Caf\xE9 O");
    const char* second = set.Store(RString(u"Gain"));
    // "Café O" takes six bytes plus the 0 byte, so the next copy starts seven bytes further on in
    // the same page.
    EXPECT_EQ(second, first + 7);
    EXPECT_EQ(set.GetPageCount(), 1);

    // 8192 characters and the 0 byte need 8193 bytes, one more than a page holds. The failure must
    // not add a page.
    const std::u16string tooLong(8192, u'x');
    try
    {
        set.Store(RString(tooLong.c_str()));
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "RStringSet failure");
    }
    EXPECT_EQ(set.GetPageCount(), 1);

    // 8191 characters and the 0 byte fill a fresh page exactly.
    const std::u16string largest(8191, u'y');
    const char* page = set.Store(RString(largest.c_str()));
    EXPECT_EQ(set.GetPageCount(), 2);
    EXPECT_EQ(std::strlen(page), 8191u);
    // The page before is full to the last byte, so even one character needs a third page.
    const char* next = set.Store(RString(u"z"));
    EXPECT_EQ(set.GetPageCount(), 3);
    EXPECT_STREQ(next, "z");
    EXPECT_STREQ(first, "Caf\xE9 O") << "earlier copies stay valid";
}

// A joined copy is the copy of the joined string: 8-bit and 16-bit pieces narrowed alike, empty
// pieces, and the length limit on the sum.
TEST(StringSetTest, JoinedCopiesMatchTheCopyOfTheJoinedText)
{
    RStringSet set;
    const RString wide(u"\u0150ber - Caf\u00e9");
    const RString literal = RString::Literal("Band 1");
    EXPECT_STREQ(set.StoreJoined(wide, RTextRef(" - ", 3), RTextRef("Gain \xE9")), "Ober - Caf\xE9 - Gain \xE9");
    EXPECT_STREQ(set.StoreJoined(literal, RTextRef(), wide), "Band 1Ober - Caf\xE9");
    // Long runs of units below 256, with one from 256 up after them.
    const RString accented(u"Cr\u00e8me br\u00fbl\u00e9e \u00e0 l'\u0150");
    // The literals are split after \xE9 because a hex escape would otherwise swallow the following
    // "e" as another digit.
    EXPECT_STREQ(set.StoreJoined(accented, RTextRef(), accented), "Cr\xE8me br\xFBl\xE9" "e \xE0 l'OCr\xE8me br\xFBl\xE9" "e \xE0 l'O");
    EXPECT_STREQ(set.Store(accented), "Cr\xE8me br\xFBl\xE9" "e \xE0 l'O");
    const char* empty = set.StoreJoined(RTextRef(), RTextRef(), RTextRef());
    EXPECT_STREQ(empty, "");
    EXPECT_NE(set.StoreJoined(literal, RTextRef(), RTextRef()), literal.GetText8()) << "always a copy";

    const int32_t pages = set.GetPageCount();
    const std::u16string half(4096, u'x');
    // Each half would fit alone; the sum of 8192 characters leaves no room for the 0 byte. One
    // character fewer, as below, fits exactly.
    EXPECT_THROW(set.StoreJoined(RTextRef(half), RTextRef(half), RTextRef()), RException);
    EXPECT_EQ(set.GetPageCount(), pages);
    const char* largest = set.StoreJoined(RTextRef(half), RTextRef(half.c_str(), 4095), RTextRef());
    EXPECT_EQ(std::strlen(largest), 8191u);
    EXPECT_STREQ(empty, "") << "earlier copies stay valid";
}

}  // namespace
