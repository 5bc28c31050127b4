// Static texts, labels and their painting through the window painter into a bitmap (an in-memory
// window service whose drawer is the software drawer).

#include "gui/window/RStatic.h"

#include <gtest/gtest.h>

#include <sstream>

#include "RBitmapWindowService.h"
#include "RTestStyle.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RTest::RTestStyle;

const RColor kBlack = RTest::kOpaqueBlack;

// Each test hangs its controls under a 200 by 100 window whose painter draws into service.bitmap,
// then reads pixels or sizes back. The style is a member that the window only points to, so a test
// changes metrics, colours or fonts in place and the controls see the new values when they next
// read them.
struct StaticFixture : RTest::RFontFixture {
    void SetUp() override
    {
        RFontFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself. TearDown still runs after a skip.
        if (IsSkipped())
            return;
        UseFace(small, "DejaVu Sans Book", 10);
        UseFace(large, "DejaVu Sans Book", 20);
        // With the same font in all slots, a measured width does not depend on which slot a
        // control reads.
        for (RFont*& font : style.fonts)
            font = &small;
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {200, 100};
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();
    }
    void TearDown() override
    {
        // The window goes while the style, the service and the root it refers to still exist.
        // After a skipped SetUp the pointer is null and the delete does nothing.
        delete window;
        RFontFixture::TearDown();
    }
    RPoint MinimalOf(RControl& control)
    {
        // Starting at -1 shows which dimension the control left unwritten, because a real size is
        // not negative.
        int32_t w = -1, h = -1;
        control.GetContentMinimalSize(w, h);
        return {w, h};
    }
    void LayOut()
    {
        // Layout is enabled here and not in SetUp, so tests first add and place their controls.
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
    }

    RTest::RBitmapWindowService service;
    RTestStyle style;
    RFont small, large;
    RControl root;
    RControl* window = nullptr;
};

TEST_F(StaticFixture, StaticsAndLabelsKeepTheirWidthAndLabelsAddTheStyleSpace)
{
    // This is the extra width a label asks for; the static with the same text is the reference
    // without it.
    style.metrics[7] = 9;
    const RContentRef text = RContentRef::MakeText(RString("Gain"), 24);
    RStaticText* fixed = new RStaticText(window, RString("Static"), text, false);
    RStaticText* stretched = new RStaticText(window, RString("Stretched"), text, true);
    RLabel* label = new RLabel(window, RString("Label"), text);
    EXPECT_EQ(fixed->LayoutPlacement, 1);
    EXPECT_EQ(fixed->LayoutRatio, (RPoint{0, 100}));
    EXPECT_EQ(stretched->LayoutRatio, (RPoint{100, 100}));
    EXPECT_EQ(label->LayoutPlacement, 1);
    EXPECT_EQ(label->LayoutRatio, (RPoint{0, 0}));
    EXPECT_EQ(label->ControlType, 7);
    EXPECT_EQ(label->contentOpacity, 180);
    EXPECT_FALSE(label->Has(RControl::TabStop));

    const RPoint plain = MinimalOf(*fixed);
    EXPECT_EQ(plain.x, MeasureText(small, RString("Gain")).width);
    EXPECT_EQ(MinimalOf(*label), (RPoint{plain.x + 9, plain.y}));
    // Only the width is checked for -1, the start value set in MinimalOf.
    label->autoSize = 2;
    EXPECT_EQ(MinimalOf(*label).x, -1) << "a width the content does not decide is not written";
}

TEST_F(StaticFixture, FilledBackgroundContrastsWithTheShapeColour)
{
    R_REQUIRE_PYTHON("sys");
    std::string input;
    // The channels keep fixed proportions while the brightness climbs, for example 200 gives 200
    // 100 40. Integer division makes small values collapse, so 1 gives 1 0 0.
    for (int32_t v = 0; v < 256; ++v)
        input += std::to_string(v) + " " + std::to_string(v / 2) + " " + std::to_string(v / 5) + "\n";
    input += "0 0 0\n40 20 10\n200 100 0\n";
    const RTest::RToolResult model = RTest::RunPython(
        RTest::ReadWholeFile(RTest::SourcePath("tests/gui/window/contrast_model.py")), {}, input);
    ASSERT_EQ(model.exitCode, 0) << model.errors;
    std::istringstream expected(model.output), given(input);

    RStatic* swatch = new RStatic(window, RString("Swatch"), RContentRef());
    swatch->Position = {10, 10};
    swatch->Size = {4, 3};
    swatch->FillBackground = true;
    swatch->ControlType = 1;  // the painter skips type 0 ("empty") before the background is asked
    LayOut();
    // The count is the 256 generated rows plus the three added by hand. Input and model output are
    // read in step, so row n of one must answer row n of the other.
    for (int32_t n = 0; n < 259; ++n) {
        int32_t r, g, b, er, eg, eb;
        given >> r >> g >> b;
        expected >> er >> eg >> eb;
        SCOPED_TRACE(testing::Message() << r << " " << g << " " << b);
        style.colors[1] = RColor::FromRGB(uint8_t(r), uint8_t(g), uint8_t(b), 255);
        // The rectangle is relative to the control and includes its right and bottom edges, so
        // 0..3 by 0..2 covers the whole 4 by 3 swatch.
        window->WindowDrawer->PaintControl(swatch, RRect{0, 0, 3, 2});
        // With the swatch at 10,10 this is its last pixel, 10 + 3 and 10 + 2; one step further
        // right lies outside.
        const RColor got = service.bitmap.PixelAt(13, 12);
        ASSERT_EQ(got, RColor::FromRGB(uint8_t(er), uint8_t(eg), uint8_t(eb), 255));
        ASSERT_EQ(service.bitmap.PixelAt(14, 12), kBlack) << "the fill stays inside the control";
    }
    // The Part's own examples.
    EXPECT_EQ(RStatic::GetContrastColor(RColor::FromRGB(40, 20, 10, 77)), RColor::FromRGB(255, 127, 63, 77));

    // Without the flag, and for element types the style paints, nothing is filled here.
    service.bitmap.Fill(kBlack);
    // The bitmap has just been cleared, so a coloured pixel could only come from the paint call
    // below.
    swatch->FillBackground = false;
    window->WindowDrawer->PaintControl(swatch, RRect{0, 0, 3, 2});
    EXPECT_EQ(service.bitmap.PixelAt(10, 10), kBlack);
}

TEST_F(StaticFixture, AStaticOutsideTheClipPaintsNothingAndLeavesTheClip)
{
    // White text on the black bitmap makes any stray drawing visible to the scans below.
    style.colors[0] = RColor::FromRGB(255, 255, 255);
    RStaticText* text =
        new RStaticText(window, RString("Text"), RContentRef::MakeText(RString("Wide"), 24), true);
    text->Position = {20, 20};
    text->Size = {60, 20};
    LayOut();
    // The text is 60 wide, so a clip starting at x 100 misses it. Shifted by the control's
    // position 20,20, the clip becomes 120,20 to 140,30 in the window.
    window->WindowDrawer->PaintControl(text, RRect{100, 0, 120, 10});
    RRect clip;
    service.drawer.GetClipRect(clip);
    EXPECT_EQ(clip, (RRect{120, 20, 140, 30})) << "the painter's clip, in window coordinates";
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            ASSERT_EQ(service.bitmap.PixelAt(x, y), kBlack) << x << "," << y;

    // Now the clip is the whole control, which covers x 20 to 79 and y 20 to 39 in the window.
    window->WindowDrawer->PaintControl(text, RRect{0, 0, 59, 19});
    int32_t lit = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if (service.bitmap.PixelAt(x, y) != kBlack) {
                ++lit;
                ASSERT_TRUE(x >= 20 && x < 80 && y >= 20 && y < 40) << x << "," << y;
            }
    // Without a minimum of lit pixels, a paint that drew nothing would also pass the bounds check.
    EXPECT_GT(lit, 20);
}

TEST_F(StaticFixture, RenderedTextFollowsTheStyle)
{
    RStatic* caption = new RStatic(window, RString("Caption"), RContentRef::MakeText(RString(), 24));
    caption->SetRenderedText(RString("Octave down"), 1);
    LayOut();
    const RPoint first = MinimalOf(*caption);
    EXPECT_EQ(first.x, MeasureText(small, RString("Octave down")).width);
    EXPECT_TRUE(caption->content->flags & RControlContent::kImage) << "the static shows the rendered mask";

    // Swapping the pointers tells no control about the change, so the old measurement must survive
    // until the reset, which is called on the window and reaches its child.
    for (RFont*& font : style.fonts)
        font = &large;
    EXPECT_EQ(MinimalOf(*caption), first) << "the rendering is kept until the style changes";
    window->ResetForStyle();
    EXPECT_EQ(MinimalOf(*caption).x, MeasureText(large, RString("Octave down")).width);
}

TEST_F(StaticFixture, ApplyingAnElementToASharedContentCopiesItFirst)
{
    const RContentRef shared = RContentRef::MakeText(RString("Shared"), 24);
    RStatic* first = new RStatic(window, RString("First"), shared);
    RStatic* second = new RStatic(window, RString("Second"), shared);
    // The local reference and the two statics make three; once the first static has its own copy,
    // two remain.
    EXPECT_EQ(shared.GetShareCount(), 3);
    RXmlElement element(RString("static"));
    RVariant text;
    text.SetString(RString("Own"));
    element.SetAttribute("text", text);
    first->ApplyLayoutElement(element);
    EXPECT_EQ(first->content->GetText(), RString("Own"));
    EXPECT_EQ(second->content->GetText(), RString("Shared"));
    EXPECT_EQ(shared.GetShareCount(), 2);
}

TEST_F(StaticFixture, PlasticStaticsMeasureTheirWidestWordAndWrap)
{
    RStatic* text = new RStatic(window, RString("Text"), RContentRef::MakeText(RString("one two three"), 8));
    text->Set(RControl::Plastic, true);
    const RPoint minimal = MinimalOf(*text);
    // A plastic text can wrap between words but not inside one, so its longest word sets the
    // narrowest width.
    EXPECT_EQ(minimal.x, MeasureText(small, RString("three")).width);
    // With 0 the second argument is a width and the result a height; with 1 it is the other way
    // round. A width of 1000 leaves room for all three words, which gives the height of one line.
    const int32_t line = text->ComputePlasticSize(0, 1000);
    EXPECT_GT(line, 0);
    EXPECT_EQ(text->ComputePlasticSize(0, minimal.x), 3 * line) << "a word a line when narrow";
    EXPECT_GE(text->ComputePlasticSize(1, line), MeasureText(small, RString("one two")).width) << "one line";
}

}  // namespace
