// Under Xvfb: a window of statics, a button and a captioned panel painted with the built-in style
// at zoom 1 and 2, read back from the X server. The screenshots are kept beside the tests
// ("builtin-style-zoom1.png", "builtin-style-zoom2.png").

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowPainter.h"
#include "support/RTestSandbox.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

// A panel with a small caption: its caption strip (as high as the style says) in main colour 3,
// its body in main colour 1.
struct CaptionedPanel : RControl {
    CaptionedPanel(RControl* parent) : RControl(parent, RString("Panel"))
    {
        ControlType = int32_t(RStyleElementType::Panel);
        CaptionType = 1;
    }
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        auto& style = static_cast<RTexturedStyle&>(GetStyles().GetScaledStyle(*Window));
        const int32_t caption = style.GetCaptionHeight(ControlType, CaptionType, false);
        RRect body{0, 0, Size.x - 1, Size.y - 1};
        drawer->FillRectangle(body, style.MainColors[1], DrawingMode::Copy);
        RRect strip{0, 0, Size.x - 1, caption - 1};
        drawer->FillRectangle(strip, style.MainColors[3], DrawingMode::Copy);
        return true;
    }
};

// The window's background in style colour 0.
struct Backdrop : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RColor color;
        GetStyles().GetScaledStyle(*Window).GetColor(color, 0, nullptr, GetPaintState());
        RRect all{0, 0, Size.x - 1, Size.y - 1};
        RWindowPainter::GetCurrentDrawer()->FillRectangle(all, color, DrawingMode::Copy);
        return true;
    }
};

class BuiltInStyleScreenshotTest : public testing::TestWithParam<int32_t> {};

TEST_P(BuiltInStyleScreenshotTest, StaticsButtonAndPanelCaption)
{
    R_REQUIRE_XVFB();
    RTest::RTestSandbox sandbox;
    const int32_t zoom = GetParam();
    StyledScreen screen(sandbox.Path("plugin"), BuiltInLibrary(zoom));
    RTexturedStyle* style = screen.style;
    {
        RControl root;
        root.Set(RControl::IsRoot, true);
        auto window = std::make_unique<RControl>(&root, RString("Window"));
        window->Context = &screen.module;
        window->Set(RControl::MoveToScreenCenter, false);
        const RPoint size{240 * zoom, 150 * zoom};
        window->CreateWindowWithOwner(RString("Window"), true, {20, 20}, size, nullptr, false);
        window->Size = size;
        window->Set(RControl::Visible, true);

        auto* backdrop = new Backdrop(window.get(), RString("Backdrop"));
        backdrop->Position = {0, 0};
        backdrop->Size = size;
        auto* panel = new CaptionedPanel(window.get());
        panel->Position = {10 * zoom, 10 * zoom};
        panel->Size = {220 * zoom, 130 * zoom};
        RRect content, client;
        style->GetClientRects(*panel, content, client);
        auto* title =
            new RStaticText(panel, RString("Title"), RContentRef::MakeText(RString("Cadmira"), 24), false);
        title->Position = {client.left, client.top + 4 * zoom};
        title->Size = {120 * zoom, 20 * zoom};
        auto* label =
            new RLabel(panel, RString("Label"), RContentRef::MakeText(RString("Built-in style"), 24));
        label->Position = {client.left, client.top + 28 * zoom};
        label->Size = {120 * zoom, 20 * zoom};
        auto* button = new RButton(panel, RString("OK"), RContentRef::MakeText(RString("OK"), 24));
        button->Position = {client.left, client.top + 56 * zoom};
        button->Size = {60 * zoom, 24 * zoom};
        window->RelayoutWindow();
        RBitmap shot;
        ASSERT_TRUE(screen.Shoot(*window, shot));
        const std::string name = "builtin-style-zoom" + std::to_string(zoom) + ".png";
        shot.SavePNGFile(RString((std::string(CADMIRA_BINARY_DIR) + "/tests/" + name).c_str()));

        // The caption strip ends where the style's caption height says: 26 pixels at zoom 1.
        const int32_t caption = style->GetCaptionHeight(int32_t(RStyleElementType::Panel), 1, false);
        EXPECT_EQ(caption, 26 * zoom);
        EXPECT_EQ(client.top, caption);
        // Window coordinates: the window's own frame (not painted by a control) comes first.
        const RPoint at = panel->WindowPosition;
        const RPoint back = backdrop->WindowPosition;
        auto pixel = [&](int32_t px, int32_t py) {
            RColor c = shot.PixelAt(px, py);
            c.alpha = 255;
            return FormatColorHex(c).ToUTF8String();
        };
        EXPECT_EQ(pixel(at.x + panel->Size.x - 3, at.y + caption - 1), "007F7DFF");
        EXPECT_EQ(pixel(at.x + panel->Size.x - 3, at.y + caption), "171717FF");
        // The background in colour 0 round the panel.
        EXPECT_EQ(pixel(back.x + 2, back.y + 2), FormatColorHex(style->Colors[0]).ToUTF8String());
        // The statics' texts are drawn in the style's light text colour on the dark body.
        int32_t lit = 0;
        const RPoint text = title->WindowPosition;
        for (int32_t py = text.y; py < text.y + title->Size.y; ++py)
            for (int32_t px = text.x; px < text.x + title->Size.x; ++px)
                lit += shot.PixelAt(px, py).red > 128;
        EXPECT_GT(lit, 10 * zoom * zoom);
        window.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Zoom, BuiltInStyleScreenshotTest, testing::Values(1, 2));

}  // namespace
