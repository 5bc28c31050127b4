#include "gui/controls/RImagePicture.h"

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RImage.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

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
    RImageList& set = images.GetCount() > 0 ? images : disabledImages;
    RPoint size = GetImageSetSize(set);
    // A strip shows one frame.
    if (set.GetCount() > 0)
        size.y = set.GetImage(set.GetCount() - 1)->GetFrameHeight();
    SetSize(size.x, size.y);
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
    // A strip's frame is decoded alone and kept at the drawn size.
    if (RImage* strip = PickImage(*choice.set, size.x); strip && strip->GetFrameCount() > 1) {
        RBitmap* frameBitmap = nullptr;
        try {
            frameBitmap = strip->GetFrame(frame, size.x, size.y);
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
    RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    // The OpenGL drawer stretches on the graphics card and gains nothing from a copy.
    RDrawer* target = drawer->GetInner() ? drawer->GetInner() : drawer;
    const bool software = dynamic_cast<RDrawerToRBitmap*>(target) != nullptr;
    if (!software) {
        drawer->StretchBlt(dest, *image, source, opacity, DrawingMode::AlphaBlend);
        return false;
    }
    // At its own size the picture is copied; at another, the copy at the drawn size kept from the
    // last stretch is.
    if (image->GetWidth() == size.x && image->GetHeight() == size.y) {
        drawer->BitBlt(dest, *image, RPoint{0, 0}, opacity, DrawingMode::AlphaBlend);
        return false;
    }
    if (scaledFrom != image || scaled.GetWidth() != size.x || scaled.GetHeight() != size.y) {
        scaled.Create(size.x, size.y);
        RRect all = dest;
        const RRectF from{0.0f, 0.0f, float(image->GetWidth() - 1), float(image->GetHeight() - 1)};
        const RColor opaque = RColor::FromRGB(255, 255, 255, 255);
        scaled.StretchCopy(all, *image, from, &opaque, RBitmap::kBilinear);
        scaledFrom = image;
    }
    drawer->BitBlt(dest, scaled, RPoint{0, 0}, opacity, DrawingMode::AlphaBlend);
    return false;
}
