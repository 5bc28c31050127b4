#include "gui/controls/RImageKnob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

using namespace RXmlAttributes;

namespace {

constexpr double kDefaultBaseAngle = 0.6981317007977318;  // 40 degrees

// A comma-separated list of integers ("100,50,0").
void ReadIntegerList(const RString& text, std::vector<int32_t>& out)
{
    int32_t start = 0;
    for (;;) {
        const int32_t comma = text.FindChar(u',', start);
        const int32_t end = comma < 0 ? text.GetLength() : comma;
        RVariant part;
        part.SetString(text.Mid(start, end - start));
        out.push_back(part.GetInt32());
        if (comma < 0)
            return;
        start = comma + 1;
    }
}

double Clamp01(double x)
{
    return x >= 0.0 ? std::min(x, 1.0) : 0.0;  // not-a-number reads 0
}

// One part of a picture over the rectangle: nine slices when there is a corner, else stretched.
void DrawPart(RDrawer& drawer, const RRect& dest, RBitmap& image, const RRect& source, RPoint corner,
              uint8_t alpha, double scale)
{
    PaintBitmapLayout(drawer, dest, image, source, corner.x, corner.y, 0, 0, 0, alpha,
                      DrawingMode::AlphaBlend, scale);
}

// Strips above this size are stretched as they are drawn rather than kept at the drawn size.
constexpr int64_t kScaledStripLimit = int64_t(64) << 20;

// The software drawer draws into bitmaps; the OpenGL drawer stretches on the graphics card and
// gains nothing from a copy at the drawn size.
bool DrawsInSoftware(RDrawer& drawer)
{
    RDrawer* target = drawer.GetInner() ? drawer.GetInner() : &drawer;
    return dynamic_cast<RDrawerToRBitmap*>(target) != nullptr;
}

}  // namespace

// A film strip at the size knobs draw it: frame f of the source picture stretched once, when it
// is first drawn, into rows f x height of this image. There is one per source picture, kept in
// the product's image library and shared by every knob that draws that picture; asked for
// another size it starts again at that size, so it holds one copy whatever zooms the editor
// went through.
class RScaledStrip : public RImage {
public:
    // Ready for frames of width x height of a source of `frames` frames; false when such a strip
    // would be too large to keep.
    bool Prepare(const RBitmap& from, int32_t frameWidth, int32_t frameHeight, int32_t frames)
    {
        if (source == &from && width == frameWidth && height == frameHeight && count == frames)
            return true;
        source = nullptr;
        if (int64_t(frameWidth) * frameHeight * frames * 4 > kScaledStripLimit)
            return false;
        PeekBitmap().Create(frameWidth, frameHeight * frames);
        MarkLoaded();
        filled.assign(size_t(frames), false);
        source = &from;
        width = frameWidth;
        height = frameHeight;
        count = frames;
        return true;
    }
    // Frame f at the drawn size (stretched now when it is drawn the first time) and its rows.
    RRect Frame(int32_t f, int32_t sourceFrameHeight)
    {
        const RRect part{0, f * height, width - 1, f * height + height - 1};
        if (!filled[size_t(f)]) {
            RRect rows = part;
            const RRectF from{0.0f, float(f * sourceFrameHeight), float(source->GetWidth() - 1),
                              float(f * sourceFrameHeight + sourceFrameHeight - 1)};
            const RColor opaque = RColor::FromRGB(255, 255, 255, 255);
            PeekBitmap().StretchCopy(rows, *source, from, &opaque, RBitmap::kBilinear);
            filled[size_t(f)] = true;
        }
        return part;
    }

private:
    const RBitmap* source = nullptr;
    int32_t width = 0, height = 0, count = 0;
    std::vector<bool> filled;
};

RImageKnob::RImageKnob(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue)
    : RDragValueControl(parent, name, newValue, ownsValue)
{
    // Without a value the pictures show the pressed state: a press and its release repaint.
    Set(RepaintOnPress, newValue == nullptr);
}

bool RImageKnob::HasPictures() const
{
    return images.GetCount() > 0 || rotatedImages.GetCount() > 0 || arcImages.GetCount() > 0 ||
           highlightImages.GetCount() > 0;
}

void RImageKnob::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    imageLibrary = library;
    const RImageAdjustSettings adjustment = ReadImageAdjustments(element);
    LoadImageSet(images, element, "image", library, adjustment);
    LoadImageSet(disabledImages, element, "imagedisabled", library, adjustment);
    if (Find(element, "imagearc")) {
        LoadImageSet(arcImages, element, "imagearc", library, adjustment);
        LoadImageSet(disabledArcImages, element, "imagearcdisabled", library, adjustment);
    }
    if (Find(element, "imagerotated")) {
        LoadImageSet(rotatedImages, element, "imagerotated", library, adjustment);
        LoadImageSet(disabledRotatedImages, element, "imagerotateddisabled", library, adjustment);
    }
    if (Find(element, "imagehighlight")) {
        LoadImageSet(highlightImages, element, "imagehighlight", library, adjustment);
        LoadImageSet(disabledHighlightImages, element, "imagehighlightdisabled", library, adjustment);
    }
    baseAngle = Find(element, "baseangle") ? ReadReal(element, "baseangle", 0.0) * std::numbers::pi / 180.0
                                           : kDefaultBaseAngle;
    fillerInverted = ReadInt(element, "fillerinverted", 0) != 0;
    alwaysShowArc = ReadInt(element, "alwaysshowarc", 0) != 0;
    blend = ReadInt(element, "blend", 0) != 0;
    textStyle.disabledAlpha = ReadDisabledAlpha(element);
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);

    const RAttributeNode* count = Find(element, "count");
    if (count)
        frameCount = std::max(1, count->GetValue().GetInt32());
    else
        frameCount = rotatedImages.GetCount() || arcImages.GetCount() || highlightImages.GetCount() ? 1 : 2;

    RImageList* sizeSet = nullptr;
    for (RImageList* set : {&images, &rotatedImages, &arcImages, &highlightImages})
        if (set->GetCount() > 0) {
            sizeSet = set;
            break;
        }
    RPoint nominal;
    int32_t width = Size.x;
    if (sizeSet) {
        nominal = GetImageSetSize(*sizeSet);
        width = nominal.x;
        if (count) {
            frameHeight = nominal.y / frameCount;
        } else if (const RAttributeNode* height = heightNamesFrames ? Find(element, "height") : nullptr) {
            frameHeight = height->GetValue().GetInt32();
            // A height of 0 or less divides nothing: the same error as a height that does not fit.
            if (frameHeight < 1 || nominal.y % frameHeight != 0) {
                RFormatter message(
                    RTextRef("Incorrect image size {1} not vertically divisible by ImageHeight {0}."));
                message.AddInteger(frameHeight);
                AddPoint(message, nominal);
                throw RException::FromFormatter(RString(), message, kExceptionGeneral);
            }
            frameCount = std::max(1, nominal.y / frameHeight);
        } else if (const int32_t recorded = sizeSet == &images ? GetImageSetFrameCount(images) : 0;
                   recorded > 0) {
            // The strip's own layout, as its image records it: a two-state button of 96 x 96
            // with frames of 48 is two frames, not one square frame.
            frameCount = recorded;
            frameHeight = nominal.y / frameCount;
        } else if (squareFrames) {
            frameCount = std::max(1, nominal.y / std::max(1, nominal.x));
            squareFramesActive = true;
            frameHeight = std::max(1, nominal.y / frameCount);
        } else {
            frameHeight = std::max(1, nominal.y / frameCount);
        }
    }
    if (const RAttributeNode* size = Find(element, "size")) {
        const RPoint given = ReadPointText(size->GetValue().GetString());
        width = given.x;
        if (frameHeight < 1)
            frameHeight = given.y;
    }
    if (frameHeight < 1)
        throw RException("Height not available.", kExceptionGeneral);

    const bool hasFillerY = Find(element, "fillery") != nullptr;
    for (auto [key, list] : {std::pair{"fillerx", &fillerX}, std::pair{"fillery", &fillerY}}) {
        const RAttributeNode* node = Find(element, key);
        if (!node)
            continue;
        ReadIntegerList(node->GetValue().GetString(), *list);
        if (sizeSet)
            frameHeight = nominal.y;
        SetSingleFrame();
    }
    if (!hasFillerY && frameCount >= 1) {
        const int32_t autoY = ReadInt(element, "autofillery", 0);
        const int32_t autoX = autoY != 0 ? 0 : ReadInt(element, "autofillerx", 0);
        if (autoY != 0 || autoX != 0) {
            if (sizeSet)
                frameHeight = nominal.y;
            std::vector<int32_t>& list = autoY != 0 ? fillerY : fillerX;
            if ((autoY != 0 ? autoY : autoX) == 2) {
                list.push_back(0);
            } else if (autoY != 0) {
                for (int32_t k = frameCount; k >= 0; --k)
                    list.push_back(int32_t(int64_t(frameHeight) * k / frameCount));
            } else {
                const int32_t stripWidth = GetImageSetSize(images).x;
                for (int32_t k = 0; k <= frameCount; ++k)
                    list.push_back(int32_t(int64_t(stripWidth) * k / frameCount));
            }
            SetSingleFrame();
        }
    }
    corner = ReadPointAttribute(element, "corner", corner);

    unitsInside = ReadInt(element, "unitsinside", 0) != 0;
    if (unitsInside) {
        unitsInsideWhenDragging = ReadInt(element, "unitsinsidewhendragging", 0) != 0;
        unitsInsideDepth = ReadByte(element, "unitsinsidedepthwhennotdragging", 255);
        unitsInsideColour =
            ReadColorAttribute(element, "unitsinsidecolor", RColor::FromRGB(255, 255, 255, 255));
        unitsInsideBgColour = ReadColorAttribute(element, "unitsinsidebgcolor", RColor::FromRGB(0, 0, 0, 0));
        unitsInsideBorder = ReadPointAttribute(element, "unitsinsideborder", RPoint{0, 0});
        textStyle.Load(element);
    }
    const RAttributeNode* vertical = Find(element, "verticaldragging");
    if (vertical && vertical->GetValue().GetInt32() == 0)
        dragFlags |= kHorizontal;
    else
        dragFlags &= uint8_t(~kHorizontal);
    SetSize(width, frameHeight);
}

void RImageKnob::SetSingleFrame()
{
    frameCount = 1;
    // A filler reveals the one picture: the painter must not cut it into square frames again.
    squareFramesActive = false;
}

void RImageKnob::Invalidate()
{
    RDragValueControl::Invalidate();
    // Knobs that follow each other round a loop repaint each once.
    if (nextControl && !invalidating) {
        invalidating = true;
        nextControl->Invalidate();
        invalidating = false;
    }
}

namespace {

// The pixel of rows [top, top + rows) of the picture, stretched over a control of the size, under
// the control-relative point has some alpha. A picture without pixels (its decode failed) counts
// as solid: it has nothing to test.
bool PictureCovers(const RBitmap* image, int32_t top, int32_t rows, RPoint point, RPoint size)
{
    if (!image || image->GetWidth() < 1 || rows < 1 || size.x < 1 || size.y < 1 ||
        (image->IsIndexed() ? !image->GetIndices() : !image->GetPixels()))
        return true;
    const int32_t x = std::clamp(RoundPixel((image->GetWidth() - 1) * double(point.x) / size.x), 0,
                                 image->GetWidth() - 1);
    const int32_t y = std::clamp(top + RoundPixel((rows - 1) * double(point.y) / size.y), 0, image->GetHeight() - 1);
    const RColor pixel = image->IsIndexed()
                             ? image->GetPalette()[image->GetIndices()[int64_t(y) * image->GetWidth() + x]]
                             : image->PixelAt(x, y);
    return pixel.alpha > 0;
}

}  // namespace

bool RImageKnob::IsSolidAt(RPoint point) const
{
    // Arcs, highlights and inside text paint more than the pictures tested: those knobs stay solid.
    if (!HasPictures() || arcImages.GetCount() > 0 || highlightImages.GetCount() > 0 || unitsInside)
        return true;
    auto* self = const_cast<RImageKnob*>(this);
    if (images.GetCount() > 0) {
        const RBitmap* image = SelectPicture(self->images, Size.x, corner.x == 0 && corner.y == 0);
        const int32_t n = image && squareFramesActive && image->GetWidth() > 0
                              ? std::max(1, image->GetHeight() / image->GetWidth())
                              : std::max(1, frameCount);
        if (PictureCovers(image, 0, image ? image->GetHeight() / n : 0, point, Size))
            return true;
    }
    if (rotatedImages.GetCount() > 0) {
        const RBitmap* image = SelectPicture(self->rotatedImages, Size.x, true);
        if (PictureCovers(image, 0, image ? image->GetHeight() : 0, point, Size))
            return true;
    }
    return false;
}

void RImageKnob::StopDrag()
{
    if ((dragFlags & kDragging) && Window)
        Window->Invalidate();
    RDragValueControl::StopDrag();
}

void RImageKnob::GetPosition(double& v, double& o)
{
    if (!value || trigger)
        v = (GetPaintState() & PaintStateClicked) ? 1.0 : 0.0;
    else
        v = Clamp01(value->GetNormalizedQuantized());
    o = value ? Clamp01(value->GetReferenceNormalized()) : 0.0;
}

bool RImageKnob::PaintBackground()
{
    if (!HasPictures() && !unitsInside)
        return RDragValueControl::PaintBackground();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    const RPoint size = GetPaintSize();
    if (!drawer || size.x < 1 || size.y < 1 || !IsVisible())
        return false;
    const RRect all{0, 0, size.x - 1, size.y - 1};
    double v = 0.0, o = 0.0;
    GetPosition(v, o);

    RRect previousClip;
    bool clipped = false;
    if (!fillerX.empty() || !fillerY.empty()) {
        RRect shown = all;
        if (!fillerX.empty()) {
            const int32_t n = int32_t(fillerX.size());
            const int32_t b = n == 1 ? RoundPixel((size.x - 1) * (1.0 - v))
                                     : RoundPixel(fillerX[size_t(RoundPixel((n - 1) * v))] * scale.x);
            (fillerInverted ? shown.left : shown.right) = b;
        }
        if (!fillerY.empty()) {
            const int32_t n = int32_t(fillerY.size());
            const int32_t t = n == 1 ? RoundPixel((size.y - 1) * (1.0 - v))
                                     : RoundPixel(fillerY[size_t(RoundPixel((n - 1) * v))] * scale.y);
            (fillerInverted ? shown.bottom : shown.top) = t;
        }
        if (shown.IsEmpty())
            return false;
        drawer->GetClipRect(previousClip);
        shown = shown.Intersected(previousClip);
        if (shown.IsEmpty())
            return false;
        drawer->SetClipRect(shown);
        clipped = true;
    }
    PaintFilmStrip(*drawer, all, v);
    PaintArc(*drawer, all, v, o);
    PaintRotated(*drawer, all, v);
    PaintHighlight(*drawer, all, v, o);
    PaintInsideText(*drawer, all);
    if (clipped)
        drawer->SetClipRect(previousClip);
    return false;
}

void RImageKnob::PaintFilmStrip(RDrawer& drawer, const RRect& all, double v)
{
    if (images.GetCount() == 0)
        return;
    const RImageSetChoice choice = ChooseImageSet(*this, images, disabledImages, textStyle.disabledAlpha);
    RBitmap* image = SelectPicture(*choice.set, all.GetWidth(), corner.x == 0 && corner.y == 0);
    if (!image || image->GetWidth() < 1)
        return;
    int32_t n = frameCount;
    if (squareFramesActive) {
        n = std::max(1, image->GetHeight() / image->GetWidth());
        frameCount = n;
    }
    n = std::max(1, n);
    const int32_t fh = image->GetHeight() / n;
    const double p = (n - 1) * v;
    const uint8_t alpha = CombineAlpha(bitmapAlpha, choice.alpha);
    // The picture's own frames stretched at each paint, or, drawn in software at another size
    // than its frames, the strip kept at the drawn size, whose frames are blitted.
    RScaledStrip* scaled = nullptr;
    if (corner.x == 0 && corner.y == 0 && (image->GetWidth() != all.GetWidth() || fh != all.GetHeight()) &&
        fh > 0 && image == &choice.set->GetImage(choice.set->GetCount() - 1)->PeekBitmap() &&
        DrawsInSoftware(drawer))
        scaled = GetScaledStrip(*image, all.GetWidth(), all.GetHeight(), n);
    auto draw = [&](int32_t f, uint8_t frameAlpha) {
        if (scaled) {
            DrawPart(drawer, all, scaled->PeekBitmap(), scaled->Frame(f, fh), corner, frameAlpha, scale.x);
            return;
        }
        DrawPart(drawer, all, *image, RRect{0, f * fh, image->GetWidth() - 1, f * fh + fh - 1}, corner,
                 frameAlpha, scale.x);
    };
    // A strip of one frame has nothing to blend with: frame 0 alone.
    if (!blend || n < 2) {
        draw(RoundPixel(p), alpha);
        return;
    }
    const int32_t lower = std::min(n - 2, int32_t(p));
    draw(lower, alpha);
    const int32_t t = RoundPixel((p - lower) * 255.0);
    draw(lower + 1, CombineAlpha(bitmapAlpha, CombineAlpha(choice.alpha, uint8_t(t & 255))));
}

RScaledStrip* RImageKnob::GetScaledStrip(const RBitmap& source, int32_t width, int32_t height, int32_t frames)
{
    if (!imageLibrary)
        return nullptr;
    if (scaledSource != &source) {
        // Named after the source picture's address: the library holds both, so the name stays
        // unique while the strip lives.
        RString name = RString::Literal("#scaled strip ");
        name += RString::FromInteger(int64_t(reinterpret_cast<uintptr_t>(&source)), 16);
        RImage* found = RImage::Find(*imageLibrary, name);
        scaledStrip = dynamic_cast<RScaledStrip*>(found);
        if (!found) {
            scaledStrip = new RScaledStrip;
            imageLibrary->Set(name, scaledStrip);
        }
        scaledSource = &source;
    }
    return scaledStrip && scaledStrip->Prepare(source, width, height, frames) ? scaledStrip : nullptr;
}

void RImageKnob::PaintArc(RDrawer& drawer, const RRect& all, double v, double o)
{
    if (arcImages.GetCount() == 0)
        return;
    const RImageSetChoice choice =
        ChooseImageSet(*this, arcImages, disabledArcImages, textStyle.disabledAlpha);
    RBitmap* image = SelectPicture(*choice.set, all.GetWidth(), true);
    if (!image)
        return;
    const double sweep = 2.0 * std::numbers::pi - 2.0 * baseAngle;
    double a0 = sweep * o + baseAngle;
    double a1 = sweep * v + baseAngle;
    if (alwaysShowArc) {
        const double k = (std::numbers::pi / 2.0) / all.GetWidth();
        const double low = std::min(a0, a1) - k, high = std::max(a0, a1) + k;
        a0 = low;
        a1 = high;
    }
    RRect dest = all;
    RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    drawer.StretchBltArc(dest, *image, source, a0, a1, CombineAlpha(bitmapAlpha, choice.alpha),
                         DrawingMode::AlphaBlend);
}

void RImageKnob::PaintRotated(RDrawer& drawer, const RRect& all, double v)
{
    if (rotatedImages.GetCount() == 0)
        return;
    const RImageSetChoice choice =
        ChooseImageSet(*this, rotatedImages, disabledRotatedImages, textStyle.disabledAlpha);
    RBitmap* image = SelectPicture(*choice.set, all.GetWidth(), true);
    if (!image)
        return;
    // The picture points up, at the middle of the range; the range leaves baseAngle free on
    // each side of the bottom, so the minimum points down-left and the maximum down-right, and
    // larger values turn clockwise (negative angles for the drawer).
    const float angle =
        float((std::numbers::pi - baseAngle) + (2.0 * baseAngle - 2.0 * std::numbers::pi) * v);
    RRect dest = all;
    RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    drawer.RotatedBlt(dest, *image, source, angle, CombineAlpha(bitmapAlpha, choice.alpha),
                      DrawingMode::AlphaBlend);
}

void RImageKnob::PaintHighlight(RDrawer& drawer, const RRect& all, double v, double o)
{
    if (highlightImages.GetCount() == 0 || std::fabs(o - v) < 0.001)
        return;
    const RImageSetChoice choice =
        ChooseImageSet(*this, highlightImages, disabledHighlightImages, textStyle.disabledAlpha);
    RBitmap* image = SelectPicture(*choice.set, all.GetWidth(), corner.x == 0 && corner.y == 0);
    if (!image)
        return;
    const double lo = std::min(v, o), hi = std::max(v, o);
    const int32_t iw = image->GetWidth() - 1, ih = image->GetHeight() - 1;
    const int32_t w = all.right, h = all.bottom;
    RRect source{0, 0, iw, ih}, dest = all;
    if (image->GetWidth() > image->GetHeight()) {
        source.left = RoundPixel(lo * iw);
        source.right = RoundPixel(hi * iw);
        dest.left = RoundPixel(lo * w);
        dest.right = RoundPixel(hi * w);
    } else {
        source.top = ih - RoundPixel(hi * ih);
        source.bottom = ih - RoundPixel(lo * ih);
        dest.top = h - RoundPixel(hi * h);
        dest.bottom = h - RoundPixel(lo * h);
    }
    DrawPart(drawer, dest, *image, source, corner, CombineAlpha(bitmapAlpha, choice.alpha), scale.x);
}

void RImageKnob::PaintInsideText(RDrawer& drawer, const RRect& all)
{
    if (!unitsInside)
        return;
    bool dragging = IsDragging() || (previousControl && previousControl->IsDragging());
    for (const RDragValueControl* partner : partnerDrags)
        dragging = dragging || partner->IsDragging();
    if (unitsInsideWhenDragging && !dragging)
        return;
    const RString text = textSource ? textSource->GetValueText()
                         : value    ? value->GetDisplayText()
                                    : RString();
    if (text.IsEmpty())
        return;
    textStyle.UpdateFont(scale);
    const uint8_t depth = dragging ? 255 : unitsInsideDepth;
    RColor colour = unitsInsideColour, background = unitsInsideBgColour;
    colour.alpha = CombineAlpha(colour.alpha, depth);
    background.alpha = CombineAlpha(background.alpha, depth);
    colour = DimWhenDisabled(*this, colour, textStyle.disabledAlpha);
    background = DimWhenDisabled(*this, background, textStyle.disabledAlpha);
    const int32_t ox = RoundPixel(textStyle.offset.x * scale.x),
                  oy = RoundPixel(textStyle.offset.y * scale.y);
    const int32_t bx = RoundPixel(unitsInsideBorder.x * scale.x),
                  by = RoundPixel(unitsInsideBorder.y * scale.y);
    RRect rect{ox + bx, oy + by, all.right + ox - bx, all.bottom + oy - by};
    if (background.alpha != 0)
        drawer.FillRectangle(rect, background, DrawingMode::AlphaBlend);
    if (colour.alpha != 0)
        drawer.AlignedTextOut(textStyle.font, rect, textStyle.TransformText(text), textStyle.alignment,
                              colour, DrawingMode::AlphaBlend);
}
