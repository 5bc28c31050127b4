#include <gtest/gtest.h>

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

}  // namespace
