#pragma once

// A window painted into a bitmap (the software drawer of an in-memory window service), styled
// with the DejaVu test font, whose error dialogs are recorded: the fixture of the control tests
// that measure, paint and drive controls without a screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RBitmapWindowService.h"
#include "RTestStyle.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/window/RWindowPainter.h"

namespace RTest {

struct RPaintedWindowFixture : RFontFixture {
    void SetUp() override
    {
        RFontFixture::SetUp();
        if (IsSkipped())
            return;
        UseFace(font, "DejaVu Sans Book", 12);
        for (RFont*& f : style.fonts)
            f = &font;
        style.colors[0] = RColor::FromRGB(255, 255, 255);
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {200, 100};
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        savedError = GetDialogHooks().error;
        GetDialogHooks().error = [](RControl*, const RString& text) {
            errors().push_back(text.ToUTF8String());
        };
        errors().clear();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            GetDialogHooks().error = savedError;
            delete window;
        }
        RFontFixture::TearDown();
    }
    static std::vector<std::string>& errors()
    {
        static std::vector<std::string> list;
        return list;
    }
    int32_t Width(const char* text) { return font.GetTextWidth(RString(text)); }
    int32_t LineHeight() { return font.GetFace()->GetLineHeight(); }
    // The pixels of the control's area after it painted itself (and what it holds).
    std::vector<RColor> Paint(RControl& control, bool withChildren = true)
    {
        service.bitmap.Fill(kOpaqueBlack);
        window->WindowDrawer->PaintControl(&control, RRect{0, 0, control.Size.x - 1, control.Size.y - 1});
        for (RControl* child : withChildren ? control.Children : std::vector<RControl*>())
            if (child->Has(RControl::Visible))
                window->WindowDrawer->PaintControl(child, RRect{0, 0, child->Size.x - 1, child->Size.y - 1});
        std::vector<RColor> pixels;
        for (int32_t y = 0; y < control.Size.y; ++y)
            for (int32_t x = 0; x < control.Size.x; ++x)
                pixels.push_back(
                    service.bitmap.PixelAt(control.WindowPosition.x + x, control.WindowPosition.y + y));
        return pixels;
    }
    static int32_t Lit(const std::vector<RColor>& pixels)
    {
        int32_t lit = 0;
        for (const RColor& c : pixels)
            lit += c != kOpaqueBlack;
        return lit;
    }

    RBitmapWindowService service;
    RTestStyle style;
    RFont font;
    RControl root;
    RControl* window = nullptr;
    void (*savedError)(RControl*, const RString&) = nullptr;
};

}  // namespace RTest
