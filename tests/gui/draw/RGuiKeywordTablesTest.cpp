#include "gui/draw/RGuiKeywordTables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(RGuiKeywordTablesTest, AlignmentWordsMatchWholeAndWithoutCase)
{
    for (const auto* table : {&GetAlignmentKeywords(), &GetFontLayoutAlignmentKeywords()})
    {
        for (const char* word : {"center", "CENTER", "Center"})
            EXPECT_EQ(table->Find(RTextRef(word)), 1) << word;
        EXPECT_EQ(table->Find(RTextRef("Centre")), -1);
        EXPECT_EQ(table->Find(RTextRef("Lefty")), -1);
        EXPECT_EQ(table->Find(RTextRef("")), -1);
    }
    EXPECT_NE(&GetAlignmentKeywords(), &GetFontLayoutAlignmentKeywords());
    EXPECT_EQ(GetVerticalAlignmentKeywords().Find(RTextRef("bottom")), 2);
    EXPECT_EQ(GetThreeStateKeywords().Find(RTextRef("GRAYED")), 2);
    EXPECT_EQ(GetColorizeAlgorithmKeywords().Find(RTextRef("brightness only saturated")), 2);
}

TEST(RGuiKeywordTablesTest, EveryNameFindsItsOwnIndex)
{
    auto check = [](const auto& table, int32_t count) {
        ASSERT_EQ(table.GetCount(), count);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(table.Find(RTextRef(table.GetName(i))), i) << table.GetName(i);
    };
    check(GetThreadPriorityKeywords(), 7);
    check(GetStyleMetricKeywords(), 50);
    EXPECT_STREQ(GetStyleMetricKeywords().GetName(26), "NoColor2ForTextAndShapes");
    EXPECT_STREQ(GetStyleMetricKeywords().GetName(49), "UnitColorizeTracker");
    EXPECT_STREQ(GetThreadPriorityKeywords().GetName(6), "Critical");
}

}  // namespace

namespace {

template <int32_t N>
void ExpectEveryNameFoundInAnyCase(const RKeywordTable<N>& table, int32_t count)
{
    ASSERT_EQ(table.GetCount(), count);
    for (int32_t i = 0; i < count; ++i) {
        RString upper(table.GetName(i));
        upper.MakeUpperAscii();
        EXPECT_EQ(table.Find(RTextRef(table.GetName(i))), i) << table.GetName(i);
        EXPECT_EQ(table.Find(upper), i) << table.GetName(i);
    }
}

TEST(RGuiKeywordTablesTest, StandardIconNames)
{
    const struct {
        const char* text;
        int32_t icon;
    } cases[] = {{"left", 0},
                 {"LEFT", 0},
                 {"Left", 0},
                 {"stepsequencer", 137},
                 {"rotate-left", 18},
                 {"leftt", -1},
                 {"", -1},
                 {"controlitem", -1},
                 {"checkboxon", 93},
                 {"checkboxoff", 92},
                 {"CheckBoxGrayed", 94},
                 {"checkbox", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindStdIconByName(RTextRef(c.text)), c.icon) << c.text;
    EXPECT_EQ(FindStdIconByName(RTextRef(u"l\u00E9ft")), -1) << "no accent folding";
    ExpectEveryNameFoundInAnyCase(GetStdIconKeywords(), 138);

    // The build settles on 8 hashed characters with at most 4 names in one home slot; the three
    // check-box icons share their first 8 characters and so one chain.
    const RKeywordTable<138>& icons = GetStdIconKeywords();
    EXPECT_EQ(icons.GetPrefixLength(), 8);
    int32_t loads[138] = {};
    int32_t fullest = 0;
    for (int32_t i = 0; i < 138; ++i)
        fullest = std::max(fullest, ++loads[RKeywordHash::Compute(RTextRef(icons.GetName(i)), 8) % 138]);
    EXPECT_EQ(fullest, 4);
    const uint32_t home = RKeywordHash::Compute(RTextRef("checkboxon"), 8) % 138;
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("checkboxoff"), 8) % 138, home);
    EXPECT_EQ(RKeywordHash::Compute(RTextRef("checkboxgrayed"), 8) % 138, home);
}

TEST(RGuiKeywordTablesTest, EnumerationsOfTheLayoutLanguage)
{
    ExpectEveryNameFoundInAnyCase(GetStdCursorKeywords(), 14);
    ExpectEveryNameFoundInAnyCase(GetStdColorKeywords(), 5);
    ExpectEveryNameFoundInAnyCase(GetCaptionTypeKeywords(), 4);
    ExpectEveryNameFoundInAnyCase(GetModalResultKeywords(), 5);
    ExpectEveryNameFoundInAnyCase(GetLanguageKeywords(), 142);
    ExpectEveryNameFoundInAnyCase(GetCountryKeywords(), 241);
    ExpectEveryNameFoundInAnyCase(GetLayoutControlTypeKeywords(), 25);
    ExpectEveryNameFoundInAnyCase(GetContentAlignmentKeywords(), 11);

    // "no" is a bitmap and a cursor, each with its own number; the unnamed cursors 14 and 15 are
    // never found, not even for an empty text.
    EXPECT_EQ(GetContentImageKeywords().Find("no"), 1);
    EXPECT_EQ(GetStdCursorKeywords().Find("no"), 5);
    EXPECT_EQ(GetStdCursorKeywords().Find(""), -1);
    EXPECT_EQ(GetStdCursorKeywords().GetName(14), nullptr);
    EXPECT_EQ(GetStdCursorKeywords().GetNames()[15], nullptr);

    const struct {
        const char* text;
        int32_t index;
    } languages[] = {{"English", 31}, {"german", 42}, {"Nynorsk", 141}, {"Afghanistan", -1}};
    for (const auto& c : languages)
        EXPECT_EQ(GetLanguageKeywords().Find(RTextRef(c.text)), c.index) << c.text;
    EXPECT_EQ(GetCountryKeywords().Find("zimbabwe"), 240);
    EXPECT_EQ(GetCountryKeywords().Find("English"), -1);
    EXPECT_EQ(GetLayoutControlTypeKeywords().Find("CHECKBOX"), 10);
    EXPECT_EQ(GetLayoutControlTypeKeywords().Find("menubar"), 24);
    EXPECT_EQ(GetContentAlignmentKeywords().Find("LEFT,TOP"), 5);
    EXPECT_EQ(GetContentAlignmentKeywords().Find("right,bottom"), 10);
}

}  // namespace
