// The second page of image controls of the product editor in a real window on a private Xvfb,
// with both drawers: slider, switch, order control, needle, set area, arrow selector and XY pad
// of a test product definition over pictures drawn here, at zoom 1 and 1.5, enabled and
// disabled, against kept reference images and the pictures' own colours; and xdotool clicking the
// switch, the set area and the selector's arrow and dragging the XY pad handle (screenshots kept
// under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/controls/RImageArrowSelector.h"
#include "gui/controls/RImageNeedle.h"
#include "gui/controls/RImageOrderControl.h"
#include "gui/controls/RImagePageWindow.h"
#include "gui/controls/RImageSlider.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RImageTestPictures.h"
#include "gui/controls/RImageXYPad.h"
#include "io/RXmlAttributes.h"
#include "plugin/links/RItemListValue.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr RColor kGround = RColor::FromRGB(20, 24, 32, 255);
constexpr RColor kHandle = RColor::FromRGB(250, 210, 60, 255);

RColor StateColour(int32_t k)
{
    return RColor::FromRGB(uint8_t(60 + 80 * k), 90, uint8_t(220 - 80 * k), 255);
}

// The pictures of the test product: a three-state strip, a slider track and its lit copy, a
// slider handle, a selector plate, an XY pad ground and its round handle.
void DrawLibrary(RImageMap& library)
{
    RTest::AddImage(library, "states", 60, 60, [](int32_t x, int32_t y) {
        const bool edge = x < 2 || x > 57 || y % 20 < 2 || y % 20 > 17;
        return edge ? RColor::FromRGB(200, 200, 200, 255) : StateColour(y / 20);
    });
    for (auto [name, inner] : {std::pair{"track", RColor::FromRGB(40, 44, 56, 255)},
                               std::pair{"lit", RColor::FromRGB(40, 150, 240, 255)}})
        RTest::AddImage(library, name, 20, 70, [inner](int32_t x, int32_t y) {
            return x < 3 || x > 16 || y < 3 || y > 66 ? RColor::FromRGB(120, 124, 136, 255) : inner;
        });
    RTest::AddImage(library, "grip", 20, 8, [](int32_t, int32_t) { return kHandle; });
    RTest::AddImage(library, "plate", 90, 20, [](int32_t x, int32_t y) {
        return x < 2 || y < 2 || x > 87 || y > 17 ? RColor::FromRGB(150, 160, 180, 255)
                                                  : RColor::FromRGB(50, 56, 70, 255);
    });
    RTest::AddImage(library, "padground", 70, 70, [](int32_t x, int32_t y) {
        const bool edge = x < 4 || y < 4 || x > 65 || y > 65, grid = x % 16 == 2 || y % 16 == 2;
        return edge   ? RColor::FromRGB(110, 110, 130, 255)
               : grid ? RColor::FromRGB(56, 60, 76, 255)
                      : RColor::FromRGB(36, 40, 52, 255);
    });
    RTest::AddImage(library, "padhandle", 14, 14, [](int32_t x, int32_t y) {
        return std::hypot(x - 6.5, y - 6.5) < 6.5 ? kHandle : RColor::FromRGB(0, 0, 0, 0);
    });
}

// The test product's editor page: a font template and one control of every type of this set.
const char* const kPage = R"(<page disabledalpha="60">
    <FONTSMALL font="Roboto" fontheight="11" color="E8E8E8FF" fontlayout="center"/>
    <control id="slider" type="slider" x="10" y="10" size="20,70" image="grip" imagebg="track"
             imagehighlight="lit" bgcorner="3,3" border="2" start="3" color="30A0FF40"/>
    <control id="switch" type="switch" x="40" y="10" image="states" count="3"/>
    <control id="order" type="order" x="40" y="40" size="120,22" items="EQ;Comp;Delay" fonttemplate="small"
             round="4" itemcolors="4060A0;A04060;40A060"/>
    <control id="needle" type="needle" x="110" y="8" size="50,30" center="135,36" min="115,26" max="155,26"
             color="FFD040" linewidth="3"/>
    <control id="set" type="set" x="170" y="10" size="60,20" value="0" ratio="1"/>
    <control id="menu" type="menu" x="170" y="40" image="plate" corner="4,4" arrowwidth="16" showarrows="1"
             arrowfillcolor="E8E8E8" arrowx="4" arroww="6" arrowh="4" fonttemplate="small" hidecategory="1"/>
    <control id="pad" type="xypad" x="270" y="10" size="70,70" image="padhandle" imagebg="padground"
             corner="6,6" border="2,2"/>
</page>)";

struct ImageControlPageX11 : RTest::RImagePageWindow {
    ImageControlPageX11() : RImagePageWindow(kGround) {}
    void SetUp() override
    {
        RImagePageWindow::SetUp();
        DrawLibrary(library);
        level.GetKindValue().SetRange(0.0, 10.0);
        level.Setup(nullptr, RString("Level"), RString("Level"), RString());
        level.SetNormalizedValue(0.2);
    }
    // Two rows, the second disabled, 90 pixels apart.
    void BuildPage(double zoom, RPoint size)
    {
        RImagePageWindow::BuildPage(kPage, zoom, size, 2, 90, [this](RControl& parent, RXmlElement& element) {
            return Create(parent, element);
        });
    }
    // What the product editor's builder makes for an element, by its "type".
    RControl* Create(RControl& parent, RXmlElement& element)
    {
        const std::string type = RXmlAttributes::ReadText(element, "type").ToUTF8String();
        if (type == "slider")
            return new RImageSlider(&parent, RString("Slider"), &sliderValue);
        if (type == "switch")
            return new RImageSwitch(&parent, RString("Switch"), &switchValue);
        if (type == "order")
            return new RImageOrderControl(&parent, RString("Order"), &orderValue);
        if (type == "needle")
            return new RImageNeedle(&parent, RString("Needle"), &sliderValue);
        if (type == "set")
            return new RImageSetButton(&parent, RString("Set"), &level);
        if (type == "menu")
            return new RImageArrowSelector(&parent, RString("Menu"), &entry);
        return new RImageXYPad(&parent, RString("Pad"), &padX, &padY);
    }
    // The XY pad handle's centre in the pad's coordinates.
    static RPoint HandleOf(RControl* control)
    {
        const RPointF p = static_cast<RImageXYPad*>(control)->GetHandlePosition();
        return {int32_t(p.x), int32_t(p.y)};
    }

    RDoubleValue sliderValue{nullptr, 0.0, 1.0, 0.6};
    RDoubleValue switchValue{nullptr, 0.0, 1.0, 0.5};
    RDoubleValue orderValue{nullptr, 0.0, 1.0, 0.0};
    RDoubleValue padX{nullptr, 0.0, 1.0, 0.3}, padY{nullptr, 0.0, 1.0, 0.7};
    std::vector<RContentRef> entries{RContentRef::MakeText(RString("Drums # Kick"), 0),
                                     RContentRef::MakeText(RString("Drums # Snare"), 0),
                                     RContentRef::MakeText(RString("Bass # Sub"), 0)};
    RItemListValue entry{&entries, 0, 0};
    RRealParameterPlain level;
};

}  // namespace

TEST_P(ImageControlPageX11, EveryControlTypeMatchesItsReferenceAtBothZoomsEnabledAndDisabled)
{
    for (double zoom : {1.0, 1.5}) {
        SCOPED_TRACE(zoom);
        const RPoint size{int32_t(std::lround(350 * zoom)), int32_t(std::lround(180 * zoom))};
        BuildPage(zoom, size);
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
        const RControl* switched = byId["switch"];
        const RTest::RWindowImage image = Capture([&](const RTest::RWindowImage& shot) {
            return shot.width == size.x && shot.height == size.y &&
                   Near(CentreOf(shot, switched), StateColour(1), 8);
        });
        const std::string name =
            std::string("ImageControlPage") + (zoom == 1.0 ? "Zoom1" : "Zoom15") + Drawer();
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", name));
        // The drawers differ in their filtering of stretched pictures, lines and text; each keeps
        // its own reference, and a few edge pixels may move by a step.
        const std::string reference = "tests/gui/controls/data/imagecontrolpage_" +
                                      std::string(zoom == 1.0 ? "z1" : "z15") + (GetParam() ? "_gl" : "") +
                                      ".png";
        EXPECT_LE(RTest::CountOffReference(image, reference, 6), int64_t(size.x) * size.y / 500)
            << "test-artefacts/gui/controls/" << name << ".png";

        // The XY pad's handle at its values, and the disabled switch's middle frame at alpha 60
        // (stretched pictures lose a few steps in the software drawer's filter).
        RControl* pad = byId["pad"];
        EXPECT_TRUE(Near(At(image, pad, HandleOf(pad)), kHandle, 12))
            << std::hex << At(image, pad, HandleOf(pad));
        const RControl* off = byId["switch-off"];
        const RColor frame = StateColour(1);
        auto dimmed = [&](uint8_t c, uint8_t g) { return uint8_t(g + (c - g) * 61 / 256); };
        const RColor expected =
            RColor::FromRGB(dimmed(frame.red, kGround.red), dimmed(frame.green, kGround.green),
                            dimmed(frame.blue, kGround.blue));
        EXPECT_TRUE(Near(CentreOf(image, off), expected, 6)) << std::hex << CentreOf(image, off);
    }
}

TEST_P(ImageControlPageX11, ClicksStepTheSwitchSetTheAreaAndTheSelectorAndADragMovesTheHandle)
{
    BuildPage(1.0, {350, 180});
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));

    // The switch steps from the middle state to the last; its picture follows.
    RControl* switched = byId["switch"];
    MoveTo(Screen(switched, {30, 10}));
    XDoTool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return switchValue.GetNormalized() == 1.0; })) << switchValue.GetNormalized();
    switched->Invalidate();
    Capture([&](const RTest::RWindowImage& shot) {
        return Near(At(shot, switched, {30, 10}), StateColour(2), 3);
    });

    // The set area sets its parameter to the top of its range; the selector's right arrow steps.
    MoveTo(Screen(byId["set"], {30, 10}));
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return level.GetKindValue().GetValue() == 10.0; }))
        << level.GetKindValue().GetValue();
    MoveTo(Screen(byId["menu"], {85, 10}));
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return entry.GetValue() == 1; })) << entry.GetValue();

    // Dragging the pad's handle to the right and up raises both values; the handle follows.
    RControl* pad = byId["pad"];
    const RPoint start = HandleOf(pad);
    MoveTo(Screen(pad, start));
    XDoTool({"mousedown", "1"});
    for (int i = 0; i < 4; ++i)
        XDoTool({"mousemove_relative", "--", "5", "-5"});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return padX.GetNormalized() > 0.3 && padY.GetNormalized() > 0.7; }))
        << padX.GetNormalized() << ", " << padY.GetNormalized();
    pad->Invalidate();
    const RTest::RWindowImage moved = Capture([&](const RTest::RWindowImage& shot) {
        const RPoint now = HandleOf(pad);
        return now.x > start.x && now.y < start.y && Near(At(shot, pad, now), kHandle, 12);
    });
    EXPECT_TRUE(RTest::KeepWindowImage(moved, "gui/controls", "ImageControlPageDragged" + Drawer()));
}

INSTANTIATE_TEST_SUITE_P(Drawers, ImageControlPageX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
