// The image order control without a screen: its item lists and their errors, the default item
// colours, the frames of an image strip, and the dimming of an item whose enable parameter is
// off, painted into a bitmap.

#include "gui/controls/RImageOrderControl.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RColor.h"
#include "core/RException.h"
#include "gui/controls/RImageControlHost.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RValue.h"

namespace {

using RTest::Xml;

// The tests build controls in two ways: Make for elements that should load and be painted, ErrorOf
// for the text of a refusal. GoogleTest creates a new fixture for each test, so a picture called
// "strip" in one test is unrelated to the one in another.
struct OrderTest : testing::Test {
    // An RException from the load is not caught here and fails the test, so elements expected to
    // be refused go through ErrorOf.
    RImageOrderControl* Make(const std::string& xml)
    {
        auto element = Xml(xml);
        auto* control = new RImageOrderControl(host.window, RString("Order"), &bound);
        control->LoadTemplate(*element, &host.images);
        host.Place(control, {10, 10});
        return control;
    }
    // The control is a local that is gone on return and is never placed or painted. A successful
    // load gives "no error", which lets accepted and refused elements be compared in the same way.
    std::string ErrorOf(const std::string& xml)
    {
        auto element = Xml(xml);
        RImageOrderControl control(host.window, RString("Order"), &bound);
        try {
            control.LoadTemplate(*element, &host.images);
        } catch (const RException& e) {
            return e.GetMessageUTF8();
        }
        return "no error";
    }

    RStyleTest::FontLibraryHold fonts;
    RTest::RImageControlHost host;
    RDoubleValue bound{nullptr, 0.0, 1.0, 0.0};
};

// The limits are checked from both sides: none, one and thirteen items are refused and twelve
// accepted. Text items are counted from the "items" list and image items from "count", with the
// same message for both.
TEST_F(OrderTest, ItemListsOutsideTwoToTwelveAndUnmatchedColoursAreRefused)
{
    // One item more than the longest list allowed.
    const std::string thirteen = "a;b;c;d;e;f;g;h;i;j;k;l;m";
    struct Case {
        std::string xml;
        const char* message;
    } cases[] = {
        {R"(<control size="100,20" items="One"/>)", "Unusable number of items for order control."},
        {R"(<control size="100,20"/>)", "Unusable number of items for order control."},
        {"<control size=\"100,20\" items=\"" + thirteen + "\"/>",
         "Unusable number of items for order control."},
        {R"(<control size="100,20" items="a;b;c" itemcolors="FF0000;00FF00"/>)",
         "Incorrect number of item colors for order control."},
        {R"(<control items="a;b"/>)", "Could not find required attribute (size)."},
        {R"(<control size="100,20" image="strip"/>)", "Could not find required attribute (count)."},
        {R"(<control size="100,20" image="strip" count="1"/>)",
         "Unusable number of items for order control."},
        {R"(<control size="100,20" image="strip" count="13"/>)",
         "Unusable number of items for order control."},
    };
    // Added before the loop so that the image cases find their picture and fail on "count" alone.
    RTest::AddSolidPicture(host.images, "strip", 40, 400, RColor::FromRGB(1, 2, 3, 255));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(ErrorOf(c.xml), c.message);
    }
    // Twelve items are still fine.
    EXPECT_EQ(ErrorOf(R"(<control size="100,20" items="a;b;c;d;e;f;g;h;i;j;k;l"/>)"), "no error");
}

TEST_F(OrderTest, ItemsTakeTheirNamesColoursAndOrientationFromTheElement)
{
    RImageOrderControl* plain = Make(R"(<control size="120,20" items="Left Right;A^B;C"/>)");
    ASSERT_EQ(plain->elements.size(), 3u);
    EXPECT_EQ(plain->elements[0].caption->text.ToUTF8String(), "Left Right");
    EXPECT_EQ(plain->elements[1].caption->text.ToUTF8String(), "A\nB");
    EXPECT_EQ(plain->GetOrder().GetCount(), 3);
    // The default colours: hues 255, 208 and 161 at half saturation and value.
    const uint8_t hues[] = {255, 208, 161};
    // The hue falls by 47 for each item: 255, 208, 161. Alpha is masked out of the comparison and
    // checked on its own, so the expected colour needs only its three channels.
    for (int32_t i = 0; i < 3; ++i) {
        RColor expected;
        HSVToRGB(expected, hues[i], 128, 128);
        EXPECT_EQ(plain->elements[i].color.ToARGB() & 0xFFFFFFu, expected.ToARGB() & 0xFFFFFFu) << i;
        EXPECT_EQ(plain->elements[i].color.alpha, 255);
    }
    // A second read keeps the items.
    auto again = Xml(R"(<control size="120,20" items="X;Y"/>)");
    // Two items are offered to a control that already has three, so rebuilding the list would show
    // as a size of 2.
    plain->LoadTemplate(*again, &host.images);
    EXPECT_EQ(plain->elements.size(), 3u);

    RImageOrderControl* spaced = Make(
        R"(<control size="120,20" items="Left Right;B" spaceisnewline="1" itemcolors="FF0000;00FF0080"/>)");
    EXPECT_EQ(spaced->elements[0].caption->text.ToUTF8String(), "Left\nRight");
    EXPECT_EQ(spaced->elements[0].color.ToARGB(), RColor::FromRGB(255, 0, 0, 255).ToARGB());
    // Eight digits carry the alpha last: 80 in hexadecimal is 128. Six digits, as for the first
    // item, mean fully opaque.
    EXPECT_EQ(spaced->elements[1].color.ToARGB(), RColor::FromRGB(0, 255, 0, 128).ToARGB());

    // Only "0" and the empty text mean horizontal here. The control is 20 x 100 in every case, so
    // the horizontal results show that the attribute decides and not the taller shape.
    struct Orientation {
        const char* text;
        bool vertical;
    } orientations[] = {{"0", false}, {"", false}, {"1", true}, {"yes", true}, {"true", true}};
    for (const Orientation& o : orientations) {
        SCOPED_TRACE(o.text);
        EXPECT_EQ(Make(std::string("<control size=\"20,100\" items=\"a;b\" vertical=\"") + o.text + "\"/>")
                      ->vertical,
                  o.vertical);
    }
}

TEST_F(OrderTest, ImageModeDrawsEachItemFromItsFrameOfTheStrip)
{
    // Each row of the 400-pixel strip carries its row number in red and green.
    RTest::AddImage(host.images, "strip", 40, 400, [](int32_t, int32_t y) {
        // Row numbers reach 399 and do not fit one byte, so red holds the low byte and green the
        // high one: row 299 is stored as 43 and 1.
        return RColor::FromRGB(uint8_t(y & 255), uint8_t(y >> 8), 200, 255);
    });
    RImageOrderControl* control = Make(R"(<control size="160,100" image="strip" count="4"/>)");
    ASSERT_TRUE(control->IsImageMode());
    EXPECT_EQ(control->gap, 0);
    host.Paint(control);
    // Four items of 40 pixels side by side, each showing its own 100 rows at their own size.
    const RRect& r = control->elements[2].rect;
    // The edges are inclusive, hence the added 1: 160 pixels over four items without gaps gives 40
    // each.
    EXPECT_EQ(r.right - r.left + 1, 40);
    // The first, a middle and the last row of the item: a frame off by one row would show 199 at
    // the top or 300 at the bottom.
    for (int32_t y : {0, 50, 99}) {
        const RColor c = host.At(control, r.left + 20, y);
        // Each frame has 400 / 4 = 100 rows, so item 2 starts at row 200. At y = 99 the pixel
        // reads 43 + 256 x 1 = 299.
        EXPECT_EQ(c.red + 256 * c.green, 200 + y) << y;
    }

    // Disabled without a disabled strip: the frames at the disabled alpha over black.
    control->SetEnabled(false);
    host.Paint(control);
    // Blue is 200 in every row of the strip, so this measures the dimming alone: 6000 / 256 gives
    // 23 in whole numbers.
    EXPECT_EQ(host.At(control, r.left + 20, 0).blue, 200 * 30 / 256);
}

// White, opaque items make the sampled red a direct measure of the dimming, with the item left on
// as the reference.
TEST_F(OrderTest, AnItemSwitchedOffKeepsItsPlaceAndDimsToAboutAThird)
{
    RImageOrderControl* control = Make(
        R"(<control size="200,30" items="A;B" itemcolors="FFFFFF;FFFFFF" bgalpha="255" bgalphaselected="255" color="00000000"/>)");
    RSwitchParameter first, second;
    second.SetNormalizedValue(0.0);
    first.SetNormalizedValue(1.0);
    // Linked values belong to the items in the order they are added, so swapping these two calls
    // would dim the first item instead of the second.
    control->AddLinkedValue(&first);
    control->AddLinkedValue(&second);
    host.Paint(control);
    const RColor on = host.At(control, control->elements[0].rect.left + 5, 15);
    const RColor off = host.At(control, control->elements[1].rect.left + 5, 15);
    EXPECT_EQ(on.red, 255);
    // (255 x 80 + 80) / 256 = 80, then (80 + 1) x 255 / 256 = 80.
    EXPECT_NEAR(off.red, 80, 1);
    // With inclusive edges, strictly less means that the items share no column and the one
    // switched off still stands second.
    EXPECT_LT(control->elements[0].rect.right, control->elements[1].rect.left);
}

}  // namespace
