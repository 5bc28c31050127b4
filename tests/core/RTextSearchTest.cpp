#include "core/RTextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/RAllocationCounter.h"

namespace {

// The folded form of one character as the search sees it.
char16_t Fold(char16_t c, bool caseSensitive)
{
    c = FoldAccent(c);
    if (!caseSensitive && c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 32);
    return c;
}

// Plain left-to-right search over folded characters, the oracle for the skip-ahead scan.
int32_t NaiveFind(const std::u16string& word, const std::u16string& text, int32_t start,
                  bool caseSensitive)
{
    const int32_t n = static_cast<int32_t>(word.size());
    const int32_t m = static_cast<int32_t>(text.size());
    for (int32_t pos = start; pos <= m - n; ++pos)
    {
        int32_t i = 0;
        while (i < n && Fold(text[pos + i], caseSensitive) ==
                            static_cast<uint8_t>(Fold(word[i], caseSensitive)))
            ++i;
        if (i == n)
            return pos;
    }
    return -1;
}

}  // namespace

TEST(TextSearch, Cases)
{
    struct Case
    {
        const char16_t* word;
        bool caseSensitive;
        const char16_t* text;
        int32_t start;
        int32_t expected;
    };
    const Case cases[] = {
        {u"élan", false, u"Elan", 0, 0},
        {u"élan", false, u"ELAN", 0, 0},
        {u"élan", false, u"un élan", 0, 3},
        {u"élan", true, u"elan", 0, 0},
        {u"élan", true, u"élan", 0, 0},
        {u"élan", true, u"Elan", 0, -1},
        {u"e", false, u"xè", 0, 1},
        {u"ab", false, u"xxab", 0, 2},
        {u"ab", false, u"xxab", 3, -1},
        {u"ab", false, u"a", 0, -1},
        {u"aa", false, u"aaa", 0, 0},
        {u"aa", false, u"aaa", 1, 1},
        {u"aa", false, u"aaa", 2, -1},
        {u"", false, u"abc", 0, 0},
        {u"", false, u"abc", 3, 3},
        {u"", false, u"abc", 4, -1},
        {u"", false, u"", 0, 0},
        {u"drum", false, u"Big DRÜM kit", 0, 4},
        {u"big drum", false, u"a big  drum, a big drum", 0, 15},
        // A negative start counts as 0.
        {u"ab", false, u"abab", -5, 0},
        {u"", false, u"abab", -5, 0},
        // A character from U+0100 up without an accent base keeps only its low byte in the word.
        {u"\u4E2D", false, u"\u4E2D", 0, -1},
        {u"\u4E2D", false, u"x-", 0, 1},
        // Either loop finds cafe in café; in CAFÉ only the one that ignores case does.
        {u"cafe", false, u"caf\u00E9", 0, 0},
        {u"cafe", true, u"caf\u00E9", 0, 0},
        {u"caf\u00E9", false, u"CAF\u00C9", 0, 0},
        {u"caf\u00E9", true, u"CAF\u00C9", 0, -1},
        // U+00C0 folds to A, then the case-insensitive loop lowers it.
        {u"a", false, u"\u00C0", 0, 0},
        {u"a", true, u"\u00C0", 0, -1},
        // Units from 0x80 to 0xBF are not folded and match themselves.
        {u"90\u00B0", false, u"angle 90\u00B0", 0, 6},
        {u"\u00B0", true, u"x\u00B0", 0, 1},
        // The word fills the text: the unit behind the window is the terminator.
        {u"abc", false, u"ABC", 0, 0},
        // A start past the last window.
        {u"abc", false, u"abcabc", 4, -1},
        {u"abc", false, u"abc", 1000, -1},
        // A Cyrillic letter keeps its unit, which no word byte equals.
        {u"\u0434", false, u"\u0434", 0, -1},
        {u"d", false, u"\u0434\u0414d", 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(RString(c.word).ToUTF8String() + " in " + RString(c.text).ToUTF8String());
        RTextSearch search(RString(c.word), c.caseSensitive);
        EXPECT_EQ(search.Find(RString(c.text), c.start), c.expected);
    }
}

TEST(TextSearch, LiteralTextIsReadAsLatin1)
{
    RTextSearch search(RString(u"élan"), false);
    EXPECT_EQ(search.Find(RString::Literal("un \xC9LAN"), 0), 3);
    EXPECT_EQ(search.Find(RTextRef("elan"), 0), 0);
    EXPECT_EQ(search.Find(RTextRef("elk"), 0), -1);
}

TEST(TextSearch, ShiftTable)
{
    RTextSearch search(RString(u"AbcA"), false);
    EXPECT_EQ(search.GetWord().GetSize(), 4);
    EXPECT_EQ(search.GetShift('a'), 1);  // last occurrence at index 3
    EXPECT_EQ(search.GetShift('b'), 3);
    EXPECT_EQ(search.GetShift('c'), 2);
    EXPECT_EQ(search.GetShift('A'), 5);  // lowered in the word, so not in it
    EXPECT_EQ(search.GetShift(0), 5);

    // A new word replaces the table whole.
    search.SetWord(RString(u"z"), true);
    EXPECT_EQ(search.GetShift('a'), 2);
    EXPECT_EQ(search.GetShift('z'), 1);
    EXPECT_TRUE(search.IsCaseSensitive());
}

// Rows of the folding table that show its reach: decompositions of several steps fold to their
// first letter, scripts other than Latin fold too, a symbol folds to its base symbol; units below
// U+00C0, the Hangul syllables and U+0344 stay as they are.
TEST(TextSearch, FoldingTableRows)
{
    const struct {
        char16_t character, base;
    } rows[] = {{0x00C0, u'A'},   {0x00E7, u'c'},   {0x00FF, u'y'},   {0x01FA, u'A'},
                {0x0386, 0x0391}, {0x0439, 0x0438}, {0x1F00, 0x03B1}, {0x2260, u'='},
                {0x304C, 0x304B}, {0xFB2A, 0x05E9}, {0xFB4E, 0x05E4}, {0x00BF, 0x00BF},
                {0x00D7, 0x00D7}, {0xAC00, 0xAC00}, {0x0344, 0x0344}, {0xFFFF, 0xFFFF}};
    for (const auto& row : rows)
        EXPECT_EQ(static_cast<uint32_t>(FoldAccent(row.character)), static_cast<uint32_t>(row.base))
            << std::hex << "U+" << static_cast<uint32_t>(row.character);
}

// The skip-ahead scan finds exactly what a plain scan finds, over small alphabets where
// near-misses and overlaps are common. Seed printed on failure.
TEST(TextSearch, AgreesWithPlainScan)
{
    const uint32_t seed = 12345;
    std::mt19937 random(seed);
    const char16_t alphabet[] = u"abAB\u00E1\u00C1\u0161\u0100 ";
    const int32_t letters = static_cast<int32_t>(sizeof(alphabet) / sizeof(char16_t)) - 1;
    for (int32_t round = 0; round < 20000; ++round)
    {
        std::u16string word, text;
        const int32_t n = static_cast<int32_t>(random() % 4);
        const int32_t m = static_cast<int32_t>(random() % 24);
        for (int32_t i = 0; i < n; ++i)
            word += alphabet[random() % letters];
        for (int32_t i = 0; i < m; ++i)
            text += alphabet[random() % letters];
        const bool caseSensitive = random() % 2 == 0;
        const int32_t start = static_cast<int32_t>(random() % (m + 2));
        RTextSearch search(RString(word.c_str()), caseSensitive);
        const int32_t expected = NaiveFind(word, text, start, caseSensitive);
        ASSERT_EQ(search.Find(RTextRef(text), start), expected)
            << "seed " << seed << " round " << round << " word '"
            << RString(word.c_str()).ToUTF8String() << "' text '"
            << RString(text.c_str()).ToUTF8String() << "' start " << start;
    }
}

// One prepared word runs over many texts without touching the heap.
TEST(TextSearch, FindAllocatesNothing)
{
    RTextSearch search(RString(u"Drüm"), false);
    const RString wide(u"a long preset name with a drum somewhere in the middle of it");
    const RString literal = RString::Literal("a literal text with DRUM in it");
    RTest::RAllocationCounter counter;
    int32_t found = 0;
    for (int32_t i = 0; i < 100; ++i)
        found += search.Find(wide, 0) + search.Find(literal, 0) + search.Find(wide, 40);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(found, 100 * (26 + 20 - 1));
}
