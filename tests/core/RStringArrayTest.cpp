#include "core/RStringArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/RException.h"

namespace
{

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
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(array[4].GetText16(), longText.GetText16());
    EXPECT_EQ(longText.GetReferenceCount(), 6);

    array.Append(array[0]);  // an element of the array itself, while the storage grows
    EXPECT_TRUE(array[5] == longText);
    array.Clear();
    EXPECT_EQ(longText.GetReferenceCount(), 1);
    EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(StringArrayTest, RemoveAtChecksTheIndexAndShrinks)
{
    RStringArray array = Words({u"a", u"b", u"c", u"d", u"e"});
    try
    {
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
    EXPECT_EQ(array.RemoveAt(0, true, true).ToUTF8String(), "b");
    EXPECT_EQ(array.GetCapacity(), 4);
    array.RemoveAt(0, false, true);
    array.RemoveAt(1, false, true);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"d", "f"}));
    EXPECT_EQ(array.GetCapacity(), 2);
    array.RemoveAt(0, false, true);
    array.RemoveAt(0, false, true);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

TEST(StringArrayTest, SortsAreStable)
{
    RStringArray array = Words({u"b", u"A", u"a", u"B"});
    array.SortNoCase();
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"A", "a", "b", "B"}));
    RStringArray files = Words({u"take10", u"Take 10", u"take2", u"Take 2"});
    files.Sort(&CompareNaturalStrings);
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
    EXPECT_EQ(set.Store(RString::Literal(kLiteral)), kLiteral);
    EXPECT_EQ(set.GetPageCount(), 0);

    const char* first = set.Store(RString(u"Caf\u00e9 \u0150"));  // U+0150 folds to 'O'
    EXPECT_STREQ(first, "Caf\xE9 O");
    const char* second = set.Store(RString(u"Gain"));
    EXPECT_EQ(second, first + 7);
    EXPECT_EQ(set.GetPageCount(), 1);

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
    const char* next = set.Store(RString(u"z"));
    EXPECT_EQ(set.GetPageCount(), 3);
    EXPECT_STREQ(next, "z");
    EXPECT_STREQ(first, "Caf\xE9 O") << "earlier copies stay valid";
}

}  // namespace
