// A list box painted by the textured style in a real window on a private Xvfb, driven by xdotool:
// its rows in item order with the current row's selection colour around the content, and a
// reorder drag that moves an item two rows down (screenshots kept under
// test-artefacts/gui/controls); the first screenshot matches a kept reference image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RListView.h"
#include "gui/draw/RBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr RColor kSelected = RColor::FromRGB(230, 230, 230, 255);
constexpr RColor kItems[] = {RColor::FromRGB(200, 40, 40, 255), RColor::FromRGB(40, 200, 40, 255),
                             RColor::FromRGB(40, 40, 200, 255), RColor::FromRGB(200, 200, 40, 255),
                             RColor::FromRGB(200, 40, 200, 255)};
constexpr int32_t kRow = 20;

void Plain(RStyleElementState& v, RColor colour)
{
    v.present = 1;
    v.op = int32_t(DrawingMode::Copy);
    v.color = colour;
    v.rectangleColor = RColor::FromRGB(0, 0, 0, 0);
    v.gradient = 0;
    v.cornerType = 0;
    v.lineWidth = 0;
}

// The textured style with a plain window ground, plain control ground and a plain selected row.
struct ListStyle : FontLibraryHold, RTexturedStyle {
    ListStyle()
    {
        SetResources(MakeDescription());
        LoadDescription(nullptr);
        Plain(WindowElement.image.Normal(), kGround);
        Plain(ControlElement.image.Normal(), kGround);
        Plain(ListSelectedItem.Normal(), kSelected);
        ListSelector.Clear();
    }
};

struct Ground : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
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

uint32_t Rgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

struct ListX11 : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        window = std::make_unique<Ground>(&root, RString("Editor"));
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("List"), true, {40, 40}, {240, 200}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {240, 200};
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
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    void Show()
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        while (PumpNativeOnce()) {
        }
        RWindows::Get().OnTimer();
    }
    // The middle of a row, in screen coordinates.
    RPoint OnRow(int32_t row)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(), x, y);
        return {x + list->WindowPosition.x + 40,
                y + list->WindowPosition.y + list->ClientRect.top + row * kRow + kRow / 2};
    }
    void MoveTo(RPoint p) { XDoTool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
    // True when every row shows its item's colour (content from 2 pixels in) and the current row
    // the selection colour in its first two columns; the rows are in `order`.
    bool RowsShow(const RTest::RWindowImage& image, const std::vector<int32_t>& order, int32_t current) const
    {
        for (int32_t row = 0; row < int32_t(order.size()); ++row) {
            const int32_t x = list->WindowPosition.x + list->ClientRect.left;
            const int32_t y = list->WindowPosition.y + list->ClientRect.top + row * kRow + kRow / 2;
            if (image.At(x + 10, y) != Rgb(kItems[order[size_t(row)]]))
                return false;
            if (image.At(x, y) != Rgb(row == current ? kSelected : kGround))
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

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    ListStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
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
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "controls";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(RTest::SaveWindowImagePng(image, (folder / "ListBox.png").string()));
    // The kept reference (tests/gui/controls/data/listbox.png; CADMIRA_UPDATE_REFERENCES=1 writes
    // it after a deliberate change of the look): plain fills only, so within 2 steps per channel
    // everywhere.
    const std::filesystem::path reference =
        std::filesystem::path(CADMIRA_SOURCE_DIR) / "tests" / "gui" / "controls" / "data" / "listbox.png";
    if (const char* update = std::getenv("CADMIRA_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        std::filesystem::create_directories(reference.parent_path());
        ASSERT_TRUE(RTest::SaveWindowImagePng(image, reference.string()));
    }
    RBitmap expected;
    ASSERT_NO_THROW(expected.LoadPNGFile(RString(reference.string().c_str()))) << reference;
    ASSERT_EQ(expected.GetWidth(), image.width);
    ASSERT_EQ(expected.GetHeight(), image.height);
    int64_t off = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t a = image.At(x, y);
            const RColor b = expected.PixelAt(x, y);
            off += std::abs(int32_t((a >> 16) & 255) - b.red) > 2 || std::abs(int32_t((a >> 8) & 255) - b.green) > 2 ||
                   std::abs(int32_t(a & 255) - b.blue) > 2;
        }
    EXPECT_EQ(off, 0) << (folder / "ListBox.png");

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
    EXPECT_TRUE(RTest::SaveWindowImagePng(image, (folder / "ListBoxDragged.png").string()));
}

}  // namespace
