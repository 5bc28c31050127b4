#pragma once

// RImageXYPad: the XY pad of the product editor drawn with pictures: a background picture spread
// as a nine-part frame and a handle picture over it. The first value moves with x, the second
// with y; with a point count other than four (a multi-parameter's banks) the points lie on a
// circle and, with "paintlines", lines join the handle to them. Dragging, the mapping of the two
// values and the points are the base's; the pad only adds its template keys, a travel margin
// that keeps the handle picture inside the pad, and its painting.
// The editor builder makes it, hands it its element through LoadTemplate and writes its zoom
// into `scale`. Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RFontTemplate.h"
#include "gui/controls/RXYPad.h"

class RImageXYPad : public RXYPadBase, public RImageControl {
public:
    // Both values borrowed; four points (the square of corners).
    RImageXYPad(RControl* parent, const RString& name, RNumericValue* first, RNumericValue* second);
    ~RImageXYPad() override;

    // Reads the template keys; raises "No images are available for an XY pad." without a handle
    // picture and the reader's error without "size".
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    // A point count other than four puts the points on a circle; four keeps the square.
    void SetPointCount(int32_t count);

    // Nothing of the style: the pictures are the whole look.
    bool PaintBackground() override { return true; }
    void PaintContent() override;
    // The base's pad shrunk by the travel margin of the last paint.
    RRect GetPadRect() override;

    // Background colour, background picture, lines to the points and the handle picture.
    void PaintImages(RDrawer& drawer);

    RImageList images, imagesDisabled, background, backgroundDisabled;
    uint8_t disabledAlpha = 30;
    RColor backColour = RColor::FromRGB(0, 0, 0, 0);
    RColor lineColour = RColor::FromRGB(0, 0, 0, 255);
    RPoint corner, border;
    RPoint handleSize{1, 1};
    double resize = 1.0, resizeBg = 1.0;
    bool colouredLines = true;
    bool paintLines = false;
    uint8_t bitmapAlpha = 255, bitmapAlphaBg = 255;
    // The travel margin, computed at each paint before the handle is placed.
    RPoint inset;
};
