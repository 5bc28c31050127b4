// The image controls of the product editor built from control elements over pictures drawn here,
// painted through the window painter into an in-memory bitmap and driven by input records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "gui/controls/RImageButton.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageText.h"
#include "gui/controls/RImageUnitsDisplay.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RStreamTestHelpers.h"

using namespace RTest;

namespace {

constexpr RColor kBlack = RColor::FromRGB(0, 0, 0, 255);

// The colour of frame k of the test strips.
RColor FrameColour(int32_t k)
{
    return RColor::FromRGB(uint8_t(k * 2), uint8_t(255 - k * 2), 90, 255);
}

// A picture of the library drawn by a function of the pixel position.
void AddImage(RImageMap& library, const char* name, int32_t width, int32_t height,
              const std::function<RColor(int32_t, int32_t)>& pixel)
{
    auto* image = new RImage;
    RBitmap& bitmap = image->PeekBitmap();
    bitmap.Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) = pixel(x, y);
    image->MarkLoaded();
    library.Set(RString(name), image);
}

// A vertical strip of `frames` frames of the given height, frame k in FrameColour(k).
void AddStrip(RImageMap& library, const char* name, int32_t width, int32_t frameHeight, int32_t frames)
{
    AddImage(library, name, width, frameHeight * frames,
             [=](int32_t, int32_t y) { return FrameColour(y / frameHeight); });
}

// A parameter that shows its value with a fixed unit.
struct UnitParameter : RParameter {
    RString GetValueText() const override
    {
        RString text = value.FormatValue();
        text += RTextRef(" dB");
        return text;
    }
    RNumericValue* GetValueObject() override { return &value; }
    RDoubleValue value{nullptr, 0.0, 1.0, 0.5};
};

struct ImageControlsTest : testing::Test {
    // The knobs paint only what is visible: the owner window counts as shown.
    ImageControlsTest()
    {
        for (RControl* c = screen.owner.get(); c; c = c->Parent)
            c->Set(RControl::Visible, true);
    }
    // The control at (10, 5) in the owner window, read from the element.
    template <typename Control>
    Control* Place(Control* control, const std::string& xml)
    {
        element = Xml(xml);
        control->Position = control->WindowPosition = {10, 5};
        control->LoadTemplate(*element, &library);
        return control;
    }
    void Paint(RControl* control)
    {
        screen.service.bitmap.Fill(kBlack);
        screen.Paint(control);
    }
    RColor At(int32_t x, int32_t y) const { return screen.service.bitmap.PixelAt(10 + x, 5 + y); }
    static uint32_t Rgb(RColor c) { return c.ToARGB() & 0xFFFFFF; }
    // Pixels of the control's area that are not black.
    int32_t Lit(RPoint size) const
    {
        int32_t lit = 0;
        for (int32_t y = 0; y < size.y; ++y)
            for (int32_t x = 0; x < size.x; ++x)
                lit += Rgb(At(x, y)) != 0;
        return lit;
    }

    RStyleTest::FontLibraryHold fonts;
    RMenuScreen screen;
    RImageMap library;
    std::unique_ptr<RXmlElement> element;
};

TEST_F(ImageControlsTest, AKnobStripDividesIntoSquareCountedOrSizedFrames)
{
    AddStrip(library, "strip", 50, 50, 100);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
    auto* knob =
        Place(new RImageKnob(screen.owner.get(), RString("Knob"), &value), R"(<control image="strip"/>)");
    EXPECT_EQ(knob->frameCount, 100);
    EXPECT_EQ(knob->frameHeight, 50);
    EXPECT_EQ(knob->Size, (RPoint{50, 50}));
    EXPECT_TRUE(knob->squareFramesActive);
    // v = 0.5: frame round(99 x 0.5) = 50, ties to even.
    Paint(knob);
    EXPECT_EQ(Rgb(At(25, 25)), Rgb(FrameColour(50)));
    for (auto [v, frame] : {std::pair{0.0, 0}, std::pair{1.0, 99}, std::pair{0.3, 30}}) {
        value.SetNormalized(v);
        Paint(knob);
        EXPECT_EQ(Rgb(At(0, 0)), Rgb(FrameColour(frame))) << v;
        EXPECT_EQ(Rgb(At(49, 49)), Rgb(FrameColour(frame))) << v;
    }
    knob->SetValue(nullptr, false);

    auto* sized = Place(new RImageKnob(screen.owner.get(), RString("Sized"), nullptr),
                        R"(<control image="strip" height="50"/>)");
    EXPECT_EQ(sized->frameCount, 100);
    EXPECT_EQ(ExpectRaises([&] {
                  Place(new RImageKnob(screen.owner.get(), RString("Odd"), nullptr),
                        R"(<control image="strip" height="49"/>)");
              }),
              "Incorrect image size 50,5000 not vertically divisible by ImageHeight 49.");
    EXPECT_FALSE(ExpectRaises([&] {
                     Place(new RImageKnob(screen.owner.get(), RString("Zero"), nullptr),
                           R"(<control image="strip" height="0"/>)");
                 }).empty());

    AddStrip(library, "hundred", 30, 10, 10);
    auto* counted = Place(new RImageKnob(screen.owner.get(), RString("Counted"), nullptr),
                          R"(<control image="hundred" count="3"/>)");
    EXPECT_EQ(counted->frameHeight, 33);
    EXPECT_EQ(counted->Size, (RPoint{30, 33}));

    EXPECT_EQ(ExpectRaises([&] {
                  Place(new RImageKnob(screen.owner.get(), RString("Bare"), nullptr), R"(<control/>)");
              }),
              "Height not available.");
    auto* bare =
        Place(new RImageKnob(screen.owner.get(), RString("Plain"), nullptr), R"(<control size="40,30"/>)");
    EXPECT_EQ(bare->Size, (RPoint{40, 30}));
    EXPECT_TRUE(bare->PaintBackground()) << "without pictures the drag value control paints";
    EXPECT_FALSE(knob->PaintBackground());
}

TEST_F(ImageControlsTest, BlendMixesNeighbouringFramesAndAOneFrameStripShowsItsFrame)
{
    AddStrip(library, "five", 40, 40, 5);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.3);
    auto* knob = Place(new RImageKnob(screen.owner.get(), RString("Knob"), &value),
                       R"(<control image="five" blend="1"/>)");
    ASSERT_EQ(knob->frameCount, 5);
    Paint(knob);
    // p = 1.2: frame 1 at full alpha, frame 2 over it at round(0.2 x 255) = 51.
    const RColor one = FrameColour(1), two = FrameColour(2), shown = At(20, 20);
    const double t = 51.0 / 255.0;
    EXPECT_NEAR(shown.red, one.red + (two.red - one.red) * t, 2.01);
    EXPECT_NEAR(shown.green, one.green + (two.green - one.green) * t, 2.01);
    value.SetNormalized(0.25);  // p = 1.0: frame 2 at alpha 0
    Paint(knob);
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(one));
    value.SetNormalized(1.0);  // the lower frame stops at n - 2
    Paint(knob);
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(FrameColour(4)));

    // One frame: drawn alone, never a frame -1 above the picture.
    AddStrip(library, "single", 40, 40, 1);
    auto* single = Place(new RImageKnob(screen.owner.get(), RString("Single"), &value),
                         R"(<control image="single" blend="1" count="1"/>)");
    for (double v : {0.0, 0.6, 1.0}) {
        value.SetNormalized(v);
        Paint(single);
        EXPECT_EQ(Rgb(At(20, 20)), Rgb(FrameColour(0))) << v;
        EXPECT_EQ(Rgb(At(0, 0)), Rgb(FrameColour(0))) << v;
    }
    knob->SetValue(nullptr, false);
    single->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AnArcAtItsOriginShowsOnlyWhenAskedAndAFillerRevealsByValue)
{
    const RColor ring = RColor::FromRGB(250, 200, 20, 255);
    AddImage(library, "ring", 60, 60, [&](int32_t, int32_t) { return ring; });
    RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
    value.referenceFraction = 0.5;
    auto* arc = Place(new RImageKnob(screen.owner.get(), RString("Arc"), &value),
                      R"(<control imagearc="ring" baseangle="40"/>)");
    Paint(arc);
    EXPECT_EQ(Lit({60, 60}), 0) << "a sector of no width";
    auto* shown = Place(new RImageKnob(screen.owner.get(), RString("Shown"), &value),
                        R"(<control imagearc="ring" baseangle="40" alwaysshowarc="1"/>)");
    Paint(shown);
    const int32_t narrow = Lit({60, 60});
    EXPECT_GT(narrow, 0);
    value.SetNormalized(1.0);
    Paint(arc);
    EXPECT_GT(Lit({60, 60}), 10 * narrow) << "origin to the end of the range";

    // fillery 100,50,0: nothing at 0, the lower half at 0.5, everything at 1.
    const RColor bar = RColor::FromRGB(30, 140, 250, 255);
    AddImage(library, "tall", 20, 100, [&](int32_t, int32_t) { return bar; });
    auto* filler = Place(new RImageKnob(screen.owner.get(), RString("Filler"), &value),
                         R"(<control image="tall" fillery="100,50,0"/>)");
    ASSERT_EQ(filler->Size, (RPoint{20, 100}));
    for (auto [v, top] : {std::pair{0.0, 100}, std::pair{0.5, 50}, std::pair{1.0, 0}}) {
        value.SetNormalized(v);
        Paint(filler);
        EXPECT_EQ(Lit({20, 100}), 20 * (100 - top)) << v;
        if (top < 100) {
            EXPECT_EQ(Rgb(At(5, top)), Rgb(bar)) << v;
        }
        if (top > 0) {
            EXPECT_EQ(Rgb(At(5, top - 1)), 0u) << v;
        }
    }
    // One fillerx entry: the whole width at 0, one column at 1 (the inverted filler all of it).
    auto* wide = Place(new RImageKnob(screen.owner.get(), RString("Wide"), &value),
                       R"(<control image="tall" fillerx="0"/>)");
    auto* inverted = Place(new RImageKnob(screen.owner.get(), RString("Inverted"), &value),
                           R"(<control image="tall" fillerx="0" fillerinverted="1"/>)");
    for (auto [v, plain, flipped] : {std::tuple{0.0, 20, 1}, std::tuple{1.0, 1, 20}}) {
        value.SetNormalized(v);
        Paint(wide);
        EXPECT_EQ(Lit({20, 100}), 100 * plain) << v;
        Paint(inverted);
        EXPECT_EQ(Lit({20, 100}), 100 * flipped) << v;
    }
    for (RImageKnob* k : {arc, shown, filler, wide, inverted})
        k->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AFollowedKnobShowsItsInsideTextWhileTheLeaderIsDragged)
{
    AddImage(library, "dark", 60, 120, [](int32_t, int32_t) { return RColor::FromRGB(0, 0, 0, 255); });
    RDoubleValue first(nullptr, 0.0, 1.0, 0.5), second(nullptr, 0.0, 1.0, 0.25);
    auto* leader =
        Place(new RImageKnob(screen.owner.get(), RString("Leader"), &first), R"(<control image="dark"/>)");
    auto* follower =
        Place(new RImageKnob(screen.owner.get(), RString("Follower"), &second),
              R"(<control image="dark" unitsinside="1" unitsinsidewhendragging="1" fontheight="20"/>)");
    follower->previousControl = leader;
    leader->nextControl = follower;

    Paint(follower);
    EXPECT_EQ(Lit(follower->Size), 0);
    RControlEvent press = Input(kLeftPress, 20, 20);
    leader->HandleEvent(press);
    ASSERT_TRUE(leader->IsDragging());
    Paint(follower);
    EXPECT_GT(Lit(follower->Size), 20) << "the inside text in white";
    RControlEvent release = Input(kLeftRelease, 20, 20);
    leader->HandleEvent(release);
    EXPECT_FALSE(leader->IsDragging());
    Paint(follower);
    EXPECT_EQ(Lit(follower->Size), 0);

    // Repainting the leader repaints what follows it, once round a loop.
    struct Counting : RControl {
        using RControl::RControl;
        void Invalidate() override { ++count; }
        int32_t count = 0;
    } counting(screen.owner.get(), RString("Counting"));
    leader->nextControl = &counting;
    leader->Invalidate();
    EXPECT_EQ(counting.count, 1);
    leader->nextControl = follower;
    follower->nextControl = leader;
    leader->Invalidate();
    follower->nextControl = nullptr;
    leader->SetValue(nullptr, false);
    follower->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, KnobsDragVerticallyUnlessVerticalDraggingIsZero)
{
    AddStrip(library, "strip", 40, 40, 10);
    struct Case {
        const char* xml;
        RPoint move;
        bool horizontal;
    } cases[] = {{R"(<control image="strip"/>)", {0, -10}, false},
                 {R"(<control image="strip" verticaldragging="1"/>)", {0, -10}, false},
                 {R"(<control image="strip" verticaldragging="0"/>)", {10, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
        auto* knob = Place(new RImageKnob(screen.owner.get(), RString("Knob"), &value), c.xml);
        EXPECT_EQ((knob->dragFlags & RDragValueControl::kHorizontal) != 0, c.horizontal);
        RControlEvent press = Input(kLeftPress, 30, 25);
        knob->HandleEvent(press);
        RControlEvent move = Input(kMouseMove, 30 + c.move.x, 25 + c.move.y);
        knob->HandleEvent(move);
        EXPECT_GT(value.GetNormalized(), 0.5);
        RControlEvent release = Input(kLeftRelease, 30, 25);
        knob->HandleEvent(release);
        knob->SetValue(nullptr, false);
    }
}

TEST_F(ImageControlsTest, AButtonIsHalfItsStripClicksOnceAndNeverDrags)
{
    AddStrip(library, "button", 40, 40, 2);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.0);
    auto* button = Place(new RImageButton(screen.owner.get(), RString("Button"), &value),
                         R"(<control image="button"/>)");
    EXPECT_EQ(button->Size, (RPoint{40, 40}));
    EXPECT_EQ(button->frameCount, 2);
    RCounter<RControlPayload> clicks;
    button->clickEvent.Connect(&clicks, &RCounter<RControlPayload>::On);

    RControlEvent press = Input(kLeftPress, 30, 20);
    EXPECT_EQ(button->HandleEvent(press), 1);
    EXPECT_FALSE(button->IsDragging());
    RControlEvent move = Input(kMouseMove, 30, 0);
    button->HandleEvent(move);
    RControlEvent wheel = Input(kWheel, 30, 20);
    wheel.wheel = 120;
    button->HandleEvent(wheel);
    EXPECT_EQ(value.GetNormalized(), 0.0);
    RControlEvent release = Input(kLeftRelease, 30, 20);
    EXPECT_EQ(button->HandleEvent(release), 1);
    EXPECT_EQ(clicks.count, 0) << "queued, not fired";
    Drain();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last.control, button);
    EXPECT_EQ(clicks.last.x, 20);
    EXPECT_EQ(clicks.last.y, 15);
    EXPECT_EQ(button->GetCursor(RPoint{}, nullptr), 4);

    // The frame follows the value; "height" 20 draws the 40-pixel frame into 20 pixels.
    value.SetNormalized(1.0);
    Paint(button);
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(FrameColour(1)));
    auto* low = Place(new RImageButton(screen.owner.get(), RString("Low"), &value),
                      R"(<control image="button" height="20"/>)");
    EXPECT_EQ(low->Size, (RPoint{40, 20}));
    Paint(low);
    EXPECT_EQ(Rgb(At(20, 10)), Rgb(FrameColour(1)));
    EXPECT_EQ(Rgb(At(20, 25)), 0u);
    button->SetValue(nullptr, false);
    low->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AUnitsDisplayBarFillsFromTheOriginInTheTextColourAtAlpha52)
{
    UnitParameter parameter;
    auto* units = Place(new RImageUnitsDisplay(screen.owner.get(), RString("Units"), &parameter),
                        R"(<control size="101,20" hl="1" color="FFFFFF" fontheight="1"/>)");
    EXPECT_EQ(units->barColour.ToARGB(), RColor::FromRGB(255, 255, 255, 52).ToARGB());
    EXPECT_EQ(units->Size, (RPoint{101, 20}));
    parameter.value.SetNormalized(0.3);
    parameter.value.referenceFraction = 0.5;
    Paint(units);
    // 0.3 .. 0.5 of a 101-pixel track: columns 30 to 50, white at 52 over black.
    EXPECT_EQ(At(29, 2).red, 0);
    EXPECT_NEAR(At(30, 2).red, 52, 1);
    EXPECT_NEAR(At(50, 2).red, 52, 1);
    EXPECT_EQ(At(51, 2).red, 0);

    auto* noBar = Place(new RImageUnitsDisplay(screen.owner.get(), RString("NoBar"), &parameter),
                        R"(<control size="101,20" hlcolor="FF0000" fontheight="1"/>)");
    EXPECT_EQ(noBar->barColour.alpha, 0);
    auto* empty =
        Place(new RImageUnitsDisplay(screen.owner.get(), RString("Empty"), nullptr), R"(<control/>)");
    EXPECT_EQ(empty->Size, (RPoint{0, 0}));
    units->SetValue(nullptr, false);
    noBar->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, APictureTakesItsSizeAndDimsWhenDisabled)
{
    const RColor grey = RColor::FromRGB(200, 200, 200, 255);
    AddImage(library, "logo", 30, 10, [&](int32_t, int32_t) { return grey; });
    auto* picture = Place(new RImagePicture(screen.owner.get(), RString("Logo")),
                          R"(<control image="logo" alpha="128"/>)");
    EXPECT_EQ(picture->Size, (RPoint{30, 10}));
    EXPECT_TRUE(picture->Has(RControl::MouseTransparent));
    EXPECT_FALSE(picture->CanFocus());
    Paint(picture);
    EXPECT_NEAR(At(5, 5).red, 200 * 128 / 255.0, 1.01);
    picture->SetEnabled(false);
    Paint(picture);
    // (129 x 30) / 256 = 15.
    EXPECT_NEAR(At(5, 5).red, 200 * 15 / 255.0, 1.01);

    const RColor red = RColor::FromRGB(255, 0, 0, 255);
    AddImage(library, "off", 12, 8, [&](int32_t, int32_t) { return red; });
    auto* onlyDisabled =
        Place(new RImagePicture(screen.owner.get(), RString("Off")), R"(<control imagedisabled="off"/>)");
    EXPECT_EQ(onlyDisabled->Size, (RPoint{12, 8}));
    Paint(onlyDisabled);
    EXPECT_EQ(Lit({12, 8}), 0);
    onlyDisabled->SetEnabled(false);
    Paint(onlyDisabled);
    EXPECT_EQ(Rgb(At(3, 3)), Rgb(red));
    // Laid out larger, the picture is stretched over the control.
    onlyDisabled->SetSize(24, 16);
    Paint(onlyDisabled);
    EXPECT_EQ(Lit({24, 16}), 24 * 16);
}

TEST_F(ImageControlsTest, ATextMovesWithItsScaledShiftAndNeedsASize)
{
    auto* text = Place(new RImageText(screen.owner.get(), RString("Label")),
                       R"(<control text="I" size="40,30" fontshift="3,2" fontheight="12" color="FFFFFF"
                                    fontlayout="left"/>)");
    EXPECT_TRUE(text->Has(RControl::MouseTransparent));
    // The leftmost and topmost lit pixels at zoom 1 and at zoom 2.
    auto firstLit = [&] {
        RPoint first{1000, 1000};
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                if (Rgb(At(x, y)) != 0) {
                    first.x = std::min(first.x, x);
                    first.y = std::min(first.y, y);
                }
        return first;
    };
    text->scale = {2.0, 2.0};
    text->SetSize(80, 60);
    Paint(text);
    const RPoint shifted = firstLit();
    auto* unshifted =
        Place(new RImageText(screen.owner.get(), RString("Plain")),
              R"(<control text="I" size="40,30" fontheight="12" color="FFFFFF" fontlayout="left"/>)");
    unshifted->scale = {2.0, 2.0};
    unshifted->SetSize(80, 60);
    Paint(unshifted);
    const RPoint plain = firstLit();
    ASSERT_LT(plain.x, 1000);
    EXPECT_EQ(shifted.x - plain.x, 6);
    EXPECT_EQ(shifted.y - plain.y, 4);

    auto* twoLines = Place(new RImageText(screen.owner.get(), RString("Two")),
                           R"(<control text="A^B" size="40,60" fontlayout="center"/>)");
    EXPECT_EQ(twoLines->text.ToUTF8String(), "A\nB");
    auto* none = Place(new RImageText(screen.owner.get(), RString("None")), R"(<control size="10,10"/>)");
    Paint(none);
    EXPECT_EQ(Lit({10, 10}), 0);
    EXPECT_EQ(
        ExpectRaises([&] { Place(new RImageText(screen.owner.get(), RString("NoSize")), R"(<control/>)"); }),
        "Could not find required attribute (size).");
}

}  // namespace
