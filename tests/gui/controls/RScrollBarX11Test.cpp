// A scroll bar painted by the textured style in a real window on a private Xvfb, driven by
// xdotool: its track and locator pixels where the locator arithmetic puts them, a drag of the
// locator and clicks on its arrows (screenshots kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RScrollBar.h"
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
constexpr RColor kTrack = RColor::FromRGB(60, 60, 60, 255);
constexpr RColor kLocator = RColor::FromRGB(200, 180, 40, 255);
constexpr int32_t kArrow = 12;

// The textured style with plain scroll-bar elements, 12-pixel arrow zones and a window ground.
struct BarStyle : ReadyStyle {
    BarStyle()
    {
        PlainVariant(WindowElement.image.Normal(), kGround);
        for (RStyleScrollBar* record : {&HScrollBar, &VScrollBar}) {
            PlainVariant(record->image.Normal(), kTrack);
            PlainVariant(record->imageDark.Normal(), kTrack);
            PlainVariant(record->locator.Normal(), kLocator);
            PlainVariant(record->locatorDark.Normal(), kLocator);
            record->arrowSize = {kArrow, kArrow};
            record->minLocatorSize = {10, 10};
        }
        // The ground is light, so the bar's light pair is used.
        Colors[int32_t(RStyleColor::Shape)] = RColor::FromRGB(220, 220, 220, 255);
    }
};

struct ScrollBarX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach();
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "ScrollBar", {40, 40}, {300, 240});
        bar = new RScrollBar(window.get(), RString("Bar"), 2, 0, 999, 300, 100);
        bar->Position = {200, 10};
        bar->Size = {16, 212};
    }
    // A point `along` pixels down the bar, in screen coordinates.
    RPoint OnBar(int32_t along) { return Screen(bar, {8, along}); }

    BarStyle style;
    RScrollBar* bar = nullptr;
};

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
               image.At(bar->WindowPosition.x + 8, bar->WindowPosition.y + start + 1) == ToRgb(kLocator);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "ScrollBar"));
    const int32_t x = bar->WindowPosition.x, y = bar->WindowPosition.y;
    for (int32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(image.At(x + i, y + start - 1), ToRgb(kTrack));
        EXPECT_EQ(image.At(x + i, y + start), ToRgb(kLocator));
        EXPECT_EQ(image.At(x + i, y + end), ToRgb(kLocator));
        EXPECT_EQ(image.At(x + i, y + end + 1), ToRgb(kTrack));
    }
    EXPECT_EQ(image.At(x - 1, y + 100), ToRgb(kGround));
    EXPECT_EQ(image.At(x + 16, y + 100), ToRgb(kGround));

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
