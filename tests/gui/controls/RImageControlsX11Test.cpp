// The image controls of the product editor in a real window on a private Xvfb, with both drawers:
// every control type of a test product definition over pictures drawn here, at zoom 1 and 1.5,
// enabled and disabled, against kept reference images; the frames a knob shows at 0, 0.5 and 1
// against the strip's own colours; and xdotool dragging a knob and clicking a button (screenshots
// kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RImageButton.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageTestPictures.h"
#include "gui/controls/RImageText.h"
#include "gui/controls/RImageUnitsDisplay.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RTest::AddImage;
using RTest::FrameColour;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(24, 28, 36, 255);

// The pictures of the test product: a 100-frame strip, a ring with a hole, a pointer, a meter bar, a framed
// panel, a logo with a transparent edge and a two-frame button.
void DrawLibrary(RImageMap& library)
{
    RTest::AddStrip(library, "strip", 50, 50, 100);
    AddImage(library, "ring", 50, 50, [](int32_t x, int32_t y) {
        const double r = std::hypot(x - 24.5, y - 24.5);
        return r > 17 && r < 24 ? RColor::FromRGB(250, 180, 40, 255) : RColor::FromRGB(0, 0, 0, 0);
    });
    AddImage(library, "pointer", 50, 50, [](int32_t x, int32_t y) {
        return x >= 23 && x <= 26 && y >= 6 && y <= 24 ? RColor::FromRGB(240, 240, 240, 255)
                                                       : RColor::FromRGB(0, 0, 0, 0);
    });
    AddImage(library, "meter", 110, 8, [](int32_t x, int32_t) {
        return RColor::FromRGB(uint8_t(40 + x * 2), 200, uint8_t(250 - x * 2), 255);
    });
    AddImage(library, "panel", 32, 16, [](int32_t x, int32_t y) {
        const bool edge = x < 3 || y < 3 || x > 28 || y > 12;
        return edge ? RColor::FromRGB(150, 160, 180, 255) : RColor::FromRGB(50, 56, 70, 255);
    });
    AddImage(library, "logo", 40, 20, [](int32_t x, int32_t y) {
        if (x < 2 || y < 2 || x > 37 || y > 17)
            return RColor::FromRGB(0, 0, 0, 0);
        return (x / 6 + y / 6) % 2 ? RColor::FromRGB(220, 60, 60, 255) : RColor::FromRGB(60, 60, 220, 255);
    });
    AddImage(library, "button", 30, 60, [](int32_t x, int32_t y) {
        const bool on = y >= 30, edge = x < 2 || x > 27 || y % 30 < 2 || y % 30 > 27;
        return edge ? RColor::FromRGB(200, 200, 200, 255)
               : on ? RColor::FromRGB(60, 200, 90, 255)
                    : RColor::FromRGB(70, 70, 70, 255);
    });
}

// The test product's editor page: a font template and one control of every type this set holds
// (the button stands for the product's preset button).
const char* const kPage = R"(<page disabledalpha="60">
    <FONTSMALL font="Roboto" fontheight="11" color="E8E8E8FF" fontlayout="center"/>
    <control id="knob" x="10" y="10" image="strip" unitsinside="1" fonttemplate="small" fontheight="10"/>
    <control id="dial" x="70" y="10" imagearc="ring" imagerotated="pointer" baseangle="40"/>
    <control id="meter" x="10" y="66" imagehighlight="meter"/>
    <control id="units" type="units" x="130" y="10" size="90,24" image="panel" corner="4,4" hl="1"
             hlcolor="3080FF90" hlcorner="3,3" fonttemplate="small"/>
    <control id="logo" type="image" x="230" y="12" image="logo" alpha="200"/>
    <control id="text" type="text" x="130" y="40" size="90,24" text="Out # Gain^Level" fonttemplate="small"
             fontheight="9" uppercase="1"/>
    <control id="button" type="button" x="230" y="36" image="button"/>
</page>)";

struct Parameter : RParameter {
    RString GetValueText() const override
    {
        RString text = value.FormatValue();
        text += RTextRef(" dB");
        return text;
    }
    RNumericValue* GetValueObject() override { return &value; }
    RDoubleValue value{nullptr, -24.0, 24.0, 6.0};
};

class PlainStyle : public RStyle {
public:
    void GetColor(RColor& out, int32_t, const RControl*, uint8_t) const override { out = kGround; }
};

struct Ground : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
        return false;
    }
};

struct ImageControlsX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        DrawLibrary(library);
        Attach(GetParam());
    }
    void TearDown() override { Detach(); }
    // Each xdotool call is followed by 40 ms of the pump, so that a drag's moves arrive apart.
    void AfterTool() override
    {
        for (int32_t t = 0; t < 40; t += 5) {
            PumpOnce();
            SleepMilliseconds(5);
        }
    }
    std::string Drawer() const { return GetParam() == 0 ? "" : "GL"; }

    // The page's controls in a window of the size at the zoom, each at its place and size
    // times the zoom, one row enabled and, below it, one disabled.
    void BuildPage(double zoom, RPoint size)
    {
        page = RTest::Xml(kPage);
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Image controls", {40, 40},
                     size);
        for (int32_t row = 0; row < 2; ++row)
            for (RXmlElement* element = page->GetFirstChild(); element; element = element->GetNextSibling()) {
                if (element->GetName().ToUTF8String() != "control")
                    continue;
                RControl* control = Create(*element);
                const RPoint natural = control->Size;
                control->Position = {
                    int32_t(std::lround(RXmlAttributes::ReadInt(*element, "x", 0) * zoom)),
                    int32_t(std::lround((RXmlAttributes::ReadInt(*element, "y", 0) + row * 80) * zoom))};
                control->Size = {int32_t(std::lround(natural.x * zoom)),
                                 int32_t(std::lround(natural.y * zoom))};
                dynamic_cast<RImageControl*>(control)->scale = {zoom, zoom};
                if (row == 1)
                    control->SetEnabled(false);
                byId[RXmlAttributes::ReadText(*element, "id").ToUTF8String() + (row ? "-off" : "")] = control;
            }
    }
    // What the product editor's builder does for an element, by its "type".
    RControl* Create(RXmlElement& element)
    {
        const std::string type = RXmlAttributes::ReadText(element, "type").ToUTF8String();
        RControl* control = nullptr;
        if (type.empty()) {
            control = new RImageKnob(window.get(), RString("Knob"), &knobValue);
        } else if (type == "button") {
            auto* button = new RImageButton(window.get(), RString("Button"), nullptr);
            button->clickEvent.Connect(&clicks, &Clicks::On);
            control = button;
        } else if (type == "units") {
            control = new RImageUnitsDisplay(window.get(), RString("Units"), &parameter);
        } else if (type == "image") {
            control = new RImagePicture(window.get(), RString("Picture"));
        } else {
            control = new RImageText(window.get(), RString("Text"));
        }
        dynamic_cast<RImageControl*>(control)->LoadTemplate(element, &library);
        return control;
    }
    RTest::RWindowImage Capture(const std::function<bool(const RTest::RWindowImage&)>& ready)
    {
        RTest::RWindowImage image;
        std::string error;
        EXPECT_TRUE(PumpUntil([&] { return RTest::CaptureWindow(Native(), image, error) && ready(image); }))
            << error;
        return image;
    }
    uint32_t CentreOf(const RTest::RWindowImage& image, const RControl* control) const
    {
        return image.At(control->WindowPosition.x + control->Size.x / 2,
                        control->WindowPosition.y + control->Size.y / 2);
    }
    // A pixel near the top left corner, clear of an inside text.
    uint32_t CornerOf(const RTest::RWindowImage& image, const RControl* control) const
    {
        return image.At(control->WindowPosition.x + 4, control->WindowPosition.y + 4);
    }
    static bool Near(uint32_t a, RColor b, int32_t tolerance)
    {
        return std::abs(int32_t((a >> 16) & 255) - b.red) <= tolerance &&
               std::abs(int32_t((a >> 8) & 255) - b.green) <= tolerance &&
               std::abs(int32_t(a & 255) - b.blue) <= tolerance;
    }

    struct Clicks : REventReceiver {
        void On(const RControlPayload&) { ++count; }
        int32_t count = 0;
    };

    RStyleTest::FontLibraryHold fonts;
    PlainStyle style;
    RImageMap library;
    std::unique_ptr<RXmlElement> page;
    RDoubleValue knobValue{nullptr, 0.0, 1.0, 0.5};
    Parameter parameter;
    Clicks clicks;
    std::map<std::string, RControl*> byId;
};

}  // namespace

TEST_P(ImageControlsX11, EveryControlTypeMatchesItsReferenceAtBothZoomsEnabledAndDisabled)
{
    for (double zoom : {1.0, 1.5}) {
        SCOPED_TRACE(zoom);
        byId.clear();
        const RPoint size{int32_t(std::lround(280 * zoom)), int32_t(std::lround(160 * zoom))};
        BuildPage(zoom, size);
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
        const RControl* knob = byId["knob"];
        const RTest::RWindowImage image = Capture([&](const RTest::RWindowImage& shot) {
            // Stretched at 1.5, the software drawer's filter gives the frame's colour within 3 steps.
            return shot.width == size.x && shot.height == size.y &&
                   Near(CornerOf(shot, knob), FrameColour(50), 4);
        });
        const std::string name = std::string("ImageControls") + (zoom == 1.0 ? "Zoom1" : "Zoom15") + Drawer();
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", name));
        // The drawers differ in their filtering of stretched, turned and arc pictures and of text;
        // each keeps its own reference, and a few edge pixels may move by a step.
        const std::string reference = "tests/gui/controls/data/imagecontrols_" +
                                      std::string(zoom == 1.0 ? "z1" : "z15") + (GetParam() ? "_gl" : "") +
                                      ".png";
        EXPECT_LE(RTest::CountOffReference(image, reference, 6), int64_t(size.x) * size.y / 500)
            << "test-artefacts/gui/controls/" << name << ".png";

        // The disabled row: the knob's strip at alpha 60 over the ground.
        const RColor frame = FrameColour(50);
        auto dimmed = [&](uint8_t c, uint8_t g) { return uint8_t(g + (c - g) * 60 / 255); };
        const RColor expected =
            RColor::FromRGB(dimmed(frame.red, kGround.red), dimmed(frame.green, kGround.green),
                            dimmed(frame.blue, kGround.blue));
        EXPECT_TRUE(Near(CornerOf(image, byId["knob-off"]), expected, 3))
            << std::hex << CornerOf(image, byId["knob-off"]);
    }
}

TEST_P(ImageControlsX11, AKnobShowsTheFrameOfItsValueAndADragMovesIt)
{
    page = RTest::Xml(R"(<page><control image="strip"/><control image="button" type="button"/>
                               <control type="image" image="logo"/></page>)");
    CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Knob", {40, 40}, {160, 100});
    // A picture over the lower part of the knob, first among the window's children: the hit test
    // would give it the press if it took the mouse.
    RControl* picture = Create(*page->GetLastChild());
    picture->Position = {25, 50};
    RControl* knob = Create(*page->GetFirstChild());
    knob->Position = {20, 20};
    RControl* button = Create(*page->GetFirstChild()->GetNextSibling());
    button->Position = {100, 30};
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    for (auto [v, frame] : {std::pair{0.0, 0}, std::pair{0.5, 50}, std::pair{1.0, 99}}) {
        knobValue.SetNormalized(v);
        knob->Invalidate();
        const RTest::RWindowImage image = Capture([&](const RTest::RWindowImage& shot) {
            return Near(CentreOf(shot, knob), FrameColour(frame), 0) &&
                   Near(shot.At(knob->WindowPosition.x, knob->WindowPosition.y), FrameColour(frame), 0) &&
                   Near(shot.At(knob->WindowPosition.x + 49, knob->WindowPosition.y + 49), FrameColour(frame),
                        0);
        });
        EXPECT_TRUE(Near(CentreOf(image, knob), FrameColour(frame), 0)) << v;
    }

    // Upwards drags the value up, also from a press on the picture over the knob; the knob shows
    // the frame of the new value.
    knobValue.SetNormalized(0.2);
    knob->Invalidate();
    MoveTo(Screen(knob, {25, 40}));
    XDoTool({"mousedown", "1"});
    for (int i = 0; i < 5; ++i)
        XDoTool({"mousemove_relative", "--", "0", "-6"});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return knobValue.GetNormalized() > 0.25; })) << knobValue.GetNormalized();
    const int32_t frame = int32_t(std::nearbyint(99 * knobValue.GetNormalized()));
    const RTest::RWindowImage dragged = Capture(
        [&](const RTest::RWindowImage& shot) { return Near(CentreOf(shot, knob), FrameColour(frame), 0); });
    EXPECT_TRUE(RTest::KeepWindowImage(dragged, "gui/controls", "ImageKnobDragged" + Drawer()));

    // A click on the button queues one click event, delivered by the window's timer.
    MoveTo(Screen(button, {15, 15}));
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return clicks.count == 1; })) << clicks.count;
}

INSTANTIATE_TEST_SUITE_P(Drawers, ImageControlsX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
