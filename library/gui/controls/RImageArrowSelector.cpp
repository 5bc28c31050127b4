/*
 * Paints the text of a value over a picture frame, with optional arrows, and lets clicks, the
 * wheel and keys move the value. LoadTemplate fills the layout lengths in unscaled pixels;
 * painting and hit testing multiply them by the zoom at each use, while Size is taken as it
 * stands. GetZone divides the control into click strips and GetCursor mirrors that division. Steps
 * and cycles change the value first, then call Actualise and ExecuteOnChange, in that order.
 */
#include "gui/controls/RImageArrowSelector.h"

#include <cmath>
#include <cstdlib>

#include "gui/controls/RImageFrame.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr int32_t kReturnKey = 13, kUpKey = 38, kDownKey = 40;
constexpr uint8_t kModifiers = kKeyCtrl | kKeyAlt | kKeyShift;

}  // namespace

RImageArrowSelector::RImageArrowSelector(RControl* parent, const RString& name, RNumericValue* value)
    : RValueControl(parent, name, value, false)
{
    ControlType = 1;
}

RImageArrowSelector::~RImageArrowSelector() = default;

void RImageArrowSelector::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    using namespace RXmlAttributes;
    textStyle.Load(element);
    const RImageAdjustSettings adjust = ReadImageAdjustments(element);
    LoadImageSet(images, element, "image", library, adjust);
    LoadImageSet(imagesDisabled, element, "imagedisabled", library, adjust);
    if (images.GetCount() == 0) {
        element.GetAttribute(RAttributeKey("size"));
        Size = HoldPixels(ReadPointAttribute(element, "size", Size));
    } else {
        Size = GetImageSetSize(images);
    }
    backColour = ReadColorAttribute(element, "colorbg", backColour);
    corner = HoldPixels(ReadPointAttribute(element, "corner", corner));
    contentCorner = HoldPixels(ReadPointAttribute(element, "contentcorner", contentCorner));
    // arrowWidth and arrowHeight set the click strips, while arrowX, arrowW and arrowH below only
    // place the drawn triangles. A positive arrowHeight moves the strips from left and right to
    // bottom and top.
    arrowWidth = HoldPixels(ReadInt(element, "arrowwidth", 0));
    arrowHeight = HoldPixels(ReadInt(element, "arrowheight", 0));
    disabledAlpha = ReadDisabledAlpha(element);
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);
    showArrows = ReadInt(element, "showarrows", 0) != 0;
    clickSwitch = ReadInt(element, "clickswitch", 0) != 0;
    hideCategory = ReadInt(element, "hidecategory", 0) != 0;
    if (showArrows) {
        // Both colours default to alpha 0, and the painter skips a fill or outline of alpha 0, so
        // arrows stay invisible until the element names a colour.
        arrowColour = ReadColorAttribute(element, "arrowcolor", RColor::FromRGB(0, 0, 0, 0));
        arrowFillColour = ReadColorAttribute(element, "arrowfillcolor", RColor::FromRGB(0, 0, 0, 0));
        arrowX = HoldPixels(ReadInt(element, "arrowx", 0));
        arrowW = HoldPixels(ReadInt(element, "arroww", 0));
        arrowH = HoldPixels(ReadInt(element, "arrowh", 0));
    }
    resize = HoldFactor(ReadReal(element, "resize", 1.0));
}

bool RImageArrowSelector::PaintBackground()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintSelector(*drawer);
    return false;
}

void RImageArrowSelector::PaintSelector(RDrawer& drawer)
{
    const int32_t w = Size.x, h = Size.y;
    if (w <= 0 || h <= 0 || !IsVisible())
        return;
    const uint8_t d = IsEnabled() ? 255 : disabledAlpha;
    if (backColour.alpha != 0) {
        RColor c = backColour;
        c.alpha = CombineAlpha(c.alpha, d);
        RRect all{0, 0, w - 1, h - 1};
        drawer.FillRectangle(all, c, DrawingMode::AlphaBlend);
    }
    if (images.GetCount() > 0) {
        const RImageSetChoice choice = ChooseImageSet(*this, images, imagesDisabled, disabledAlpha);
        // On a disabled control without disabled pictures, bitmapAlpha 200 and disabledAlpha 30
        // give 201 x 30 / 256, which is 23.
        PaintImageFrame(drawer, RRect{0, 0, w - 1, h - 1}, *choice.set,
                        {corner, resize, scale.x, w, CombineAlpha(bitmapAlpha, choice.alpha)});
    }
    RString text = value ? value->GetDisplayText() : RString();
    if (text.IsEmpty())
        return;
    // This has to come before TransformText, which turns " # " into a plain space and so loses the
    // separator. "Low # Soft # Pad" drops "Low # " here and goes on to become "Soft Pad".
    if (hideCategory) {
        const int32_t separator = text.Find(RTextRef(" # "));
        if (separator >= 0)
            text.Delete(0, separator + 3);
    }
    text = textStyle.TransformText(text);
    textStyle.UpdateFont(scale);
    const RColor colour = DimWhenDisabled(*this, textStyle.colour, disabledAlpha);
    // m narrows the box from both sides and u shifts it whole: width 100, m 10 and u 3 give 13 to
    // 92.
    const int32_t m = RoundPixel(contentCorner.x * scale.x * resize);
    const int32_t u = RoundPixel(textStyle.offset.x * scale.x), t = RoundPixel(textStyle.offset.y * scale.y);
    RRect box{m + u, t, w - 1 - m + u, t + h - 1};
    drawer.AlignedTextOut(textStyle.font, box, text, textStyle.alignment, colour, DrawingMode::AlphaBlend);

    if (!showArrows)
        return;
    // The right triangle mirrors the left: with w 100, x0 5 and dx 6 the tips lie at 5 and 94, the
    // bases at 11 and 88. dy goes both up and down from the middle, so arrowH is half the drawn
    // height.
    const int32_t x0 = RoundPixel(arrowX * scale.x), dx = RoundPixel(arrowW * scale.x);
    const int32_t cy = (h - 1) / 2, dy = RoundPixel(arrowH * scale.y);
    const RPoint triangles[2][3] = {
        {{x0, cy}, {x0 + dx, cy - dy}, {x0 + dx, cy + dy}},
        {{w - 1 - x0, cy}, {w - 1 - x0 - dx, cy - dy}, {w - 1 - x0 - dx, cy + dy}},
    };
    const uint8_t fillAlpha = CombineAlpha(arrowFillColour.alpha, d);
    const uint8_t lineAlpha = CombineAlpha(arrowColour.alpha, d);
    for (const RPoint(&p)[3] : triangles) {
        if (fillAlpha != 0) {
            RColor c = arrowFillColour;
            c.alpha = fillAlpha;
            drawer.FillTriangle(p[0], p[1], p[2], c, DrawingMode::AlphaBlend);
        }
        if (lineAlpha != 0) {
            RColor c = arrowColour;
            c.alpha = lineAlpha;
            const RPen pen{c, 1, DrawingMode::AlphaBlend};
            drawer.Line(p[0], p[1], pen);
            drawer.Line(p[1], p[2], pen);
            drawer.Line(p[2], p[0], pen);
        }
    }
}

int32_t RImageArrowSelector::GetZone(RPoint point) const
{
    if (arrowHeight <= 0) {
        const int32_t z = RoundPixel(arrowWidth * scale.x);
        if (point.x < z)
            return -1;
        return point.x > Size.x - z ? 1 : 0;
    }
    const int32_t z = RoundPixel(arrowHeight * scale.y);
    // Measured from the bottom edge, so the lower strip steps down: with height 40 and strip 10, y
    // 35 becomes 5 and gives -1, while y 5 becomes 35 and gives 1.
    const int32_t up = Size.y - point.y;
    if (up < z)
        return -1;
    return up > Size.y - z ? 1 : 0;
}

int32_t RImageArrowSelector::GetCursor(RPoint point, const void**)
{
    const bool horizontal = arrowHeight <= 0;
    const int32_t z = horizontal ? RoundPixel(arrowWidth * scale.x) : RoundPixel(arrowHeight * scale.y);
    const int32_t at = horizontal ? point.x : Size.y - point.y;
    const int32_t extent = horizontal ? Size.x : Size.y;
    // Uses the same limits as GetZone and must change with it: width 100 and strip 20 give 0 from
    // 20 to 80 inclusive and 4 outside.
    return z <= 0 || (at >= z && at <= extent - z) ? 0 : 4;
}

void RImageArrowSelector::CycleEntry(int32_t direction)
{
    const int32_t n = value->GetValueCount();
    // With a single entry n - 1 is 0, and the division below would fail.
    if (n < 2) {
        value->SetNormalized(0.0);
    } else {
        // Entries lie evenly over 0 to 1: with 4 entries, 1.0 is entry 3 and one step on wraps to
        // 0. Adding n before the second remainder serves the step back from 0, where -1 % 4 is -1
        // in C++ and has to become 3.
        const int32_t k = int32_t(std::nearbyint((n - 1) * value->GetNormalized()));
        value->SetNormalized(double(((k + direction) % n + n) % n) / (n - 1));
    }
    Actualise();
    ExecuteOnChange();
}

void RImageArrowSelector::Changed(bool moved)
{
    // A step that moved nothing must not reach the change listeners.
    if (!moved)
        return;
    Actualise();
    ExecuteOnChange();
}

int32_t RImageArrowSelector::HandleEvent(RControlEvent& event)
{
    if (!value)
        return RValueControl::HandleEvent(event);
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    const bool modified = (event.keys & kModifiers) != 0;
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick:
            if (modified)
                break;
            if (clickSwitch) {
                CycleEntry(1);
            } else if (const int32_t zone = GetZone(point); zone != 0) {
                value->Step(zone);
                Actualise();
                ExecuteOnChange();
            } else {
                ShowChoicePopup();
            }
            return 1;
        case kRightRelease:
            return 1;
        case kRightPress:
            // Ctrl alone resets and everything else opens the menu, unless the swapped setting
            // exchanges the two. Ctrl with Shift does not count as Ctrl alone.
            if (clickSwitch)
                CycleEntry(-1);
            else if (((event.keys & kModifiers) == kKeyCtrl) != RGlobalGUISettings::GetSwappedMenu())
                ResetToDefaults();
            else
                ShowMenu();
            return 1;
        case kWheel: {
            if (modified)
                break;
            const int32_t delta = event.wheel;
            // From 120 up each full 120 is one notch, so 250 gives 2; a smaller turn still counts
            // as one in its direction, so -30 gives -1.
            const int32_t notches = std::abs(delta) > 119 ? delta / 120 : (delta > 0) - (delta < 0);
            Changed(value->StepBy(notches, 0));
            return 1;
        }
        case kKeyDown:
            if (event.key == kReturnKey) {
                if (!maxValue && (valueFlags & kOffersChoicePopup)) {
                    ShowChoicePopup();
                    return 1;
                }
                break;
            }
            if (event.key == kUpKey || event.key == kDownKey) {
                Changed(value->Step(event.key == kUpKey ? 1 : -1));
                return 1;
            }
            break;
        case kKeyUp:
            // Swallows the releases of the keys that the key-down case handles, so the base class
            // does not get a release without its press; keep both conditions alike.
            if (event.key == kUpKey || event.key == kDownKey ||
                (event.key == kReturnKey && !maxValue && (valueFlags & kOffersChoicePopup)))
                return 1;
            break;
        default:
            break;
    }
    return RValueControl::HandleEvent(event);
}
