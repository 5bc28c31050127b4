#pragma once

// What the image controls of the product editor share: their text style (RFontTemplate), the
// readers of the attributes every control element uses (disabled alpha, colours, points), the
// interface through which the product editor's builder hands a new control its element and the
// product's images (RImageControl), and the rules by which a disabled control picks and dims its
// pictures.
//
// Control elements come from the product definition, which is outside input: every text reads as
// some value (numbers that do not parse read as 0, colours as far as their hexadecimal digits
// go), never as a failure.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RImage.h"
#include "gui/draw/RRect.h"

class RControl;
class RFormatter;
class RXmlElement;

// A text style of an image control, filled from its element (or from a font template element
// among the element's siblings, named "font" + the "fonttemplate" value) and the font prepared
// for the control's zoom.
struct RFontTemplate {
    RFontTemplate() = default;
    RFontTemplate(const RFontTemplate&) = delete;
    RFontTemplate& operator=(const RFontTemplate&) = delete;

    // Every key from the element itself, else from its font template, else the default; the
    // disabled alpha from the template (and its parent) when there is one, else from the element.
    void Load(const RXmlElement& element);
    // Selects the face for the zoom when none is selected or the zoom changed by 1e-10 or more
    // (an unknown family falls back to "Roboto"; a failure of that raises); always sets letter
    // spacing, vertical shift and line space for the zoom.
    void UpdateFont(RPointF scale);
    // The text as drawn: " # " to one space, '^' to a line feed, then upper case, the space
    // characters to line feeds, the units removed and the decimals removed, as switched on.
    RString TransformText(RString text) const;

    bool spaceIsNewLine = false;
    bool upperCase = false;
    bool removeUnits = false;
    bool removeDecimals = false;
    RString spaceChars = RString::Literal(" ");
    RString family = RString::Literal("Roboto");
    double height = 20.0;  // unscaled pixels
    double width = 0.0;    // 0: the face's own proportions
    bool bold = false;
    bool italic = false;
    double letterSpacing = 0.0;  // unscaled pixels
    int32_t verticalShift = 0;
    int32_t verticalSpace = 0;
    RColor colour = RColor::FromRGB(0, 0, 0, 255);
    // The drawer's text flags: 8 left, 9 centred, 10 right, each vertically centred.
    uint8_t alignment = 9;
    RPoint offset;
    uint8_t disabledAlpha = 30;
    RPointF cachedScale{0.0, 0.0};
    RFont font;
};

// An image control as the product editor's builder sees it: it reads its element once, right
// after construction, and the editor writes its zoom into `scale`. Attribute values in pixels are
// unscaled; painting multiplies them by the scale and rounds to the nearest integer, ties to even.
class RImageControl {
public:
    virtual ~RImageControl() = default;
    // Reads the control's appearance; image names are looked up in the product's images
    // (`library`, may be null: then only the global images). May raise RException.
    virtual void LoadTemplate(RXmlElement& element, RImageMap* library) = 0;

    RPointF scale{1.0, 1.0};
};

// 30, replaced by the parent's "disabledalpha", replaced by the element's own; the low byte.
uint8_t ReadDisabledAlpha(const RXmlElement& element);
// The attribute's text as hexadecimal colour (8 digits RRGGBBAA, else RRGGBB opaque), or the
// default when the element lacks it.
RColor ReadColorAttribute(const RXmlElement& element, const char* key, RColor fallback);
// Two integers "x,y" or "x;y" (a field that is missing reads 0), or the default when the element
// lacks the attribute.
RPoint ReadPointAttribute(const RXmlElement& element, const char* key, RPoint fallback);
RPoint ReadPointText(const RString& text);
// Replaces every occurrence of each character of chars in turn by the replacement (ASCII letters
// matched without regard to case); returns how many were replaced.
int32_t ReplaceEachChar(RString& text, RTextRef chars, RTextRef replacement);
// Adds "x,y" as the formatter's next argument.
RFormatter& AddPoint(RFormatter& formatter, RPoint point);

// Alpha factors combined: (a + 1) x b / 256, so 255 with b gives b and 0 with anything 0.
constexpr uint8_t CombineAlpha(uint8_t a, uint8_t b)
{
    return uint8_t(((int32_t(a) + 1) * b) >> 8);
}
// Nearest integer, ties to even.
int32_t RoundPixel(double value);

// The picture set of `attribute` and its disabled set (attribute + "disabled"), loaded from the
// element's names: the named image, then the name without its trailing digits followed by 2, 3
// and so on while such images exist. A missing name leaves a set empty.
void LoadImageSet(RImageList& set, const RXmlElement& element, const char* attribute, RImageMap* library,
                  const RImageAdjustSettings& adjustment);
// SelectImageForSize for painting: a picture whose pixels cannot be decoded (a damaged image of
// the product) gives null once and draws nothing, instead of ending the window's paint; later
// calls return its bitmap as the failed decode left it.
RBitmap* SelectPicture(RImageList& set, int32_t size, bool allowHalf);
// The colour adjustments of the element ("ColorizeEnable", "Colorize", "AdjustHue", ...).
RImageAdjustSettings ReadImageAdjustments(const RXmlElement& element);
// The nominal size of a set: its last image's, (0, 0) when empty.
RPoint GetImageSetSize(const RImageList& set);
// The frames its last image stacks as that image records them (RImage::GetFrameCount); 0 when the
// set is empty or the image records no strip layout.
int32_t GetImageSetFrameCount(const RImageList& set);

// The set a control draws and its alpha: while enabled the normal set at 255; while disabled the
// disabled set at 255 when it holds an image, else the normal set at the disabled alpha.
struct RImageSetChoice {
    RImageList* set = nullptr;
    uint8_t alpha = 255;
};
RImageSetChoice ChooseImageSet(const RControl& control, RImageList& normal, RImageList& disabled,
                               uint8_t disabledAlpha);
// A text or bar colour of a control: its own alpha while enabled, dimmed by the disabled alpha
// while disabled.
RColor DimWhenDisabled(const RControl& control, RColor colour, uint8_t disabledAlpha);
