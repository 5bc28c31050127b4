// The image slider without a screen: its orientation and size rules, the handle on a straight
// track and on a bent path, the fill and the lit track between origin and value, the track's
// unfilled ends under zoom, the drag axis, and its disabled pictures, painted into a bitmap.

#include "gui/controls/RImageSlider.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RException.h"
#include "gui/controls/RImageControlHost.h"
#include "plugin/parameters/RValue.h"

namespace {

using RTest::Xml;

constexpr RColor kRed = RColor::FromRGB(255, 0, 0, 255), kBlue = RColor::FromRGB(0, 0, 255, 255),
                 kGrey = RColor::FromRGB(100, 100, 100, 255), kWhite = RColor::FromRGB(255, 255, 255, 255);

struct SliderTest : testing::Test {
    SliderTest()
    {
        RTest::AddSolidPicture(host.images, "handle", 20, 10, kWhite);
        RTest::AddSolidPicture(host.images, "handleoff", 20, 10, RColor::FromRGB(0, 255, 0, 255));
        RTest::AddSolidPicture(host.images, "track", 40, 200, kGrey);
        RTest::AddSolidPicture(host.images, "lit", 40, 200, kBlue);
        value.referenceFraction = 0.0;
    }
    RImageSlider* Make(const std::string& xml)
    {
        auto* slider = new RImageSlider(host.window, RString("Slider"), &value);
        auto element = Xml(xml);
        slider->LoadTemplate(*element, &host.images);
        host.Place(slider, {10, 10});
        return slider;
    }
    std::string ErrorOf(const std::string& xml)
    {
        RImageSlider slider(host.window, RString("Slider"), &value);
        auto element = Xml(xml);
        try {
            slider.LoadTemplate(*element, &host.images);
        } catch (const RException& e) {
            return e.GetMessageUTF8();
        }
        return "no error";
    }
    // The first and last row of a column painted in the colour.
    RPoint RowsOf(const RImageSlider* slider, int32_t x, RColor colour)
    {
        RPoint rows{-1, -1};
        for (int32_t y = 0; y < slider->Size.y; ++y)
            if (host.At(slider, x, y) == colour) {
                if (rows.x < 0)
                    rows.x = y;
                rows.y = y;
            }
        return rows;
    }

    RTest::RImageControlHost host;
    RDoubleValue value{nullptr, 0.0, 1.0, 0.0};
};

TEST_F(SliderTest, OrientationAndSizeFollowTheElementOrThePictures)
{
    struct Case {
        const char* xml;
        bool vertical;
        RPoint size;
    } cases[] = {
        {R"(<control size="40,200" image="handle"/>)", true, {40, 200}},
        {R"(<control size="50,50" image="handle"/>)", true, {50, 50}},
        {R"(<control size="200,40" image="handle"/>)", false, {200, 40}},
        {R"(<control size="40,200" vertical="0" image="handle"/>)", false, {40, 200}},
        // Without "size": the handle's width and "height", or "width" and the handle's height.
        {R"(<control image="handle" height="150"/>)", true, {20, 150}},
        {R"(<control image="handle" vertical="0" width="120px"/>)", false, {120, 10}},
        {R"(<control image="handle" vertical="0"/>)", false, {0, 10}},
        // A background picture gives the size.
        {R"(<control image="handle" imagebg="track"/>)", true, {40, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RImageSlider* slider = Make(c.xml);
        EXPECT_EQ(slider->vertical, c.vertical);
        EXPECT_EQ(slider->Size, c.size);
    }
    EXPECT_EQ(ErrorOf(R"(<control imagebg="track"/>)"), "Slider requires size if there are no images.");
    EXPECT_EQ(ErrorOf(R"(<control image="handle"/>)"), "Could not find required attribute (height).");
    EXPECT_EQ(ErrorOf(R"(<control size="40,200"/>)"), "no error");
}

TEST_F(SliderTest, TheHandleRunsAlongTheTrackOrThroughThePathPoints)
{
    // Vertical, 40 wide: the 20 x 10 handle is scaled to 40 x 20; value 0 at the bottom.
    RImageSlider* vertical = Make(R"(<control size="40,200" image="handle" border="5"/>)");
    RRectF r = vertical->GetHandleRect();
    EXPECT_EQ(r.bottom, 199);
    EXPECT_EQ(r.top, 180);
    value.SetNormalized(1.0);
    r = vertical->GetHandleRect();
    EXPECT_EQ(r.top, 0);
    // "border" only keeps the handle off the ends when there is a track picture to border.
    RImageSlider* bordered = Make(R"(<control size="40,200" image="handle" imagebg="track" border="5"/>)");
    EXPECT_EQ(bordered->GetHandleRect().top, 5);

    RImageSlider* path =
        Make(R"(<control size="100,100" image="handle" pos0="0,100" pos1="50,0" pos2="100,100"/>)");
    ASSERT_TRUE(path->pathMode);
    EXPECT_EQ(path->handleHalfSize.x, 10);
    EXPECT_EQ(path->handleHalfSize.y, 5);
    struct Case {
        double v, x, y;
    } cases[] = {{0.0, 0, 100}, {0.25, 25, 50}, {0.5, 50, 0}, {0.75, 75, 50}, {1.0, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        value.SetNormalized(c.v);
        r = path->GetHandleRect();
        EXPECT_DOUBLE_EQ((r.left + r.right) / 2, c.x);
        EXPECT_DOUBLE_EQ((r.top + r.bottom) / 2, c.y);
    }
    // The handle picture is drawn there.
    value.SetNormalized(0.25);
    host.Paint(path);
    // (Stretched pictures lose a step or two in the drawer's bilinear mix.)
    EXPECT_GT(host.At(path, 25, 50).blue, 240);
    EXPECT_EQ(host.At(path, 25, 60).blue, 0);
}

TEST_F(SliderTest, FillAndLitTrackSpanFromTheOriginToTheValue)
{
    RDoubleValue centred{nullptr, -1.0, 1.0, 0.0};
    centred.referenceFraction = 0.5;
    auto* slider = new RImageSlider(host.window, RString("Centred"), &centred);
    auto element = Xml(R"(<control size="20,101" color="FF0000"/>)");
    slider->LoadTemplate(*element, &host.images);
    host.Place(slider, {10, 10});
    // At 0.3 the fill covers 0.3 .. 0.5 of the 100-pixel track: rows 50 to 70.
    centred.SetNormalized(0.3);
    host.Paint(slider);
    EXPECT_EQ(RowsOf(slider, 10, kRed), (RPoint{50, 70}));
    // At the origin a line one pixel high stays.
    centred.SetNormalized(0.5);
    host.Paint(slider);
    EXPECT_EQ(RowsOf(slider, 10, kRed), (RPoint{50, 50}));

    // The lit picture shows only over the filled part, and not at the origin.
    auto* lit = new RImageSlider(host.window, RString("Lit"), &centred);
    auto litElement = Xml(R"(<control size="40,200" imagebg="track" imagehighlight="lit"/>)");
    lit->LoadTemplate(*litElement, &host.images);
    host.Place(lit, {100, 10});
    centred.SetNormalized(0.3);
    host.Paint(lit);
    // Track 0 .. 199: L = 199, rows 199 - round(0.5 x 199) = 99 .. 199 - round(0.3 x 199) = 139.
    EXPECT_EQ(RowsOf(lit, 20, kBlue), (RPoint{99, 139}));
    EXPECT_EQ(host.At(lit, 20, 98), kGrey);
    centred.SetNormalized(0.5);
    host.Paint(lit);
    EXPECT_EQ(RowsOf(lit, 20, kBlue), (RPoint{-1, -1}));
}

TEST_F(SliderTest, StartLeavesTheTrackEndsUnfilledAtTheTracksOwnZoom)
{
    // A 40 x 200 track drawn at zoom 0.5: "start" 10 becomes 5 pixels at each end.
    RImageSlider* slider = Make(R"(<control size="20,100" imagebg="track" start="10" color="FF0000"/>)");
    slider->scale = {0.5, 0.5};
    value.SetNormalized(1.0);
    host.Paint(slider);
    EXPECT_EQ(RowsOf(slider, 10, kRed), (RPoint{5, 94}));
    // With only a lit picture "start" is not zoomed; with neither it is not read at all.
    RImageSlider* lit = Make(R"(<control size="20,100" imagehighlight="lit" start="10"/>)");
    lit->scale = {0.5, 0.5};
    host.Paint(lit);
    EXPECT_EQ(RowsOf(lit, 10, kBlue), (RPoint{10, 89}));
    EXPECT_EQ(Make(R"(<control size="20,100" start="10"/>)")->start, 0);
}

TEST_F(SliderTest, DraggingFollowsVerticalMovementUnlessVerticalDraggingIsZero)
{
    RImageSlider* horizontal = Make(R"(<control size="200,40" image="handle"/>)");
    EXPECT_FALSE(horizontal->dragFlags & RDragValueControl::kHorizontal);
    RImageSlider* across = Make(R"(<control size="200,40" image="handle" verticaldragging="0"/>)");
    EXPECT_TRUE(across->dragFlags & RDragValueControl::kHorizontal);
    EXPECT_FALSE(Make(R"(<control size="200,40" image="handle" verticaldragging="1"/>)")->dragFlags &
                 RDragValueControl::kHorizontal);

    // A drag to the right raises the value of the across slider and leaves it for a drag up.
    value.SetNormalized(0.5);
    host.Send(across, kLeftPress, {100, 20}, kKeyLeftButton);
    host.Send(across, kMouseMove, {130, 20}, kKeyLeftButton);
    host.Send(across, kLeftRelease, {130, 20});
    const double afterRight = value.GetNormalized();
    EXPECT_GT(afterRight, 0.5);
    host.Send(across, kLeftPress, {100, 20}, kKeyLeftButton);
    host.Send(across, kMouseMove, {100, 0}, kKeyLeftButton);
    host.Send(across, kLeftRelease, {100, 0});
    EXPECT_DOUBLE_EQ(value.GetNormalized(), afterRight);
}

TEST_F(SliderTest, ADisabledSliderUsesItsDisabledPicturesOrTheDisabledAlpha)
{
    RImageSlider* plain = Make(R"(<control size="40,200" image="handle" disabledalpha="60"/>)");
    plain->SetEnabled(false);
    host.Paint(plain);
    EXPECT_NEAR(host.At(plain, 20, 190).red, 255 * 61 / 256, 2);
    RImageSlider* pictured = Make(R"(<control size="40,200" image="handle" imagedisabled="handleoff"/>)");
    pictured->SetEnabled(false);
    host.Paint(pictured);
    EXPECT_GT(host.At(pictured, 20, 190).green, 240);
    EXPECT_EQ(host.At(pictured, 20, 190).red, 0);
}

}  // namespace
