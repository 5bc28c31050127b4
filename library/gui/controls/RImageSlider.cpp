/*
 * Draws a slider from pictures and flat colours, and places its handle from the normalized value.
 * LoadTemplate fills the fields; it loads the pictures before it settles Size, which may be taken
 * from them. Offsets and lengths from the template stay unscaled in the fields and are multiplied
 * by `scale` on use, while Size is used as it stands. PaintBackground passes the current drawer to
 * PaintSlider, which works from back to front: background colour, background picture, fill colour,
 * highlight, shadow, handle. GetHandleRect gives the rectangle that shadow and handle share.
 */
#include "gui/controls/RImageSlider.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "gui/controls/RImageFrame.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

// The point is read in whole pixels and widened to double, so that GetHandleRect can interpolate
// between path points without losing fractions. A missing key gives (0, 0).
RPointF ReadPointF(RXmlElement& element, const char* key)
{
    const RPoint p = HoldPixels(ReadPointAttribute(element, key, RPoint{0, 0}));
    return {double(p.x), double(p.y)};
}

// Decimal digits after an optional '-', up to the first other character; 0 without digits.
int32_t LeadingInteger(const RString& text)
{
    int32_t i = 0, sign = 1;
    if (i < text.GetLength() && text[i] == u'-') {
        sign = -1;
        ++i;
    }
    int64_t n = 0;
    // "120px" gives 120 and "-5" gives -5. The loop stops once n reaches 2147483647, so one more
    // digit can never overflow the 64-bit n, and the clamp below brings the result back into 32
    // bits.
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && n < 2147483647; ++i)
        n = n * 10 + (text[i] - u'0');
    return int32_t(std::min<int64_t>(n, 2147483647)) * sign;
}

}  // namespace

RImageSlider::RImageSlider(RControl* parent, const RString& name, RNumericValue* value)
    : RDragValueControl(parent, name, value, false)
{
    ControlType = 1;
}

RImageSlider::~RImageSlider() = default;

void RImageSlider::StopDrag()
{
    // The flag is tested before the base runs, so the test sees the state in which the drag was
    // ended.
    if ((dragFlags & kDragging) && Window)
        Window->Invalidate();
    RDragValueControl::StopDrag();
}

RPoint RImageSlider::HandleImageSize() const
{
    if (images.GetCount() == 0)
        return {0, 0};
    // The last picture of the list stands for the whole set: its width and height give the
    // handle's proportions in GetHandleRect.
    const RBitmap& last = images.GetImage(images.GetCount() - 1)->PeekBitmap();
    return {last.GetWidth(), last.GetHeight()};
}

void RImageSlider::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    using namespace RXmlAttributes;
    RImageAdjustSettings handleAdjust, backgroundAdjust;
    // One of the two children is enough to split the adjustments: the other is added empty, so
    // that both can be read. With neither, the element's own settings serve handle and background
    // alike.
    if (element.FindSubItem(RTextRef("colorize")) || element.FindSubItem(RTextRef("colorizebg"))) {
        handleAdjust = ReadImageAdjustments(*element.GetOrAddSubItem(RTextRef("colorize")));
        backgroundAdjust = ReadImageAdjustments(*element.GetOrAddSubItem(RTextRef("colorizebg")));
    } else {
        handleAdjust = ReadImageAdjustments(element);
        backgroundAdjust = handleAdjust;
    }

    const bool sized = Find(element, "size") != nullptr;
    if (sized) {
        Size = HoldPixels(ReadPointAttribute(element, "size", Size));
        // Without the key the longer side decides, and a square counts as vertical: 40 x 200 is
        // vertical, 200 x 40 horizontal.
        vertical = ReadInt(element, "vertical", Size.y >= Size.x ? 1 : 0) != 0;
    }

    LoadImageSet(images, element, "image", library, handleAdjust);
    LoadImageSet(imagesDisabled, element, "imagedisabled", library, handleAdjust);
    LoadImageSet(shadow, element, "imageshadow", library, handleAdjust);
    LoadImageSet(shadowDisabled, element, "imageshadowdisabled", library, handleAdjust);
    LoadImageSet(background, element, "imagebg", library, backgroundAdjust);
    LoadImageSet(backgroundDisabled, element, "imagebgdisabled", library, backgroundAdjust);
    LoadImageSet(highlight, element, "imagehighlight", library, backgroundAdjust);
    LoadImageSet(highlightDisabled, element, "imagehighlightdisabled", library, backgroundAdjust);

    if (background.GetCount() > 0 || highlight.GetCount() > 0) {
        bgSmaller = HoldPixels(ReadPointAttribute(element, "bgsmaller", RPoint{0, 0}));
        bgShift = HoldPixels(ReadPointAttribute(element, "bgshift", RPoint{0, 0}));
        border = HoldPixels(ReadInt(element, "border", 0));
        bgCorner = HoldPixels(ReadPointAttribute(element, "bgcorner", RPoint{0, 0}));
        start = HoldPixels(ReadInt(element, "start", 0));
        if (highlight.GetCount() > 0)
            highlightAlpha = ReadByte(element, "highlightalpha", 255);
    }
    subpixel = ReadInt(element, "subpixel", 1) != 0;
    shadowAlpha = ReadByte(element, "shadowalpha", 128);
    disabledAlpha = ReadDisabledAlpha(element);
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);
    bitmapAlphaBg = ReadByte(element, "bitmapalphabg", 255);
    fillColour = ReadColorAttribute(element, "color", fillColour);
    backColour = ReadColorAttribute(element, "colorbg", backColour);

    // Needs the handle pictures loaded above; both the path's half size and the fallback size
    // below depend on it.
    const RPoint handle = HandleImageSize();
    if (sized && Find(element, "pos0")) {
        pathMode = true;
        pos0 = ReadPointF(element, "pos0");
        pos1 = ReadPointF(element, "pos1");
        pos2 = ReadPointF(element, "pos2");
        // Whole-number halves: a handle 15 pixels wide is centred by an offset of 7.
        handleHalfSize = {double(handle.x / 2), double(handle.y / 2)};
    }
    if (!sized) {
        vertical = ReadInt(element, "vertical", 1) != 0;
        if (images.GetCount() == 0)
            throw RException(RString("Slider requires size if there are no images."));
        // The background picture decides the size if there is one. Otherwise the handle gives the
        // thickness and the element the length, as "height" for a vertical track and "width" for a
        // horizontal one.
        if (background.GetCount() > 0) {
            const RBitmap& last = background.GetImage(background.GetCount() - 1)->PeekBitmap();
            Size = {last.GetWidth(), last.GetHeight()};
        } else if (vertical) {
            Size = {handle.x, HoldPixels(element.GetAttribute(RAttributeKey("height")).GetInt32())};
        } else {
            Size = {HoldPixels(LeadingInteger(ReadText(element, "width"))), handle.y};
        }
    }
    // Vertical mouse movement unless "verticaldragging" is 0, whatever the orientation.
    const bool horizontalDrag =
        Find(element, "verticaldragging") && ReadInt(element, "verticaldragging", 1) == 0;
    dragFlags = horizontalDrag ? (dragFlags | kHorizontal) : (dragFlags & ~kHorizontal);
}

RRectF RImageSlider::GetHandleRect() const
{
    const double v = value ? value->GetNormalizedQuantized() : 0.0;
    const int32_t w = Size.x, h = Size.y;
    const double sx = scale.x, sy = scale.y;
    const RPoint image = HandleImageSize();
    if (pathMode) {
        // u runs from 0 to 2, one unit for each leg of the path, and pos1 is reached at v = 0.5.
        // With v = 0.25, u is 0.5 and the handle's centre lies halfway between pos0 and pos1; with
        // v = 0.75 it lies halfway between pos1 and pos2.
        const double u = 2.0 * v;
        const double px =
            u <= 1.0 ? pos1.x * u + pos0.x * (1.0 - u) : pos1.x * (2.0 - u) + pos2.x * (u - 1.0);
        const double py =
            u <= 1.0 ? pos1.y * u + pos0.y * (1.0 - u) : pos1.y * (2.0 - u) + pos2.y * (u - 1.0);
        const double left = (px - handleHalfSize.x) * sx, top = (py - handleHalfSize.y) * sy;
        return {float(left), float(top), float(left + RoundPixel(sx * image.x)),
                float(top + RoundPixel(sy * image.y))};
    }
    if (vertical) {
        // The handle fills the width of the track and keeps its picture's proportions, so d is its
        // length along the track. The 64-bit product and the cap keep a very narrow picture from
        // overflowing the result, and a picture without width gives 0.
        const int32_t d =
            image.x > 0 ? int32_t(std::min<int64_t>(int64_t(w) * image.y / image.x, kMaxImagePixels)) : 0;
        const int32_t e = RoundPixel(border * sy);
        // The value grows upwards. With h = 100, d = 20 and e = 5 the travel is 70: v = 0 puts the
        // bottom edge at 94 and v = 1 at 24, so that the handle covers rows 5 to 24 and the border
        // stays free at both ends.
        const double bottom = h - 1 - (v * (h - d - 2 * e) + e);
        return {0.0f, float(bottom - d + 1), float(w - 1), float(bottom)};
    }
    const int32_t d =
        image.y > 0 ? int32_t(std::min<int64_t>(int64_t(h) * image.x / image.y, kMaxImagePixels)) : 0;
    const int32_t e = RoundPixel(border * sx);
    // The same travel from left to right: with w = 100, d = 20 and e = 5 the left edge runs from 5
    // to 75.
    const double left = e + v * (w - d - 2 * e);
    return {float(left), 0.0f, float(left + d - 1), float(h - 1)};
}

bool RImageSlider::PaintBackground()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintSlider(*drawer);
    return false;
}

void RImageSlider::PaintSlider(RDrawer& drawer)
{
    const int32_t w = Size.x, h = Size.y;
    if (w <= 0 || h <= 0 || !IsVisible())
        return;
    const double sx = scale.x, sy = scale.y;
    double d = 0.5, c = 0.0;
    if (value) {
        d = value->GetNormalizedQuantized();
        c = value->GetReferenceNormalized();
    }
    // The filled part lies between the reference and the value, whichever is larger, so a value
    // below its reference fills towards the other side.
    const double lo = std::min(c, d), hi = std::max(c, d);
    const bool enabled = IsEnabled();
    const int32_t v = enabled ? 255 : disabledAlpha;

    if (backColour.alpha != 0) {
        RColor fill = backColour;
        fill.alpha = CombineAlpha(fill.alpha, v);
        RRect all{0, 0, w - 1, h - 1};
        drawer.FillRectangle(all, fill, DrawingMode::AlphaBlend);
    }

    const int32_t bx = RoundPixel(bgSmaller.x * sx), by = RoundPixel(bgSmaller.y * sy);
    const int32_t shiftX = RoundPixel(bgShift.x * sx), shiftY = RoundPixel(bgShift.y * sy);
    // The frame is inset by bgSmaller on each side and then moved by bgShift. With w = 100, an
    // inset of 4 and a shift of 2 it runs from 6 to 97.
    const RRect b{bx + shiftX, by + shiftY, w - 1 - bx + shiftX, h - 1 - by + shiftY};
    double k = 1.0;
    if (background.GetCount() > 0) {
        const RImageSetChoice bg = ChooseImageSet(*this, background, backgroundDisabled, disabledAlpha);
        k = PaintImageFrame(drawer, b, *bg.set,
                            {bgCorner, 1.0, sx, w, CombineAlpha(bitmapAlphaBg, bg.alpha)});
    }

    // "start" leaves the ends of the track unfilled; without a background it is not zoomed.
    const int32_t t = RoundPixel(start * k);
    RRect f;
    // Maps lo and hi onto the frame less t at both ends, with the vertical track measured from the
    // bottom. For a frame from 0 to 99 and t = 10 the length is 79: 0 maps to row 89 and 1 to row
    // 10.
    if (vertical) {
        const int32_t length = b.bottom - 2 * t - b.top;
        f = {b.left, b.bottom - t - RoundPixel(hi * length), b.right, b.bottom - t - RoundPixel(lo * length)};
    } else {
        const int32_t length = b.right - 2 * t - b.left;
        f = {b.left + t + RoundPixel(lo * length), b.top, b.left + t + RoundPixel(hi * length), b.bottom};
    }
    if (fillColour.alpha != 0) {
        RColor fill = fillColour;
        // Adding 1 before the division by 256 keeps full opacity exact: 255 * 256 / 256 is 255.
        fill.alpha = uint8_t(v * (fill.alpha + 1) / 256);
        RRect r = f;
        drawer.FillRectangle(r, fill, DrawingMode::AlphaBlend);
    }
    // With value and reference practically equal there is nothing to light up.
    if (highlight.GetCount() > 0 && std::abs(c - d) >= 0.001) {
        const RImageSetChoice lit = ChooseImageSet(*this, highlight, highlightDisabled, disabledAlpha);
        RRect clip;
        drawer.GetClipRect(clip);
        const RRect shown = clip.Intersected(f);
        if (!shown.IsEmpty()) {
            // The highlight is painted as a whole frame in the background's rectangle and cut by
            // the clip, so its corners and edges line up with the background at every value. The
            // earlier clip has to be put back before the handle is drawn.
            drawer.SetClipRect(shown);
            PaintImageFrame(
                drawer, b, *lit.set,
                {bgCorner, 1.0, sx, w, CombineAlpha(CombineAlpha(lit.alpha, highlightAlpha), bitmapAlphaBg)});
            drawer.SetClipRect(clip);
        }
    }

    if (images.GetCount() == 0)
        return;
    const RRectF r = GetHandleRect();
    const int32_t request = RoundPixel(r.right - r.left);
    // Shared by shadow and handle. With subpixel the fractional rectangle goes to the drawer, so
    // the handle can move by less than a pixel; otherwise its edges are rounded first.
    const auto blit = [&](RBitmap& image, uint8_t alpha) {
        RRect source{0, 0, image.GetWidth() - 1, image.GetHeight() - 1};
        if (subpixel) {
            RRectF dest = r;
            drawer.StretchBlt(dest, image, source, alpha, DrawingMode::AlphaBlend);
        } else {
            const RRect dest{RoundPixel(r.left), RoundPixel(r.top), RoundPixel(r.right),
                             RoundPixel(r.bottom)};
            PaintBitmapLayout(drawer, dest, image, source, 0, 0, 0, 0, 0, alpha, DrawingMode::AlphaBlend,
                              1.0);
        }
    };
    // The shadow comes before the handle, which then covers it in the same rectangle.
    if (shadow.GetCount() > 0) {
        const RImageSetChoice s = ChooseImageSet(*this, shadow, shadowDisabled, disabledAlpha);
        if (RBitmap* image = SelectPicture(*s.set, request, true))
            blit(*image, CombineAlpha(CombineAlpha(s.alpha, shadowAlpha), bitmapAlpha));
    }
    const RImageSetChoice handle = ChooseImageSet(*this, images, imagesDisabled, disabledAlpha);
    if (RBitmap* image = SelectPicture(*handle.set, request, true))
        blit(*image, CombineAlpha(bitmapAlpha, handle.alpha));
}
