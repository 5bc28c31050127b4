// The image controls of the product editor built from control elements over pictures drawn here,
// painted through the window painter into an in-memory bitmap and driven by input records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/RImageButton.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageTestPictures.h"
#include "gui/controls/RImageText.h"
#include "gui/controls/RImageUnitsDisplay.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RStreamTestHelpers.h"

using namespace RTest;

namespace {

// The ground of each paint. Lit and many checks read an RGB of 0 as "nothing drawn", so a picture
// that must be seen needs a colour other than black.
constexpr RColor kBlack = RColor::FromRGB(0, 0, 0, 255);

// A parameter that shows its value with a fixed unit.
struct UnitParameter : RParameter {
    // The value's own formatted text with the unit appended, so the display's text follows any
    // change of value.
    RString GetValueText() const override
    {
        RString text = value.FormatValue();
        text += RTextRef(" dB");
        return text;
    }
    // Hands out the member itself, so a test that sets parameter.value changes what a control
    // bound to the parameter shows.
    RNumericValue* GetValueObject() override { return &value; }
    RDoubleValue value{nullptr, 0.0, 1.0, 0.5};
};

// Each test takes the same path: Place builds a control from XML and puts it at (10, 5), Paint
// clears the bitmap and paints that control alone, and At reads the result back in the control's
// own coordinates. Values are mostly locals of the tests while the controls are not deleted there,
// so a test detaches its controls with SetValue(nullptr, false) before it ends.
struct ImageControlsTest : testing::Test {
    // The knobs paint only what is visible: the owner window counts as shown.
    ImageControlsTest()
    {
        // Walks from the owner up through its parents, so that no ancestor left hidden keeps a
        // knob from painting.
        for (RControl* c = screen.owner.get(); c; c = c->Parent)
            c->Set(RControl::Visible, true);
    }
    // The control at (10, 5) in the owner window, read from the element.
    template <typename Control>
    Control* Place(Control* control, const std::string& xml)
    {
        // The fixture holds one element at a time: the next Place destroys the one before.
        element = Xml(xml);
        // No layout pass runs here, so the position in the window is set by hand. It has to agree
        // with the offset built into At.
        control->Position = control->WindowPosition = {10, 5};
        // Loading may raise on bad attributes. The tests of the error texts therefore wrap the
        // whole Place call.
        control->LoadTemplate(*element, &library);
        return control;
    }
    void Paint(RControl* control)
    {
        // Clearing first removes what an earlier control or value left at the same place, so Lit
        // counts this paint alone.
        screen.service.bitmap.Fill(kBlack);
        screen.Paint(control);
    }
    // The point is not limited to the control: tests also read just outside it to see that nothing
    // was painted past its edge.
    RColor At(int32_t x, int32_t y) const { return screen.service.bitmap.PixelAt(10 + x, 5 + y); }
    // Drops the alpha byte, so colours compare by what is seen.
    static uint32_t Rgb(RColor c) { return c.ToARGB() & 0xFFFFFF; }
    // Pixels of the control's area that are not black.
    int32_t Lit(RPoint size) const
    {
        // A pixel counts as soon as one channel differs from 0, so half-transparent edge pixels
        // count in full.
        int32_t lit = 0;
        for (int32_t y = 0; y < size.y; ++y)
            for (int32_t x = 0; x < size.x; ++x)
                lit += Rgb(At(x, y)) != 0;
        return lit;
    }

    // Declared before the screen and so destroyed after it: the fonts stay held as long as the
    // window exists.
    RStyleTest::FontLibraryHold fonts;
    RMenuScreen screen;
    RImageMap library;
    std::unique_ptr<RXmlElement> element;
};

// Every frame of a strip has its own FrameColour, so one pixel tells which frame was painted. The
// cases go through the ways to divide a strip: no attribute, a frame height, a frame count, and no
// picture at all.
TEST_F(ImageControlsTest, AKnobStripDividesIntoSquareCountedOrSizedFrames)
{
    AddStrip(library, "strip", 50, 50, 100);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
    auto* knob =
        Place(new RImageKnob(screen.owner.get(), RString("Knob"), &value), R"(<control image="strip"/>)");
    // With neither count nor height, a frame is as high as the picture is wide: 5000 / 50 = 100
    // frames.
    EXPECT_EQ(knob->frameCount, 100);
    EXPECT_EQ(knob->frameHeight, 50);
    EXPECT_EQ(knob->Size, (RPoint{50, 50}));
    EXPECT_TRUE(knob->squareFramesActive);
    // v = 0.5: frame round(99 x 0.5) = 50, ties to even.
    Paint(knob);
    EXPECT_EQ(Rgb(At(25, 25)), Rgb(FrameColour(50)));
    // 99 x 0.3 = 29.7 gives frame 30. The two opposite corners are read because a source part one
    // row off would show the neighbouring frame there.
    for (auto [v, frame] : {std::pair{0.0, 0}, std::pair{1.0, 99}, std::pair{0.3, 30}}) {
        value.SetNormalized(v);
        Paint(knob);
        EXPECT_EQ(Rgb(At(0, 0)), Rgb(FrameColour(frame))) << v;
        EXPECT_EQ(Rgb(At(49, 49)), Rgb(FrameColour(frame))) << v;
    }
    // The value is a local that ends with the test while the knob lives on, so the knob must let
    // go of it.
    knob->SetValue(nullptr, false);

    auto* sized = Place(new RImageKnob(screen.owner.get(), RString("Sized"), nullptr),
                        R"(<control image="strip" height="50"/>)");
    EXPECT_EQ(sized->frameCount, 100);
    // 5000 = 102 x 49 + 2. A given height must divide the strip without a rest, and the message
    // names the picture's full size.
    EXPECT_EQ(ExpectRaises([&] {
                  Place(new RImageKnob(screen.owner.get(), RString("Odd"), nullptr),
                        R"(<control image="strip" height="49"/>)");
              }),
              "Incorrect image size 50,5000 not vertically divisible by ImageHeight 49.");
    // Here any error text will do. What counts is that a height of 0 is refused before it is used
    // as a divisor.
    EXPECT_FALSE(ExpectRaises([&] {
                     Place(new RImageKnob(screen.owner.get(), RString("Zero"), nullptr),
                           R"(<control image="strip" height="0"/>)");
                 }).empty());

    AddStrip(library, "hundred", 30, 10, 10);
    // A count, unlike a height, may leave a rest: 100 / 3 = 33 rows a frame, and the last row of
    // the picture belongs to none.
    auto* counted = Place(new RImageKnob(screen.owner.get(), RString("Counted"), nullptr),
                          R"(<control image="hundred" count="3"/>)");
    EXPECT_EQ(counted->frameHeight, 33);
    EXPECT_EQ(counted->Size, (RPoint{30, 33}));

    // With no picture and no size there is nothing to take a height from.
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

TEST_F(ImageControlsTest, AtAnotherZoomTheStripIsKeptOnceAtTheDrawnSizeAndDrawsAsTheStretchDoes)
{
    // Frames with detail, so that any difference of filtering shows.
    AddImage(library, "detail", 50, 50 * 20, [](int32_t x, int32_t y) {
        // Red follows the column, green the row within the frame and blue mainly the frame. The
        // largest values are 245, 245 and 19 x 12 + 6 = 234, so no channel wraps round.
        return RColor::FromRGB(uint8_t(x * 5), uint8_t((y % 50) * 5), uint8_t((y / 50) * 12 + (x ^ y) % 7),
                               255);
    });
    // Counted before the first paint at the new size, so the later count shows how many scaled
    // strips the library gained.
    const int32_t entries = library.GetCount();
    RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
    std::vector<RImageKnob*> knobs;
    for (int32_t i = 0; i < 2; ++i) {
        RImageKnob* knob = Place(new RImageKnob(screen.owner.get(), RString("Zoomed"), &value),
                                 R"(<control image="detail"/>)");
        // The scale and the size are set by hand because no layout runs: 50 x 1.25 = 62.5, taken
        // up to 63.
        knob->scale = {1.25, 1.25};
        knob->SetSize(63, 63);
        knobs.push_back(knob);
    }
    RBitmap& strip = RImage::Find(library, RString("detail"))->GetBitmap();
    for (double v : {0.5, 0.0, 1.0}) {
        SCOPED_TRACE(v);
        value.SetNormalized(v);
        // The 20 frames are numbered 0 to 19, so the three values pick frames 10, 0 and 19.
        const int32_t f = RoundPixel(19 * v);
        RBitmap expected;
        expected.Create(63, 63);
        expected.Fill(kBlack);
        RDrawerToRBitmap direct;
        direct.SetTarget(&expected);
        direct.SetClipRect(RRect{0, 0, 62, 62});
        // Both rectangles include their last pixel: 0 to 62 is 63 pixels, and frame f covers rows
        // f x 50 to f x 50 + 49.
        RRect dest{0, 0, 62, 62}, part{0, f * 50, 49, f * 50 + 49};
        // The reference stretches this one frame straight from the unscaled picture, without the
        // knob or its kept strip.
        direct.StretchBlt(dest, strip, part, 255, DrawingMode::AlphaBlend);
        for (RImageKnob* knob : knobs) {
            Paint(knob);
            int32_t off = 0;
            for (int32_t y = 0; y < 63; ++y)
                for (int32_t x = 0; x < 63; ++x)
                    off += Rgb(At(x, y)) != Rgb(expected.PixelAt(x, y));
            // No tolerance: a scaled strip that let the filter mix in rows of a neighbouring frame
            // would differ at the top or bottom edge.
            EXPECT_EQ(off, 0);
        }
    }
    EXPECT_EQ(library.GetCount(), entries + 1) << "one strip at the drawn size for both knobs";

    // Drawn at two sizes in turn, the kept strip starts again at each and still shows its frame.
    knobs[1]->scale = {1.5, 1.5};
    knobs[1]->SetSize(75, 75);
    // Two rounds give the sizes 63, 75, 63, 75, so each size is also painted after the other one
    // has been in use.
    for (int32_t round = 0; round < 2; ++round)
        for (RImageKnob* knob : knobs) {
            Paint(knob);
            // The value is still 1.0 from the loop above, hence frame 19. Its last pixel must land
            // on the control's last pixel at either size; three steps are allowed for the filter.
            EXPECT_NEAR(At(knob->Size.x - 1, knob->Size.y - 1).red, strip.PixelAt(49, 19 * 50 + 49).red, 3);
            // The first column to the right of the knob stays black, so the larger strip is not
            // painted past the smaller knob.
            EXPECT_EQ(Rgb(At(knob->Size.x, 0)), 0u);
        }
    for (RImageKnob* knob : knobs)
        knob->SetValue(nullptr, false);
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
    // The centre must lie a fifth of the way from frame 1 to frame 2. The tolerance of two steps
    // leaves room for integer rounding in the blend.
    EXPECT_NEAR(shown.red, one.red + (two.red - one.red) * t, 2.01);
    EXPECT_NEAR(shown.green, one.green + (two.green - one.green) * t, 2.01);
    value.SetNormalized(0.25);  // p = 1.0: frame 2 at alpha 0
    Paint(knob);
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(one));
    value.SetNormalized(1.0);  // the lower frame stops at n - 2
    Paint(knob);
    // At p = 4 the lower frame is held at 3 and the fraction becomes 1, so frame 4 covers it at
    // full alpha and no frame 5 is read.
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(FrameColour(4)));

    // One frame: drawn alone, never a frame -1 above the picture.
    AddStrip(library, "single", 40, 40, 1);
    // Holding the lower frame at n - 2 would give -1 here, so a strip of one frame needs its own
    // case.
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
    // The arc runs from this origin to the value. With both at 0.5 it has no extent.
    value.referenceFraction = 0.5;
    auto* arc = Place(new RImageKnob(screen.owner.get(), RString("Arc"), &value),
                      R"(<control imagearc="ring" baseangle="40"/>)");
    Paint(arc);
    EXPECT_EQ(Lit({60, 60}), 0) << "a sector of no width";
    // The same ring and value with alwaysshowarc draw a narrow mark. Its pixel count is the
    // measure for the full arc below.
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
        // All 20 columns are lit from row top down: at 0.5 that is 20 x 50 = 1000 pixels.
        EXPECT_EQ(Lit({20, 100}), 20 * (100 - top)) << v;
        // At 0 the edge is row 100, just below the picture, so there is no first lit row to read.
        // The check of the row above is left out in the same way when top is 0.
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
    // The tuple holds the lit columns of the plain and the inverted filler. Over 100 rows that is
    // 2000 and 100 pixels at 0, and the reverse at 1.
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
    // Black frames on a black ground leave the text as the only thing that Lit can count.
    AddImage(library, "dark", 60, 120, [](int32_t, int32_t) { return RColor::FromRGB(0, 0, 0, 255); });
    RDoubleValue first(nullptr, 0.0, 1.0, 0.5), second(nullptr, 0.0, 1.0, 0.25);
    auto* leader =
        Place(new RImageKnob(screen.owner.get(), RString("Leader"), &first), R"(<control image="dark"/>)");
    auto* follower =
        Place(new RImageKnob(screen.owner.get(), RString("Follower"), &second),
              R"(<control image="dark" unitsinside="1" unitsinsidewhendragging="1" fontheight="20"/>)");
    // The two ends of the link are set by hand and must agree. The end of this test shows that
    // repainting travels along nextControl.
    follower->previousControl = leader;
    leader->nextControl = follower;

    Paint(follower);
    EXPECT_EQ(Lit(follower->Size), 0);
    // Input points are in window coordinates: (20, 20) is (10, 15) within a control placed at (10,
    // 5).
    RControlEvent press = Input(kLeftPress, 20, 20);
    leader->HandleEvent(press);
    // The follower's text depends on this state, so the test stops here if the press did not start
    // a drag.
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
        // Counts the request and does not pass it on to the base class, so the number is exactly
        // that of the calls received.
        void Invalidate() override { ++count; }
        int32_t count = 0;
    } counting(screen.owner.get(), RString("Counting"));
    leader->nextControl = &counting;
    leader->Invalidate();
    EXPECT_EQ(counting.count, 1);
    // Takes the local counting control out of the chain again before it goes out of scope.
    leader->nextControl = follower;
    // Leader and follower now point at each other. The next Invalidate has to come to an end by
    // itself instead of going round for good.
    follower->nextControl = leader;
    leader->Invalidate();
    // Opens the loop again, so that no later repaint runs into it.
    follower->nextControl = nullptr;
    leader->SetValue(nullptr, false);
    follower->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, KnobsDragVerticallyUnlessVerticalDraggingIsZero)
{
    AddStrip(library, "strip", 40, 40, 10);
    // Each case pairs an element with the pointer move that must raise its value: ten pixels up
    // for a vertical knob, ten to the right for a horizontal one.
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
        // The move is relative to the press at (30, 25). Since y grows downwards, the vertical
        // cases go to (30, 15).
        RControlEvent move = Input(kMouseMove, 30 + c.move.x, 25 + c.move.y);
        knob->HandleEvent(move);
        // The direction alone is checked; how far the value moves for ten pixels is left open.
        EXPECT_GT(value.GetNormalized(), 0.5);
        RControlEvent release = Input(kLeftRelease, 30, 25);
        knob->HandleEvent(release);
        // The value belongs to this round of the loop, so its knob is detached before the round
        // ends.
        knob->SetValue(nullptr, false);
    }
}

TEST_F(ImageControlsTest, AHighlightShowsOriginToValueAndARotatedPictureTurnsClockwiseWithTheValue)
{
    const RColor lit = RColor::FromRGB(240, 120, 20, 255);
    AddImage(library, "bar", 100, 10, [&](int32_t, int32_t) { return lit; });
    AddImage(library, "column", 10, 100, [&](int32_t, int32_t) { return lit; });
    RDoubleValue value(nullptr, 0.0, 1.0, 0.7);
    value.referenceFraction = 0.2;
    // Wider than high: columns round(0.2 x 99) = 20 to round(0.7 x 99) = 69.
    auto* across = Place(new RImageKnob(screen.owner.get(), RString("Across"), &value),
                         R"(<control imagehighlight="bar"/>)");
    ASSERT_EQ(across->Size, (RPoint{100, 10}));
    Paint(across);
    // Columns 20 to 69 with both ends included are 50, each 10 pixels high.
    EXPECT_EQ(Lit({100, 10}), 50 * 10);
    EXPECT_EQ(Rgb(At(19, 5)), 0u);
    EXPECT_EQ(Rgb(At(20, 5)), Rgb(lit));
    EXPECT_EQ(Rgb(At(69, 5)), Rgb(lit));
    // Higher than wide: from the bottom, rows 99 - 69 = 30 to 99 - 20 = 79.
    auto* up = Place(new RImageKnob(screen.owner.get(), RString("Up"), &value),
                     R"(<control imagehighlight="column" count="1"/>)");
    Paint(up);
    EXPECT_EQ(Lit({10, 100}), 50 * 10);
    EXPECT_EQ(Rgb(At(5, 30)), Rgb(lit));
    EXPECT_EQ(Rgb(At(5, 29)), 0u);
    // Value at its origin: no highlight.
    value.SetNormalized(0.2005);
    Paint(across);
    // Origin and value both round to column 20 (19.8 and 19.85), which would leave one lit column.
    // A value this close to its origin must show none.
    EXPECT_EQ(Lit({100, 10}), 0);

    // A pointer drawn straight up points at the middle of the range: at 0 it is turned 140 degrees
    // anticlockwise (to the lower left, 40 degrees free beside the bottom), at 1 as far clockwise
    // (to the lower right), in between in proportion.
    AddImage(library, "pointer", 60, 60, [](int32_t x, int32_t y) {
        // A bar 4 pixels wide above the centre of the picture, transparent elsewhere, so the
        // ground shows wherever the pointer is not.
        return x >= 28 && x <= 31 && y >= 4 && y <= 26 ? RColor::FromRGB(255, 255, 255, 255)
                                                       : RColor::FromRGB(0, 0, 0, 0);
    });
    auto* dial = Place(new RImageKnob(screen.owner.get(), RString("Dial"), &value),
                       R"(<control imagerotated="pointer"/>)");
    // Reads the pixel 18 from the centre (29.5, 29.5), with degrees counted clockwise from
    // straight up. The cosine is subtracted because y grows downwards: 0 reads (30, 12) and 140
    // reads (41, 43). The unturned pointer covers distances of about 3 to 25, so 18 lies well
    // inside it.
    auto tip = [&](double degrees) {
        const double a = degrees * 3.141592653589793 / 180.0;
        return At(int32_t(std::lround(29.5 + 18 * std::sin(a))),
                  int32_t(std::lround(29.5 - 18 * std::cos(a))));
    };
    value.SetNormalized(0.0);
    Paint(dial);
    // The limit is lower than for the upright pointer because turning filters the picture and
    // softens the bar. The two other points must stay dark, which rules out a turn the wrong way.
    EXPECT_GT(tip(-140).red, 150);
    EXPECT_LT(tip(0).red, 20);
    EXPECT_LT(tip(140).red, 20);
    value.SetNormalized(0.5);
    Paint(dial);
    EXPECT_GT(tip(0).red, 200);
    EXPECT_LT(tip(140).red, 20);
    EXPECT_LT(tip(-140).red, 20);
    value.SetNormalized(1.0);
    Paint(dial);
    EXPECT_GT(tip(140).red, 150);
    EXPECT_LT(tip(0).red, 20);
    EXPECT_LT(tip(-140).red, 20);
    for (RImageKnob* k : {across, up, dial})
        k->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, TheInsideTextFadesWhenNotDraggedAndATriggerKnobShowsItsPressedState)
{
    AddStrip(library, "pair", 60, 60, 2);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.0);
    // Depth 0 while not dragging: neither text nor background; dragging shows both at full depth.
    auto* knob = Place(new RImageKnob(screen.owner.get(), RString("Knob"), &value),
                       R"(<control image="pair" unitsinside="1" unitsinsidedepthwhennotdragging="0"
                                   unitsinsidebgcolor="FF0000FF" unitsinsideborder="10,20"/>)");
    Paint(knob);
    // At value 0 the strip shows frame 0, and its colour is unmixed although the element asks for
    // inside text and a background.
    EXPECT_EQ(Rgb(At(30, 30)), Rgb(FrameColour(0)));
    RControlEvent press = Input(kLeftPress, 30, 30);
    knob->HandleEvent(press);
    Paint(knob);
    EXPECT_EQ(Rgb(At(10, 20)), 0xFF0000u) << "the background inside the border";
    // The border moves the background in by 10 columns and 20 rows, so the pixels one to the left
    // and one above still show the frame.
    EXPECT_EQ(Rgb(At(9, 20)), Rgb(FrameColour(0)));
    EXPECT_EQ(Rgb(At(10, 19)), Rgb(FrameColour(0)));
    RControlEvent release = Input(kLeftRelease, 30, 30);
    knob->HandleEvent(release);

    // A trigger shows the pressed frame, whatever the value.
    value.SetNormalized(1.0);
    // At value 1.0 an ordinary knob would show frame 1, so frame 0 below proves that the value is
    // ignored.
    knob->trigger = true;
    // Without the inside text the centre pixel can show nothing but the frame.
    knob->unitsInside = false;
    Paint(knob);
    EXPECT_EQ(Rgb(At(30, 30)), Rgb(FrameColour(0)));
    // The state is set directly, so the picture is tested apart from the handling of a press.
    knob->Set(RControl::LeftPressed, true);
    Paint(knob);
    EXPECT_EQ(Rgb(At(30, 30)), Rgb(FrameColour(1)));
    knob->Set(RControl::LeftPressed, false);
    knob->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AUnitsDisplayInsetsItsRoundedBarByTheBackgroundCornerAtTheZoom)
{
    AddImage(library, "panel", 40, 20, [](int32_t, int32_t) { return RColor::FromRGB(0, 0, 60, 255); });
    UnitParameter parameter;
    parameter.value.SetNormalized(1.0);
    auto* units =
        Place(new RImageUnitsDisplay(screen.owner.get(), RString("Units"), &parameter),
              R"(<control image="panel" corner="4,4" hl="1" hlcolor="FF0000" hlround="3" fontheight="1"/>)");
    EXPECT_EQ(units->Size, (RPoint{40, 20}));
    // The corner is kept as the element gives it. The zoom set next is applied when the bar is
    // painted.
    EXPECT_EQ(units->barCorner, (RPoint{4, 4}));
    units->scale = {2.0, 2.0};
    units->SetSize(80, 40);
    Paint(units);
    // Corners of 8 at zoom 2: the track runs from (8, 8) to (71, 31), its ends rounded.
    EXPECT_EQ(At(40, 7).red, 0);
    EXPECT_EQ(At(40, 8).red, 255);
    EXPECT_EQ(At(71, 20).red, 255);
    EXPECT_EQ(At(72, 20).red, 0);
    EXPECT_LT(At(8, 8).red, 128) << "a rounded end covers little of its corner pixel";
    // The bar is opaque at full value, so the panel's blue of 60 must be gone.
    EXPECT_EQ(At(40, 20).blue, 0) << "the bar over the background";
    EXPECT_NEAR(At(2, 2).blue, 60, 4) << "the stretched corner of the background";

    // Lower than two corners, the corners shrink to 5 / 8 of their size, and the bar's inset with
    // them: round(4 x 0.625) = 2 (ties to even).
    units->scale = {1.0, 1.0};
    // Square ends let the corner pixels of the short bar be checked exactly.
    units->barRound = 0;
    units->SetSize(40, 6);
    Paint(units);
    // An inset of 2 in 40 x 6 leaves columns 2 to 37 and rows 2 to 3; the pixels read here lie on
    // both sides of these edges.
    EXPECT_EQ(At(1, 2).red, 0);
    EXPECT_EQ(At(2, 2).red, 255);
    EXPECT_EQ(At(37, 3).red, 255);
    EXPECT_EQ(At(38, 3).red, 0);
    EXPECT_EQ(At(20, 1).red, 0);
    EXPECT_EQ(At(20, 4).red, 0);
    units->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, ADisabledTextTakesItsTemplatesDisabledAlpha)
{
    // Three different alphas compete: 200 on the page, 128 in the font template and 10 on the
    // control. The result shows which one wins.
    auto page = Xml(R"(<page disabledalpha="200"><FONTBIG fontheight="30" color="FFFFFF" disabledalpha="128"/>
                       <control fonttemplate="big" disabledalpha="10" text="M" size="40,40"/></page>)");
    auto* text = new RImageText(screen.owner.get(), RString("Text"));
    text->Position = text->WindowPosition = {10, 5};
    // Place is not used because it parses an element on its own. This control must stay a child of
    // its page, where its font template is declared.
    text->LoadTemplate(*page->GetLastChild(), &library);
    EXPECT_EQ(text->textStyle.disabledAlpha, 128);
    // Glyph edges are partly covered, so the brightest pixel is taken: inside a stroke it shows
    // the text's alpha undiluted.
    auto brightest = [&] {
        int32_t top = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                top = std::max<int32_t>(top, At(x, y).red);
        return top;
    };
    Paint(text);
    EXPECT_EQ(brightest(), 255);
    text->SetEnabled(false);
    Paint(text);
    EXPECT_NEAR(brightest(), 128, 2);
}

TEST_F(ImageControlsTest, TheElementsColourAdjustmentsReachEveryPictureOfAKnob)
{
    AddStrip(library, "strip", 40, 40, 4);
    RDoubleValue value(nullptr, 0.0, 1.0, 1.0);
    auto* knob =
        Place(new RImageKnob(screen.owner.get(), RString("Tinted"), &value),
              R"(<control image="strip" ColorizeEnable="1" Colorize="2040FFFF" AdjustBrightness="0.1"/>)");
    // The same settings as in the element: 2040FFFF is read as red 20, green 40, blue FF and alpha
    // FF.
    RImageAdjustSettings tint;
    tint.enabled = true;
    tint.color = RColor::FromRGB(0x20, 0x40, 0xFF, 255);
    tint.brightness = 0.1;
    RBitmap expected(RImage::Find(library, RString("strip"))->GetBitmap());
    // The expected colours come from the bitmap's own adjustment, so the test checks that the
    // settings reach the strip, not the arithmetic of the tint.
    expected.AdjustColors(tint);
    Paint(knob);
    // Value 1.0 selects the last of four frames, whose centre is row 3 x 40 + 20 = 140 of the
    // strip.
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(expected.PixelAt(20, 3 * 40 + 20)));
    // Without this check the test would also pass if the adjustment changed nothing on either
    // side.
    EXPECT_NE(Rgb(At(20, 20)), Rgb(FrameColour(3)));
    knob->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, ADamagedPictureDrawsNothingAndTheOtherLayersStillPaint)
{
    // An embedded strip whose compressed pixels are damaged: the header gives its size, the
    // decode fails when it is first painted.
    RBitmap pixels;
    pixels.Create(40, 80);
    pixels.Fill(FrameColour(1));
    // Four bytes a pixel: 12800 bytes before compression.
    const std::string packed = Deflated(pixels.GetPixels(), 40 * 80 * 4);
    std::string block("RIMG", 4);
    const int32_t fields[6] = {40, 80, 0, 0, int32_t(packed.size()), 0};
    // The six integers go in as they lie in memory, 24 bytes after the 4 of the tag.
    block.append(reinterpret_cast<const char*>(fields), sizeof fields);
    block.append(8, '\xFF');
    block += packed;
    // 4 + 24 + 8 = 36 is where the compressed data begins, so its first four bytes are
    // overwritten. The length stays the same and still agrees with the size given in the fields.
    block.replace(36, 4, "\x55\x55\x55\x55");
    RImage::AddEmbedded(library, RString("broken"), block.data(), int32_t(block.size()));
    const RColor ring = RColor::FromRGB(250, 200, 20, 255);
    AddImage(library, "ring", 40, 40, [&](int32_t, int32_t) { return ring; });
    RDoubleValue value(nullptr, 0.0, 1.0, 1.0);
    auto* knob = Place(new RImageKnob(screen.owner.get(), RString("Broken"), &value),
                       R"(<control image="broken" imagearc="ring"/>)");
    // The size comes from the fields alone: 40 x 80 is read as two square frames before any pixel
    // is decoded.
    EXPECT_EQ(knob->Size, (RPoint{40, 40}));
    // The second pass paints after the decode has already failed once; it must neither raise nor
    // show a half-read picture.
    for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_NO_THROW(Paint(knob));
        EXPECT_GT(Lit({40, 40}), 100) << "the arc";
        // Both frames were filled with this colour, so finding it at the centre would mean that
        // the damaged strip was drawn.
        EXPECT_NE(Rgb(At(20, 20)), Rgb(FrameColour(1)));
    }
    knob->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AButtonIsHalfItsStripClicksOnceAndNeverDrags)
{
    AddStrip(library, "button", 40, 40, 2);
    RDoubleValue value(nullptr, 0.0, 1.0, 0.0);
    auto* button = Place(new RImageButton(screen.owner.get(), RString("Button"), &value),
                         R"(<control image="button"/>)");
    EXPECT_EQ(button->Size, (RPoint{40, 40}));
    EXPECT_EQ(button->frameCount, 2);
    // Counts the clicks and keeps the last payload, from which the control and the point are
    // checked below.
    RCounter<RControlPayload> clicks;
    button->clickEvent.Connect(&clicks, &RCounter<RControlPayload>::On);

    RControlEvent press = Input(kLeftPress, 30, 20);
    EXPECT_EQ(button->HandleEvent(press), 1);
    EXPECT_FALSE(button->IsDragging());
    // Twenty pixels up with the button held would raise the value of a vertical knob; here it must
    // stay at 0, as it must after the wheel.
    RControlEvent move = Input(kMouseMove, 30, 0);
    button->HandleEvent(move);
    RControlEvent wheel = Input(kWheel, 30, 20);
    wheel.wheel = 120;
    button->HandleEvent(wheel);
    EXPECT_EQ(value.GetNormalized(), 0.0);
    RControlEvent release = Input(kLeftRelease, 30, 20);
    EXPECT_EQ(button->HandleEvent(release), 1);
    EXPECT_EQ(clicks.count, 0) << "queued, not fired";
    // Runs what the release has queued. The click arrives here, after the input has been handled.
    Drain();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last.control, button);
    // The payload's point is in the control's coordinates: (30, 20) less its position (10, 5).
    EXPECT_EQ(clicks.last.x, 20);
    EXPECT_EQ(clicks.last.y, 15);
    EXPECT_EQ(button->GetCursor(RPoint{}, nullptr), 4);

    // The frame follows the value; "height" 20 draws the 40-pixel frame into 20 pixels.
    value.SetNormalized(1.0);
    Paint(button);
    EXPECT_EQ(Rgb(At(20, 20)), Rgb(FrameColour(1)));
    // For a button, height is the height of the control and not of a frame: the strip is still cut
    // in two halves of 40 rows, as frameCount shows.
    auto* low = Place(new RImageButton(screen.owner.get(), RString("Low"), &value),
                      R"(<control image="button" height="20"/>)");
    EXPECT_EQ(low->Size, (RPoint{40, 20}));
    EXPECT_EQ(low->frameCount, 2);
    for (auto [v, frame] : {std::pair{0.0, 0}, std::pair{1.0, 1}}) {
        value.SetNormalized(v);
        Paint(low);
        // Squeezed into half its height by the drawer's filter: within a few steps of the frame.
        for (int32_t y : {2, 17}) {
            // Rows near the top and the bottom are read, so that a source part reaching into the
            // other frame would show.
            EXPECT_NEAR(At(20, y).red, FrameColour(frame).red, 4) << v;
            EXPECT_NEAR(At(20, y).green, FrameColour(frame).green, 4) << v;
        }
        // Row 25 lies below the 20-pixel button and would be lit if the frame were drawn
        // unsqueezed.
        EXPECT_EQ(Rgb(At(20, 25)), 0u);
    }
    // A height that divides nothing is no error for a button.
    auto* odd = Place(new RImageButton(screen.owner.get(), RString("Odd"), &value),
                      R"(<control image="button" height="30"/>)");
    // 80 rows leave a rest of 20 at this height, which a knob would refuse.
    EXPECT_EQ(odd->Size, (RPoint{40, 30}));
    button->SetValue(nullptr, false);
    low->SetValue(nullptr, false);
    odd->SetValue(nullptr, false);
}

TEST_F(ImageControlsTest, AUnitsDisplayBarFillsFromTheOriginInTheTextColourAtAlpha52)
{
    UnitParameter parameter;
    // A width of 101 puts hundredths of the range on whole columns, so 0.3 and 0.5 fall on columns
    // 30 and 50 without rounding.
    auto* units = Place(new RImageUnitsDisplay(screen.owner.get(), RString("Units"), &parameter),
                        R"(<control size="101,20" hl="1" color="FFFFFF" fontheight="1"/>)");
    EXPECT_EQ(units->barColour.ToARGB(), RColor::FromRGB(255, 255, 255, 52).ToARGB());
    EXPECT_EQ(units->Size, (RPoint{101, 20}));
    parameter.value.SetNormalized(0.3);
    // The origin now lies above the value, so the bar has to run from the value up to the origin.
    parameter.value.referenceFraction = 0.5;
    Paint(units);
    // 0.3 .. 0.5 of a 101-pixel track: columns 30 to 50, white at 52 over black.
    EXPECT_EQ(At(29, 2).red, 0);
    EXPECT_NEAR(At(30, 2).red, 52, 1);
    EXPECT_NEAR(At(50, 2).red, 52, 1);
    EXPECT_EQ(At(51, 2).red, 0);

    // A bar colour alone does not switch the bar on: without hl its alpha is 0.
    auto* noBar = Place(new RImageUnitsDisplay(screen.owner.get(), RString("NoBar"), &parameter),
                        R"(<control size="101,20" hlcolor="FF0000" fontheight="1"/>)");
    EXPECT_EQ(noBar->barColour.alpha, 0);
    // Without a parameter, picture or size the display still loads and is simply empty, where a
    // knob or a text raises an error.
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
    // A picture takes no part in input: the mouse goes through it and it accepts no focus.
    EXPECT_TRUE(picture->Has(RControl::MouseTransparent));
    EXPECT_FALSE(picture->CanFocus());
    Paint(picture);
    EXPECT_NEAR(At(5, 5).red, 200 * 128 / 255.0, 1.01);
    // The element's alpha still counts when disabled, as the two alphas are multiplied: 200 x 15 /
    // 255 is about 12.
    picture->SetEnabled(false);
    Paint(picture);
    // (129 x 30) / 256 = 15.
    EXPECT_NEAR(At(5, 5).red, 200 * 15 / 255.0, 1.01);

    const RColor red = RColor::FromRGB(255, 0, 0, 255);
    AddImage(library, "off", 12, 8, [&](int32_t, int32_t) { return red; });
    // With no ordinary picture the size comes from the disabled one, although nothing is painted
    // while the control is enabled.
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
    // All 384 pixels are lit, so the picture is stretched and not drawn once at 12 x 8 in a
    // corner.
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
        // Starts beyond the 80 x 60 pixels searched, so a paint that lit nothing leaves 1000 in
        // place and is caught by the assertion below.
        RPoint first{1000, 1000};
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                if (Rgb(At(x, y)) != 0) {
                    // The smallest x and y are taken separately and may come from different
                    // pixels: together they are the corner of the box round the glyph.
                    first.x = std::min(first.x, x);
                    first.y = std::min(first.y, y);
                }
        return first;
    };
    text->scale = {2.0, 2.0};
    text->SetSize(80, 60);
    Paint(text);
    const RPoint shifted = firstLit();
    // The same text without a shift is the reference, so the check does not depend on where the
    // font puts the glyph.
    auto* unshifted =
        Place(new RImageText(screen.owner.get(), RString("Plain")),
              R"(<control text="I" size="40,30" fontheight="12" color="FFFFFF" fontlayout="left"/>)");
    unshifted->scale = {2.0, 2.0};
    unshifted->SetSize(80, 60);
    Paint(unshifted);
    const RPoint plain = firstLit();
    ASSERT_LT(plain.x, 1000);
    // The shift of (3, 2) is given at zoom 1 and doubles to (6, 4) at zoom 2.
    EXPECT_EQ(shifted.x - plain.x, 6);
    EXPECT_EQ(shifted.y - plain.y, 4);

    auto* twoLines = Place(new RImageText(screen.owner.get(), RString("Two")),
                           R"(<control text="A^B" size="40,60" fontlayout="center"/>)");
    // A caret in the attribute stands for a line break.
    EXPECT_EQ(twoLines->text.ToUTF8String(), "A\nB");
    auto* none = Place(new RImageText(screen.owner.get(), RString("None")), R"(<control size="10,10"/>)");
    Paint(none);
    EXPECT_EQ(Lit({10, 10}), 0);
    // A text has no picture to take a size from, so here the attribute is required.
    EXPECT_EQ(
        ExpectRaises([&] { Place(new RImageText(screen.owner.get(), RString("NoSize")), R"(<control/>)"); }),
        "Could not find required attribute (size).");
}

}  // namespace
