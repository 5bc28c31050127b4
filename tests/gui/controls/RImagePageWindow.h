#pragma once

// A page of image controls of a test product definition in a real window on the test's Xvfb, as
// the product editor's builder lays it out: each "control" element made by the test's factory
// (placed at its unzoomed "x", "y" before it reads its element, as the builder does), then moved
// and sized by the zoom, in rows (the second and later rows disabled). Parameterised by the
// drawer (0 software, 1 OpenGL). Header only: the including test links the GUI.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/controls/RFontTemplate.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace RTest {

class RImagePageWindow : public testing::TestWithParam<int32_t>, public RSandboxHold, public RX11Window {
public:
    // Makes a control for an element (its "type") under the parent; the page reads the element.
    using Factory = std::function<RControl*(RControl& parent, RXmlElement& element)>;

    explicit RImagePageWindow(RColor ground = RColor::FromRGB(20, 24, 32, 255))
        : style(ground), ground(ground)
    {
    }

    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach(GetParam());
    }
    void TearDown() override { Detach(); }
    // "" for the software drawer, "GL" for OpenGL: the suffix of kept images.
    std::string Drawer() const { return GetParam() == 0 ? "" : "GL"; }

    // A window of the size showing the page's controls at the zoom, `rows` times, each row
    // rowStep (unzoomed) below the one before. Controls are found by "id", with "-off" for the
    // disabled rows.
    void BuildPage(const char* xml, double zoom, RPoint size, int32_t rows, int32_t rowStep,
                   const Factory& make)
    {
        byId.clear();
        page = Xml(xml);
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor"), ground), style, "Image controls",
                     {40, 40}, size);
        for (int32_t row = 0; row < rows; ++row)
            for (RXmlElement* element = page->GetFirstChild(); element; element = element->GetNextSibling()) {
                if (element->GetName().ToUTF8String() != "control")
                    continue;
                // Every row reads its element at the first row's place: points of the element are
                // in the page's coordinates.
                const RPoint at{RXmlAttributes::ReadInt(*element, "x", 0),
                                RXmlAttributes::ReadInt(*element, "y", 0)};
                RControl* control = make(*window, *element);
                control->Position = at;
                dynamic_cast<RImageControl*>(control)->LoadTemplate(*element, &library);
                const RPoint natural = control->Size;
                control->Position = {int32_t(std::lround(at.x * zoom)),
                                     int32_t(std::lround((at.y + row * rowStep) * zoom))};
                control->Size = {int32_t(std::lround(natural.x * zoom)),
                                 int32_t(std::lround(natural.y * zoom))};
                dynamic_cast<RImageControl*>(control)->scale = {zoom, zoom};
                if (row > 0)
                    control->SetEnabled(false);
                byId[RXmlAttributes::ReadText(*element, "id").ToUTF8String() + (row ? "-off" : "")] = control;
            }
    }

    // The window's image once `ready` holds for it (a failure when it never does).
    RWindowImage Capture(const std::function<bool(const RWindowImage&)>& ready)
    {
        RWindowImage image;
        std::string error;
        EXPECT_TRUE(PumpUntil([&] { return CaptureWindow(Native(), image, error) && ready(image); }))
            << error;
        return image;
    }
    // A pixel of the image at a point of the control.
    static uint32_t At(const RWindowImage& image, const RControl* control, RPoint p)
    {
        return image.At(control->WindowPosition.x + p.x, control->WindowPosition.y + p.y);
    }
    static uint32_t CentreOf(const RWindowImage& image, const RControl* control)
    {
        return At(image, control, {control->Size.x / 2, control->Size.y / 2});
    }
    // Whether a 0xRRGGBB pixel is within `tolerance` steps of the colour in every channel.
    static bool Near(uint32_t a, RColor b, int32_t tolerance)
    {
        return std::abs(int32_t((a >> 16) & 255) - b.red) <= tolerance &&
               std::abs(int32_t((a >> 8) & 255) - b.green) <= tolerance &&
               std::abs(int32_t(a & 255) - b.blue) <= tolerance;
    }

    RStyleTest::FontLibraryHold fonts;
    // The product's pictures the elements name (drawn by the test).
    RImageMap library;
    std::unique_ptr<RXmlElement> page;
    std::map<std::string, RControl*> byId;

private:
    class PlainStyle : public RStyle {
    public:
        explicit PlainStyle(RColor colour) : colour(colour) {}
        void GetColor(RColor& out, int32_t, const RControl*, uint8_t) const override { out = colour; }
        RColor colour;
    };
    // The window fills itself with the ground colour.
    struct Ground : RControl {
        Ground(RControl* parent, const RString& name, RColor colour) : RControl(parent, name), colour(colour)
        {
        }
        bool PaintBackground() override
        {
            if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
                RRect all{0, 0, Size.x - 1, Size.y - 1};
                drawer->FillRectangle(all, colour, DrawingMode::Copy);
            }
            return false;
        }
        RColor colour;
    };

    PlainStyle style;
    RColor ground;
};

}  // namespace RTest
