/*
 * Checks splitting text at a separator, joining a list back together and splitting a name into
 * words. The results are turned into plain UTF-8 strings so that whole lists can be compared at
 * once. Both kinds of split add to the list they are given, which the tests show by putting an
 * item in first.
 */
#include "core/RStringSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RStringArray.h"

namespace {

std::vector<std::string> Parts(const RStringArray& list)
{
    std::vector<std::string> parts;
    for (const RString& s : list)
        parts.push_back(s.ToUTF8String());
    return parts;
}

}  // namespace

TEST(RStringSplitTest, SplitTable)
{
    struct SplitCase {
        const char* text;
        std::vector<std::string> expected;
    };
    // Each separator closes one item, and text behind the last one counts only if it is not empty.
    // So "a;" gives one item, "a;;" gives two and ";" gives a single empty one.
    const SplitCase cases[] = {
        {"a;b", {"a", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {"a;;b", {"a", "", "b"}},
        {"a;;", {"a", ""}},
        {"", {}},
        {";", {""}},
        {";;", {"", ""}},
        {"wav;rf64;raf", {"wav", "rf64", "raf"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        RStringArray list;
        SplitString(c.text, u';', list, RString());
        EXPECT_EQ(Parts(list), c.expected);
    }
}

TEST(RStringSplitTest, SplitAppendsAndUsesTheEmptyItem)
{
    RStringArray list;
    list.Append("kept");
    // The last argument stands in for an empty item, here the one between the two slashes.
    SplitString(u"x//y", u'/', list, "-");
    EXPECT_EQ(Parts(list), (std::vector<std::string>{"kept", "x", "-", "y"}));
}

TEST(RStringSplitTest, Join)
{
    RStringArray list;
    EXPECT_TRUE(JoinStrings(list, ", ").IsEmpty());
    list.Append("a");
    EXPECT_EQ(JoinStrings(list, ", ").ToUTF8String(), "a");
    list.Append("b");
    EXPECT_EQ(JoinStrings(list, ", ").ToUTF8String(), "a, b");
    list.Append(RString(u"\u00e9t\u00e9"));
    EXPECT_EQ(JoinStrings(list, "").ToUTF8String(), "ab\u00e9t\u00e9");
}

TEST(RStringSplitTest, JoinAcrossManyBufferFills)
{
    // Far more than one gathering buffer's worth, with parts that straddle its edges.
    RStringArray list;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // The products run from 0 to 2367781, so parts are one to seven digits long and do not
        // line up with a fixed buffer size.
        const std::string part = std::to_string(i * 7919);
        list.Append(RString(part.c_str()));
        if (i > 0)
            expected += " | ";
        expected += part;
    }
    EXPECT_EQ(JoinStrings(list, " | ").ToUTF8String(), expected);
    EXPECT_EQ(Parts(list).size(), 300u);
}

TEST(RStringSplitTest, SplitWordsTable)
{
    struct WordsCase {
        const char* text;
        bool joinNumbers;
        std::vector<std::string> expected;
    };
    // When numbers are joined, a word made up of digits goes to the word before it, and several
    // may follow: "Band 1 2" is one item. "2nd" is no number, and a run of dashes yields no word.
    const WordsCase cases[] = {
        {"Band 2 Gain", true, {"Band 2", "Gain"}},
        {"Band 2 Gain", false, {"Band", "2", "Gain"}},
        {"Mod 3 - Speed 12", true, {"Mod 3", "Speed 12"}},
        {"2nd Stage", true, {"2nd", "Stage"}},
        {"Band 1 2 x3", true, {"Band 1 2", "x3"}},
        {"  --  ", true, {}},
        {"", true, {}},
        {"EQ 2 Left Gain", true, {"EQ 2", "Left", "Gain"}},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.text);
        RStringArray words;
        words.Append("kept");
        RString(c.text).SplitWords(words, c.joinNumbers);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(Parts(words), expected);
    }
}
