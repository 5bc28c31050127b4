/*
 * Colour arithmetic on 8-bit channels, without shared state. Main colours are read and can be
 * inverted; main colour 2 then gives the text and shape entries. The brightness returned by that
 * step is the reference for the signal colours, so it has to run before them.
 */
#include "gui/styles/RStyleColors.h"

#include <algorithm>

#include "io/RXmlElement.h"

namespace {

uint8_t ValueOf(RColor color)
{
    return std::max({color.red, color.green, color.blue});
}

}  // namespace

void ReadMainColors(const RXmlElement& element, RColor (&colors)[5])
{
    static const char* const kKeys[5] = {"MainColor0", "MainColor1", "MainColor2", "MainColor3",
                                         "MainColor4"};
    // Ascending order matters: the fallback of entry 4 copies entry 3, which must be filled by
    // then.
    for (int32_t i = 0; i < 5; ++i) {
        const RAttributeNode* node = element.FindAttribute(kKeys[i]);
        if (node) {
            colors[i] = ParseHex(node->GetValue().GetString());
        } else if (i < 4) {
            colors[i] = RColor::FromRGB(0x7F, 0x7F, 0x7F, 255);
        } else {
            colors[i] = colors[3];
            colors[i].alpha = 0;
        }
    }
}

RColor InvertMainColor(RColor color)
{
    const int32_t v = ValueOf(color);
    if (v == 0)
        return RColor::FromRGB(255, 255, 255, color.alpha);
    // Multiplying first loses the fraction only once: with V = 200 a channel of 100 becomes 100 x
    // 55 / 200 = 27.
    auto invert = [v](uint8_t c) { return static_cast<uint8_t>(c * (255 - v) / v); };
    return RColor::FromRGB(invert(color.red), invert(color.green), invert(color.blue), color.alpha);
}

uint8_t DeriveTextAndShapeColors(bool noColor2, RColor mainColor2, RColor* table)
{
    if (noColor2) {
        table[0] = table[1] = RColor::FromRGB(255, 255, 255, 255);
        table[5] = table[6] = RColor::FromRGB(0, 0, 0, 255);
        return 255;
    }
    const int32_t v = ValueOf(mainColor2);
    RColor bright = RColor::FromRGB(255, 255, 255, mainColor2.alpha);
    if (v > 0) {
        // Lifts the largest channel to 255 in proportion: (64, 32, 0) becomes (255, 127, 0).
        auto stretch = [v](uint8_t c) { return static_cast<uint8_t>(c * 255 / v); };
        bright = RColor::FromRGB(stretch(mainColor2.red), stretch(mainColor2.green), stretch(mainColor2.blue),
                                 mainColor2.alpha);
    }
    const RColor dark = RColor::FromRGB(0, 0, 0, mainColor2.alpha);
    // From 128 up the colour itself is bright enough for text and black is its contrast; below, it
    // becomes the contrast of its own stretched version.
    if (v >= 128) {
        table[0] = table[1] = mainColor2;
        table[5] = table[6] = dark;
    } else {
        table[0] = table[1] = bright;
        table[5] = table[6] = mainColor2;
    }
    return ValueOf(table[0]);
}

void DeriveSignalColor(RColor read, uint8_t referenceValue, RColor& color, RColor& contrast)
{
    uint8_t hue = 0, saturation = 0, value = 0;
    RGBToHSV(read, hue, saturation, value);
    color = read;
    HSVToRGB(color, hue, saturation, referenceValue);
    contrast = read;
    HSVToRGB(contrast, hue, saturation, 128);
}
