// Under Xvfb: the two-cell message row (an icon cell and two lines of text) shown by a markup page
// in a window of the X11 window service, painted by the software drawer in a light and a dark
// test style and read back from the X server with xwd. The screenshots are kept in the build
// folder (test-artefacts/gui/window/RichTextMessageRow-light.png and -dark.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "RTestStyle.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformThread.h"
#include "support/RGuiWait.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

constexpr int32_t kIconSize = 20;
constexpr int32_t kIconCellWidth = 32;  // the style's "MaxStdIconSizeX"
constexpr int32_t kMaxStdIconSizeX = 18;
constexpr int32_t kIconPadding = 3;

// The test style with one standard icon: a fully covered square.
struct MessageStyle : RTest::RTestStyle {
    MessageStyle()
    {
        icon.SetBytes(kIconSize, kIconSize);
        icon.Fill(255);
        metrics[kMaxStdIconSizeX] = kIconCellWidth;
    }
    RAlphaMask& GetIcon(int32_t) override { return icon; }
    RAlphaMask icon;
};

// The markup page on a plain background.
struct MessagePage : RMarkupText {
    MessagePage(RControl* parent, const RString& markup, RColor background)
        : RMarkupText(parent, markup), background(background)
    {
    }
    bool PaintBackground() override
    {
        RRect all{0, 0, Size.x - 1, Size.y - 1};
        RWindowPainter::GetCurrentDrawer()->FillRectangle(all, background, DrawingMode::Copy);
        return true;
    }
    void PaintContent() override
    {
        ++paints;
        RMarkupText::PaintContent();
    }
    RColor background;
    int32_t paints = 0;
};

struct Scheme {
    const char* name;
    RColor text;
    RColor background;
};

class RRichTextScreenshotTest : public RTest::RFontFixture, public testing::WithParamInterface<Scheme> {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        if (!RTest::HasTool("xwd"))
            GTEST_SKIP() << "xwd missing";
        RFontFixture::SetUp();
        if (IsSkipped())
            return;
        UseFace(font, "DejaVu Sans Book", 13);
        RFontRequest request;
        request.name = RString("DejaVu Sans");
        request.bold = true;
        request.height = 13;
        bold.SetFace(request);
        fontsToClear.push_back(&bold);
        for (RFont*& f : style.fonts)
            f = &font;
        style.fonts[1] = &bold;
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        ready = true;
    }
    void TearDown() override
    {
        if (ready) {
            window.reset();
            RWindows::Get().SetWindowService(nullptr);
            RGlobalGUISettings::enable = savedEnable;
        }
        RFontFixture::TearDown();
    }
    // Until the condition holds, or the GUI tests' limit (two seconds of tries were outlasted by a
    // first map and paint on a loaded core).
    bool PumpUntil(const std::function<bool()>& done) { return RTest::PumpNativeUntil(done); }

    bool ready = false;
    int32_t savedEnable = 0;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    MessageStyle style;
    RFont font;
    RFont bold;
    RControl root;
    std::unique_ptr<RControl> window;
};

int32_t Channel(uint32_t pixel, int32_t c)
{
    return int32_t((pixel >> (8 * (2 - c))) & 0xFF);
}

// How far a pixel is from the background towards the text colour: 0 to 1.
double Ink(uint32_t pixel, RColor background, RColor text)
{
    const int32_t span = int32_t(text.red) - int32_t(background.red);
    return double(Channel(pixel, 0) - int32_t(background.red)) / double(span);
}

TEST_P(RRichTextScreenshotTest, TheMessageRowShowsItsIconCellAndTwoLines)
{
    const Scheme scheme = GetParam();
    style.colors[0] = scheme.text;
    const RPoint size{260, 80};
    const RString markup(
        (GetDefaultTagSets().ToUTF8String() +
         "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
         "padding=3>"
         "<center><img icon=exclamation></center></td><td valign=center autosize=1><left><b>Message</b><p>"
         "<alpha value=128>Message</td></tr>")
            .c_str());

    window = std::make_unique<RControl>(&root, RString("Window"));
    window->Context = &module;
    window->Style = &style;
    window->Set(RControl::MoveToScreenCenter, false);
    window->Set(RControl::NoResizabilityClamp, true);
    window->CreateWindowWithOwner(RString("Message"), true, {30, 30}, size, nullptr, false);
    window->Position = {30, 30};
    window->Size = size;
    auto* page = new MessagePage(window.get(), markup, scheme.background);
    window->SetClientControl(page);
    window->Set(RControl::Visible, true);
    window->RelayoutWindow();
    service.Show(window.get());
    ASSERT_TRUE(PumpUntil([&] { return page->paints > 0; }));
    PumpUntil([] { return false; });  // the show's exposures
    ASSERT_EQ(page->WindowPosition, (RPoint{0, 0}));
    ASSERT_EQ(page->Size, size);

    RTest::RWindowImage shot;
    std::string error;
    ASSERT_TRUE(RTest::CaptureWindow(RWin32WindowSystemX11::FindData(window.get())->window, shot, error))
        << error;
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "window";
    std::filesystem::create_directories(folder);
    RTest::SaveWindowImagePng(
        shot, (folder / (std::string("RichTextMessageRow-") + scheme.name + ".png")).string());
    ASSERT_GE(shot.width, size.x);
    ASSERT_GE(shot.height, size.y);

    // The icon cell spans the metric plus its padding on both sides, over the row's full height.
    // Its top row is the "text" colour at opacity 0x50 over the background (the gradient starts
    // there), and the style's icon sits in its middle in the "text" colour.
    const int32_t cellWidth = kIconCellWidth + 2 * kIconPadding;
    const double opacity = double(((255 + 1) * 0x50) >> 8) / 255.0;
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t bg[3] = {scheme.background.red, scheme.background.green, scheme.background.blue};
        const int32_t fg[3] = {scheme.text.red, scheme.text.green, scheme.text.blue};
        const double expected = bg[c] + (fg[c] - bg[c]) * opacity;
        for (int32_t x : {1, cellWidth / 2, cellWidth - 2})
            EXPECT_NEAR(Channel(shot.At(x, 0), c), expected, 3.0) << "top row of the icon cell, x " << x;
        EXPECT_NEAR(Channel(shot.At(cellWidth / 2, size.y / 2), c), fg[c], 2.0) << "the icon";
        EXPECT_NEAR(Channel(shot.At(cellWidth + 20, 0), c), bg[c], 2.0) << "the text cell is not filled";
    }
    // The icon is centred in the cell, vertically too.
    const int32_t iconLeft = (cellWidth - kIconSize) / 2;
    const int32_t iconTop = (size.y - kIconSize) / 2;
    EXPECT_GT(Ink(shot.At(iconLeft + 1, iconTop + 1), scheme.background, scheme.text), 0.9);
    EXPECT_LT(Ink(shot.At(iconLeft - 2, iconTop + 1), scheme.background, scheme.text), 0.5);
    EXPECT_LT(Ink(shot.At(iconLeft + 1, iconTop - 2), scheme.background, scheme.text), 0.5);

    // The text cell: per pixel row, the strongest ink. Two bands of rows, the bold line above the
    // dimmed one: the bold band reaches the full text colour and is wider with the same word, the
    // dimmed one stops near half of it.
    struct Band {
        int32_t top = -1, bottom = -1, left = 1 << 30, right = -1;
        double strongest = 0;
    };
    std::vector<Band> bands;
    bool inBand = false;
    for (int32_t y = 0; y < size.y; ++y) {
        double strongest = 0;
        int32_t left = 1 << 30, right = -1;
        for (int32_t x = cellWidth; x < size.x; ++x) {
            const double ink = Ink(shot.At(x, y), scheme.background, scheme.text);
            strongest = std::max(strongest, ink);
            if (ink > 0.15) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= 0) {
            if (!inBand)
                bands.push_back(Band{y, y});
            Band& band = bands.back();
            band.bottom = y;
            band.left = std::min(band.left, left);
            band.right = std::max(band.right, right);
            band.strongest = std::max(band.strongest, strongest);
        }
        inBand = right >= 0;
    }
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_LT(bands[0].bottom, bands[1].top);
    EXPECT_GT(bands[0].strongest, 0.9);
    EXPECT_LT(bands[1].strongest, 0.6);
    EXPECT_GT(bands[1].strongest, 0.35);
    EXPECT_NEAR(bands[0].left, bands[1].left, 2) << "both lines start at the cell's left";
    EXPECT_GT(bands[0].right - bands[0].left, (bands[1].right - bands[1].left) * 21 / 20) << "bold is wider";
    // The two lines sit in the middle of the row: as far from its top as from its bottom.
    EXPECT_NEAR(bands[0].top, size.y - 1 - bands[1].bottom, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, RRichTextScreenshotTest,
    testing::Values(Scheme{"light", RColor::FromRGB(20, 20, 20), RColor::FromRGB(240, 240, 240)},
                    Scheme{"dark", RColor::FromRGB(230, 230, 230), RColor::FromRGB(30, 30, 30)}),
    [](const testing::TestParamInfo<Scheme>& info) { return std::string(info.param.name); });

}  // namespace
