#include "gui/controls/RImagePicture.h"

#include "gui/draw/RDrawer.h"
#include "gui/draw/RDrawerToRBitmap.h"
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
    const RPoint size = images.GetCount() > 0 ? GetImageSetSize(images) : GetImageSetSize(disabledImages);
    SetSize(size.x, size.y);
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
    RBitmap* image = SelectPicture(*choice.set, size.x, true);
    if (!image)
        return false;
    RRect dest{0, 0, size.x - 1, size.y - 1};
    RRect source{0, 0, image->GetWidth() - 1, image->GetHeight() - 1};
    const uint8_t a = CombineAlpha(alpha, choice.alpha);
    // The OpenGL drawer stretches on the graphics card and gains nothing from a copy.
    RDrawer* target = drawer->GetInner() ? drawer->GetInner() : drawer;
    const bool software = dynamic_cast<RDrawerToRBitmap*>(target) != nullptr;
    if (!software) {
        drawer->StretchBlt(dest, *image, source, a, DrawingMode::AlphaBlend);
        return false;
    }
    // At its own size the picture is copied; at another, the copy at the drawn size kept from the
    // last stretch is.
    if (image->GetWidth() == size.x && image->GetHeight() == size.y) {
        drawer->BitBlt(dest, *image, RPoint{0, 0}, a, DrawingMode::AlphaBlend);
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
    drawer->BitBlt(dest, scaled, RPoint{0, 0}, a, DrawingMode::AlphaBlend);
    return false;
}
