#pragma once

// RImagePicture: a picture of the product editor (a decoration, a label drawn as an image, a logo,
// an animation) with an optional picture for the disabled state, stretched over the whole control.
// A picture that stacks frames ("count", or the frame layout its image records) shows one of them:
// the frame of its value (the value the builder gives it; the first frame without one), decoded
// alone at the drawn size when its image can. It takes no input: clicks pass through it to the
// controls beneath, and it never takes the focus.
// Threads: the user-interface thread.

#include "gui/controls/RFontTemplate.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RControl.h"

class RImage;
class RImageFrameBatch;
class RNumericValue;

class RImagePicture : public RControl, public RImageControl {
public:
    RImagePicture(RControl* parent, const RString& name);

    // "image", "imagedisabled", "alpha", "count" and the disabled alpha; the size is the
    // picture's (the disabled picture's when there is no other), one frame high.
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    bool PaintBackground() override;

    RImageList images, disabledImages;
    uint8_t alpha = 255;
    uint8_t disabledAlpha = 30;
    // Frames stacked in the picture, at least 1.
    int32_t frameCount = 1;
    // The value whose normalized position picks the frame; not owned, may be null.
    RNumericValue* value = nullptr;

    // The frame shown for the value: round((frames - 1) x position), ties to even.
    int32_t GetShownFrame() const;
    // Adds the frame PaintBackground would decode alone now to the batch.
    void AddShownFrame(RImageFrameBatch& batch);

private:
    // The strip whose frame is decoded alone at the drawn size, or null.
    RImage* ShownStrip();

    // Drawn in software at another size than the picture's, the picture stretched once at the
    // drawn size, so that repaints blit it.
    RBitmap scaled;
    const RBitmap* scaledFrom = nullptr;
    int32_t scaledFrame = -1;
};
