#include "gui/controls/RImagePicture.h"

#include "gui/draw/RDrawer.h"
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
    drawer->StretchBlt(dest, *image, source, CombineAlpha(alpha, choice.alpha), DrawingMode::AlphaBlend);
    return false;
}
