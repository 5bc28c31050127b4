// A scroll bar painted by the textured style in a real window on a private Xvfb, driven by
// xdotool: its track and locator pixels where the locator arithmetic puts them, a drag of the
// locator and clicks on its arrows (screenshots kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RScrollBar.h"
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
constexpr RColor kTrack = RColor::FromRGB(60, 60, 60, 255);
constexpr RColor kLocator = RColor::FromRGB(200, 180, 40, 255);
constexpr int32_t kArrow = 12;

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

// The textured style with plain scroll-bar elements, 12-pixel arrow zones and a window ground.
struct BarStyle : FontLibraryHold, RTexturedStyle {
    BarStyle()
    {
        SetResources(MakeDescription());
        LoadDescription(nullptr);
        Plain(WindowElement.image.Normal(), kGround);
        for (RStyleScrollBar* record : {&HScrollBar, &VScrollBar}) {
            Plain(record->image.Normal(), kTrack);
            Plain(record->imageDark.Normal(), kTrack);
            Plain(record->locator.Normal(), kLocator);
            Plain(record->locatorDark.Normal(), kLocator);
            record->arrowSize = {kArrow, kArrow};
            record->minLocatorSize = {10, 10};
        }
        // The ground is light, so the bar's light pair is used.
        Colors[int32_t(RStyleColor::Shape)] = RColor::FromRGB(220, 220, 220, 255);
    }
};

// Paints its ground through the style.
struct Ground : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
    }
};

struct ScrollBarX11 : testing::Test {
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
        window->CreateWindowWithOwner(RString("ScrollBar"), true, {40, 40}, {300, 240}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {300, 240};
        bar = new RScrollBar(window.get(), RString("Bar"), 2, 0, 999, 300, 100);
        bar->Position = {200, 10};
        bar->Size = {16, 212};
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
    void PumpOnce()
    {
        while (PumpNativeOnce()) {
        }
        RWindows::Get().OnTimer();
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
        PumpOnce();
    }
    // A point `along` pixels down the bar, in screen coordinates.
    RPoint OnBar(int32_t along)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(), x, y);
        return {x + bar->WindowPosition.x + 8, y + bar->WindowPosition.y + along};
    }
    void MoveTo(RPoint p) { XDoTool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    BarStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
    RScrollBar* bar = nullptr;
};

uint32_t Rgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

TEST_F(ScrollBarX11, TheLocatorStandsWhereItsArithmeticSaysAndFollowsDragsAndArrows)
{
    Show();
    // 212 pixels, arrows of 12: a track of 187; positions 300 .. 399 of 1000.
    bar->UpdateLocator(kArrow, 10);
    const int32_t start = bar->locatorStart, end = bar->locatorEnd;
    EXPECT_EQ(start, kArrow + 56);  // round(0.3 x 187)
    EXPECT_EQ(end, kArrow + 75);    // round(0.4 x 187)

    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(bar->WindowPosition.x + 8, bar->WindowPosition.y + start + 1) == Rgb(kLocator);
    })) << error;
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "controls";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(RTest::SaveWindowImagePng(image, (folder / "ScrollBar.png").string()));
    const int32_t x = bar->WindowPosition.x, y = bar->WindowPosition.y;
    for (int32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(image.At(x + i, y + start - 1), Rgb(kTrack));
        EXPECT_EQ(image.At(x + i, y + start), Rgb(kLocator));
        EXPECT_EQ(image.At(x + i, y + end), Rgb(kLocator));
        EXPECT_EQ(image.At(x + i, y + end + 1), Rgb(kTrack));
    }
    EXPECT_EQ(image.At(x - 1, y + 100), Rgb(kGround));
    EXPECT_EQ(image.At(x + 16, y + 100), Rgb(kGround));

    // A drag of 40 pixels from 5 pixels into the locator: 1000 positions over 188 pixels.
    MoveTo(OnBar(start + 5));
    XDoTool({"mousedown", "1"});
    XDoTool({"mousemove_relative", "--", "0", "40"});
    XDoTool({"mouseup", "1"});
    const int32_t dragged = int32_t((start + 45 - (5 + kArrow)) * 1000 / (212 - 2 * kArrow));
    EXPECT_TRUE(PumpUntil([&] { return bar->GetPosition() == dragged && !bar->dragging; }))
        << bar->GetPosition() << " for " << dragged;

    // The arrows step by a sixteenth of the page.
    MoveTo(OnBar(211));
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return bar->GetPosition() == dragged + 6; })) << bar->GetPosition();
    MoveTo(OnBar(2));
    XDoTool({"click", "1"});
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return bar->GetPosition() == dragged - 6; })) << bar->GetPosition();
}

}  // namespace
