// The order editor without a screen: bars laid out by integer shares, drags that reorder and
// write the bound value, keys and double clicks, and the bars painted into a bitmap.

#include "gui/controls/ROrderEditor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/REvent.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RBitmapWindowService.h"
#include "gui/window/RTestStyle.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RValue.h"

namespace {

struct OrderTree : REventReceiver {
    explicit OrderTree(int32_t count, RPoint size = {101, 20})
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {200, 100};
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        editor = new ROrderEditor(window, RString("Order"), &bound);
        editor->ControlType = 1;  // no style background: the bars alone
        editor->Position = {10, 10};
        editor->Size = size;
        editor->gap = 2;
        const RColor colours[] = {RColor::FromRGB(255, 0, 0, 255), RColor::FromRGB(0, 255, 0, 255),
                                  RColor::FromRGB(0, 0, 255, 255), RColor::FromRGB(255, 255, 0, 255)};
        for (int32_t i = 0; i < count; ++i)
            editor->AddElement(RContentRef(), colours[i % 4]);
        editor->GetOrder().Reset(count);
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
        editor->OnOrderChange.Connect(this, &OrderTree::OnOrder);
        editor->ChangeEvent.Connect(this, &OrderTree::OnChange);
    }
    ~OrderTree() override { delete window; }
    void OnOrder(const RControlPayload&) { ++orderChanges; }
    void OnChange(const RControlPayload&) { ++changes; }
    int32_t Send(int32_t type, int32_t x, uint8_t keys = 0, int32_t key = 0)
    {
        RControlEvent event;
        event.type = type;
        event.x = editor->WindowPosition.x + x;
        event.y = editor->WindowPosition.y + 5;
        event.keys = keys;
        event.key = key;
        return editor->HandleEvent(event);
    }
    std::vector<int32_t> Order() const
    {
        const RPermutation& p = editor->GetOrder();
        return std::vector<int32_t>(p.order.begin(), p.order.begin() + p.count);
    }
    RPoint Bar(int32_t element) const
    {
        const RRect& r = editor->elements[element].rect;
        return {r.left, r.right};
    }
    void Paint()
    {
        service.bitmap.Fill(RTest::kOpaqueBlack);
        window->WindowDrawer->PaintControl(editor, RRect{0, 0, editor->Size.x - 1, editor->Size.y - 1});
    }
    RColor At(int32_t x) const
    {
        return service.bitmap.PixelAt(editor->WindowPosition.x + x, editor->WindowPosition.y + 5);
    }

    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RControl root;
    RControl* window = nullptr;
    RDoubleValue bound{nullptr, 0.0, 1.0, 0.0};
    ROrderEditor* editor = nullptr;
    int32_t orderChanges = 0, changes = 0;
};

TEST(ROrderEditorTest, BarsShareTheClientLengthByIntegerDivision)
{
    struct Case {
        int32_t length, count;
        std::vector<RPoint> bars;  // by position
    } cases[] = {
        {101, 3, {{0, 31}, {34, 65}, {68, 100}}},           // 97 free: 32, 32, 33
        {100, 4, {{0, 22}, {25, 47}, {50, 73}, {76, 99}}},  // 94 free: 23, 23, 24, 24
        {10, 1, {{0, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        OrderTree tree(c.count, {c.length, 20});
        EXPECT_EQ(tree.editor->GetResizability(), 1);
        for (int32_t p = 0; p < c.count; ++p)
            EXPECT_EQ(tree.Bar(p), c.bars[p]) << "position " << p;
        // Another order puts the elements into the same slots.
        tree.editor->GetOrder().index = 1;  // 1 0 2 ...
        tree.editor->GetOrder().Decode();
        tree.editor->LayoutBars();
        if (c.count > 1) {
            EXPECT_EQ(tree.Bar(1), c.bars[0]);
            EXPECT_EQ(tree.Bar(0), c.bars[1]);
        }
    }
}

TEST(ROrderEditorTest, DraggingMovesOncePerBarAndWritesTheIndexAsNormalisedValue)
{
    OrderTree tree(4, {100, 20});
    EXPECT_EQ(tree.Send(kLeftPress, 5, kKeyLeftButton), 1);
    EXPECT_EQ(tree.editor->GetCurrent(), 0);
    EXPECT_EQ(tree.editor->dragPosition, 0);
    EXPECT_EQ(tree.editor->grabOffset, -5);
    tree.Send(kMouseMove, 10, kKeyLeftButton);  // still over the dragged bar
    EXPECT_EQ(tree.orderChanges, 0);
    // Straight over two bars onto position 2: one move.
    tree.Send(kMouseMove, 60, kKeyLeftButton);
    EXPECT_EQ(tree.Order(), (std::vector<int32_t>{1, 2, 0, 3}));
    EXPECT_EQ(tree.orderChanges, 1);
    EXPECT_EQ(tree.editor->GetCurrent(), 2);
    EXPECT_EQ(tree.editor->dragPosition, 55);
    const int32_t index = tree.editor->GetOrder().index;
    EXPECT_DOUBLE_EQ(tree.bound.GetNormalized(), index / 479001599.0);
    tree.Send(kMouseMove, 62, kKeyLeftButton);
    EXPECT_EQ(tree.orderChanges, 1);
    tree.Send(kMouseMove, 30, kKeyLeftButton);
    EXPECT_EQ(tree.Order(), (std::vector<int32_t>{1, 0, 2, 3}));
    EXPECT_EQ(tree.orderChanges, 2);
    tree.Send(kLeftRelease, 30);
    EXPECT_EQ(tree.editor->dragPosition, -1);
    tree.Send(kMouseMove, 90, kKeyLeftButton);
    EXPECT_EQ(tree.orderChanges, 2);
    // The order is read back from the value at the next paint (as automation would move it).
    tree.bound.SetNormalized(23 / 479001599.0);
    tree.Paint();
    EXPECT_EQ(tree.Order(), (std::vector<int32_t>{3, 2, 1, 0}));
    // Changes of the selection are posted.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_GE(tree.changes, 1);
}

TEST(ROrderEditorTest, KeysMoveTheSelectionAndDoubleClicksSwitchElements)
{
    OrderTree tree(3);
    struct Step {
        int32_t key;
        int32_t current;
    } steps[] = {{37, 0}, {39, 1}, {39, 2}, {39, 2}, {37, 1}};
    for (const Step& s : steps) {
        EXPECT_EQ(tree.Send(kKeyDown, 0, 0, s.key), 1);
        EXPECT_EQ(tree.Send(kKeyUp, 0, 0, s.key), 1);
        EXPECT_EQ(tree.editor->GetCurrent(), s.current);
    }
    EXPECT_EQ(tree.Order(), (std::vector<int32_t>{0, 1, 2}));  // keys never reorder

    RSwitchParameter on;
    on.SetState(true);
    tree.editor->AddLinkedValue(nullptr);  // element 0: no parameter
    tree.editor->AddLinkedValue(&on);      // element 1; element 2 lies beyond the list
    EXPECT_TRUE(tree.editor->IsElementOn(1));
    EXPECT_EQ(tree.Send(kLeftDoubleClick, 40), 1);
    EXPECT_FALSE(on.GetState());
    EXPECT_FALSE(tree.editor->IsElementOn(1));
    EXPECT_EQ(tree.editor->dragPosition, -1);
    EXPECT_FALSE(tree.editor->SetElementOn(1, false));  // already off
    EXPECT_TRUE(tree.editor->SetElementOn(0, false));   // no parameter: nothing changes
    EXPECT_TRUE(tree.editor->IsElementOn(0));
    // Beyond the parameter list: a button down (selects and starts a drag).
    EXPECT_EQ(tree.Send(kLeftDoubleClick, 80), 1);
    EXPECT_EQ(tree.editor->GetCurrent(), 2);
    EXPECT_EQ(tree.editor->dragPosition, 68);
    EXPECT_TRUE(on.GetState() == false);
}

TEST(ROrderEditorTest, PaintsOnAndOffBarsTheSelectedOneLastAndItsFrame)
{
    OrderTree tree(3);
    RSwitchParameter off;
    tree.editor->AddLinkedValue(nullptr);
    tree.editor->AddLinkedValue(&off);                                  // element 1 is off
    tree.editor->elements[2].color = RColor::FromRGB(90, 90, 90, 255);  // a grey: the shape colour
    tree.style.colors[1] = RColor::FromRGB(0, 200, 200, 255);
    tree.editor->SetCurrent(0, false);
    tree.Paint();
    // On: alpha (255 + 1) x 160 / 256 = 160; off: (255 x 80 + 80) / 256 = 80, then 50.
    const auto scaled = [](int32_t v, int32_t a) { return v * a / 255; };
    EXPECT_NEAR(tree.At(10).red, scaled(255, 160), 2);
    EXPECT_NEAR(tree.At(40).green, scaled(255, 50), 2);
    EXPECT_NEAR(tree.At(80).green, scaled(200, 160), 2);
    EXPECT_NEAR(tree.At(80).red, 0, 1);
    EXPECT_EQ(tree.At(33).red + tree.At(33).green + tree.At(33).blue, 0);  // the gap

    // A dragged selected bar is painted last where the drag holds it, kept inside the client.
    tree.editor->dragPosition = 50;
    tree.Paint();
    EXPECT_NEAR(tree.At(60).red, scaled(255, 160), 2);
    EXPECT_LT(tree.At(60).green, 30);  // the off bar below shows through a little
    tree.editor->dragPosition = 90;
    tree.Paint();
    EXPECT_NEAR(tree.At(100).red, scaled(255, 160), 2);
    EXPECT_NEAR(tree.At(69).red, scaled(255, 160), 2);
    EXPECT_NEAR(tree.At(68).red, 0, 1);

    // The frame of the current bar: red's value 255 moves down by 60.
    tree.editor->dragPosition = -1;
    tree.editor->frameCurrent = true;
    tree.Paint();
    EXPECT_EQ(tree.At(1).red, 195);
    EXPECT_EQ(tree.At(1).green, 0);
    EXPECT_NEAR(tree.At(10).red, scaled(255, 160), 2);
}

}  // namespace
