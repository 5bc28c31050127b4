/*
 * Checks the string class in its three sizes, RString, RShortString and RTinyString, from storage
 * to number conversion. A text is either a literal referred to in place, held inline, or kept in a
 * reference-counted block. The storage tests read the kind, block size, reference count and text
 * address to tell which of these a step chose. The later tests mostly run tables of inputs through
 * one method and compare the text. Where a rule is best judged from outside, Python computes the
 * expected output from data sent to its standard input.
 */
#include "core/RString.h"

#include "core/RBuffer.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The result is a temporary, so a c_str() taken from it lasts until the end of the full
// expression. Passing it straight to a constructor that copies is fine; storing the pointer is
// not.
std::string Repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

std::vector<uint8_t> Bytes(const RBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// The length is passed explicitly, so the text does not depend on a terminator being found. With
// terminate set, a zero byte is counted in the result.
std::vector<uint8_t> UTF8Of(const std::u16string& units, bool terminate = false)
{
    RString s(units.c_str(), static_cast<int32_t>(units.size()));
    RBuffer out;
    s.ToUTF8(out, terminate);
    return Bytes(out);
}

// ---- Storage kinds and the copy rule

TEST(RStringStorage, BlockSizeIsSmallestPowerOfTwoHoldingHeaderTextAndTerminator)
{
    // The sizes fit an 8-byte header plus 2 bytes for each unit and the terminator. For 59 units
    // that is 8 + 120 = 128 exactly; 60 units need 130 and so take 256.
    const struct { int32_t n; int32_t bytes; } cases[] = {
        {0, 16}, {3, 16}, {4, 32}, {59, 128}, {60, 256}, {123, 256}, {124, 512}, {1000, 2048}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(RString::BlockSizeFor(c.n), c.bytes);
    }
    // This needs about 1.2 billion bytes, and the next power of two, 2^31, does not fit in
    // int32_t.
    EXPECT_THROW(RString::BlockSizeFor(600000000), std::bad_alloc);
}

TEST(RStringStorage, CStringsUpTo59UnitsStayInlineLongerOnesGetABlock)
{
    RString s;
    EXPECT_EQ(s.GetKind(), RStringKind::Literal);
    EXPECT_EQ(s.GetLength(), 0);
    // The addresses are compared, not the contents: an empty string of another size points to the
    // same text.
    EXPECT_EQ(s.GetText8(), RTinyString().GetText8());  // one shared empty text

    s.AssignCString(Repeat('x', 59).c_str());
    EXPECT_EQ(s.GetKind(), RStringKind::Inline);
    EXPECT_EQ(s.GetLength(), 59);

    // One unit past the inline room, the text goes to a block whose only owner is this string.
    s.AssignCString(Repeat('y', 60).c_str());
    EXPECT_EQ(s.GetKind(), RStringKind::Shared);
    EXPECT_EQ(s.GetBlockSize(), 256);
    EXPECT_EQ(s.GetReferenceCount(), 1);
    EXPECT_EQ(s, RString(Repeat('y', 60).c_str()));
}

TEST(RStringStorage, LiteralIsReferredToNotCopied)
{
    // The array is static because the strings keep its address. Text given to Literal must outlive
    // the strings that refer to it.
    static const char kText[] = "static text";
    RString a = RString::Literal(kText);
    RString b(a);
    RShortString c(a);
    RTinyString d(a);
    EXPECT_EQ(b.GetText8(), kText);
    EXPECT_EQ(c.GetText8(), kText);
    EXPECT_EQ(d.GetText8(), kText);
    EXPECT_EQ(d.GetLength(), 11);
    EXPECT_EQ("Gain"_rs.GetKind(), RStringKind::Literal);

    // Implicit construction from a char pointer copies: the source may be a temporary buffer.
    char buffer[] = "temporary";
    RString copy(buffer);
    // Changing the source after construction shows whether the string holds its own copy.
    buffer[0] = 'X';
    EXPECT_EQ(copy, "temporary");
}

TEST(RStringStorage, ANullTextWithACountIsEmpty)
{
    // Callers hand over (data, size) of empty buffers whose data is null; no copy may read it.
    const char16_t* noWide = nullptr;
    const char* noBytes = nullptr;
    // A count of 5 with a null pointer is the harder case, since trusting the count would read
    // through null.
    for (int32_t count : {0, 5})
    {
        SCOPED_TRACE(count);
        EXPECT_EQ(RString(noWide, count).GetLength(), 0);
        EXPECT_EQ(RString(noBytes, count).GetLength(), 0);
        RString appended("x");
        appended.Append(RTextRef(noWide, count));
        EXPECT_EQ(appended, "x");
    }
}

TEST(RStringStorage, CopyRuleAcrossTheThreeSizes)
{
    // A 59-unit inline RString copied into an RShortString needs a new block of 128 bytes.
    RString inlineLong(Repeat('a', 59).c_str());
    // RShortString has too little inline room for 59 units. The block is 128 bytes, as 8 + 2 * 60
    // just fills it.
    RShortString shortCopy(inlineLong);
    EXPECT_EQ(shortCopy.GetKind(), RStringKind::Shared);
    EXPECT_EQ(shortCopy.GetBlockSize(), 128);
    EXPECT_EQ(shortCopy.GetReferenceCount(), 1);

    // Copied back, the text fits inline again.
    RString back(shortCopy);
    EXPECT_EQ(back.GetKind(), RStringKind::Inline);
    EXPECT_EQ(back, inlineLong);

    // A long block is shared by every size.
    RString block(Repeat('b', 100).c_str());
    // The equal text addresses show that one block serves all three strings, whatever their own
    // size.
    RShortString s(block);
    RTinyString t(block);
    EXPECT_EQ(block.GetReferenceCount(), 3);
    EXPECT_EQ(s.GetText16(), block.GetText16());
    EXPECT_EQ(t.GetText16(), block.GetText16());

    // Short texts fit each size's own room.
    RTinyString tiny(u"abc");
    // The smallest size has inline room for three units; a fourth sends the text to a block of 32
    // bytes.
    EXPECT_EQ(tiny.GetKind(), RStringKind::Inline);
    RTinyString four(u"abcd");
    EXPECT_EQ(four.GetKind(), RStringKind::Shared);
    EXPECT_EQ(four.GetBlockSize(), 32);

    // Construction into raw slots, as containers do after moving their elements' bytes.
    alignas(RString) unsigned char slot[sizeof(RString)];
    // The slot is raw memory, so the destructor has to be called by hand before the slot is used
    // again. Leaving it out would keep the block's reference count at 4.
    RShortString* raw = RShortString::CopyConstructFromLong(slot, block);
    EXPECT_EQ(block.GetReferenceCount(), 4);
    raw->~RShortString();
    RString* rawLong = RString::CopyConstructFromShort(slot, shortCopy);
    EXPECT_EQ(rawLong->GetKind(), RStringKind::Inline);
    rawLong->~RString();
    EXPECT_EQ(block.GetReferenceCount(), 3);
}

TEST(RStringStorage, SharedBlockIsUnsharedBeforeAWrite)
{
    RString a(Repeat('A', 100).c_str());
    RString b(a);
    EXPECT_EQ(a.GetReferenceCount(), 2);
    EXPECT_EQ(a.GetText16(), b.GetText16());

    // The write gives b a block of its own first. Without that step a, which shares the text,
    // would turn to lower case too.
    b.MakeLower();
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(b.GetReferenceCount(), 1);
    EXPECT_NE(a.GetText16(), b.GetText16());
    EXPECT_EQ(a, RString(Repeat('A', 100).c_str()));
    EXPECT_EQ(b, RString(Repeat('a', 100).c_str()));

    // A block cut short keeps its kind; a copy of it is inline.
    a.Delete(10, 1000);
    // Shortening works within the existing block, so the kind stays Shared at 10 units. The copy
    // chooses by length and goes inline, which is why the count of a stays at 1.
    EXPECT_EQ(a.GetKind(), RStringKind::Shared);
    EXPECT_EQ(a.GetLength(), 10);
    RString c(a);
    EXPECT_EQ(c.GetKind(), RStringKind::Inline);
    EXPECT_EQ(a.GetReferenceCount(), 1);
}

TEST(RStringStorage, AssignmentReleasesAndSelfAssignmentKeeps)
{
    RString a(Repeat('q', 80).c_str());
    RString b(a);
    // Assigning over b gives up its share of the block, leaving a as the sole owner.
    b = RString("short");
    EXPECT_EQ(a.GetReferenceCount(), 1);
    // Here the source and the target are one object. Releasing the old block before taking the new
    // one would free the text about to be kept.
    const RString& alias = a;
    a = alias;
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(a.GetLength(), 80);
    // The source lies in the block being replaced, so it must be read before that block is let go.
    a = a.GetText16();  // a view into its own text
    EXPECT_EQ(a, RString(Repeat('q', 80).c_str()));

    // Moving hands the block over without adding a reference, so the count stays at 1.
    RString moved(std::move(a));
    EXPECT_EQ(moved.GetReferenceCount(), 1);
    EXPECT_TRUE(a.IsEmpty());  // NOLINT: a moved-from string is the empty value
    EXPECT_EQ(a.GetKind(), RStringKind::Literal);
}

TEST(RStringStorage, ReserveGrowsByDoublingAndNeverShrinks)
{
    RString s;
    std::vector<int32_t> sizes;
    for (int i = 0; i < 300; ++i)
    {
        // The list records each new block size once. Unit 60 brings the first block of 256 bytes,
        // unit 124 moves to 512 and unit 252 to 1024.
        s.Append(u'x');
        if (s.GetKind() == RStringKind::Shared &&
            (sizes.empty() || sizes.back() != s.GetBlockSize()))
            sizes.push_back(s.GetBlockSize());
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{256, 512, 1024}));
    s.Delete(0, 290);
    EXPECT_EQ(s.GetBlockSize(), 1024);

    // A literal reserved widens into own storage.
    RString lit = RString::Literal("abc");
    // Room for 100 units takes 8 + 202 = 210 bytes, rounded up to 256. The kind changes although
    // the text stays the same.
    lit.Reserve(100);
    EXPECT_EQ(lit.GetKind(), RStringKind::Shared);
    EXPECT_EQ(lit.GetBlockSize(), 256);
    EXPECT_EQ(lit, "abc");
}

TEST(RStringStorage, ShortTextsAndCopiesOfBlocksAllocateNothing)
{
    RString longText(Repeat('z', 200).c_str());
    // The counter starts after longText is built, so the block of that string is not counted.
    // Copying it afterwards adds a reference only, and the literal with its tail still fits
    // inline.
    RTest::RAllocationCounter counter;
    RString a("fits inline");
    RString b(a);
    RShortString c(a);
    RString d(longText);
    RString e = RString::Literal("literal");
    e.Append("+tail");
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RStringStorage, SharedBlocksSurviveConcurrentCopiesAndWrites)
{
    const RString original(Repeat('m', 500).c_str());
    constexpr int kThreads = 8;
    // The latch holds the threads back until the last has arrived, so that their copies overlap in
    // time.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // Each thread writes its own element, so the counters need no lock. They are read after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i)
            {
                // At 500 units both copies refer to a block, so every round raises and lowers a
                // shared count. A lost update would show in the final count or as a block freed
                // too early.
                RString copy(original);
                RShortString shortCopy(copy);
                if (i % 3 == 0)
                    copy.MakeLower();
                if (copy.GetLength() != 500 || shortCopy.CharAt(499) != u'm')
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0);
    // With the copies gone, the original must be the last owner again.
    EXPECT_EQ(original.GetReferenceCount(), 1);
}

// ---- Editing

TEST(RStringEdit, DeleteAndMidCutTheirArguments)
{
    // A negative index leaves the text alone, and so does an index at the end. A count reaching
    // past the end is cut: from index 2, 100 removes just "cdef".
    const struct { int32_t index, count; const char* expected; } deletes[] = {
        {-1, 3, "abcdef"}, {2, 100, "ab"}, {0, 0, "abcdef"}, {6, 1, "abcdef"}, {1, 2, "adef"}};
    for (const auto& c : deletes)
    {
        SCOPED_TRACE(testing::Message() << c.index << "," << c.count);
        RString s("abcdef");
        s.Delete(c.index, c.count);
        EXPECT_EQ(s, c.expected);
    }
    // Unlike Delete, Mid takes a negative start as 0 and keeps the count, so (-3, 2) gives "ab". A
    // start at or behind the end gives the empty value.
    const struct { int32_t start, count; const char* expected; } mids[] = {
        {-3, 2, "ab"}, {4, 10, "ef"}, {6, 1, ""}, {2, 0, ""}, {1, 3, "bcd"}, {100, 2, ""}};
    const RString text("abcdef");
    for (const auto& c : mids)
    {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
        EXPECT_EQ(text.Mid(c.start, c.count), c.expected);
    }
    EXPECT_EQ(text.Mid(6, 1).GetKind(), RStringKind::Literal);  // the empty value

    // The whole text follows the copy rule: a literal stays referred to, a block is shared.
    const RString lit = RString::Literal("abcdef");
    // Comparing addresses shows that taking the whole text makes no copy of it.
    EXPECT_EQ(lit.Mid(0, 6).GetText8(), lit.GetText8());
    const RString block(Repeat('k', 90).c_str());
    EXPECT_EQ(block.Mid(0, 90).GetText16(), block.GetText16());
    EXPECT_EQ(lit.Mid(2, 2), "cd");  // a part of a literal is widened
    EXPECT_EQ(text.Left(2), "ab");
    EXPECT_EQ(text.Right(2), "ef");
}

TEST(RStringEdit, AppendInsertReplaceAcceptTheirOwnText)
{
    RString s("ab");
    s.Append(s);
    EXPECT_EQ(s, "abab");
    // Forty units are inline and eighty are not, so the source moves while it is being appended.
    RString longText(Repeat('r', 40).c_str());
    longText.Append(longText);  // grows into a block while reading itself
    EXPECT_EQ(longText, RString(Repeat('r', 80).c_str()));

    RString t("hello");
    // Insert pulls its index into the text: -5 means the front and 100 the end.
    t.Insert(-5, "<");
    t.Insert(100, ">");
    EXPECT_EQ(t, "<hello>");
    t.Replace(1, 5, u"world");
    EXPECT_EQ(t, "<world>");
    // A count of 0 makes this an insertion. The inserted text is the value from before the call,
    // so "<wo" and "rld>" end up around the full "<world>".
    t.Replace(3, 0, t);
    EXPECT_EQ(t, "<wo<world>rld>");
    t.Replace(-1, 2, "x");  // a negative index changes nothing
    EXPECT_EQ(t, "<wo<world>rld>");
    // Index 10 is the "r" behind the inner ">", and the count is cut at the end of the text.
    t.Replace(10, 100, "!");
    EXPECT_EQ(t, "<wo<world>!");

    RString a = RString::Literal("lit");
    RString b = a + RString(u"\u00e9") + "x";
    EXPECT_EQ(b, u"lit\u00e9x");
    EXPECT_EQ(a.GetKind(), RStringKind::Literal);
    a += u'!';
    EXPECT_EQ(a, "lit!");
}

TEST(RStringEdit, ReplaceAllResumesBehindTheInsertedText)
{
    RString s("banana");
    // Search goes on behind what was inserted; reading the new letters again would never end, as
    // the replacement contains the letter sought.
    EXPECT_EQ(s.ReplaceAll(u'a', "aa"), 3);
    EXPECT_EQ(s, "baanaanaa");
    RString t("Abc-abc");
    EXPECT_EQ(t.ReplaceAll(u'a', "_"), 2);  // ASCII letters without regard to case
    EXPECT_EQ(t, "_bc-_bc");
    RString u("banana");
    // Both places get the original "banana", not the half-changed text: "ba" + "banana" + "a" +
    // "banana" + "a".
    EXPECT_EQ(u.ReplaceAll(u'n', u), 2);
    EXPECT_EQ(u, "babananaabananaa");

    RString v("a.b.c");
    EXPECT_EQ(v.ReplaceChar(u'.', u'/'), 2);
    EXPECT_EQ(v, "a/b/c");
    EXPECT_EQ(v.ReplaceChar(u'A', u'x'), 0);  // exact match only
    RString empty;
    EXPECT_EQ(empty.ReplaceChar(u'a', u'b'), 0);
}

TEST(RStringEdit, TrimsFiltersAndCaseChanges)
{
    // The lambdas capture nothing and so convert to plain function pointers, which lets the table
    // hold a different method in each row.
    struct Case { const char16_t* input; void (*op)(RString&); const char16_t* expected; };
    const Case cases[] = {
        {u"  \t x y \n", [](RString& s) { s.TrimLeft(); }, u"x y \n"},
        {u"  \t x y \n", [](RString& s) { s.TrimRight(); }, u"  \t x y"},
        {u" 12 ab3 4 ", [](RString& s) { s.TrimLeftDigits(); }, u"ab3 4 "},
        {u" 12 ab3 4 ", [](RString& s) { s.TrimRightDigits(); }, u" 12 ab"},
        {u" a\tb\nc ", [](RString& s) { s.RemoveWhitespace(); }, u"abc"},
        {u"a\r\n\tb\x01", [](RString& s) { s.RemoveControlCharacters(); }, u"a\n\tb"},
        {u"ABC \u00c9xyz", [](RString& s) { s.MakeLower(); }, u"abc \u00c9xyz"},
        {u"abc \u00e9XYZ", [](RString& s) { s.MakeUpperAscii(); }, u"ABC \u00e9XYZ"},
        {u"\u00c9t\u00e9 \u00df \u2260", [](RString& s) { s.FoldAccents(); }, u"Ete \u00df ="},
        {u"a-b c_1\u00e92", [](RString& s) { s.KeepAlphanumeric(); }, u"abc12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.input).ToUTF8String());
        RString s(c.input);
        c.op(s);
        EXPECT_EQ(s, c.expected);
    }

    RString blanks("   ");
    // Trimming a text of blanks must stop at its start rather than run on below index 0.
    blanks.TrimRight();
    EXPECT_EQ(blanks.GetLength(), 0);
    EXPECT_EQ(blanks.GetKind(), RStringKind::Inline);  // storage kept
    RString onlyBlanks("   ");
    onlyBlanks.TrimLeft();
    EXPECT_TRUE(onlyBlanks.IsEmpty());
}

// ---- Search and range comparison

TEST(RStringSearch, FindsWithAndWithoutCase)
{
    const RString abc("aBc");
    EXPECT_EQ(abc.FindNoCase("B", 0), 1);
    EXPECT_EQ(abc.FindNoCase("b", 0), 1);
    EXPECT_EQ(abc.Find("b", 0), -1);
    // A start at or past the end finds nothing, whereas a negative one counts as 0. An empty
    // needle matches at the start position itself.
    EXPECT_EQ(abc.FindNoCase("c", 3), -1);
    EXPECT_EQ(abc.FindNoCase("a", 4), -1);
    EXPECT_EQ(abc.FindNoCase("", 1), 1);
    EXPECT_EQ(abc.FindNoCase("a", -5), 0);
    EXPECT_EQ(RString(u"\u00e9").FindNoCase(u"\u00c9", 0), -1);  // only A-Z fold

    const RString banana = RString::Literal("banana");
    // The second argument is the highest index at which a match may begin, cut to the text. So "a"
    // from 4 gives 3, and -1 leaves no place to look.
    EXPECT_EQ(banana.FindLastNoCase("a", 10), 5);
    EXPECT_EQ(banana.FindLastNoCase("AN", 10), 3);
    EXPECT_EQ(banana.FindLastNoCase("a", 4), 3);
    EXPECT_EQ(banana.FindLastNoCase("a", -1), -1);
    EXPECT_EQ(banana.FindLastNoCase("bananas", 10), -1);
    EXPECT_EQ(banana.Find("nan"), 2);
    EXPECT_EQ(banana.FindLast("an"), 3);
    EXPECT_EQ(banana.FindChar(u'n', 3), 4);
    EXPECT_EQ(banana.FindLastChar(u'b'), 0);
    EXPECT_TRUE(banana.StartsWith("ban"));
    EXPECT_TRUE(banana.EndsWith(u"na"));
    EXPECT_FALSE(banana.EndsWith("bananas"));

    // A literal haystack's bytes are read unsigned.
    const RString latin = RString::Literal("caf\xe9");
    // As a signed char the byte 0xE9 would be negative and could not equal U+00E9.
    EXPECT_EQ(latin.Find(u"\u00e9"), 3);
}

TEST(RStringSearch, CompareRangeFoldsAccentsAndOptionallyCase)
{
    const RString ecole(u"\u00c9COLE");
    // The arguments are the start here, the other text, the start there and the count. Accents
    // fold in both forms; case folds in the NoCase one.
    EXPECT_EQ(ecole.CompareRangeNoCase(0, "ecole", 0, 5), 0);
    // The result is the difference of the first two folded units that differ, here 'E' - 'e' =
    // -32.
    EXPECT_EQ(ecole.CompareRange(0, "ecole", 0, 5), 'E' - 'e');
    EXPECT_EQ(RString::Literal("\xe9").CompareRange(0, u"\u00e9", 0, 1), 0);
    // The ranges are "bc" and "bcd". An ended text counts as 0, so the result is 0 - 'd'.
    EXPECT_EQ(RString("abc").CompareRange(1, "xbcd", 1, 10), -'d');  // this text ends first
    EXPECT_EQ(RString("abcd").CompareRange(1, "xbc", 1, 10), 'd');
    EXPECT_EQ(RString("abc").CompareRange(0, "xyz", 0, 0), 0);
    EXPECT_EQ(RString("abc").CompareRange(0, "xyz", 0, -4), 0);
    EXPECT_EQ(RString("abc").CompareRange(7, "", 0, 3), 0);  // both past their ends
    EXPECT_EQ(RString("abc").CompareRange(2, "zc", 1, 1), 0);
}

// ---- Characters and bytes

TEST(RStringChars, FoldAccentExamples)
{
    // Several marks come off in one step: U+1EA4, with circumflex and acute, gives plain A.
    // Letters with a stroke, such as U+00D8 and U+0141, have no mark to remove and map to
    // themselves.
    const struct { char16_t c, base; } cases[] = {
        {u'A', u'A'},         {0x00C0, u'A'},       {0x00C7, u'C'},   {0x00D1, u'N'},
        {0x00E9, u'e'},       {0x00FF, u'y'},       {0x0130, u'I'},   {0x01FA, u'A'},
        {0x1EA4, u'A'},       {0x1E08, u'C'},       {0x01E2, 0x00C6}, {0x0390, 0x03B9},
        {0x0419, 0x0418},     {0x304C, 0x304B},     {0xFB2A, 0x05E9}, {0x2260, u'='},
        {0x00DF, 0x00DF},     {0x00C6, 0x00C6},     {0x00D8, 0x00D8}, {0x0152, 0x0152},
        {0x0110, 0x0110},     {0x0141, 0x0141},     {0x212B, 0x212B}, {0x212A, 0x212A},
        {0xAC00, 0xAC00},     {0x0344, 0x0344},     {0x1B06, 0x1B06}, {0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<int>(c.c));
        EXPECT_EQ(static_cast<int>(FoldAccent(c.c)), static_cast<int>(c.base));
    }
}

TEST(RStringBytes, ToUTF8Cases)
{
    // The literals are split before "A" and "a" because a hex escape takes in every hex digit that
    // follows it. Of the pairs that begin with \xDBFF, lows \xDE01 to \xDEFF stand for single
    // bytes; \xDE00 and \xDFFF lie outside and are encoded in four bytes.
    const struct { std::u16string units; std::vector<uint8_t> bytes; } cases[] = {
        {u"\xD83D\xDE00" u"A", {0xF0, 0x9F, 0x98, 0x80, 0x41}},
        {u"\xDC00" u"A", {0x41}},                            // a lone low surrogate is dropped
        {u"\xD800" u"A", {0x41}},                            // a lone high surrogate is dropped
        {u"\xD800\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},  // and cannot swallow a pair
        {u"x\xD800", {0x78}},
        {u"\u00e9", {0xC3, 0xA9}},
        {u"\u20ac", {0xE2, 0x82, 0xAC}},
        {u"\xDBFF\xDE80", {0x80}},  // raw-byte escapes give their byte
        {u"\xDBFF\xDEFF" u"a\xDBFF\xDE01", {0xFF, 0x61, 0x01}},
        {u"\xDBFF\xDE00", {0xF4, 0x8F, 0xB8, 0x80}},  // U+10FE00 is not an escape
        {u"\xDBFF\xDFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const auto& c : cases)
    {
        // The units are printed as integers, since lone surrogates have no readable form.
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.units.begin(), c.units.end())));
        EXPECT_EQ(UTF8Of(c.units), c.bytes);
    }
    EXPECT_EQ(UTF8Of(u"", true), std::vector<uint8_t>{0});
    EXPECT_EQ(UTF8Of(u"ab", true), (std::vector<uint8_t>{0x61, 0x62, 0}));

    // A literal is Latin-1.
    RBuffer out;
    RString::Literal("caf\xe9").ToUTF8(out, false);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'c', 'a', 'f', 0xC3, 0xA9}));
    EXPECT_EQ(RString::Literal("\xff").ToUTF8String(), "\xc3\xbf");
}

TEST(RStringBytes, RawByteEscapeCarriesEveryHighByte)
{
    // Each byte 0x80..0xFF escaped in text comes back as itself.
    std::u16string units;
    std::string expected;
    // A slash after each pair keeps neighbours apart, so a wrongly consumed unit would show as a
    // missing slash.
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        char16_t pair[2];
        EscapeRawByte(static_cast<uint8_t>(b), pair);
        EXPECT_TRUE(IsRawByteEscape(pair[0], pair[1]));
        units.append(pair, 2);
        units.push_back(u'/');
        expected.push_back(static_cast<char>(b));
        expected.push_back('/');
    }
    EXPECT_EQ(RString(units.c_str(), static_cast<int32_t>(units.size())).ToUTF8String(), expected);
    // Both halves have to fit: the low base by itself carries no byte, and another high surrogate
    // makes an ordinary pair.
    EXPECT_FALSE(IsRawByteEscape(kRawByteEscapeHigh, kRawByteEscapeLowBase));
    EXPECT_FALSE(IsRawByteEscape(0xD800, 0xDE80));
}

TEST(RStringBytes, ToUTF8MatchesPythonOnRandomText)
{
    R_REQUIRE_PYTHON("codecs");
    // The standard fixes the output of mt19937, so the seed gives the same text on each run.
    std::mt19937 random(20261217);
    SCOPED_TRACE("seed 20261217");
    // Well-formed text over every plane: python encodes the same scalars.
    std::u16string units;
    for (int i = 0; i < 3000; ++i)
    {
        uint32_t c = random() % 0x110000;
        // Surrogate values are not characters and Python would refuse them alone; they become
        // letters from A to H.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0x41 + (c & 7);
        // Escapes are kept out because ToUTF8 turns them into single bytes, while Python would
        // write four.
        if (c >= kRawByteEscapeFirst - 1 && c <= kRawByteEscapeLast)
            c = 0x10000;
        if (c >= 0x10000)
        {
            // The value less 0x10000 has 20 bits, ten for each half. For U+1F600 that is 0xF600,
            // giving 0xD83D and 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
        {
            units.push_back(static_cast<char16_t>(c == 0 ? 1 : c));
        }
    }
    std::string hexUnits;
    char hex[8];
    // Four digits per unit, high byte first, match the utf-16-be decoding in the script. Hex in
    // both directions keeps newline and encoding translation away from the data.
    for (char16_t u : units)
    {
        std::snprintf(hex, sizeof(hex), "%04x", static_cast<unsigned>(u));
        hexUnits += hex;
    }
    const auto result = RTest::RunPython(
        "import sys\n"
        "b = bytes.fromhex(sys.stdin.read())\n"
        "sys.stdout.write(b.decode('utf-16-be').encode('utf-8').hex())\n",
        {}, hexUnits);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string ours = RString(units.c_str(), static_cast<int32_t>(units.size())).ToUTF8String();
    std::string oursHex;
    // Read as a signed char, a byte above 0x7F would be widened with leading ones and print as
    // more than two digits.
    for (unsigned char b : ours)
    {
        std::snprintf(hex, sizeof(hex), "%02x", b);
        oursHex += hex;
    }
    EXPECT_EQ(oursHex, result.output);
}

TEST(RStringBytes, ToBuffer8AndToBuffer16)
{
    RBuffer out;
    // A unit above 0xFF is folded first, so U+0100 becomes 'A'. What still does not fit keeps its
    // low byte: U+20AC gives 0xAC. U+00E9 fits and keeps its accent.
    RString(u"\u0100\u20ac\u00e9").ToBuffer8(out, true);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'A', 0xAC, 0xE9, 0}));
    RString::Literal("x\xe9").ToBuffer8(out, false);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'x', 0xE9}));

    RString::Literal("\xe9").ToBuffer16(out, true);
    ASSERT_EQ(out.GetSize(), 4);
    char16_t units[2];
    // The buffer holds bytes, so the units are copied out rather than read through a cast pointer.
    std::memcpy(units, out.GetData(), 4);
    EXPECT_EQ(units[0], 0x00E9);
    EXPECT_EQ(units[1], 0);
    RString().ToBuffer16(out, false);
    EXPECT_EQ(out.GetSize(), 0);
}

// ---- Numbers

TEST(RStringNumbers, FromInteger)
{
    // The width counts digits without the sign, so -5 at width 3 is "-005". Negative values print
    // as sign and magnitude in other bases too, and INT64_MIN is listed because its magnitude does
    // not fit in int64_t.
    const struct { int64_t value; int32_t base, width; char16_t pad; const char* expected; } cases[] = {
        {-5, 10, 3, u'0', "-005"},
        {255, 16, 0, u' ', "FF"},
        {0, 10, 0, u' ', "0"},
        {5, 2, 8, u'0', "00000101"},
        {123456, 10, 2, u' ', "123456"},
        {42, 1, 0, u' ', "42"},  // a base outside 2..16 counts as 10
        {INT64_MIN, 10, 0, u' ', "-9223372036854775808"},
        {INT64_MAX, 16, 0, u' ', "7FFFFFFFFFFFFFFF"},
        {-1, 2, 0, u' ', "-1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(RString::FromInteger(c.value, c.base, c.width, c.pad), c.expected);
    }
    // A width of 100 is beyond the 64 digits a 64-bit value can need and beyond the inline room.
    const RString wide = RString::FromInteger(7, 10, 100, u'.');
    EXPECT_EQ(wide.GetLength(), 100);
    EXPECT_EQ(wide.CharAt(99), u'7');
    EXPECT_EQ(wide.CharAt(0), u'.');
}

TEST(RStringNumbers, FromDoubleCases)
{
    // Up to 9 decimals the count means places behind the point; from 10 on it means significant
    // digits, with trailing zeros dropped and an exponent where needed. Halves round to the even
    // neighbour, so 2.5 gives "2" and 3.5 gives "4". A result of zero in these rows has no minus
    // sign, and a negative count acts as 0.
    const struct { double value; int32_t decimals; const char* expected; } cases[] = {
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {-0.4, 0, "0"},
        {-0.0000001, 2, "0.00"},
        {1234.5678, 12, "1234.5678"},
        {0.5, 1, "0.5"},
        {1.005, 2, "1.00"},  // 1.005 is just below in binary
        {-1.25, 4, "-1.2500"},
        {1e-5, 3, "0.000"},
        {1e20, 12, "1e+20"},
        {0.0001, 10, "0.0001"},
        {0.00001, 10, "1e-05"},
        {1e10, 0, "10000000000"},
        {2.5, -3, "2"},
        {1.0 / 3.0, 120, "0.333333333333333314829616256247390992939472198486328125"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.decimals);
        EXPECT_EQ(RString::FromDouble(c.value, c.decimals), c.expected);
    }
    RString s;
    // Without a count the number gets four decimals, rounded.
    s.AssignNumber(3.14159);
    EXPECT_EQ(s, "3.1416");
}

TEST(RStringNumbers, FromDoubleMatchesPythonFormatting)
{
    R_REQUIRE_PYTHON("random");
    std::mt19937_64 random(77);
    SCOPED_TRACE("seed 77");
    std::string input;
    std::vector<std::pair<double, int>> values;
    for (int i = 0; i < 400; ++i)
    {
        // Magnitudes run from 1e-12 to 1e11 and decimals from 1 to 30, so both formats and tiny
        // values are covered.
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 24) - 12.0);
        const double v = (static_cast<double>(random() % 2000001) - 1000000.0) / 1000000.0 * magnitude;
        const int decimals = 1 + static_cast<int>(random() % 30);
        values.emplace_back(v, decimals);
        char line[64];
        // The %a form writes the double exactly in hex, so Python formats the same value and not a
        // rounded one.
        std::snprintf(line, sizeof(line), "%a %d\n", v, decimals);
        input += line;
    }
    // The script repeats the rule being tested: below 10 decimals, values smaller than 1e-6 become
    // plain zero before fixed formatting, which also loses their sign.
    const auto result = RTest::RunPython(
        "import sys\n"
        "for line in sys.stdin:\n"
        "    h, d = line.split()\n"
        "    v, d = float.fromhex(h), int(d)\n"
        "    if d < 10:\n"
        "        v = 0.0 if abs(v) < 1e-6 else v\n"
        "        print('%.*f' % (d, v))\n"
        "    else:\n"
        "        print('%.*g' % (d, v))\n",
        {}, input);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream expected(result.output);
    for (const auto& [v, decimals] : values)
    {
        std::string line;
        std::getline(expected, line);
        EXPECT_EQ(RString::FromDouble(v, decimals).ToUTF8String(), line) << v << " " << decimals;
    }
}

TEST(RStringNumbers, ToDoubleCases)
{
    // The longest number at the front counts and the rest is ignored, so "1,5,6" reads as 1.5. A
    // comma serves as decimal point, a text without a number gives 0, and values out of range give
    // infinity or 0.
    const struct { const char16_t* text; double expected; } cases[] = {
        {u"1,5", 1.5},     {u"abc", 0.0},      {u"  2e3x", 2000.0},  {u"", 0.0},
        {u"-0.25", -0.25}, {u"+7", 7.0},       {u"+-7", 0.0},        {u"\t\n12", 12.0},
        {u".5", 0.5},      {u"1e400", HUGE_VAL}, {u"-1e400", -HUGE_VAL}, {u"1e-400", 0.0},
        {u"3.\u00e9", 3.0}, {u"1,5,6", 1.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.text).ToUTF8String());
        EXPECT_EQ(RString(c.text).ToDouble(), c.expected);
        EXPECT_EQ(RShortString(c.text).ToDouble(), c.expected);
    }
}

TEST(RStringNumbers, ToDoubleWholeTakesOnlyATextThatIsOneNumber)
{
    const struct { const char16_t* text; bool whole; double expected; } cases[] = {
        {u"0.5", true, 0.5},          {u" 0,5 ", true, 0.5},      {u"+0.125", true, 0.125},
        {u"\t-3\n", true, -3.0},      {u"1e400", true, HUGE_VAL}, {u"inf", true, HUGE_VAL},
        {u"", false, 0.0},            {u"  ", false, 0.0},        {u"abc", false, 0.0},
        {u"0.5abc", false, 0.0},      {u"0.5 0.7", false, 0.0},   {u"+-5", false, 0.0},
        {u"1,5,6", false, 0.0},       {u"3.\u00e9", false, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RString(c.text).ToUTF8String());
        // Starting from -1 shows that a failed call still writes 0 to its argument.
        double value = -1.0;
        EXPECT_EQ(RString(c.text).ToDoubleWhole(value), c.whole);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(RShortString(c.text).ToDoubleWhole(value), c.whole);
    }
    double value = 0.0;
    // NaN is not equal to itself, so it cannot stand in the table and is tested with isnan.
    EXPECT_TRUE(RString(u" -nan ").ToDoubleWhole(value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(RStringNumbers, NumberTextsIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it points to.
    const std::string saved = previous != nullptr ? previous : "C";
    // The second name is tried if the first is not available. A failed call leaves the locale as
    // it was, so skipping here needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE") == nullptr)
        GTEST_SKIP() << "needs a decimal-comma locale (de_DE), not installed";
    const RString text = RString::FromDouble(1.5, 2);
    const double parsed = RString("2.25").ToDouble();
    // Both conversions have run under the comma locale by now. It is put back before the checks,
    // as the setting belongs to the whole process.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.50");
    EXPECT_EQ(parsed, 2.25);
}

// ---- Operators

TEST(RStringOperators, ComparisonHashAndPrinting)
{
    EXPECT_EQ(RString("abc"), RString::Literal("abc"));
    EXPECT_EQ(RShortString("abc"), RString(u"abc"));
    EXPECT_NE(RString("abc"), "abd");
    EXPECT_LT(RString("ab"), RString("abc"));
    // Ordering goes by unit value without folding, so 'Z' (0x5A) comes before 'a' (0x61).
    EXPECT_LT(RString("Z"), RString("a"));
    // Strings that compare equal must hash alike, though one holds 8-bit and the other 16-bit
    // text.
    EXPECT_EQ(std::hash<RString>()(RString::Literal("h\xe9")), std::hash<RString>()(RString(u"h\u00e9")));
    std::ostringstream out;
    out << RString(u"\u00e9!");
    EXPECT_EQ(out.str(), "\xc3\xa9!");
    EXPECT_EQ(RString("x")[0], u'x');
    const std::u16string units(u"a\u0100b");
    EXPECT_EQ(RString(units).ToU16String(), units);
}

// ---- Abbreviation

TEST(RStringAbbreviate, ShortensWordByWord)
{
    struct Case
    {
        const char* text;
        int32_t length;
        const char* expected;
    };
    // A text that fits is unchanged; otherwise the blanks go and words start with a capital. If
    // that is still too long, the words are shortened alike: at 8, two letters from each of three
    // words give 6, where three would give 9. At 2, even the initials are cut.
    const Case cases[] = {
        {"Low Cut Frequency", 17, "Low Cut Frequency"}, {"Low Cut Frequency", 16, "LowCutFrequency"},
        {"Low Cut Frequency", 15, "LowCutFrequency"},   {"Low Cut Frequency", 8, "LoCuFr"},
        {"Low Cut Frequency", 3, "LCF"},                {"Low Cut Frequency", 2, "LC"},
        {"  gain   of band 2", 6, "GOB2"},              {"band gain", 0, ""},
        {"Threshold", 4, "Thre"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.length);
        EXPECT_EQ(RString(c.text).Abbreviate(c.length), c.expected);
    }
}

}  // namespace

TEST(RStringArguments, NextArgumentDropsTheFirstArgument)
{
    struct Case
    {
        const char* text;
        const char* after;
        bool last;
    };
    // The return value says whether the text left behind holds no further separator-delimited
    // argument. A text without a separator is kept whole and gives true, "0.5;" leaves an empty
    // text and also gives true, while ";;3" loses one empty argument and gives false.
    const Case cases[] = {{"", "", true},         {"0.5", "0.5", true},  {"0.5;2", "2", false},
                          {"0.5;", "", true},     {";", "", true},       {";;3", ";3", false},
                          {"a;b;c", "b;c", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        RString text(c.text);
        EXPECT_EQ(text.NextArgument(), c.last);
        EXPECT_EQ(text.ToUTF8String(), c.after);
    }
}
