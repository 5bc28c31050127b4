// A list box painted by the textured style in a real window on a private Xvfb, driven by xdotool:
// its rows in item order with the current row's selection colour around the content, and a
// reorder drag that moves an item two rows down (screenshots kept under
// test-artefacts/gui/controls); the first screenshot matches a kept reference image.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RListView.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr RColor kSelected = RColor::FromRGB(230, 230, 230, 255);
constexpr RColor kItems[] = {RColor::FromRGB(200, 40, 40, 255), RColor::FromRGB(40, 200, 40, 255),
                             RColor::FromRGB(40, 40, 200, 255), RColor::FromRGB(200, 200, 40, 255),
                             RColor::FromRGB(200, 40, 200, 255)};
constexpr int32_t kRow = 20;

// The textured style with a plain window ground, plain control ground and a plain selected row.
struct ListStyle : ReadyStyle {
    ListStyle()
    {
        PlainVariant(WindowElement.image.Normal(), kGround);
        PlainVariant(ControlElement.image.Normal(), kGround);
        PlainVariant(ListSelectedItem.Normal(), kSelected);
        ListSelector.Clear();
    }
};

// A content that fills its rectangle with one colour.
struct FillPainter : RContentPainter {
    explicit FillPainter(RColor colour) : colour(colour) {}
    RContentPainter* Clone() const override { return new FillPainter(*this); }
    void Paint(const RContentRef&, RDrawer& drawer, const RRect& rect, uint8_t) override
    {
        RRect r{rect.left, rect.top + 2, rect.right, rect.bottom - 2};
        drawer.FillRectangle(r, colour, DrawingMode::Copy);
    }
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override
    {
        w = 60;
        h = kRow;
    }
    bool IsMultiLine(int32_t) override { return false; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return 60; }
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t, int32_t* out) override
    {
        if (out)
            *out = 60;
        return kRow;
    }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return 60; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return kRow; }
    RColor colour;
};

struct ListX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach();
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "List", {40, 40}, {240, 200});
        list = new RLayoutListBox(window.get(), RString("List"));
        list->Position = {20, 20};
        list->Size = {160, 5 * kRow};
        list->ItemHeight = kRow;
        list->ItemHeightInPixels = true;
        list->ItemsMovable = true;
        for (RColor colour : kItems) {
            RContentRef content;
            content.Write().SetPainter(new FillPainter(colour), true);
            list->GetItems().Append(new RListItem(content));
        }
        list->OnDragEnd.Connect(&dragEnds, &Counter::On);
    }
    // The middle of a row, in screen coordinates.
    RPoint OnRow(int32_t row) { return Screen(list, {40, list->ClientRect.top + row * kRow + kRow / 2}); }
    // True when every row shows its item's colour (content from 2 pixels in) and the current row
    // the selection colour in its first two columns; the rows are in `order`.
    bool RowsShow(const RTest::RWindowImage& image, const std::vector<int32_t>& order, int32_t current) const
    {
        for (int32_t row = 0; row < int32_t(order.size()); ++row) {
            const int32_t x = list->WindowPosition.x + list->ClientRect.left;
            const int32_t y = list->WindowPosition.y + list->ClientRect.top + row * kRow + kRow / 2;
            if (image.At(x + 10, y) != ToRgb(kItems[order[size_t(row)]]))
                return false;
            if (image.At(x, y) != ToRgb(row == current ? kSelected : kGround))
                return false;
        }
        return true;
    }

    struct Counter : REventReceiver {
        void On(const RListBoxMovePayload& payload)
        {
            ++count;
            last = payload;
        }
        int32_t count = 0;
        RListBoxMovePayload last;
    };

    ListStyle style;
    RLayoutListBox* list = nullptr;
    Counter dragEnds;
};

TEST_F(ListX11, RowsPaintInOrderAndADragMovesAnItem)
{
    Show();
    EXPECT_EQ(list->RowHeight, kRow);
    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) && RowsShow(image, {0, 1, 2, 3, 4}, 0);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "ListBox"));
    // Plain fills only, so within 2 steps per channel everywhere.
    EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/listbox.png", 2), 0)
        << "test-artefacts/gui/controls/ListBox.png";

    // Press on row 1, drag onto row 3, release: the item moves there and stays current.
    MoveTo(OnRow(1));
    XDoTool({"mousedown", "1"});
    MoveTo(OnRow(2));
    MoveTo(OnRow(3));
    XDoTool({"mouseup", "1"});
    EXPECT_TRUE(PumpUntil([&] { return dragEnds.count == 1; }));
    EXPECT_EQ(dragEnds.last.source, 1);
    EXPECT_EQ(dragEnds.last.target, 3);
    EXPECT_EQ(list->GetCurrent(), 3);
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) && RowsShow(image, {0, 2, 3, 1, 4}, 3);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "ListBoxDragged"));
}

}  // namespace
