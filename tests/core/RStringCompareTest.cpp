/*
 * Checks string comparison, sorting and accent folding. The comparison families run through
 * AllWidths, so each case covers 8-bit and 16-bit texts in every pairing: folded ignores case and
 * accents, unaccented ignores accents only, and natural ranks numbers at word starts by value. The
 * sort tests look at order, stability, heap use and reference counts, and include a separate order
 * for points with flags. The last tests hold the folding table against its generator, and
 * FoldAccent against Python's Unicode data.
 */
#include "core/RStringCompare.h"

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// Runs a comparison family in all four width pairings on texts that Latin-1 can hold, and checks
// that every pairing agrees with the 16-bit one.
template <class F8, class F8With16, class F16With8, class F16>
int32_t AllWidths(F8 f8, F8With16 f8With16, F16With8 f16With8, F16 f16, const std::u16string& a,
                  const std::u16string& b, int32_t maxCount)
{
    // Each unit is cut down to one byte, so the texts must stay below U+0100. Texts with larger
    // units go to the 16-bit function directly, outside this helper.
    const std::string a8(a.begin(), a.end());
    const std::string b8(b.begin(), b.end());
    // The 16-bit result is the reference for the other three and also the value returned, so
    // callers state each expected number once.
    const int32_t wide = f16(a.c_str(), b.c_str(), maxCount);
    EXPECT_EQ(f8(a8.c_str(), b8.c_str(), maxCount), wide);
    EXPECT_EQ(f8With16(a8.c_str(), b.c_str(), maxCount), wide);
    EXPECT_EQ(f16With8(a.c_str(), b8.c_str(), maxCount), wide);
    return wide;
}

int32_t Folded(const std::u16string& a, const std::u16string& b, int32_t maxCount = kCompareWhole)
{
    // CompareFolded is overloaded for strings and text views too, and a template parameter cannot
    // be deduced from an overloaded name. The lambda picks the 8-bit version.
    return AllWidths(
        [](const char* x, const char* y, int32_t n) { return CompareFolded(x, y, n); },
        CompareFolded8With16, CompareFolded16With8, CompareFolded16, a, b, maxCount);
}

int32_t Unaccented(const std::u16string& a, const std::u16string& b)
{
    return AllWidths(
        [](const char* x, const char* y, int32_t n) { return CompareUnaccented(x, y, n); },
        CompareUnaccented8With16, CompareUnaccented16With8, CompareUnaccented16, a, b,
        kCompareWhole);
}

int32_t Natural(const std::u16string& a, const std::u16string& b, int32_t maxCount = kCompareWhole)
{
    return AllWidths(
        [](const char* x, const char* y, int32_t n) { return CompareNatural(x, y, n); },
        CompareNatural8With16, CompareNatural16With8, CompareNatural16, a, b, maxCount);
}

TEST(RStringCompare, FoldedIgnoresCaseAndAccents)
{
    // The result is the difference of the first two folded units that differ, not just a sign.
    // "abc" against "ab" gives 99, which is 'c' minus the ending 0; with a count of 2 the third
    // unit is never reached and the result is 0.
    const struct { std::u16string a, b; int32_t maxCount, expected; } cases[] = {
        {u"\u00c9t\u00e9", u"ete", kCompareWhole, 0},
        {u"a", u"B", kCompareWhole, -1},
        {u"abc", u"ab", kCompareWhole, 99},
        {u"ab", u"abc", kCompareWhole, -99},
        {u"ab", u"abc", 2, 0},
        {u"Gain", u"GAIN", kCompareWhole, 0},
        {u"", u"", kCompareWhole, 0},
        {u"x", u"y", 0, 0},
        {u"\u00e6", u"ae", kCompareWhole, 0xE6 - 'a'},  // Æ has no base: not folded
        {u"[", u"a", kCompareWhole, '[' - 'a'},          // case folds after the letters' order
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.a.c_str()).ToUTF8String() + " / " + RString(c.b.c_str()).ToUTF8String());
        EXPECT_EQ(Folded(c.a, c.b, c.maxCount), c.expected);
    }
    // Characters beyond Latin-1 (16-bit only).
    EXPECT_EQ(CompareFolded16(u"\u1EA4\u0419", u"a\u0418", kCompareWhole), 0);
    EXPECT_EQ(CompareFolded(RString(u"\u00c9COLE"), RString::Literal("ecole")), 0);
    EXPECT_EQ(CompareFolded(RTextRef("abc", 2), RTextRef("ab")), 0);  // a view ends at its length
}

TEST(RStringCompare, UnaccentedKeepsCase)
{
    // The accent goes but the case stays: É becomes E, and 'E' - 'e' is 69 - 101 = -32.
    EXPECT_EQ(Unaccented(u"\u00c9", u"e"), -32);
    EXPECT_EQ(Unaccented(u"\u00c9", u"E"), 0);
    EXPECT_EQ(Unaccented(u"File", u"file"), 'F' - 'f');
    EXPECT_EQ(Unaccented(u"caf\u00e9", u"cafe"), 0);
    EXPECT_EQ(CompareUnaccented(RString("Abc"), RString("Abd")), -1);
}

TEST(RStringCompare, NaturalOrdersNumbersAtWordStartsByValue)
{
    // "file2" comes after "file10" because its digits continue a word, so '2' is compared with
    // '1'. In "2 b" against "2a" the numbers are equal and the blank is skipped, which leaves 'b'
    // against 'a'. "007" equals "7" since only the value counts.
    const struct { std::u16string a, b; int expectedSign; } cases[] = {
        {u"Track 2", u"Track 10", -1},
        {u"10 apples", u"9 apples", 1},
        {u"file2", u"file10", 1},  // digits inside a word compare as characters
        {u"007", u"7", 0},
        {u"007 x", u"7 x", 0},
        {u"2", u"2a", -1},
        {u"Alpha 1", u"alpha 1", 0},
        {u"2 b", u"2a", 1},
        {u"2 a", u"2a", 0},  // one blank behind a number is skipped in each text
        {u"b", u"a", 1},
        {u"", u"1", -1},
        {u"x 3 y", u"x 3 z", -1},
        {u"\u00c9te 5", u"ete 12", -1},
        {u"-5 dB", u"3 dB", -1},  // a leading minus makes the number negative
        {u"-3dB", u"-10dB", 1},
        {u"2023-01-05", u"2023-01-10", -1},  // signs inside a run separate without value
        {u"99999999999999999999", u"1", 1},  // wraps, but still compares
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.a.c_str()).ToUTF8String() + " / " + RString(c.b.c_str()).ToUTF8String());
        EXPECT_EQ(Sign(Natural(c.a, c.b)), c.expectedSign);
        // Swapping the texts must flip the sign; a sort relies on this, as it may ask about a pair
        // in either order.
        EXPECT_EQ(Sign(Natural(c.b, c.a)), -c.expectedSign);
    }
    EXPECT_EQ(Natural(u"12a", u"12b", 2), 0);  // the count also cuts the runs
    EXPECT_EQ(Natural(u"ab", u"ac", 1), 0);
    // The numbers are equal, so the end of the first text, 0, is compared with 'b'.
    EXPECT_EQ(Natural(u"7", u"7b"), -'b');

    // Here the two strings differ in width as well as in case, and 9 must still come before 10.
    EXPECT_LT(CompareNaturalStrings(RString::Literal("Take 9"), RString(u"take 10")), 0);
    EXPECT_GT(CompareNaturalStrings(RString(u"take 10"), RString::Literal("Take 9")), 0);
}

// ---- Sorting

std::vector<std::string> Texts(const std::vector<RString>& strings)
{
    std::vector<std::string> out;
    for (const auto& s : strings)
        out.push_back(s.ToUTF8String());
    return out;
}

TEST(RStringSort, NoCaseIsStableAmongEqualKeys)
{
    std::vector<RString> items = {RString("b"), RString::Literal("A"), RString(u"a"), RString("B")};
    SortStringsNoCase(items.data(), static_cast<int32_t>(items.size()));
    EXPECT_EQ(Texts(items), (std::vector<std::string>{"A", "a", "b", "B"}));
}

TEST(RStringSort, CallbackSortOrdersFileNamesNaturally)
{
    std::vector<RString> items = {RString("Take 10.wav"), RString::Literal("take 9.wav"),
                                  RString("Take 1.wav"), RString(u"\u00e9tude.wav"),
                                  RString("Intro.wav")};
    // "étude" sorts as "etude" and so comes before "Intro". The takes follow by number, whatever
    // the case of their first letter.
    SortStrings(items.data(), static_cast<int32_t>(items.size()), CompareNaturalStrings);
    EXPECT_EQ(Texts(items), (std::vector<std::string>{"\xc3\xa9tude.wav", "Intro.wav",
                                                      "Take 1.wav", "take 9.wav", "Take 10.wav"}));
}

// The merge sort against std::stable_sort over the same order, across the stack/heap boundary of
// its scratch room; block strings show that no copy or release runs while elements move.
TEST(RStringSort, MatchesStableSortAtEverySize)
{
    std::mt19937 random(4242);
    SCOPED_TRACE("seed 4242");
    // The sizes cover empty and single-element input, and 127 to 129 step across the point where
    // 128-byte strings outgrow 16 KB of scratch room.
    const int32_t sizes[] = {0, 1, 2, 3, 7, 64, 127, 128, 129, 1000, 1599, 1600, 5000};
    for (int32_t n : sizes)
    {
        SCOPED_TRACE(n);
        std::vector<RString> items;
        for (int32_t i = 0; i < n; ++i)
        {
            // Few distinct keys, so stability matters; a tag tells equal keys apart.
            std::string text(1, static_cast<char>("aAbBcC"[random() % 6]));
            text += std::to_string(i);
            if (random() % 4 == 0)
                text += std::string(70, '.');  // some in shared blocks
            items.emplace_back(text.c_str());
        }
        std::vector<RString> expected = items;
        // Only the first letter is the key. The numeric tag plays no part in the order, so any
        // swap among equal keys shows up when the full texts are compared.
        std::stable_sort(expected.begin(), expected.end(), [](const RString& l, const RString& r) {
            return CompareFolded(l.Left(1), r.Left(1)) < 0;
        });
        std::vector<RString> sortedByCallback = items;
        // The callback returns a signed difference, unlike the less-than predicate that
        // std::stable_sort takes.
        SortStrings(sortedByCallback.data(), n, [](const RString& l, const RString& r) {
            return CompareFolded(l.Left(1), r.Left(1));
        });
        EXPECT_EQ(Texts(sortedByCallback), Texts(expected));
        for (const auto& s : sortedByCallback)
        {
            if (s.GetKind() == RStringKind::Shared)
            {
                // A copy made during the merge and never released would push the count above 3; a
                // release too many would bring it below.
                ASSERT_EQ(s.GetReferenceCount(), 3);  // items, expected and this copy
            }
        }
    }
}

TEST(RStringSort, ScratchStaysOnTheStackUpTo16KB)
{
    // The stack limit below is counted in strings, so a new size of RString moves the boundary
    // used here.
    ASSERT_EQ(sizeof(RString), 128u);
    const int32_t stackLimit = static_cast<int32_t>(RSortScratch::kStackBytes / sizeof(RString));
    for (int32_t n : {stackLimit, stackLimit + 1, 1600})
    {
        SCOPED_TRACE(n);
        std::vector<RString> items;
        // The numbers run from n down to 1, so the input is in no way presorted. "1" ends up first
        // because it is a prefix of "10" and the like, and a prefix sorts before longer texts.
        for (int32_t i = 0; i < n; ++i)
            items.emplace_back(std::to_string(n - i).c_str());
        // Created after the strings, so their own allocations stay out of the count. Up to the
        // limit the sort allocates nothing, and beyond it exactly one block.
        RTest::RAllocationCounter counter;
        SortStringsNoCase(items.data(), n);
        EXPECT_EQ(counter.Allocations(), n <= stackLimit ? 0 : 1);
        EXPECT_EQ(items.front(), "1");
    }
    RSortScratch small(RSortScratch::kStackBytes);
    EXPECT_FALSE(small.IsOnHeap());
    RSortScratch large(RSortScratch::kStackBytes + 1);
    EXPECT_TRUE(large.IsOnHeap());
}

// The field y is not part of the sort order; it only tells apart two points with the same x.
struct Point
{
    double x;
    double y;
    uint8_t flags;
};

TEST(RStringSort, EnvelopePointsByXThenPinnedPointsFirst)
{
    // The sort reaches position and flags through the two callables, so it works on pointers here
    // and on whole points further down.
    auto sortPointers = [](std::vector<Point*>& points) {
        SortEnvelopePoints(
            points.data(), static_cast<int32_t>(points.size()), [](const Point* p) { return p->x; },
            [](const Point* p) { return p->flags; });
    };
    Point a{0.5, 0, 0}, b{0.2, 1, 0}, c{0.2 + 5e-11, 2, 0};
    std::vector<Point*> points = {&a, &b, &c};
    sortPointers(points);
    EXPECT_EQ(points, (std::vector<Point*>{&b, &c, &a}));

    // c lies 5e-11 to the right of b, yet moves ahead of it once both low flag bits are set.
    // Positions this close count as equal, and only then do the flags decide.
    c.flags = 0x03;
    points = {&a, &b, &c};
    sortPointers(points);
    EXPECT_EQ(points, (std::vector<Point*>{&c, &b, &a}));

    c.flags = 0x01;  // one bit alone does not pin
    // Rebuilt in the starting order, since the previous sort left c in front and the outcome for
    // equal positions may depend on the input order.
    points = {&a, &b, &c};
    sortPointers(points);
    EXPECT_EQ(points, (std::vector<Point*>{&b, &c, &a}));

    // By value.
    std::vector<Point> values = {{3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 3}};
    SortEnvelopePoints(
        values.data(), 4, [](const Point& p) { return p.x; }, [](const Point& p) { return p.flags; });
    // Two points share x = 1. The one with flags 3 was last in the input and must come first; its
    // y of 1 identifies it.
    EXPECT_EQ(values[0].y, 1);
    EXPECT_EQ(values[1].x, 1);
    EXPECT_EQ(values[2].x, 2);
    EXPECT_EQ(values[3].x, 3);
}

// ---- The folding table

TEST(RStringFoldTable, CheckedInTableMatchesTheGenerator)
{
    R_REQUIRE_PYTHON("unicodedata");
    const auto result = RTest::RunTool(
        {RTest::kPython, RTest::SourcePath("tools/generate_fold_table.py"), "-"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // Opened in binary mode so that line endings are not translated: the checked-in file must
    // equal the generator's output byte for byte. A change to the generator therefore needs the
    // table written anew.
    std::ifstream file(RTest::SourcePath("library/core/RFoldAccentTable.inc"), std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream checkedIn;
    checkedIn << file.rdbuf();
    EXPECT_EQ(result.output, checkedIn.str());
}

TEST(RStringFoldTable, FoldAccentAgreesWithPythonForTheWholePlane)
{
    R_REQUIRE_PYTHON("unicodedata");
    // Every unit from U+00C0 up whose current decomposition is canonical with 2+ characters,
    // assigned in the older database; Hangul syllables and U+0344 excluded.
    const auto result = RTest::RunPython(
        "import unicodedata as u\n"
        "old = u.ucd_3_2_0\n"
        "out = []\n"
        "for c in range(0xC0, 0x10000):\n"
        "    ch = chr(c)\n"
        "    d = u.decomposition(ch)\n"
        "    ok = d and not d.startswith('<') and len(d.split()) > 1 and old.category(ch) != 'Cn'\n"
        "    ok = ok and not (0xAC00 <= c <= 0xD7A3) and c != 0x344\n"
        "    out.append('%04x' % (ord(u.normalize('NFD', ch)[0]) if ok else c))\n"
        "print(''.join(out))\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The script prints four hex digits for each of the 65344 units, 261376 characters in all,
    // plus a line end. Without this check a short output would make substr throw or return a cut
    // number in the loop.
    ASSERT_GE(result.output.size(), static_cast<size_t>(4 * (0x10000 - 0xC0)));
    int mismatches = 0;
    for (uint32_t c = 0xC0; c < 0x10000; ++c)
    {
        // The entry for a unit starts at four times its distance from U+00C0. U+00C9 is read at
        // offset 36, where "0045" stands for its base letter E.
        const uint32_t expected =
            static_cast<uint32_t>(std::stoul(result.output.substr(4 * (c - 0xC0), 4), nullptr, 16));
        const uint32_t folded = FoldAccent(static_cast<char16_t>(c));
        // All mismatches are counted, but only the first nine are reported one by one, which keeps
        // the log short if the whole table is off.
        if (folded != expected && ++mismatches < 10)
            ADD_FAILURE() << std::hex << "U+" << c << " gives " << folded << ", expected "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
