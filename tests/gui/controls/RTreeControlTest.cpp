#include "gui/controls/RTreeControl.h"

#include <gtest/gtest.h>

#include "gui/draw/RRecordingDrawer.h"
#include "io/RXmlElement.h"

namespace {

// A tree of 18-pixel rows, 16-pixel indents and a client area of five rows, at (10, 20) in its
// window:  A (B, C (D)), E, F, G, H, I, J.
struct TreeFixture : REventReceiver {
    TreeFixture()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        tree = new RDirectoryTree(window, RString("Folders"));
        tree->WindowPosition = {10, 20};
        tree->ClientRect = {0, 0, 199, 89};
        RTreeItem& top = tree->GetRoot();
        a = top.AddChild(std::make_unique<RTreeItem>(RString("A")));
        a->AddChild(std::make_unique<RTreeItem>(RString("B")));
        c = a->AddChild(std::make_unique<RTreeItem>(RString("C")));
        c->AddChild(std::make_unique<RTreeItem>(RString("D")));
        for (const char* name : {"E", "F", "G", "H", "I", "J"})
            top.AddChild(std::make_unique<RTreeItem>(RString(name)));
        tree->BuildRows();
        tree->ItemActionEvent.Connect(this, &TreeFixture::OnAction);
    }
    ~TreeFixture() override { delete window; }
    void OnAction(const RTreeItemPayload& payload) { actions += payload.item->Text.ToUTF8String(); }
    std::string Rows() const
    {
        std::string text;
        for (int32_t r = 0; r < tree->GetRowCount(); ++r)
            text += tree->GetRowItem(r)->Text.ToUTF8String();
        return text;
    }
    std::string Current() const
    {
        const RTreeItem* item = tree->GetCurrentItem();
        return item ? item->Text.ToUTF8String() : "-";
    }
    int32_t Send(int32_t type, int32_t key, int32_t x = 0, int32_t y = 0)
    {
        RControlEvent event;
        event.type = type;
        event.key = key;
        event.x = x + 10;  // window coordinates
        event.y = y + 20;
        return tree->HandleEvent(event);
    }

    RControl root;
    RControl* window;
    RTreeControl* tree;
    RTreeItem* a;
    RTreeItem* c;
    std::string actions;
};

TEST(TreeControlTest, RowsFollowExpansionAndMode)
{
    TreeFixture f;
    EXPECT_EQ(f.Rows(), "AEFGHIJ");
    f.tree->SetExpanded(*f.a, true);
    EXPECT_EQ(f.Rows(), "ABCEFGHIJ");
    f.tree->SetExpanded(*f.c, true);
    EXPECT_EQ(f.Rows(), "ABCDEFGHIJ");
    f.tree->SetExpanded(*f.a, false);
    EXPECT_EQ(f.Rows(), "AEFGHIJ");
    // Outside tree mode every item shows.
    f.tree->Mode = 0;
    f.tree->BuildRows();
    EXPECT_EQ(f.Rows(), "ABCDEFGHIJ");
    EXPECT_EQ(f.c->Depth, 1);
}

TEST(TreeControlTest, KeysActAsListed)
{
    TreeFixture f;
    struct KeyCase {
        int32_t key;
        const char* current;
        const char* actions;
        const char* rows;
    };
    // From A (row 0) with five rows to a page.
    const KeyCase cases[] = {
        {40, "E", "", "AEFGHIJ"},                                   // Down
        {38, "A", "", "AEFGHIJ"},                                   // Up
        {34, "I", "", "AEFGHIJ"},                                   // Page Down: five rows
        {35, "J", "", "AEFGHIJ"},                                   // End
        {34, "J", "", "AEFGHIJ"},                                   // Page Down stops at the last row
        {33, "E", "", "AEFGHIJ"},                                   // Page Up
        {36, "A", "", "AEFGHIJ"},                                   // Home
        {32, "A", "", "ABCEFGHIJ"},                                 // Space opens an item with children
        {40, "B", "", "ABCEFGHIJ"},   {32, "B", "B", "ABCEFGHIJ"},  // Space on a leaf performs its action
        {13, "B", "BB", "ABCEFGHIJ"},                               // Enter performs the action
        {38, "A", "BB", "ABCEFGHIJ"}, {32, "A", "BB", "AEFGHIJ"},   // Space closes it again
    };
    f.tree->SelectRow(0);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(f.Send(kKeyDown, c.key), 1);
        EXPECT_EQ(f.Current(), c.current);
        EXPECT_EQ(f.actions, c.actions);
        EXPECT_EQ(f.Rows(), c.rows);
    }
    // The scroll offset keeps the current row in view.
    f.Send(kKeyDown, 35);
    EXPECT_EQ(f.tree->ScrollOffset, 7 * 18 - 90);
}

TEST(TreeControlTest, KeyUpsAreConsumedEvenWithoutACurrentItem)
{
    TreeFixture f;
    ASSERT_EQ(f.tree->GetCurrentItem(), nullptr);
    for (const int32_t key : {13, 32, 33, 34, 35, 36, 38, 40}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(f.Send(kKeyUp, key), 1);
    }
    // Key downs need a current item; without one they go to the control base.
    f.Send(kKeyDown, 40);
    f.Send(kKeyDown, 32);
    EXPECT_EQ(f.Current(), "-");
    EXPECT_EQ(f.Send(kKeyUp, 65), 0);
    EXPECT_EQ(f.actions, "");
}

TEST(TreeControlTest, PressesOnBoxesAndRows)
{
    TreeFixture f;
    // Row 0 (A, depth 0): expand box at x 2..17, own box 18..33, text beyond.
    EXPECT_EQ(f.tree->GetCursor({5, 5}, nullptr), 4);
    EXPECT_EQ(f.tree->GetCursor({20, 5}, nullptr), 4);
    EXPECT_EQ(f.tree->GetCursor({60, 5}, nullptr), 0);
    EXPECT_EQ(f.tree->GetCursor({5, 20}, nullptr), 0);  // E has no children: no expand box
    EXPECT_EQ(f.Send(kLeftPress, 0, 5, 5), 1);
    EXPECT_EQ(f.Rows(), "ABCEFGHIJ");
    EXPECT_EQ(f.Current(), "-");
    EXPECT_EQ(f.Send(kLeftPress, 0, 20, 5), 1);
    EXPECT_EQ(f.actions, "A");
    // Row 2 (C, depth 1): its expand box is one indent in.
    EXPECT_EQ(f.Send(kLeftPress, 0, 5 + 16, 2 * 18 + 3), 1);
    EXPECT_EQ(f.Rows(), "ABCDEFGHIJ");
    EXPECT_EQ(f.Send(kLeftPress, 0, 100, 3 * 18 + 3), 1);
    EXPECT_EQ(f.Current(), "D");
    EXPECT_EQ(f.actions, "A");
    EXPECT_EQ(f.Send(kLeftDoubleClick, 0, 100, 18 + 3), 1);
    EXPECT_EQ(f.Current(), "B");
    EXPECT_EQ(f.actions, "AB");
    // Outside the client area the base gets the press.
    EXPECT_EQ(f.tree->RowAt({100, 95}), -1);
    // Outside tree mode there is no expand box: the press selects.
    f.tree->Mode = 0;
    f.tree->BuildRows();
    EXPECT_EQ(f.Send(kLeftPress, 0, 5, 5), 1);
    EXPECT_EQ(f.Current(), "A");
}

TEST(TreeControlTest, WheelScrollsWithinTheRows)
{
    TreeFixture f;
    RControlEvent wheel;
    wheel.type = kWheel;
    wheel.wheel = -120;
    EXPECT_EQ(f.tree->HandleEvent(wheel), 1);
    EXPECT_EQ(f.tree->ScrollOffset, 7 * 18 - 90);  // three rows asked, the end reached first
    wheel.wheel = 240;
    f.tree->HandleEvent(wheel);
    EXPECT_EQ(f.tree->ScrollOffset, 0);
    wheel.keys = kKeyCtrl;
    wheel.wheel = -120;
    f.tree->HandleEvent(wheel);
    EXPECT_EQ(f.tree->ScrollOffset, 0);
}

// Records the rows painted and their rectangles.
struct RowRecorder : RDirectoryTree {
    using RDirectoryTree::RDirectoryTree;
    void PaintRow(RDrawer& drawer, int32_t row, const RRect& rect) override
    {
        painted.push_back({row, rect});
        RDirectoryTree::PaintRow(drawer, row, rect);
    }
    std::vector<std::pair<int32_t, RRect>> painted;
};

TEST(TreeControlTest, PaintsTheRowsFromTheScrollOffsetWhileTheyStartInsideTheClip)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RowRecorder tree(&root, RString("Folders"));
    tree.ClientRect = {0, 0, 199, 89};
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        tree.GetRoot().AddChild(std::make_unique<RTreeItem>(RString(name)));
    tree.BuildRows();
    tree.ScrollOffset = 20;
    RTest::RRecordingDrawer drawer;
    tree.PaintRows(drawer, RRect{0, 0, 199, 40});
    ASSERT_EQ(tree.painted.size(), 3u);
    EXPECT_EQ(tree.painted[0].first, 1);
    EXPECT_EQ(tree.painted[0].second, (RRect{2, -2, 197, 15}));
    EXPECT_EQ(tree.painted[2].first, 3);
    // A clip outside the client area paints nothing.
    tree.painted.clear();
    tree.PaintRows(drawer, RRect{0, 95, 199, 120});
    EXPECT_TRUE(tree.painted.empty());
}

TEST(TreeControlTest, ExpansionStateRoundTripsAndSurvivesDamage)
{
    TreeFixture f;
    f.tree->SetExpanded(*f.a, true);
    f.tree->SetExpanded(*f.c, true);
    RXmlElement saved(RString("Tree"));
    f.tree->StoreExpansion(saved);
    EXPECT_EQ(saved.GetSubItemCount(), 7);
    ASSERT_NE(saved.GetFirstChild()->FindAttribute("open"), nullptr);
    EXPECT_EQ(saved.GetFirstChild()->GetNextSibling()->FindAttribute("open"), nullptr);

    TreeFixture g;
    g.tree->LoadExpansion(saved);
    EXPECT_EQ(g.Rows(), "ABCDEFGHIJ");

    // Check states are masked to two bits, "open" false closes, surplus items are ignored.
    RXmlElement damaged(RString("Tree"));
    RXmlElement* first = new RXmlElement(RString("item"), &damaged);
    first->SetAttribute("check", RVariant()).SetInt32(-1);
    first->SetAttribute("open", RVariant()).SetBool(false);
    for (int32_t i = 0; i < 3; ++i)
        new RXmlElement(RString("item"), new RXmlElement(RString("item"), first));
    g.tree->LoadExpansion(damaged);
    EXPECT_EQ(g.a->Flags & RTreeItem::kCheckMask, 3u);
    EXPECT_EQ(g.Rows(), "AEFGHIJ");
}

}  // namespace
