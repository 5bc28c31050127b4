/*
 * Tests how a list item measures, shares and compares its content. A stub painter gives different
 * heights with and without a width, so the measured number shows which of the two was used. The
 * text cases run one table through both CompareText and CompareItems, which must agree.
 */
#include "gui/controls/RListItem.h"

#include <gtest/gtest.h>

#include "gui/draw/RRecordingDrawer.h"

namespace {

// A content painter of fixed height 17 and of height width / 2 at a width.
struct FixedPainter : RContentPainter {
    RContentPainter* Clone() const override { return new FixedPainter(*this); }
    void Paint(const RContentRef&, RDrawer&, const RRect&, uint8_t) override {}
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override { w = 40, h = 17; }
    bool IsMultiLine(int32_t) override { return true; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return 40; }
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t width, int32_t* out) override
    {
        if (out)
            *out = width;
        // Integer division, so a width of 1 gives 0 and 60 gives 30.
        return width / 2;
    }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return 40; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return 17; }
};

TEST(ListItemTest, MeasuresPlainOrAtAWidth)
{
    RContentRef content;
    content.Write().SetPainter(new FixedPainter, true);
    RListItem item(content);
    RTest::RRecordingDrawer drawer;
    EXPECT_EQ(item.MeasureItemContent(drawer, 0), 17);
    // Zero and negative widths mean no width at all: the stub would answer -2 for -5, so 17 proves
    // the plain height was taken.
    EXPECT_EQ(item.MeasureItemContent(drawer, -5), 17);
    EXPECT_EQ(item.MeasureItemContent(drawer, 1), 0);
    EXPECT_EQ(item.MeasureItemContent(drawer, 60), 30);
    // A default item measures 0 even at a usable width.
    EXPECT_EQ(RListItem().MeasureItemContent(drawer, 60), 0);
}

TEST(ListItemTest, SharesItsContentAndComparesTextsWithoutRegardToCase)
{
    RListItem item(RContentRef::MakeText(RString("Beta"), RControlContent::kValueTextOptions));
    {
        RContentRef copy = item.GetContent();
        EXPECT_EQ(copy.GetShareCount(), 2);
        // Same address, so the copy refers to the item's own content object rather than a
        // duplicate.
        EXPECT_EQ(&*copy, &*item.GetContent());
    }
    EXPECT_EQ(item.GetContent().GetShareCount(), 2);  // the temporary's reference only
    EXPECT_EQ(item.GetText(), RString("Beta"));
    EXPECT_EQ(RListItem().GetText(), RString());

    struct Case {
        const char* text;
        int32_t order;
    } cases[] = {{"Beta", 0}, {"Alpha", 1}, {"Gamma", -1}, {"Bet", 1}, {"Betas", -1},
                 {"beta", 0}, {"BETA", 0},  {"alpha", 1},  {"", 1}};
    // The order is the item's relative to the argument: "Beta" follows its prefix "Bet" (1) and
    // precedes "Betas" (-1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(item.CompareText(RString(c.text)), c.order);
        const RListItem other(RContentRef::MakeText(RString(c.text), 0));
        EXPECT_EQ(item.CompareItems(other), c.order);
    }
}

}  // namespace
