/*
 * Shows a value as text, over an optional picture and an optional bar that runs from the value's
 * reference to its current position. LoadTemplate reads the style, pictures and bar settings.
 * PaintBackground draws picture, bar and text in that order, so the text stays on top.
 * PaintPicture returns the scale its corners were drawn at, and PaintBar uses it to keep the bar's
 * own corners in step with them.
 */
#include "gui/controls/RImageUnitsDisplay.h"

#include <algorithm>

#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

using namespace RXmlAttributes;

// The base gets the parameter's value object, or null without a parameter; the parameter itself is
// kept for its text.
RImageUnitsDisplay::RImageUnitsDisplay(RControl* parent, const RString& name, RParameter* source)
    : RDragValueControl(parent, name, source ? source->GetValueObject() : nullptr, false), valueSource(source)
{
}

void RImageUnitsDisplay::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    textStyle.Load(element);
    const RImageAdjustSettings adjustment = ReadImageAdjustments(element);
    LoadImageSet(images, element, "image", library, adjustment);
    LoadImageSet(disabledImages, element, "imagedisabled", library, adjustment);
    corner = ReadPointAttribute(element, "corner", corner);
    // The bar takes over the picture's corner unless "hlcorner" is given, so "corner" has to be
    // read before it.
    barCorner = ReadPointAttribute(element, "hlcorner", corner);
    barOffset = ReadPointAttribute(element, "hloffset", barOffset);
    barBorder = ReadPointAttribute(element, "hlborder", barBorder);
    resize = ReadReal(element, "resize", 1.0);
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);
    if (ReadInt(element, "hl", 0) != 0) {
        if (Find(element, "hlcolor")) {
            barColour = ReadColorAttribute(element, "hlcolor", barColour);
        } else {
            barColour = textStyle.colour;
            // Without its own colour the bar is a fainter version of the text colour, so the text
            // style must already be loaded.
            barColour.alpha =
                uint8_t(CombineAlpha(textStyle.colour.alpha, uint8_t(ReadInt(element, "hlalpha", 52))));
        }
        barRound = ReadInt(element, "hlround", 0);
    } else {
        // An alpha of 0 is what tells PaintBackground to leave out the bar.
        barColour.alpha = 0;
    }
    const RPoint size = ReadPointAttribute(element, "size", GetImageSetSize(images));
    SetSize(size.x, size.y);
}

bool RImageUnitsDisplay::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    // The parameter's text takes precedence over the value's. If the text is empty nothing is
    // painted, not even the picture.
    const RString text = valueSource ? valueSource->GetValueText()
                         : value     ? value->GetDisplayText()
                                     : RString();
    if (!drawer || text.IsEmpty())
        return false;
    const RPoint size = GetPaintSize();
    const RRect all{0, 0, size.x - 1, size.y - 1};
    double s = resize * scale.x;
    if (images.GetCount() > 0)
        s = PaintPicture(*drawer, all, s);
    textStyle.UpdateFont(scale);
    if (value && barColour.alpha != 0)
        PaintBar(*drawer, all, s);
    const int32_t tx = RoundPixel(textStyle.offset.x * scale.x),
                  ty = RoundPixel(textStyle.offset.y * scale.y);
    RRect rect{tx, ty, all.right + tx, all.bottom + ty};
    drawer->AlignedTextOut(textStyle.font, rect, textStyle.TransformText(text), textStyle.alignment,
                           DimWhenDisabled(*this, textStyle.colour, textStyle.disabledAlpha),
                           DrawingMode::AlphaBlend);
    return false;
}

double RImageUnitsDisplay::PaintPicture(RDrawer& drawer, const RRect& all, double s)
{
    const RImageSetChoice choice = ChooseImageSet(*this, images, disabledImages, textStyle.disabledAlpha);
    const RPoint nominal = GetImageSetSize(images);
    // With corners the picture is chosen for its nominal width at the current scale, without them
    // for the width of the control.
    RBitmap* image = corner.x != 0 ? SelectPicture(*choice.set, RoundPixel(nominal.x * s), false)
                                   : SelectPicture(*choice.set, all.GetWidth(), true);
    if (!image || image->GetWidth() < 1 || image->GetHeight() < 1)
        return s;
    // Corners are given in pixels of the nominal size, but the chosen picture may be larger. At
    // nominal width 100 and picture width 200 a corner of 10 becomes 20 source pixels, and the
    // ratio of 0.5 brings it back to 10 * s on screen. Dividing by the ratio at the end turns the
    // used scale back into nominal terms for the bar.
    const double ratio = double(std::max(1, nominal.x)) / std::max(1, image->GetWidth());
    const int32_t cx = nominal.x > 0 ? corner.x * image->GetWidth() / nominal.x : 0;
    const int32_t cy = nominal.y > 0 ? corner.y * image->GetHeight() / nominal.y : 0;
    const RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    const double used =
        PaintBitmapLayout(drawer, all, *image, source, cx, cy, 0, 0, 0,
                          CombineAlpha(bitmapAlpha, choice.alpha), DrawingMode::AlphaBlend, s * ratio);
    // Without corners the picture is stretched as one piece and the bar keeps the zoom's scale.
    const bool cornered =
        std::min(cx, (image->GetWidth() - 1) / 2) > 0 || std::min(cy, (image->GetHeight() - 1) / 2) > 0;
    return cornered ? used / ratio : s;
}

void RImageUnitsDisplay::PaintBar(RDrawer& drawer, const RRect& all, double s)
{
    const int32_t cx = RoundPixel(barCorner.x * s), cy = RoundPixel(barCorner.y * s);
    const int32_t ox = RoundPixel(barOffset.x * scale.x), oy = RoundPixel(barOffset.y * scale.y);
    const int32_t bx = RoundPixel(barBorder.x * scale.x), by = RoundPixel(barBorder.y * scale.y);
    // Corner and border narrow the bar from both sides, while the offset moves both edges the same
    // way.
    const int32_t left = ox + bx + cx, right = all.right + ox - cx - bx;
    const int32_t top = oy + by + cy, bottom = all.bottom + oy - cy - by;
    const double o = value->GetReferenceNormalized(), v = value->GetNormalizedQuantized();
    auto at = [&](double x) {
        // Taking the larger of left and right as the upper limit keeps the clamp valid when the
        // insets leave no room.
        return std::clamp(left + RoundPixel(x * (right - left)), left, std::max(left, right));
    };
    const int32_t a = at(o), b = at(v);
    // Ordering the ends lets the bar run either way: on a track from 10 to 110 with the reference
    // at 0.5, a value of 0.8 covers 60 to 90 and one of 0.2 covers 30 to 60.
    RRect bar{std::min(a, b), top, std::max(a, b), bottom};
    const RColor colour = DimWhenDisabled(*this, barColour, textStyle.disabledAlpha);
    if (barRound == 0) {
        drawer.FillRectangle(bar, colour, DrawingMode::AlphaBlend);
        return;
    }
    // The bar is a window onto a rounded track: only the track's ends are round.
    RRect previous;
    drawer.GetClipRect(previous);
    const RRect window = bar.Intersected(previous);
    if (window.IsEmpty())
        return;
    drawer.SetClipRect(window);
    RRect track{left, top, right, bottom};
    drawer.FillRoundRectangle(track, RoundPixel(barRound * s), colour, DrawingMode::AlphaBlend);
    // The clip has to be restored here, or the text drawn next would be cut to the bar.
    drawer.SetClipRect(previous);
}
