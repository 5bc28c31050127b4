// The scroller container and the information window in real windows on a private Xvfb, with the
// software drawer: a 500-pixel client in a 200-pixel container scrolled by wheel turns that
// xdotool sends, checked on the captured pixels against the client's bands; and an information
// window titled "Information" that fits in half the screen (screenshots kept under
// test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RScrollerContainer.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowPainter.h"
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

// The colour of the client's band that holds row y (bands of 10 rows).
RColor Band(int32_t y)
{
    const int32_t band = y / 10;
    return RColor::FromRGB(uint8_t(band * 5), uint8_t(255 - band * 5), uint8_t(band % 2 ? 200 : 40), 255);
}

// 500 rows of bands.
struct Bands : RControl {
    Bands(RControl* parent) : RControl(parent, RString("Bands")) { MinimalClientSize = {150, 500}; }
    void PaintContent() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        if (!drawer)
            return;
        for (int32_t y = 0; y < Size.y; y += 10) {
            RRect band{0, y, Size.x - 1, std::min(y + 9, Size.y - 1)};
            drawer->FillRectangle(band, Band(y), DrawingMode::Copy);
        }
    }
};

struct ScrollStyle : ReadyStyle {
    ScrollStyle()
    {
        PlainVariant(WindowElement.image.Normal(), kGround);
        for (RStyleScrollBar* record : {&HScrollBar, &VScrollBar}) {
            PlainVariant(record->image.Normal(), kTrack);
            PlainVariant(record->imageDark.Normal(), kTrack);
            PlainVariant(record->locator.Normal(), kLocator);
            PlainVariant(record->locatorDark.Normal(), kLocator);
            record->arrowSize = {12, 12};
            record->minLocatorSize = {10, 10};
        }
    }
};

struct ScrollerX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach();
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "Scroller", {40, 40}, {320, 260});
        container =
            new RScrollerContainer(window.get(), RString("Scroller"), RScrollerContainer::kVertical, 0);
        container->Position = {20, 20};
        container->Size = {200, 200};
        container->LayoutRatio = {0, 0};
        bands = new Bands(container->GetClient());
        container->GetClient()->SetClientControl(bands);
    }
    // The captured colour at a point of the container's client area.
    bool Shows(RPoint at, RColor colour, RTest::RWindowImage& image)
    {
        std::string error;
        const RRect& c = container->ClientRect;
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(container->WindowPosition.x + c.left + at.x,
                        container->WindowPosition.y + c.top + at.y) == ToRgb(colour);
    }

    ScrollStyle style;
    RScrollerContainer* container = nullptr;
    Bands* bands = nullptr;
};

TEST_F(ScrollerX11, AFiveHundredPixelClientScrollsInTwoHundredByTheWheel)
{
    Show();
    // The client panel wants the bands' 500 rows and their layout border: the bands are made as
    // much shorter as that border adds, so the client wants exactly 500.
    RPanel& client = *container->GetClient();
    bands->MinimalClientSize.y -= client.MinimalSize.y - 500;
    container->Actualise();
    ASSERT_TRUE(PumpUntil([&] { return client.MinimalSize.y == 500; })) << client.MinimalSize.y;
    RScrollBar& bar = *container->GetVerticalBar();
    const int32_t view = container->ClientRect.bottom - container->ClientRect.top + 1;
    ASSERT_EQ(view, 200);
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, 500);
    EXPECT_EQ(bar.pageSize, 200);
    EXPECT_EQ(container->GetClient()->Size.y, 500);
    RTest::RWindowImage image;
    ASSERT_TRUE(PumpUntil([&] { return Shows({20, 0}, Band(0), image); }));
    EXPECT_TRUE(Shows({20, 199}, Band(199), image));

    // Without a modifier the plain container leaves the wheel alone; with Shift it scrolls.
    const RPoint over = Screen(container, {container->ClientRect.left + 40, container->ClientRect.top + 100});
    MoveTo(over);
    XDoTool({"click", "5"});
    for (int i = 0; i < 5; ++i)
        PumpOnce();
    EXPECT_EQ(bar.GetPosition(), 0);
    XDoTool({"keydown", "shift"});
    XDoTool({"click", "5"});
    XDoTool({"click", "5"});
    XDoTool({"keyup", "shift"});
    const int32_t step = bar.GetStep();
    ASSERT_TRUE(PumpUntil([&] { return bar.GetPosition() == 2 * step; })) << bar.GetPosition();
    EXPECT_EQ(container->GetClient()->Offset.y, -2 * step);
    ASSERT_TRUE(PumpUntil([&] {
        return Shows({20, 0}, Band(2 * step), image) && Shows({20, 150}, Band(150 + 2 * step), image);
    }));
    // The wheel without modifiers scrolls once option 4 is set; the end of the range holds.
    container->Options |= RScrollerContainer::kWheelWithoutModifiers;
    for (int i = 0; i < 40; ++i)
        XDoTool({"click", "5"});
    ASSERT_TRUE(PumpUntil([&] { return bar.GetPosition() == 500 - 200 + 1; })) << bar.GetPosition();
    ASSERT_TRUE(PumpUntil([&] { return Shows({20, 198}, Band(499), image); }));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "ScrollerContainer"));
    // Wheel up scrolls back.
    XDoTool({"click", "4"});
    EXPECT_TRUE(PumpUntil([&] { return bar.GetPosition() == 301 - step; })) << bar.GetPosition();
}

TEST_F(ScrollerX11, TheInformationWindowIsTitledInformationAndFitsHalfTheScreen)
{
    Show();
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Information about the module, line after line of it. ";
    auto info = std::make_unique<StyleGround>(&root, RString());
    info->ControlType = int32_t(RStyleElementType::Window);
    info->Style = &style;
    info->Context = &module;
    info->Set(RControl::AutoSaveState, false);
    BuildInformationWindow(*info, window.get(), RString("Info"),
                           RContentRef::MakeText(RString(text.c_str()), 24), RString(), false);
    EXPECT_EQ(info->CaptionText, RString("Information"));
    info->Set(RControl::Visible, true);
    info->Set(RControl::LayoutEnabled, true);
    info->ComputeMinimalSize();
    info->SetClientSize(0, 0);  // the window takes the viewer's size
    service.Show(info.get());
    const RNativeWindow native = RWin32WindowSystemX11::FindData(info.get())->window;
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(native));
    const RRect area = service.GetWorkAreaForWindow(info.get());
    RControl* viewer = info->ClientControl;
    ASSERT_NE(viewer, nullptr);
    EXPECT_LE(viewer->Size.x, (area.right - area.left + 1) / 2 + 30);
    EXPECT_LE(viewer->Size.y, (area.bottom - area.top + 1) / 2 + 30);
    EXPECT_GT(viewer->Size.x, 200);
    // The long text is taller than the viewer: its bar scrolls it.
    const RScrollBar& bar = *static_cast<RScrollerContainer*>(viewer)->GetVerticalBar();
    EXPECT_TRUE(bar.Has(RControl::Visible));
    EXPECT_GT(bar.maximum, bar.pageSize);
    EXPECT_GT(static_cast<RScrollerContainer*>(viewer)->GetClient()->Size.y, viewer->Size.y);
    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(RTest::CaptureWindow(native, image, error)) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "InformationWindow"));
    info.reset();
}

}  // namespace
