/*
 * Draws an XY pad from a background picture and a handle picture that follows the pad's two
 * values. LoadTemplate fills the picture sets, colours, factors and sizes from the template
 * element, and PaintContent hands the current drawer to PaintImages. Each paint first works out
 * the travel margin from the zoom, the border and the handle size and stores it in inset.
 * GetPadRect shrinks the base's rectangle by that margin, so a change of zoom reaches the pad
 * rectangle only with the next paint.
 */
#include "gui/controls/RImageXYPad.h"

#include <cmath>

#include "core/RException.h"
#include "gui/controls/RImageFrame.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

RImageXYPad::RImageXYPad(RControl* parent, const RString& name, RNumericValue* first, RNumericValue* second)
    : RXYPadBase(parent, name, RString(), first, RString(), second, 0, false, 4)
{
    ControlType = 1;
    // The pictures are the whole look: no axes, labels or value text of the plain pad.
    stateFlags &= uint8_t(~(kShowValueText | kValueTextNames | kShowAxisLabels));
    shapeFlags &= uint8_t(~kDrawAxes);
}

RImageXYPad::~RImageXYPad() = default;

// The constructor already gave the base four points, so a count of four returns before the disc
// flag is set and the square stays.
void RImageXYPad::SetPointCount(int32_t count)
{
    if (count == 4)
        return;
    shapeFlags |= kDisc;
    RXYPadBase::SetPointCount(count);
}

// The handle pictures are loaded first because the default handle size is taken from them. Fields
// are overwritten one after another, so an exception leaves those read before it already changed.
void RImageXYPad::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    using namespace RXmlAttributes;
    RImageAdjustSettings handleAdjust, backgroundAdjust;
    handleAdjust = ReadImageAdjustments(element);
    // The child element is added when the template has none, so the reader gets an element to read
    // from in either case. The background thus has its own adjustments, separate from the
    // handle's.
    backgroundAdjust = ReadImageAdjustments(*element.GetOrAddSubItem(RTextRef("colorizebg")));

    LoadImageSet(images, element, "image", library, handleAdjust);
    LoadImageSet(imagesDisabled, element, "imagedisabled", library, handleAdjust);
    // An empty set stops the load here, which also keeps the index of the last picture below from
    // becoming -1.
    if (images.GetCount() == 0)
        throw RException(RString("No images are available for an XY pad."));
    LoadImageSet(background, element, "imagebg", library, backgroundAdjust);
    LoadImageSet(backgroundDisabled, element, "imagebgdisabled", library, backgroundAdjust);

    corner = HoldPixels(ReadPointAttribute(element, "corner", RPoint{0, 0}));
    disabledAlpha = ReadDisabledAlpha(element);
    // The field's present value is the default, so a template without the key keeps it; the two
    // colours below work the same way.
    border = HoldPixels(ReadPointAttribute(element, "border", border));
    backColour = ReadColorAttribute(element, "colorbg", backColour);
    lineColour = ReadColorAttribute(element, "colorlines", lineColour);
    if (Find(element, "handlesize")) {
        const int32_t size = HoldPixels(ReadInt(element, "handlesize", 0));
        handleSize = {size, size};
    } else {
        // Without "handlesize" the last picture of the set gives the size. PaintImages measures
        // the same picture, so the margin then fits what is drawn.
        const RBitmap& last = images.GetImage(images.GetCount() - 1)->PeekBitmap();
        handleSize = {last.GetWidth(), last.GetHeight()};
    }
    resize = HoldFactor(ReadReal(element, "resize", 1.0));
    resizeBg = HoldFactor(ReadReal(element, "resizebg", 1.0));
    // Absent, the circle of SetPointCount stays.
    if (Find(element, "circle"))
        shapeFlags = ReadInt(element, "circle", 0) != 0 ? (shapeFlags | kDisc) : (shapeFlags & ~kDisc);
    colouredLines = ReadInt(element, "coloredlines", 1) != 0;
    paintLines = ReadInt(element, "paintlines", 0) != 0;
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);
    bitmapAlphaBg = ReadByte(element, "bitmapalphabg", 255);
    // The result is dropped: the call is made for the error it raises when "size" is missing. The
    // read below would otherwise quietly fall back to (0, 0).
    element.GetAttribute(RAttributeKey("size"));
    Size = HoldPixels(ReadPointAttribute(element, "size", RPoint{0, 0}));
}

// The margin comes off both sides: with inset.x at 12, a base rectangle from 0 to 199 becomes 12
// to 187.
RRect RImageXYPad::GetPadRect()
{
    RRect r = RXYPadBase::GetPadRect();
    return RRect{r.left + inset.x, r.top + inset.y, r.right - inset.x, r.bottom - inset.y};
}

void RImageXYPad::PaintContent()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintImages(*drawer);
}

// Paints from back to front, and the margin must be stored before the handle's position is asked
// for. A missing value or handle picture ends the paint after the background, with the margin
// already up to date.
void RImageXYPad::PaintImages(RDrawer& drawer)
{
    const int32_t w = Size.x, h = Size.y;
    const double sx = scale.x, sy = scale.y;
    const bool enabled = IsEnabled();
    if (backColour.alpha != 0) {
        RColor c = backColour;
        // Adding 1 before dividing by 256 keeps full opacity intact: 256 * 255 / 256 is 255, where
        // 255 * 255 / 256 would give 254. A disabled pad with an opaque colour and disabledAlpha
        // 30 gets 30.
        c.alpha = uint8_t((c.alpha + 1) * (enabled ? 255 : disabledAlpha) / 256);
        RRect all{0, 0, w - 1, h - 1};
        drawer.FillRectangle(all, c, DrawingMode::AlphaBlend);
    }
    if (background.GetCount() > 0) {
        const RImageSetChoice bg = ChooseImageSet(*this, background, backgroundDisabled, disabledAlpha);
        PaintImageFrame(drawer, RRect{0, 0, w - 1, h - 1}, *bg.set,
                        {corner, resizeBg, sx, w, uint8_t((bitmapAlphaBg + 1) * bg.alpha / 256)});
    }

    // The last enabled picture sets the nominal handle size for the disabled set too, so the
    // handle does not change size when the pad is disabled or another picture is selected.
    int32_t iw = 0, ih = 0;
    if (images.GetCount() > 0) {
        const RBitmap& last = images.GetImage(images.GetCount() - 1)->PeekBitmap();
        iw = last.GetWidth();
        ih = last.GetHeight();
    }
    const RImageSetChoice handle = ChooseImageSet(*this, images, imagesDisabled, disabledAlpha);
    const int32_t hw = RoundPixel(RoundPixel(iw * sx) * resize);
    // The margin is the scaled border plus half the handle, rounded up. With border 4, zoom 1.5,
    // handle size 20 and resize 1 it is 6 + (30 + 1) / 2 = 21. The nested rounding repeats that of
    // hw, so margin and picture cannot drift apart by a pixel.
    inset.x = RoundPixel(border.x * sx) + (RoundPixel(RoundPixel(handleSize.x * sx) * resize) + 1) / 2;
    inset.y = RoundPixel(border.y * sy) + (RoundPixel(RoundPixel(handleSize.y * sy) * resize) + 1) / 2;

    // Without both values there is no handle; the base draws lines only to three points or more
    // (it answers (0, 0) otherwise, which is no place for the handle).
    if (!value || !maxValue || images.GetCount() == 0)
        return;
    const RPointF p = GetHandlePosition();
    RPoint at{int32_t(p.x), int32_t(p.y)};
    // PaintPad draws the lines and also answers where the handle belongs, which replaces the
    // position computed above.
    if ((shapeFlags & kDisc) && paintLines && GetPointCount() >= 3)
        at = PaintPad(drawer, lineColour, colouredLines, false);
    RBitmap* image = SelectPicture(*handle.set, hw, true);
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return;
    const int32_t hh = RoundPixel(resize * RoundPixel(sy * ih));
    // Rectangles include their last pixel, hence the - 1. A handle 31 wide at x = 100 covers 85 to
    // 115; one 30 wide covers 85 to 114.
    RRect dest{at.x - hw / 2, at.y - hh / 2, at.x - hw / 2 + hw - 1, at.y - hh / 2 + hh - 1};
    RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    // At its own size the handle is copied, not resampled.
    PaintBitmapLayout(drawer, dest, *image, source, 0, 0, 0, 0, 0, CombineAlpha(bitmapAlpha, handle.alpha),
                      DrawingMode::AlphaBlend, 1.0);
}
