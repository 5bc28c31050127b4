// A selector in a real window on a private Xvfb with both drawers: the selected cell is the
// highlight colour at its top edge and the highlight's shade (the style's metric 34) at its
// middle row, checked against the blend of those colours over the ground; a click sent by
// xdotool selects another item and the gradient follows it. Screenshots kept under
// test-artefacts/gui/window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr int32_t kShade = 60;

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

// The test style with a shade amount of its own.
struct ShadedStyle : RStyleTest::ReadyStyle {
    int32_t GetMetric(int32_t n) const override
    {
        return n == 34 ? kShade : RStyleTest::ReadyStyle::GetMetric(n);
    }
};

// Colour c at its alpha over the ground, as 0xRRGGBB.
uint32_t OverGround(RColor c)
{
    const auto mix = [&](int32_t v, int32_t g) {
        return uint32_t((v * c.alpha + g * (255 - c.alpha)) / 255);
    };
    return mix(c.red, kGround.red) << 16 | mix(c.green, kGround.green) << 8 | mix(c.blue, kGround.blue);
}

bool Near(uint32_t a, uint32_t b, int32_t tolerance)
{
    for (int32_t shift : {16, 8, 0})
        if (std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

struct SelectorX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Selectors")), style, "Selector", {40, 40},
                     {330, 80});
        selector = new RSelector(window.get(), RString("Choice"),
                                 {RString("One"), RString("Two"), RString("Three")}, 1);
        selector->Position = {15, 15};
        selector->Size = {300, 50};
        selector->HighlightAlpha = 200;
        RWindows::Get().suppressionDeadline = 0;
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    void TearDown() override { Detach(); }
    // The window once the selected cell's top and middle rows show the gradient (sampled at the
    // cell's left margin, clear of the centred caption).
    bool ShowsGradientAt(int32_t item, RTest::RWindowImage& image)
    {
        const RColor highlight = selector->GetHighlightColor();
        const RColor shade = RSelector::ShadeOf(highlight, kShade);
        std::string error;
        return PumpUntil([&] {
            if (!RTest::CaptureWindow(Native(), image, error))
                return false;
            const RRect cell = selector->GetCell(item);
            const int32_t x = selector->WindowPosition.x + cell.left + 2;
            const int32_t top = selector->WindowPosition.y + cell.top;
            const int32_t middle = selector->WindowPosition.y + (cell.top + cell.bottom) / 2;
            return Near(image.At(x, top), OverGround(highlight), 6) &&
                   Near(image.At(x, middle), OverGround(shade), 6);
        });
    }

    ShadedStyle style;
    RSelector* selector = nullptr;
};

}  // namespace

TEST_P(SelectorX11, TheSelectedCellIsShadedTowardsItsMiddleAndAClickMovesIt)
{
    const RColor highlight = selector->GetHighlightColor();
    ASSERT_NE(OverGround(highlight), OverGround(RSelector::ShadeOf(highlight, kShade))) << "no visible shade";
    RTest::RWindowImage image;
    ASSERT_TRUE(ShowsGradientAt(1, image));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/window", GetParam() ? "SelectorGL" : "Selector"));
    // An unselected cell shows the ground at its margin.
    const RRect first = selector->GetCell(0);
    EXPECT_TRUE(Near(image.At(selector->WindowPosition.x + first.left + 2,
                              selector->WindowPosition.y + (first.top + first.bottom) / 2),
                     OverGround(kGround), 6));

    const RRect third = selector->GetCell(2);
    const RPoint at = Screen(selector, {(third.left + third.right) / 2, (third.top + third.bottom) / 2});
    XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return selector->GetIndex() == 2; }));
    // Move away so that no hover fill lies over the cells.
    XDoTool({"mousemove", "5", "5"});
    EXPECT_TRUE(ShowsGradientAt(2, image));
}

INSTANTIATE_TEST_SUITE_P(Drawers, SelectorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });
