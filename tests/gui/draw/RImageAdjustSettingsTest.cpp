/*
 * Checks colour adjustment on small bitmaps, where the wanted pixels can be worked out by hand or
 * by calling a single stage directly. The settings object is tested from three sides: what it does
 * to pixels through AdjustColors, how it is written to and read from XML attributes, and which key
 * text it yields. Most pixel tests start from the same generated ramp, and building it anew gives
 * the untouched reference.
 */
#include "gui/draw/RImageAdjustSettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/draw/RBitmap.h"
#include "io/RXmlElement.h"

namespace {

// Row 0 varies all four channels, with red rising to 15*17=255, green falling to 255-15*13=60 and
// alpha reaching 240. Row 1 is opaque and dark. No product leaves 0 to 255, so the casts lose
// nothing.
RBitmap Ramp()
{
    RBitmap bitmap(16, 2);
    for (int x = 0; x < 16; ++x)
    {
        bitmap.PixelAt(x, 0) = RColor::FromRGB(static_cast<uint8_t>(x * 17), static_cast<uint8_t>(255 - x * 13),
                                               static_cast<uint8_t>(x * 5), static_cast<uint8_t>(x * 16));
        bitmap.PixelAt(x, 1) = RColor::FromRGB(static_cast<uint8_t>(x * 3), static_cast<uint8_t>(x * 9), 40, 255);
    }
    return bitmap;
}

// Compares raw memory at four bytes per pixel, alpha included. Only the first bitmap's size is
// used, so both must have the same size.
bool SamePixels(const RBitmap& a, const RBitmap& b)
{
    return std::memcmp(a.GetPixels(), b.GetPixels(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 4) == 0;
}

TEST(RImageAdjustSettingsTest, DisabledOrNeutralSettingsChangeNoPixel)
{
    const RBitmap original = Ramp();
    // Brightness and contrast are set but the settings are not enabled, so they must have no
    // effect.
    RImageAdjustSettings settings;
    settings.brightness = 0.3;
    settings.contrast = 2;
    RBitmap bitmap = Ramp();
    bitmap.AdjustColors(settings);
    EXPECT_TRUE(SamePixels(bitmap, original));

    // Enabled with a clear colour: only the contrast stage acts.
    settings.enabled = true;
    // An alpha of 0 switches colorizing off, and brightness 0 leaves the contrast as the sole
    // change.
    settings.color.alpha = 0;
    settings.brightness = 0;
    RBitmap contrasted = Ramp();
    contrasted.AdjustColors(settings);
    RBitmap reference = Ramp();
    reference.AdjustContrastBrightness(2, 0);
    EXPECT_TRUE(SamePixels(contrasted, reference));
    // Without this, the comparison above would also pass if neither call did anything.
    EXPECT_FALSE(SamePixels(contrasted, original));
}

TEST(RImageAdjustSettingsTest, ContrastBrightnessHueAndInversionFormulas)
{
    for (double brightness : {0.0, 0.1, -0.2, 0.9})
    {
        RBitmap bitmap = Ramp();
        // Contrast 0 pulls every channel to the middle value 127, so the brightness offset alone
        // decides the result.
        bitmap.AdjustContrastBrightness(0, brightness);
        // Brightness 0.1 gives rint(25.5) = 26 and so 153, -0.2 gives 127-51 = 76, and 0.9 gives
        // 127+230 = 357, held at 255.
        const int expected = std::clamp(127 + static_cast<int>(std::rint(brightness * 255)), 0, 255);
        for (int x = 0; x < 16; ++x)
        {
            const RColor c = bitmap.PixelAt(x, 0);
            EXPECT_EQ(c.red, expected);
            EXPECT_EQ(c.green, expected);
            EXPECT_EQ(c.blue, expected);
            // Alpha keeps the ramp's own value.
            EXPECT_EQ(c.alpha, x * 16);
        }
    }
    RBitmap same = Ramp();
    same.AdjustContrastBrightness(1, 0);
    EXPECT_TRUE(SamePixels(same, Ramp()));

    // A hue shift of a full turn is 255 steps: one step back.
    RBitmap turned(1, 1);
    turned.PixelAt(0, 0) = RColor::FromRGB(200, 40, 40);
    uint8_t hueBefore, s, v;
    RGBToHSV(turned.PixelAt(0, 0), hueBefore, s, v);
    turned.AdjustHSV(1.0, 0, 0);
    RColor expected = RColor::FromRGB(200, 40, 40);
    // The cast wraps the sum to a byte. From hue 0 it gives 255, which is one step below 0 on the
    // circle.
    HSVToRGB(expected, static_cast<uint8_t>(hueBefore + 255), s, v);
    EXPECT_EQ(turned.PixelAt(0, 0), expected);
    EXPECT_EQ(hueBefore, 0);  // red: the shift wraps round to the top of the circle

    // Saturation scaled to nothing leaves greys of the same value; an offset of 255 saturates.
    RBitmap washed(1, 1);
    washed.PixelAt(0, 0) = RColor::FromRGB(200, 100, 40, 17);
    // The value is the largest channel, 200, so with no saturation left all three channels become
    // 200. Alpha stays 17.
    washed.ScaleSaturation(0, 0.0f);
    EXPECT_EQ(washed.PixelAt(0, 0), RColor::FromRGB(200, 200, 200, 17));
    // The pixel is set again because the grey has lost its hue and saturation.
    washed.PixelAt(0, 0) = RColor::FromRGB(200, 100, 40, 17);
    washed.ScaleSaturation(255, 0.5f);
    uint8_t washedHue, washedSaturation, washedValue;
    RGBToHSV(washed.PixelAt(0, 0), washedHue, washedSaturation, washedValue);
    EXPECT_EQ(washedSaturation, 255);
    EXPECT_EQ(washedValue, 200);

    RBitmap inverted(3, 1);
    inverted.PixelAt(0, 0) = RColor::FromRGB(0, 0, 0, 9);
    inverted.PixelAt(1, 0) = RColor::FromRGB(255, 255, 255);
    inverted.PixelAt(2, 0) = RColor::FromRGB(64, 64, 64);
    inverted.InvertBrightness();
    // Each grey g becomes 255-g, so 64 turns into 191, and alpha is left as it was.
    EXPECT_EQ(inverted.PixelAt(0, 0), RColor::FromRGB(255, 255, 255, 9));
    EXPECT_EQ(inverted.PixelAt(1, 0), RColor::FromRGB(0, 0, 0));
    EXPECT_EQ(inverted.PixelAt(2, 0), RColor::FromRGB(191, 191, 191));
}

TEST(RImageAdjustSettingsTest, ColorizingMixesTowardsTheHueByTheColorsAlpha)
{
    RImageAdjustSettings settings;
    settings.enabled = true;
    // Full alpha asks for the full mix, so the pixel should take on the target hue itself.
    settings.color = RColor::FromRGB(0, 0, 255, 255);
    RBitmap bitmap = Ramp();
    bitmap.AdjustColors(settings);
    uint8_t hue, targetHue, s, v;
    RGBToHSV(settings.color, targetHue, s, v);
    // This pixel is (27, 81, 40), far from blue, so reaching the target hue takes a real change.
    const RColor before = Ramp().PixelAt(9, 1);
    const RColor after = bitmap.PixelAt(9, 1);
    RGBToHSV(after, hue, s, v);
    // The hue is worked out again from rounded 8-bit channels, hence the small tolerance.
    EXPECT_NEAR(hue, targetHue, 2);
    // The largest channel, 81 here, is the brightness, which colorizing must keep.
    EXPECT_EQ(std::max({after.red, after.green, after.blue}), std::max({before.red, before.green, before.blue}));
    EXPECT_TRUE(bitmap.IsChanged());
}

// One function serves both directions: the storer's first value is 1 to write and 0 to read.
TEST(RImageAdjustSettingsTest, StoresOnlyWhatDiffersAndLoadsNamesInAnyCase)
{
    RXmlElement element("Image");
    RImageAdjustSettings settings;
    ReadImageAdjustSettings(settings, RStorer{1, &element});
    // Settings at their defaults leave the element without attributes.
    EXPECT_EQ(element.GetAttributeCount(), 0);

    settings.enabled = true;
    settings.algorithm = LinearBrightness;
    settings.contrast = 1.5;
    ReadImageAdjustSettings(settings, RStorer{1, &element});
    EXPECT_EQ(element.GetAttributeText("ColorizeAlgorithm"), RString("Linear brightness"));
    // Exactly the three fields changed above are written.
    EXPECT_EQ(element.GetAttributeCount(), 3);

    struct Case
    {
        const char* algorithm;
        int32_t expected;
    };
    for (const Case& c : {Case{"LINEAR brightness", 1}, Case{"brightness only SATURATED", 2}, Case{"Linear", 0},
                          Case{"", 0}})
    {
        RXmlElement stored("Image");
        RVariant text;
        text.SetString(RString(c.algorithm));
        stored.SetAttribute("ColorizeAlgorithm", text);
        RImageAdjustSettings loaded;
        // Starts away from 0, so that an unknown or empty name has to reset the algorithm. Linear
        // alone is only the beginning of a name and counts as unknown.
        loaded.algorithm = 2;
        ReadImageAdjustSettings(loaded, RStorer{0, &stored});
        EXPECT_EQ(loaded.algorithm, c.expected) << c.algorithm;
    }

    RXmlElement colors("Image");
    RVariant green;
    green.SetString(RString("00FF00"));
    colors.SetAttribute("Colorize", green);
    RImageAdjustSettings loaded;
    ReadImageAdjustSettings(loaded, RStorer{0, &colors});
    // Six digits carry no alpha and mean opaque. With eight, as in the next text, the last two are
    // the alpha: hex 80 is 128.
    EXPECT_EQ(loaded.color, RColor::FromRGB(0, 255, 0, 255));
    green.SetString(RString("00FF0080"));
    colors.SetAttribute("Colorize", green);
    ReadImageAdjustSettings(loaded, RStorer{0, &colors});
    EXPECT_EQ(loaded.color, RColor::FromRGB(0, 255, 0, 128));
    // A stored colour doesn't enable the settings, and the contrast without an attribute is at its
    // neutral 1.
    EXPECT_FALSE(loaded.enabled);
    EXPECT_EQ(loaded.contrast, 1);
}

TEST(RImageAdjustSettingsTest, KeyGrowsOnlyWithWhatChangesTheResult)
{
    RImageAdjustSettings settings;
    settings.brightness = 0.5;
    RString key;
    settings.GetKey(key);
    // Brightness is left out of the key while the settings are disabled.
    EXPECT_EQ(key, RString("800000FF"));
    settings.brightness = 0;
    settings.enabled = true;
    settings.GetKey(key);
    // The same string is passed again, so this also shows that GetKey replaces the old text and
    // doesn't append to it.
    EXPECT_EQ(key, RString("800000FF"));
    settings.hue = 0.25;
    // The settings pile up from here on, and each step keeps its key in a string of its own so it
    // can be compared with the one before.
    RString withHue;
    settings.GetKey(withHue);
    settings.colorizeBrightness = true;
    RString withFlag;
    settings.GetKey(withFlag);
    settings.algorithm = 2;
    RString withAlgorithm;
    settings.GetKey(withAlgorithm);
    EXPECT_NE(withHue, key);
    EXPECT_NE(withFlag, withHue);
    EXPECT_NE(withAlgorithm, withFlag);
}

}  // namespace
