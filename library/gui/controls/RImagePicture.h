#pragma once

// RImagePicture: a static picture of the product editor (a decoration, a label drawn as an image,
// a logo) with an optional picture for the disabled state, stretched over the whole control. A
// picture whose image is a strip of frames shows one frame (`frame`), decoded alone at the drawn
// size. It
// takes no input: clicks pass through it to the controls beneath, and it never takes the focus.
// Threads: the user-interface thread.

#include "gui/controls/RFontTemplate.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RControl.h"

class RImagePicture : public RControl, public RImageControl {
public:
    RImagePicture(RControl* parent, const RString& name);

    // "image", "imagedisabled", "alpha" and the disabled alpha; the size is the picture's (the
    // disabled picture's when there is no other).
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    bool PaintBackground() override;

    RImageList images, disabledImages;
    uint8_t alpha = 255;
    uint8_t disabledAlpha = 30;
    int32_t frame = 0;  // the frame of a strip shown

private:
    // Drawn in software at another size than the picture's, the picture stretched once at the
    // drawn size, so that repaints blit it.
    RBitmap scaled;
    const RBitmap* scaledFrom = nullptr;
};
