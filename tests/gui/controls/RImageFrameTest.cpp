// The framed picture of the image controls (the picture chosen for the zoom, its corners and
// the scale it reports), and the controls of the second page fed crafted elements: values far
// out of range read as held pixel values, so loading, painting and input end normally or with a
// clear error.

#include "gui/controls/RImageFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/controls/RImageArrowSelector.h"
#include "gui/controls/RImageControlHost.h"
#include "gui/controls/RImageNeedle.h"
#include "gui/controls/RImageOrderControl.h"
#include "gui/controls/RImageSlider.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RImageXYPad.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "plugin/links/RItemListValue.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

using RTest::Xml;

// One drawer and one 64 x 64 picture serve four cases in turn: an empty list, corners with room to
// grow, corners that must shrink, and no corners at all. The picture count at the end covers the
// whole sequence, so a call inserted before it that adds another scaled copy would change the
// expected number.
TEST(RImageFrameTest, ThePictureIsChosenForTheZoomAndItsCornersScaleWithIt)
{
    RImageMap map;
    // Four-pixel corners of another colour round a 64 x 64 plate.
    RTest::AddImage(map, "plate", 64, 64, [](int32_t x, int32_t y) {
        // Columns and rows 0 to 3 and 60 to 63 are red and the 56 x 56 middle is blue, so the
        // colour of a painted pixel tells which part of the plate it came from.
        return x < 4 || y < 4 || x > 59 || y > 59 ? RColor::FromRGB(255, 0, 0, 255)
                                                  : RColor::FromRGB(0, 0, 255, 255);
    });
    RImageList set;
    set.AddSeries(RString("plate"), &map, RImageAdjustSettings(), RString());
    RBitmap target;
    target.Create(200, 100);
    RDrawerToRBitmap drawer(&target);
    // Rectangle edges are inclusive: 0 to 199 and 0 to 99 cover the whole 200 x 100 bitmap.
    drawer.SetClipRect(RRect{0, 0, 199, 99});

    RImageList none;
    // With no picture in the list the reported scale falls back to exactly 1.0.
    EXPECT_EQ(PaintImageFrame(drawer, RRect{0, 0, 99, 49}, none, {}), 1.0);
    // At zoom 2 the corners grow to 8 pixels; the scale used is the zoom.
    target.Fill(RColor::FromRGB(0, 0, 0, 255));
    // Two grown corners take 2 x 8 = 16 pixels of the 200 across and of the 100 down, so nothing
    // forces them to shrink and the full zoom is reported.
    EXPECT_DOUBLE_EQ(PaintImageFrame(drawer, RRect{0, 0, 199, 99}, set, {{4, 4}, 1.0, 2.0, 200, 255}), 2.0);
    // Column 6 lies beyond the unscaled corner (0 to 3) but within the grown one (0 to 7), and
    // column 9 is just past it. Together they pin the edge near 8, with the limit of 200 leaving
    // room for blending.
    EXPECT_GT(target.PixelAt(6, 50).red, 200);
    EXPECT_GT(target.PixelAt(9, 50).blue, 200);
    // Corners wider than half the rectangle shrink: the scale used is less than asked.
    EXPECT_LT(PaintImageFrame(drawer, RRect{0, 0, 9, 9}, set, {{4, 4}, 1.0, 2.0, 10, 255}), 2.0);
    // Without corners a rectangle of half the picture gets the half-size copy, once.
    PaintImageFrame(drawer, RRect{0, 0, 31, 31}, set, {{0, 0}, 1.0, 1.0, 32, 255});
    // The same call again must reuse the copy made by the first one; adding it twice would leave
    // three pictures in the list.
    PaintImageFrame(drawer, RRect{0, 0, 31, 31}, set, {{0, 0}, 1.0, 1.0, 32, 255});
    // The original and its 32-pixel copy make two. The check stops the test on a mismatch, because
    // the next line depends on the smaller copy standing before the original.
    ASSERT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.GetImage(0)->PeekBitmap().GetWidth(), 32);
}

// Out-of-range numbers go to the nearest limit and numbers in range come back unchanged. Pixels
// are held symmetrically round zero, while factors have zero as their lower limit.
TEST(RImageFrameTest, HeldValuesStayInsideTheirRange)
{
    EXPECT_EQ(HoldPixels(2000000000), kMaxImagePixels);
    EXPECT_EQ(HoldPixels(-2000000000), -kMaxImagePixels);
    EXPECT_EQ(HoldPixels(RPoint{5, -7}), (RPoint{5, -7}));
    EXPECT_EQ(HoldFactor(1e300), kMaxImageFactor);
    EXPECT_EQ(HoldFactor(-3.0), 0.0);
    // NaN compares false with everything, so limits alone cannot place it; it becomes the neutral
    // factor 1.0 instead of either end.
    EXPECT_EQ(HoldFactor(std::nan("")), 1.0);
    EXPECT_EQ(HoldFactor(0.5), 0.5);
}

// Elements whose numbers a crafted product definition could hold.
const char* const kCrafted[] = {
    R"(<control type="slider" size="2147483647,2147483647" image="pic" imagebg="pic" start="2147483647" border="-2147483648" bgcorner="99999999,99999999" bgshift="2147483647,5"/>)",
    R"(<control type="slider" size="-40,-200" image="pic" pos0="2147483647,-2147483648" pos1="1,1"/>)",
    R"(<control type="slider" image="pic" vertical="0" width="99999999999999"/>)",
    R"(<control type="switch" image="pic" count="2147483647" spacing="2147483647" rectenable="1" rectround="2147483647" size="90,20"/>)",
    R"(<control type="switch" image="pic" count="-5" minclickalpha="255" size="0,0"><item value="1e308" pos="2147483647,2147483647" size="2147483647,2147483647"/></control>)",
    R"(<control type="order" size="2147483647,-3" items="a;b;c" round="2147483647" fontshift="2147483647,2147483647"/>)",
    R"(<control type="order" size="50,50" image="pic" count="12"/>)",
    R"(<control type="needle" size="100,100" center="2147483647,-2147483648" min="-2147483648,0" max="0,2147483647" linewidth="2147483647"/>)",
    R"(<control type="menu" size="100,30" arrowwidth="2147483647" arrowheight="-2147483648" showarrows="1" arrowx="2147483647" arroww="2147483647" arrowh="2147483647" arrowfillcolor="FFFFFF" resize="1e308" contentcorner="2147483647,0"/>)",
    R"(<control type="xypad" image="pic" imagebg="pic" size="2147483647,2147483647" handlesize="2147483647" border="2147483647,-2147483648" resize="1e308" resizebg="-1e308" corner="2147483647,2147483647"/>)",
    R"(<control type="xypad" image="pic" size="-10,-10" resize="nan"/>)",
};

// Each element is loaded, painted at two zooms both enabled and disabled, then sent mouse and
// wheel input. Apart from the final range check, the test passes simply by reaching the end of
// every round.
TEST(RImageFrameTest, CraftedElementsLoadPaintAndTakeInputWithoutFaults)
{
    // Declared before the host and therefore destroyed after it.
    RStyleTest::FontLibraryHold fonts;
    RTest::RImageControlHost host;
    RTest::AddImage(host.images, "pic", 30, 60, [](int32_t x, int32_t y) {
        // The largest products are 29 x 8 = 232 and 59 x 4 = 236, so the casts lose nothing.
        // Columns 0 to 4 are fully transparent, which gives the picture both see-through and
        // opaque parts.
        return RColor::FromRGB(uint8_t(x * 8), uint8_t(y * 4), 100, uint8_t(x < 5 ? 0 : 255));
    });
    // Both values live outside the loop, so each control starts from whatever the input to the one
    // before it left behind.
    RDoubleValue value{nullptr, 0.0, 1.0, 0.5}, second{nullptr, 0.0, 1.0, 0.5};
    // The list value below keeps a pointer to this vector, so the vector has to outlive it.
    std::vector<RContentRef> entries{RContentRef::MakeText(RString("A # B"), 0),
                                     RContentRef::MakeText(RString("C"), 0)};
    RItemListValue entry{&entries, 0, 0};
    for (const char* xml : kCrafted) {
        SCOPED_TRACE(xml);
        auto element = Xml(xml);
        const std::string type = element->GetAttributeText(RAttributeKey("type")).ToUTF8String();
        RControl* control = nullptr;
        // The last branch takes every type not named before it. A new type added to the crafted
        // elements needs its own branch, or it would be tested as a pad.
        if (type == "slider")
            control = new RImageSlider(host.window, RString("Slider"), &value);
        else if (type == "switch")
            control = new RImageSwitch(host.window, RString("Switch"), &value);
        else if (type == "order")
            control = new RImageOrderControl(host.window, RString("Order"), &value);
        else if (type == "needle")
            control = new RImageNeedle(host.window, RString("Needle"), &value);
        else if (type == "menu")
            control = new RImageArrowSelector(host.window, RString("Menu"), &entry);
        else
            control = new RImageXYPad(host.window, RString("Pad"), &value, &second);
        // Only RException counts as a refusal; an exception of another type leaves the loop and
        // fails the test.
        try {
            dynamic_cast<RImageControl*>(control)->LoadTemplate(*element, &host.images);
        } catch (const RException&) {
            continue;  // a clear error is a sound answer too
        }
        host.Place(control, {10, 10});
        // The fractional zoom brings rounding into play on top of the held sizes. Each round ends
        // with the control enabled again, so the input below does not meet a disabled one.
        for (double zoom : {1.0, 3.7}) {
            dynamic_cast<RImageControl*>(control)->scale = {zoom, zoom};
            host.Paint(control);
            control->SetEnabled(false);
            host.Paint(control);
            control->SetEnabled(true);
        }
        // The order forms a whole drag, press, move and release, followed by a right click. The
        // move carries the left button flag so that it reads as a drag. The loop's type hides the
        // string of the same name.
        for (int32_t type : {kLeftPress, kMouseMove, kLeftRelease, kRightPress, kRightRelease})
            host.Send(control, type, {5, 5}, type == kMouseMove ? kKeyLeftButton : 0);
        host.Send(control, kWheel, {5, 5}, 0, 2147483647);
        control->GetCursor({5, 5}, nullptr);
        // Both comparisons are false for NaN, so a value that became NaN fails here as well.
        EXPECT_TRUE(value.GetNormalized() >= 0.0 && value.GetNormalized() <= 1.0);
    }
}

TEST(RImageFrameTest, PicturesWithoutPixelsDrawNothingAndTheOtherLayersStillPaint)
{
    // What a picture of the product is after its decode failed: a size without pixels.
    RStyleTest::FontLibraryHold fonts;
    RTest::RImageControlHost host;
    // Both pictures report 40 x 80 and count as loaded, so code that looks only at the size or the
    // loaded state cannot tell that there are no pixels to read.
    for (const char* name : {"empty", "emptybg"}) {
        auto* image = new RImage;
        image->PeekBitmap().SetHeaderSize(40, 80);
        image->MarkLoaded();
        host.images.Set(RString(name), image);
    }
    // At 1.0 the slider's fill spans the whole track and covers the row sampled below. It also
    // makes the switch's later change to 0.0 visible.
    RDoubleValue value{nullptr, 0.0, 1.0, 1.0}, second{nullptr, 0.0, 1.0, 0.5};
    auto* slider = new RImageSlider(host.window, RString("Slider"), &value);
    auto sliderElement = Xml(
        R"(<control size="40,80" image="empty" imagebg="emptybg" imagehighlight="emptybg" color="FF0000"/>)");
    slider->LoadTemplate(*sliderElement, &host.images);
    host.Place(slider, {10, 10});
    EXPECT_NO_THROW(host.Paint(slider));
    EXPECT_EQ(host.At(slider, 20, 40).red, 255);  // the fill still shows

    auto* pad = new RImageXYPad(host.window, RString("Pad"), &value, &second);
    auto padElement = Xml(R"(<control image="empty" imagebg="emptybg" colorbg="00FF00" size="80,80"/>)");
    pad->LoadTemplate(*padElement, &host.images);
    // The slider ends at column 49 and this pad at 179, so the three controls do not overlap in
    // the host.
    host.Place(pad, {100, 10});
    EXPECT_NO_THROW(host.Paint(pad));
    EXPECT_EQ(host.At(pad, 5, 5).green, 255);

    auto* control = new RImageSwitch(host.window, RString("Switch"), &value);
    auto switchElement = Xml(R"(<control image="empty" count="2" minclickalpha="128"/>)");
    control->LoadTemplate(*switchElement, &host.images);
    host.Place(control, {200, 10});
    EXPECT_NO_THROW(host.Paint(control));
    // The element asks for an alpha of at least 128 under the click, but the picture has no pixel
    // to look up; the press is still handled and moves the two-state switch from 1.0 to 0.0.
    EXPECT_EQ(host.Send(control, kLeftPress, {5, 5}), 1);
    EXPECT_EQ(value.GetNormalized(), 0.0);
}

}  // namespace
