#include "gui/controls/RImagePicture.h"

#include <algorithm>

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RImage.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

RImagePicture::RImagePicture(RControl* parent, const RString& name) : RControl(parent, name)
{
    Set(MouseTransparent, true);
    Set(TabStop, false);
}

void RImagePicture::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    const RImageAdjustSettings none;
    LoadImageSet(images, element, "image", library, none);
    LoadImageSet(disabledImages, element, "imagedisabled", library, none);
    alpha = RXmlAttributes::ReadByte(element, "alpha", 255);
    disabledAlpha = ReadDisabledAlpha(element);
    RImageList& shown = images.GetCount() > 0 ? images : disabledImages;
    const RPoint size = GetImageSetSize(shown);
    const int32_t count = RXmlAttributes::ReadInt(element, "count", 0);
    frameCount = std::max(1, count > 0 ? count : GetImageSetFrameCount(shown));
    SetSize(size.x, size.y / frameCount);
}

int32_t RImagePicture::GetShownFrame() const
{
    if (!value || frameCount < 2)
        return 0;
    const double v = value->GetNormalizedQuantized();
    const double position = v >= 0.0 ? std::min(v, 1.0) : 0.0;  // not-a-number reads 0
    return std::clamp(RoundPixel((frameCount - 1) * position), 0, frameCount - 1);
}

namespace {

// The image of the set for a picture drawn at `width` pixels, by SelectImageForSize's rule,
// without decoding it.
RImage* PickImage(RImageList& set, int32_t width)
{
    const int32_t count = set.GetCount();
    for (int32_t i = 0; i < count - 1; ++i) {
        const int32_t own = set.GetImage(i)->PeekBitmap().GetWidth();
        if (own > 7 && own + 2 >= width)
            return set.GetImage(i);
    }
    return count > 0 ? set.GetImage(count - 1) : nullptr;
}

}  // namespace

RImage* RImagePicture::ShownStrip()
{
    const RImageSetChoice choice = ChooseImageSet(*this, images, disabledImages, disabledAlpha);
    if (choice.set->GetCount() == 0)
        return nullptr;
    RImage* strip = PickImage(*choice.set, GetPaintSize().x);
    return strip && frameCount > 1 && strip->GetFrameCount() == frameCount ? strip : nullptr;
}

void RImagePicture::AddShownFrame(RImageFrameBatch& batch)
{
    if (RImage* strip = ShownStrip()) {
        const RPoint size = GetPaintSize();
        batch.Add(*strip, GetShownFrame(), size.x, size.y);
    }
}

bool RImagePicture::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return false;
    const RImageSetChoice choice = ChooseImageSet(*this, images, disabledImages, disabledAlpha);
    if (choice.set->GetCount() == 0)
        return false;
    const RPoint size = GetPaintSize();
    const uint8_t opacity = CombineAlpha(alpha, choice.alpha);
    // A strip whose recorded frames are the picture's has its frame decoded alone and kept at the
    // drawn size.
    if (RImage* strip = ShownStrip()) {
        RBitmap* frameBitmap = nullptr;
        try {
            frameBitmap = strip->GetFrame(GetShownFrame(), size.x, size.y);
        } catch (const RException&) {
            return false;
        }
        if (frameBitmap) {
            RRect dest{0, 0, size.x - 1, size.y - 1};
            drawer->BitBlt(dest, *frameBitmap, RPoint{0, 0}, opacity, DrawingMode::AlphaBlend);
        }
        return false;
    }
    RBitmap* image = SelectPicture(*choice.set, size.x, true);
    if (!image)
        return false;
    RRect dest{0, 0, size.x - 1, size.y - 1};
    // The frame of the value out of the picture chosen for the size (a half-size copy has frames
    // of half the height).
    const int32_t frame = GetShownFrame();
    const int32_t fh = image->GetHeight() / frameCount;
    if (fh < 1)
        return false;
    RRect source{0, frame * fh, image->GetWidth() - 1, frame * fh + fh - 1};
    // The OpenGL drawer stretches on the graphics card and gains nothing from a copy.
    RDrawer* target = drawer->GetInner() ? drawer->GetInner() : drawer;
    const bool software = dynamic_cast<RDrawerToRBitmap*>(target) != nullptr;
    if (!software) {
        drawer->StretchBlt(dest, *image, source, opacity, DrawingMode::AlphaBlend);
        return false;
    }
    // At its own size the picture is copied; at another, the copy at the drawn size kept from the
    // last stretch is.
    if (image->GetWidth() == size.x && fh == size.y) {
        drawer->BitBlt(dest, *image, RPoint{0, source.top}, opacity, DrawingMode::AlphaBlend);
        return false;
    }
    if (scaledFrom != image || scaledFrame != frame || scaled.GetWidth() != size.x ||
        scaled.GetHeight() != size.y) {
        scaled.Create(size.x, size.y);
        RRect all = dest;
        const RRectF from{0.0f, float(source.top), float(source.right), float(source.bottom)};
        const RColor opaque = RColor::FromRGB(255, 255, 255, 255);
        scaled.StretchCopy(all, *image, from, &opaque, RBitmap::kBilinear);
        scaledFrom = image;
        scaledFrame = frame;
    }
    drawer->BitBlt(dest, scaled, RPoint{0, 0}, opacity, DrawingMode::AlphaBlend);
    return false;
}
