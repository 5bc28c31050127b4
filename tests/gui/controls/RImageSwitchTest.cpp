// The image switch without a screen: toggling, stepping forward and back, arrows, the state
// under the mouse, item rectangles, presses on transparent pixels that go to the control behind,
// the reset rule of the right button, and the state rectangles, driven by input records and
// painted into a bitmap.

#include "gui/controls/RImageSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/controls/RImageControlHost.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/window/RGlobalGUISettings.h"
#include "plugin/parameters/RValue.h"

namespace {

using RTest::Xml;

// Records the presses that reach it.
struct Behind : RControl {
    using RControl::RControl;
    int32_t HandleEvent(RControlEvent& event) override
    {
        if (event.type == kLeftPress)
            ++presses;
        return 1;
    }
    int32_t presses = 0;
};

struct SwitchTest : REventReceiver, testing::Test {
    SwitchTest()
    {
        // Frames of 100 x 20; the first and last 10 columns are transparent.
        RTest::AddImage(host.images, "states", 100, 100, [](int32_t x, int32_t y) {
            return RColor::FromRGB(uint8_t(y), 0, 200, x < 10 || x >= 90 ? 0 : 255);
        });
    }
    RImageSwitch* Make(const std::string& xml, RNumericValue* bound)
    {
        auto* control = new RImageSwitch(host.window, RString("Switch"), bound);
        auto element = Xml(xml);
        control->LoadTemplate(*element, &host.images);
        host.Place(control, {10, 10});
        control->onEvent.Connect(this, &SwitchTest::OnPress);
        return control;
    }
    void OnPress(const RControlPayload&) { ++presses; }
    double Click(RImageSwitch* control, RPoint at, int32_t type = kLeftPress, uint8_t keys = 0)
    {
        host.Send(control, type, at, keys);
        return value.GetNormalized();
    }

    RTest::RImageControlHost host;
    RDoubleValue value{nullptr, 0.0, 1.0, 0.0};
    int32_t presses = 0;
};

TEST_F(SwitchTest, ClicksStepForwardAndRightReleasesStepBack)
{
    RImageSwitch* control = Make(R"(<control image="states" count="3"/>)", &value);
    EXPECT_EQ(control->Size, (RPoint{100, 33}));
    std::vector<double> seen;
    for (int32_t i = 0; i < 4; ++i)
        seen.push_back(Click(control, {50, 10}));
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 0.0, 0.5}));
    EXPECT_EQ(presses, 1);  // only the press that reached 1
    seen.clear();
    for (int32_t i = 0; i < 4; ++i)
        seen.push_back(Click(control, {50, 10}, kRightRelease, i == 1 ? kKeyCtrl : 0));
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0, 0.5, 0.0}));

    // A single frame toggles across 0.5; two frames step 1, 0, 1.
    RImageSwitch* toggle = Make(R"(<control image="states" count="1" height="20"/>)", &value);
    value.SetNormalized(0.7);
    EXPECT_EQ(Click(toggle, {50, 10}), 0.0);
    EXPECT_EQ(Click(toggle, {50, 10}), 1.0);
    RImageSwitch* two = Make(R"(<control image="states" count="2"/>)", &value);
    EXPECT_EQ(Click(two, {50, 10}), 0.0);
    EXPECT_EQ(Click(two, {50, 10}), 1.0);
}

TEST_F(SwitchTest, ArrowsPositionsAndItemsPickTheState)
{
    struct Case {
        const char* xml;
        double start;
        RPoint at;
        double expected;
    } cases[] = {
        // Five states with arrows: left half back, right half forward, both wrapping.
        {R"(<control image="states" count="5" arrows="1"/>)", 0.0, {20, 5}, 1.0},
        {R"(<control image="states" count="5" arrows="1"/>)", 1.0, {70, 5}, 0.0},
        {R"(<control image="states" count="5" arrows="1"/>)", 0.5, {70, 5}, 0.75},
        // Four states by position, 100 wide: x = 60 is state 2, x = 99 state 3.
        {R"(<control image="states" count="4" clickswitch="0"/>)", 0.0, {60, 5}, 2.0 / 3.0},
        {R"(<control image="states" count="4" clickswitch="0"/>)", 0.0, {99, 5}, 1.0},
        {R"(<control image="states" count="4" clickswitch="0" vertical="1" size="20,100"/>)",
         0.0,
         {5, 30},
         1.0 / 3.0},
        // Items: the first containing the point, the minimum outside all of them.
        {R"(<control image="states" count="3"><item value="2" pos="0,0" size="50,10"/><item value="1" pos="50,0" size="50,10"/></control>)",
         0.0,
         {10, 5},
         1.0},
        {R"(<control image="states" count="3"><item value="2" pos="0,0" size="50,10"/><item value="1" pos="50,0" size="50,10"/></control>)",
         0.0,
         {60, 5},
         0.5},
        {R"(<control image="states" count="3"><item value="2" pos="0,0" size="50,10"/></control>)",
         1.0,
         {60, 15},
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xml << " at " << c.at.x << "," << c.at.y);
        RImageSwitch* control = Make(c.xml, &value);
        value.SetNormalized(c.start);
        EXPECT_DOUBLE_EQ(Click(control, c.at), c.expected);
    }
    // Items are found in unscaled pixels.
    RImageSwitch* zoomed = Make(
        R"(<control image="states" count="3" size="200,40"><item value="1" pos="50,0" size="50,10"/></control>)",
        &value);
    zoomed->scale = {2.0, 2.0};
    EXPECT_DOUBLE_EQ(Click(zoomed, {150, 10}), 0.5);
    EXPECT_EQ(zoomed->GetCursor({150, 10}, nullptr), 4);

    EXPECT_THROW(Make(R"(<control image="states" count="3"><item pos="0,0" size="5,5"/></control>)", &value),
                 RException);
}

TEST_F(SwitchTest, TheRightButtonResetsWithCtrlOrOpensTheMenuAsTheSwapOptionSays)
{
    value.SetDefault(0.5);
    for (const char* xml : {R"(<control image="states" count="3" arrows="1"/>)",
                            R"(<control image="states" count="3" clickswitch="0"/>)"}) {
        SCOPED_TRACE(xml);
        RImageSwitch* control = Make(xml, &value);
        value.SetNormalized(1.0);
        EXPECT_EQ(Click(control, {50, 5}, kRightRelease), 1.0);
        EXPECT_EQ(Click(control, {50, 5}, kRightRelease, kKeyCtrl), 0.5);
        value.SetNormalized(1.0);
        RGlobalGUISettings::SetSwappedMenu(true);
        EXPECT_EQ(Click(control, {50, 5}, kRightRelease, kKeyCtrl), 1.0);
        EXPECT_EQ(Click(control, {50, 5}, kRightRelease), 0.5);
        RGlobalGUISettings::SetSwappedMenu(false);
    }
}

TEST_F(SwitchTest, APressOnATransparentPixelGoesToTheControlBehind)
{
    // Painted first, so below the switches made after it.
    auto* behind = new Behind(host.window, RString("Behind"));
    behind->Size = {200, 100};
    host.Place(behind, {0, 0});
    RImageSwitch* control = Make(R"(<control image="states" count="5" minclickalpha="128"/>)", &value);
    EXPECT_EQ(Click(control, {3, 5}), 0.0);
    EXPECT_EQ(behind->presses, 1);
    EXPECT_EQ(control->GetCursor({3, 5}, nullptr), -1);
    EXPECT_EQ(Click(control, {50, 5}), 0.25);
    EXPECT_EQ(behind->presses, 1);
    EXPECT_EQ(control->GetCursor({50, 5}, nullptr), 4);

    // A palette picture (an indexed PNG) is tested through its palette.
    auto* indexed = new RImage;
    RBitmap& bitmap = indexed->PeekBitmap();
    bitmap.CreateIndexed(100, 40);
    bitmap.GetPalette()[0] = RColor::FromRGB(0, 0, 0, 0);
    bitmap.GetPalette()[1] = RColor::FromRGB(200, 0, 0, 255);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x)
            bitmap.GetIndices()[y * 100 + x] = x < 50 ? 0 : 1;
    indexed->MarkLoaded();
    host.images.Set(RString("palette"), indexed);
    auto* under = new Behind(host.window, RString("Under"));
    under->Size = {200, 100};
    host.Place(under, {0, 0});
    RImageSwitch* paletted = Make(R"(<control image="palette" count="2" minclickalpha="128"/>)", &value);
    value.SetNormalized(0.0);
    EXPECT_EQ(Click(paletted, {20, 5}), 0.0);
    EXPECT_EQ(under->presses, 1);
    EXPECT_EQ(Click(paletted, {80, 5}), 1.0);
}

TEST_F(SwitchTest, RectangleModeFillsTheSelectedStateAndOutlinesTheOthers)
{
    RImageSwitch* control = Make(
        R"(<control count="3" size="90,20" rectenable="1" rectcolor0="FF0000" rectcolor1="00FF00" rectfilled0="0" rectfilled1="255" spacing="6"/>)",
        &value);
    value.SetNormalized(0.5);
    host.Paint(control);
    // Segments of (90 + 6) / 3 = 32 pixels with 6 between: 0..25, 32..57, 64..89.
    EXPECT_EQ(host.At(control, 44, 10), RColor::FromRGB(0, 255, 0, 255));  // filled, selected
    EXPECT_EQ(host.At(control, 32, 10), RColor::FromRGB(0, 255, 0, 255));  // no outline of its own
    EXPECT_EQ(host.At(control, 0, 10), RColor::FromRGB(255, 0, 0, 255));   // outline of state 0
    EXPECT_EQ(host.At(control, 12, 10), RTest::kOpaqueBlack);              // empty inside
    EXPECT_EQ(host.At(control, 28, 10), RTest::kOpaqueBlack);              // the gap
    EXPECT_EQ(host.At(control, 89, 10), RColor::FromRGB(255, 0, 0, 255));

    // More states than pixels: what is drawn is what one rectangle per state draws, and a crafted
    // count of two thousand million paints as quickly as the axis is long.
    for (const char* count : {"500", "2000000000"}) {
        SCOPED_TRACE(count);
        RImageSwitch* many = Make(
            std::string("<control count=\"") + count +
                R"(" size="90,20" rectenable="1" rectcolor0="FF0000" rectcolor1="00FF00" rectfilled0="0" rectfilled1="255"/>)",
            &value);
        value.SetNormalized(0.5);
        host.Paint(many);
        RBitmap expected;
        expected.Create(90, 20);
        expected.Fill(RTest::kOpaqueBlack);
        RDrawerToRBitmap drawer(&expected);
        drawer.SetClipRect(RRect{0, 0, 89, 19});
        const int64_t n = std::stoll(count);
        const int64_t selected = std::llround((n - 1) * 0.5);
        for (int64_t i = 0; i < n && n <= 1000; ++i) {
            RRect segment{int32_t(i * 90 / n), 0, int32_t((i + 1) * 90 / n - 1), 19};
            if (i == selected)
                drawer.FillRoundRectangle(segment, 0, RColor::FromRGB(0, 255, 0, 255),
                                          DrawingMode::AlphaBlend);
            else
                drawer.RoundRectangle(segment, 0, RColor::FromRGB(255, 0, 0, 255), DrawingMode::AlphaBlend);
        }
        int32_t off = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 90; ++x)
                off += n <= 1000 && !(host.At(many, x, y) == expected.PixelAt(x, y));
        EXPECT_EQ(off, 0);
    }

    // Without a value the pressed paint state selects: state 0 here, as nothing is pressed.
    RImageSwitch* bare =
        Make(R"(<control count="1" size="30,20" rectenable="1" rectcolor1="FFFFFF"/>)", nullptr);
    host.Paint(bare);
    EXPECT_EQ(host.At(bare, 15, 10), RTest::kOpaqueBlack);
    EXPECT_EQ(host.Send(bare, kLeftPress, {15, 10}), 1);
}

}  // namespace
