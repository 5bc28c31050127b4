#include "gui/draw/RGuiKeywordTables.h"

#include <gtest/gtest.h>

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
