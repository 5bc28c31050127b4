// The textured style's element painting, headless into bitmaps: state variants and their alphas,
// image choice, value-bound frame strips, the colourised-copy cache, the shape's gradient colour,
// and the scroll bar's element pair and locator.

#include "gui/styles/RTexturedStyle.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/controls/RScrollBar.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"

using namespace RStyleTest;

namespace {

// A bitmap of transparent black, a drawer on it and a control to paint for.
struct Canvas {
    Canvas(int32_t width, int32_t height) : bitmap(width, height), drawer(&bitmap)
    {
        bitmap.Fill(RColor::FromRGB(0, 0, 0, 0));
        drawer.SetClipRect(RRect{0, 0, width - 1, height - 1});
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Colorize = RColor::FromRGB(0, 0, 0, 0);
    }
    ~Canvas() { delete window; }
    RColor At(int32_t x, int32_t y) const { return bitmap.GetRow(y)[x]; }
    RBitmap bitmap;
    RDrawerToRBitmap drawer;
    RControl root;
    RControl* window;
};

// A variant drawing a plain rectangle in `colour` with Copy (so the pixels are the colour as
// drawn, alpha included).
void PlainCopy(RStyleElementState& variant, RColor colour)
{
    PlainVariant(variant, colour);
    variant.alpha = 255;
}

// Stretched images are resampled: a solid image may come out a few steps off its colour.
void ExpectNear(RColor got, RColor want)
{
    for (const auto& [a, b] : {std::pair{got.red, want.red},
                               {got.green, want.green},
                               {got.blue, want.blue},
                               {got.alpha, want.alpha}})
        EXPECT_NEAR(int(a), int(b), 3)
            << int(got.red) << "," << int(got.green) << "," << int(got.blue) << "," << int(got.alpha);
}

void SolidImage(RStyleImage& image, int32_t width, int32_t height, RColor colour, int32_t minw = 0)
{
    image.bitmap.Create(width, height);
    image.bitmap.Fill(colour);
    image.minw = minw;
    image.minh = 0;
}

TEST(TexturedPaintTest, TheVariantAndItsAlphaFollowThePaintState)
{
    ReadyStyle style;
    RStyleElement element;
    PlainCopy(element.Normal(), RColor::FromRGB(200, 0, 0, 255));
    PlainCopy(element.GetVariant(RStyleVariant::Highlighted), RColor::FromRGB(0, 200, 0, 255));
    PlainCopy(element.GetVariant(RStyleVariant::Clicked), RColor::FromRGB(0, 0, 200, 255));
    element.alphas[int32_t(RStyleVariant::Disabled)] = 128;
    element.alphas[int32_t(RStyleVariant::Focused)] = 64;
    struct Case {
        uint8_t paintState;
        RColor expected;
    };
    // Absent variants fall back toward normal at the alpha of the state asked for; the alpha is
    // ((colour alpha + 1) x state alpha) >> 8.
    const Case cases[] = {
        {PaintStateEnabled, RColor::FromRGB(200, 0, 0, 255)},
        {0, RColor::FromRGB(200, 0, 0, 128)},
        {PaintStateEnabled | PaintStateFocused, RColor::FromRGB(200, 0, 0, 64)},
        {PaintStateEnabled | PaintStateHighlighted, RColor::FromRGB(0, 200, 0, 255)},
        {PaintStateEnabled | PaintStateClicked | PaintStateHighlighted, RColor::FromRGB(0, 0, 200, 255)},
        {PaintStateEnabled | PaintStateFocused | PaintStateHighlighted, RColor::FromRGB(0, 200, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.paintState));
        Canvas canvas(8, 8);
        style.PaintElementState(element, *canvas.window, canvas.drawer, RRect{1, 1, 6, 6}, c.paintState,
                                true);
        EXPECT_EQ(canvas.At(3, 3), c.expected);
        EXPECT_EQ(canvas.At(0, 0).alpha, 0);
    }
}

TEST(TexturedPaintTest, TheFirstImageWhoseMinimalSizeFitsIsPainted)
{
    ReadyStyle style;
    RStyleElementState variant;
    PlainCopy(variant, RColor::FromRGB(0, 0, 0, 0));
    const RColor colours[] = {RColor::FromRGB(255, 0, 0, 255), RColor::FromRGB(0, 255, 0, 255),
                              RColor::FromRGB(0, 0, 255, 255)};
    const int32_t minimal[] = {10, 40, 80};
    for (int32_t i = 0; i < 3; ++i)
        SolidImage(variant.images.Append(), 4, 4, colours[i], minimal[i]);
    struct Case {
        int32_t width;
        RColor expected;
    };
    // The list order decides, not the best fit; nothing fits: no image.
    for (const Case& c : {Case{50, colours[0]}, Case{90, colours[0]}, Case{9, RColor::FromRGB(0, 0, 0, 0)}}) {
        SCOPED_TRACE(c.width);
        Canvas canvas(100, 10);
        variant.op = int32_t(DrawingMode::Copy);
        style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, c.width - 1, 9}, 255,
                                true);
        ExpectNear(canvas.At(c.width / 2, 5), c.expected);
    }
    // Several images, but the first needs more than any: the second is taken.
    variant.images[0].minw = 200;
    Canvas canvas(100, 10);
    style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 49, 9}, 255, true);
    ExpectNear(canvas.At(20, 5), colours[1]);
}

TEST(TexturedPaintTest, AValueBoundStripShowsTheRoundedFrameAndAShortStripWhole)
{
    ReadyStyle style;
    RStyleElementState variant;
    PlainCopy(variant, RColor::FromRGB(0, 0, 0, 0));
    RStyleImage& strip = variant.images.Append();
    strip.bitmap.Create(4, 20);  // five square frames, frame k in red 40 k + 10
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 4; ++x)
            strip.bitmap.GetRow(y)[x] = RColor::FromRGB(uint8_t(40 * (y / 4) + 10), 0, 0, 255);
    double value = 0;
    variant.angleSource = &value;
    struct Case {
        double value;
        int32_t frame;
    };
    // (n - 1) x value rounded half to even, held to the strip.
    for (const Case& c :
         {Case{0.5, 2}, Case{0.125, 0}, Case{0.375, 2}, Case{1.0, 4}, Case{7.0, 4}, Case{-3.0, 0}}) {
        SCOPED_TRACE(c.value);
        value = c.value;
        Canvas canvas(4, 4);
        style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 3, 3}, 255, true);
        EXPECT_EQ(canvas.At(1, 1).red, 40 * c.frame + 10);
    }
    // Shorter than one frame: the bitmap is drawn whole instead of an empty frame.
    strip.bitmap.Create(8, 4);
    strip.bitmap.Fill(RColor::FromRGB(9, 9, 9, 255));
    Canvas canvas(8, 4);
    style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 7, 3}, 255, true);
    EXPECT_EQ(canvas.At(4, 2), RColor::FromRGB(9, 9, 9, 255));
}

TEST(TexturedPaintTest, ColourisedCopiesAreCachedMostRecentFirstUpToThirtyThree)
{
    ReadyStyle style;
    RStyleElementState variant;
    PlainCopy(variant, RColor::FromRGB(0, 0, 0, 0));
    variant.colorization.colorByColorize = 255;
    RStyleImage& image = variant.images.Append();
    SolidImage(image, 4, 4, RColor::FromRGB(128, 128, 128, 255));
    Canvas canvas(4, 4);
    auto paintWith = [&](uint8_t red) {
        canvas.window->Colorize = RColor::FromRGB(red, 0, 255 - red, 255);
        style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 3, 3}, 255, true);
    };
    for (int32_t i = 0; i < 40; ++i)
        paintWith(uint8_t(i * 5));
    ASSERT_EQ(image.cache.size(), RTexturedStyle::kColorizedCopies);
    EXPECT_EQ(image.cache.front().key, RColor::FromRGB(195, 0, 60, 255).ToARGB());
    // A hit moves its copy to the front without a new one; the image itself is never recoloured.
    const RBitmap* copy = image.cache[5].bitmap.get();
    paintWith(uint8_t((39 - 5) * 5));
    EXPECT_EQ(image.cache.size(), RTexturedStyle::kColorizedCopies);
    EXPECT_EQ(image.cache.front().bitmap.get(), copy);
    EXPECT_EQ(image.bitmap.GetRow(0)[0], RColor::FromRGB(128, 128, 128, 255));
    EXPECT_NE(canvas.At(1, 1), RColor::FromRGB(128, 128, 128, 255));
    // Colourisation off (transparent colourise colour): the image's own bitmap, no new copy.
    canvas.window->Colorize = RColor::FromRGB(0, 0, 0, 0);
    style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 3, 3}, 255, true);
    EXPECT_EQ(canvas.At(1, 1), RColor::FromRGB(128, 128, 128, 255));
    EXPECT_EQ(image.cache.size(), RTexturedStyle::kColorizedCopies);
}

TEST(TexturedPaintTest, TheShapeGradientsTowardsTheMiddleAndCopyOverImagesBlends)
{
    ReadyStyle style;
    struct Case {
        RColor fill;
        int32_t step;
        RColor far;
    };
    // Brightest channel m: at least 128 darkens by the step, below brightens; black gives grey.
    const Case cases[] = {{RColor::FromRGB(200, 100, 50, 255), 16, RColor::FromRGB(184, 92, 46, 255)},
                          {RColor::FromRGB(100, 50, 20, 255), 28, RColor::FromRGB(128, 64, 25, 255)},
                          {RColor::FromRGB(0, 0, 0, 255), 30, RColor::FromRGB(30, 30, 30, 255)},
                          {RColor::FromRGB(250, 10, 10, 255), 0, RColor::FromRGB(250, 10, 10, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fill.red));
        RStyleElementState variant;
        PlainCopy(variant, c.fill);
        variant.gradient = c.step;
        variant.gradientType = 0;  // top to bottom
        Canvas canvas(6, 40);
        style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 5, 39}, 255, false);
        EXPECT_EQ(canvas.At(2, 0), c.fill);
        EXPECT_EQ(canvas.At(2, 39), c.far);
    }
    // op Copy on a variant with images: a half-transparent fill is blended over the image, an
    // opaque one copied.
    for (const uint8_t alpha : {uint8_t(128), uint8_t(255)}) {
        SCOPED_TRACE(int(alpha));
        RStyleElementState variant;
        PlainCopy(variant, RColor::FromRGB(0, 0, 255, alpha));
        SolidImage(variant.images.Append(), 4, 4, RColor::FromRGB(255, 0, 0, 255));
        Canvas canvas(4, 4);
        style.PaintStateVariant(variant, *canvas.window, canvas.drawer, RRect{0, 0, 3, 3}, 255, true);
        const RColor pixel = canvas.At(1, 1);
        EXPECT_EQ(pixel.alpha, 255);
        if (alpha == 255)
            EXPECT_EQ(pixel, RColor::FromRGB(0, 0, 255, 255));
        else
            EXPECT_TRUE(pixel.red > 100 && pixel.blue > 100) << int(pixel.red) << " " << int(pixel.blue);
    }
}

TEST(TexturedPaintTest, AScrollBarOnADarkParentUsesTheDarkPairAndPaintsItsLocator)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        ReadyStyle style;
        // The parent's shape colour decides: its largest channel below 128 is dark.
        style.Colors[int32_t(RStyleColor::Shape)] =
            dark ? RColor::FromRGB(20, 127, 60, 255) : RColor::FromRGB(20, 128, 60, 255);
        PlainCopy(style.VScrollBar.image.Normal(), RColor::FromRGB(10, 10, 10, 255));
        PlainCopy(style.VScrollBar.locator.Normal(), RColor::FromRGB(20, 20, 20, 255));
        PlainCopy(style.VScrollBar.imageDark.Normal(), RColor::FromRGB(110, 110, 110, 255));
        PlainCopy(style.VScrollBar.locatorDark.Normal(), RColor::FromRGB(120, 120, 120, 255));
        style.VScrollBar.arrowSize = {0, 0};
        style.VScrollBar.minLocatorSize = {0, 0};
        Canvas canvas(10, 100);
        canvas.window->Style = &style;
        auto* bar = new RScrollBar(canvas.window, RString("Bar"), 2, 0, 99, 50, 25);
        bar->Size = {10, 100};
        EXPECT_TRUE(style.PaintBackground(*bar, canvas.drawer));
        // Track 99 pixels: the locator from round(99 x 0.5) to round(99 x 0.75).
        EXPECT_EQ(bar->locatorStart, 50);
        EXPECT_EQ(bar->locatorEnd, 74);
        const uint8_t track = dark ? 110 : 10, locator = dark ? 120 : 20;
        EXPECT_EQ(canvas.At(5, 10).red, track);
        EXPECT_EQ(canvas.At(5, 49).red, track);
        EXPECT_EQ(canvas.At(5, 50).red, locator);
        EXPECT_EQ(canvas.At(5, 74).red, locator);
        EXPECT_EQ(canvas.At(5, 75).red, track);
        canvas.window->Style = nullptr;
    }
}

TEST(TexturedPaintTest, FittedBitmapsKeepTheirSizeOrShrinkAtTheirAspect)
{
    RBitmap source(20, 10);
    source.Fill(RColor::FromRGB(0, 200, 0, 255));
    struct Case {
        RRect dest;
        uint8_t alignment;
        RPoint size;
        RPoint topLeft;
    };
    const Case cases[] = {
        {RRect{0, 0, 39, 29}, 0, {20, 10}, {10, 10}},  // fits: own size, centred
        {RRect{0, 0, 9, 29}, 0, {10, 5}, {0, 12}},     // too wide: half size
        {RRect{0, 0, 39, 29}, 0x01 | 0x08, {20, 10}, {0, 0}},
        {RRect{0, 0, 39, 29}, 0x02 | 0x10, {20, 10}, {20, 20}},
        {RRect{0, 0, 39, 29}, 0x04 | 0x20, {40, 30}, {0, 0}},  // stretched both ways
    };
    for (const Case& c : cases) {
        Canvas canvas(40, 30);
        RPoint drawn;
        DrawBitmapFitted(canvas.drawer, c.dest, source, RRect{0, 0, 19, 9}, c.alignment, 255,
                         DrawingMode::Copy, &drawn);
        EXPECT_EQ(drawn.x, c.size.x);
        EXPECT_EQ(drawn.y, c.size.y);
        EXPECT_EQ(canvas.At(c.topLeft.x, c.topLeft.y).green, 200);
        if (c.topLeft.x > 0) {
            EXPECT_EQ(canvas.At(c.topLeft.x - 1, c.topLeft.y).alpha, 0);
        }
    }
}

TEST(TexturedPaintTest, TextInversionFollowsTheElementVariantOrTheParent)
{
    ReadyStyle style;
    Canvas canvas(4, 4);
    auto* button = new RControl(canvas.window, RString("Button"));
    button->ControlType = int32_t(RStyleElementType::Button);
    RStyleElementState& normal = style.Button.image.Normal();
    style.Metrics[int32_t(RStyleMetric::AutoColorInvertPhysical)] = 1;
    style.Metrics[int32_t(RStyleMetric::AutoColorInvertLimit)] = 128;
    struct Case {
        int32_t inversion;
        RColor color;
        bool parent;
        bool expected;
    };
    // Automatic: the fill's luminance against the limit (grey 129 gives 128, grey 128 gives 127; pure green
    // 255 x 0.587 is light, pure blue 255 x 0.114 is dark); as parent: the parent's flag.
    const Case cases[] = {
        {0, RColor::FromRGB(255, 255, 255, 255), true, false},
        {1, RColor::FromRGB(0, 0, 0, 255), false, true},
        {2, RColor::FromRGB(0, 0, 0, 255), true, true},
        {2, RColor::FromRGB(255, 255, 255, 255), false, false},
        {3, RColor::FromRGB(129, 129, 129, 255), false, true},
        {3, RColor::FromRGB(128, 128, 128, 255), true, false},
        {3, RColor::FromRGB(0, 255, 0, 255), false, true},
        {3, RColor::FromRGB(0, 0, 255, 255), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inversion * 1000 + c.color.red + c.color.blue);
        normal.inversion = c.inversion;
        normal.color = c.color;
        normal.colorization.colorByColorize = 0;
        canvas.window->Set(RControl::InvertColors, c.parent);
        style.UpdateTextInversion(*button);
        EXPECT_EQ(button->Has(RControl::InvertColors), c.expected);
    }
    // A type without an element follows its parent.
    auto* empty = new RControl(canvas.window, RString("Empty"));
    empty->ControlType = int32_t(RStyleElementType::Empty);
    style.ElementTable[int32_t(RStyleElementType::Empty)].element = nullptr;
    for (bool parent : {true, false}) {
        canvas.window->Set(RControl::InvertColors, parent);
        style.UpdateTextInversion(*empty);
        EXPECT_EQ(empty->Has(RControl::InvertColors), parent);
    }
}

}  // namespace
