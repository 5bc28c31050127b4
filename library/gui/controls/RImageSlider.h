#pragma once

// RImageSlider: the slider of the product editor drawn from pictures: a background picture
// spread as a nine-part frame, a lit copy of it shown over the filled part of the track, a
// handle picture with an optional shadow, and flat colours for the background and the fill. The
// handle runs along a straight track, or with "pos0" along a bent path through three points.
// Dragging, the wheel, keys and value entry are the drag value control's.
// The editor builder makes it, calls LoadTemplate and writes its zoom into `scale`.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RFontTemplate.h"

class RImageSlider : public RDragValueControl, public RImageControl {
public:
    // The value is borrowed.
    RImageSlider(RControl* parent, const RString& name, RNumericValue* value);
    ~RImageSlider() override;

    // Reads the element; raises "Slider requires size if there are no images." without "size"
    // and handle picture, and the reader's error for a missing required key.
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    // A drag that ends repaints the whole window, so that a value label its drag showed goes.
    void StopDrag() override;

    // Paints the whole slider; the value text of the base is never drawn.
    bool PaintBackground() override;
    void PaintSlider(RDrawer& drawer);

    // The handle's rectangle for the current value (control coordinates).
    RRectF GetHandleRect() const;

    RImageList images, imagesDisabled, shadow, shadowDisabled, background, backgroundDisabled, highlight,
        highlightDisabled;
    uint8_t disabledAlpha = 30;
    bool pathMode = false;
    bool vertical = true;
    bool subpixel = true;
    RPointF pos0, pos1, pos2;
    RPointF handleHalfSize;
    RColor fillColour = RColor::FromRGB(0, 0, 0, 0);
    RColor backColour = RColor::FromRGB(0, 0, 0, 0);
    RPoint bgSmaller, bgShift;
    int32_t border = 0;
    RPoint bgCorner;
    int32_t start = 0;
    uint8_t shadowAlpha = 128;
    uint8_t highlightAlpha = 255;
    uint8_t bitmapAlpha = 255;
    uint8_t bitmapAlphaBg = 255;

private:
    // The handle picture's nominal size ((0, 0) without one).
    RPoint HandleImageSize() const;
};
