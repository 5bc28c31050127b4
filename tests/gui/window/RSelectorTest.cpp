#include <gtest/gtest.h>

#include "gui/controls/REnumValue.h"
#include "gui/window/RValueEntryDialog.h"
#include "io/RXmlElement.h"

namespace {

struct Root : RControl {
    Root() { Set(IsRoot, true); }
};

std::vector<RString> Items(int32_t n)
{
    std::vector<RString> items;
    for (int32_t i = 0; i < n; ++i)
        items.push_back(RString::FromInteger(i));
    return items;
}

TEST(SelectorGridTest, FiveItemsInTwoColumnsTileTheClientInThreeRows)
{
    Root root;
    RSelector selector(&root, RString("Sel"), Items(5), 0);
    selector.Options = RSelector::kVertical;
    selector.Columns = 2;
    selector.Size = {100, 90};
    selector.Layout();
    ASSERT_EQ(selector.ClientRect.left, 0);
    ASSERT_EQ(selector.ClientRect.right, 99);
    ASSERT_EQ(selector.ClientRect.bottom, 89);
    const RRect expected[5] = {
        {0, 0, 49, 29}, {50, 0, 99, 29}, {0, 30, 49, 59}, {50, 30, 99, 59}, {0, 60, 49, 89}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(selector.GetCell(i).left, expected[i].left) << i;
        EXPECT_EQ(selector.GetCell(i).top, expected[i].top) << i;
        EXPECT_EQ(selector.GetCell(i).right, expected[i].right) << i;
        EXPECT_EQ(selector.GetCell(i).bottom, expected[i].bottom) << i;
    }
    EXPECT_EQ(selector.ItemAt({75, 75}), -1);  // the third row's second cell stays empty
    EXPECT_EQ(selector.ItemAt({10, 75}), 4);

    // One row without the vertical option: the cells split the width exactly.
    selector.Options = 0;
    selector.Size = {10, 10};
    selector.Layout();
    EXPECT_EQ(selector.GetCell(0).right, 1);
    EXPECT_EQ(selector.GetCell(4).left, 8);
    EXPECT_EQ(selector.GetCell(4).right, 9);
}

TEST(SelectorGridTest, SelectionClampingArrowsAndWindowState)
{
    Root root;
    RSelector selector(&root, RString("Sel"), Items(3), 0);
    int32_t changes = 0;
    struct Counter : REventReceiver {
        int32_t* n;
        void On(const RControlPayload&) { ++*n; }
    } counter;
    counter.n = &changes;
    selector.ChangeEvent.Connect(&counter, &Counter::On);
    selector.SetSelection(10, false);
    EXPECT_EQ(selector.GetIndex(), 2);
    selector.Options = RSelector::kUnclamped;
    selector.SetSelection(10, false);
    EXPECT_EQ(selector.GetIndex(), 10);
    selector.Options = 0;
    selector.SetSelection(2, true);
    EXPECT_EQ(changes, 1);

    // The arrows stop at the ends and are consumed there too.
    RControlEvent right;
    right.type = kKeyDown;
    right.key = 39;
    EXPECT_EQ(selector.HandleEvent(right), 1);
    EXPECT_EQ(selector.GetIndex(), 2);
    RControlEvent left = right;
    left.key = 37;
    EXPECT_EQ(selector.HandleEvent(left), 1);
    EXPECT_EQ(selector.GetIndex(), 1);
    EXPECT_EQ(changes, 2);

    RXmlElement state("State");
    selector.SaveWindowState(state);
    EXPECT_EQ(state.GetAttributeText("selected").ToUTF8String(), "1");
    RVariant v;
    v.SetInt32(7);
    state.SetAttribute("selected", v);
    selector.RestoreWindowState(state);
    EXPECT_EQ(selector.GetIndex(), 2);
    EXPECT_EQ(changes, 2);  // restoring fires nothing
    RXmlElement none("State");
    selector.RestoreWindowState(none);
    EXPECT_EQ(selector.GetIndex(), 2);

    // Without items the selection is 0.
    RSelector empty(&root, RString("Empty"), {}, -1);
    empty.SetSelection(5, false);
    EXPECT_EQ(empty.GetIndex(), 0);
}

// Two groups in the vertical arrangement: headers stack from the top up to the active group and
// from the bottom after it; only the active group's items get cells.
TEST(SelectorGroupTest, TheActiveGroupFollowsTheSelectionAndAHeaderClickShowsItsGroup)
{
    Root root;
    RSelector selector(&root, RString("Sel"), Items(5), 0);
    selector.Options = RSelector::kVertical;
    selector.AddGroup(RString("First"), 0);
    selector.AddGroup(RString("Second"), 3);
    selector.Size = {100, 200};
    selector.Layout();
    const auto& groups = selector.GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    const int32_t headerHeight = groups[0].header.bottom - groups[0].header.top + 1;
    ASSERT_GE(headerHeight, 10);  // the caption (none without a font) and the scaled margin
    EXPECT_EQ(groups[0].header.top, 0);
    EXPECT_EQ(groups[1].header.bottom, 199);
    EXPECT_EQ(groups[1].header.bottom - groups[1].header.top + 1, headerHeight);
    // Items 0 to 2 share the space between the headers; 3 and 4 have no cell.
    EXPECT_EQ(selector.GetCell(0).top, headerHeight);
    EXPECT_EQ(selector.GetCell(2).bottom, groups[1].header.top - 1);
    EXPECT_LT(selector.GetCell(3).right, selector.GetCell(3).left);

    // A selection in the second group makes it active at the next layout: its header moves up.
    selector.SetSelection(4, false);
    selector.Layout();
    EXPECT_EQ(selector.GetActiveGroup(), 1);
    EXPECT_EQ(groups[1].header.top, headerHeight);
    EXPECT_LT(selector.GetCell(0).right, selector.GetCell(0).left);
    EXPECT_EQ(selector.GetCell(4).bottom, 199);

    // A click on the first header shows the first group; the selection stays.
    RControlEvent press;
    press.type = kLeftPress;
    press.x = 50;
    press.y = 2;
    selector.HandleEvent(press);
    selector.Layout();
    EXPECT_EQ(selector.GetActiveGroup(), 0);
    EXPECT_EQ(selector.GetIndex(), 4);
    EXPECT_GE(selector.GetCell(1).right, selector.GetCell(1).left);

    // The minimal size holds every header and the tallest group.
    int32_t width = 0, height = 0;
    selector.GetContentMinimalSize(width, height);
    RSelector plain(&root, RString("Plain"), Items(3), 0);
    plain.Options = RSelector::kVertical;
    int32_t plainWidth = 0, plainHeight = 0;
    plain.GetContentMinimalSize(plainWidth, plainHeight);
    EXPECT_EQ(height, plainHeight + 2 * headerHeight);
}

TEST(SelectorValueTest, TheSelectionFollowsAndSetsTheBoundValue)
{
    static const char* const kWords[] = {"Low", "Mid", "High"};
    int32_t bound = 1;
    REnumValue value(kWords, 3, &bound);
    Root root;
    RSelector selector(&root, RString("Sel"), {}, -1);
    selector.SetSource(new RValueSelectorSource(value), true);
    ASSERT_EQ(selector.GetItems().size(), 3u);
    EXPECT_EQ(selector.GetItems()[2].ToUTF8String(), "High");
    EXPECT_EQ(selector.GetIndex(), 1);
    selector.SetSelection(2, true);
    EXPECT_EQ(bound, 2);
    // The value moved elsewhere: the next update takes it.
    value.SetIndex(0);
    selector.Actualise();
    EXPECT_EQ(selector.GetIndex(), 0);
}

TEST(SelectorPaintTest, TheSelectedCellsShadeMovesTheBrightestChannelTowardsTheMiddle)
{
    struct Case {
        RColor highlight;
        int32_t k;
        RColor shade;
    };
    const Case cases[] = {
        {RColor::FromRGB(200, 100, 0, 255), 40, RColor::FromRGB(160, 80, 0, 255)},
        {RColor::FromRGB(150, 150, 150, 90), 200, RColor::FromRGB(0, 0, 0, 90)},
        {RColor::FromRGB(50, 100, 20, 255), 60, RColor::FromRGB(80, 160, 32, 255)},
        {RColor::FromRGB(0, 0, 0, 255), 70, RColor::FromRGB(70, 70, 70, 255)},
        {RColor::FromRGB(100, 0, 0, 255), 250, RColor::FromRGB(255, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        const RColor shade = RSelector::ShadeOf(c.highlight, c.k);
        EXPECT_EQ(shade, c.shade) << int(c.highlight.red) << " " << c.k << ": " << int(shade.red) << ","
                                  << int(shade.green) << "," << int(shade.blue);
    }
}

}  // namespace
