#pragma once

// RImageUnitsDisplay: the units display of the product editor, the value text of a parameter
// (with its unit) over a nine-slice background picture, optionally over a bar that fills from the
// value's origin to the value. It is edited by dragging like every drag value control.
// Threads: the user-interface thread.

#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RFontTemplate.h"

class RParameter;

class RImageUnitsDisplay : public RDragValueControl, public RImageControl {
public:
    // Bound to the source's value object; the source gives the text (null: the bound value's
    // display text).
    RImageUnitsDisplay(RControl* parent, const RString& name, RParameter* source);

    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    // Background, bar and text; nothing at all while the value text is empty. Always false.
    bool PaintBackground() override;

    RFontTemplate textStyle;
    RParameter* valueSource = nullptr;
    RImageList images, disabledImages;
    RPoint corner;     // nominal-image pixels; x = 0 stretches the background as one piece
    RPoint barCorner;  // nominal-image pixels
    RPoint barBorder;  // unscaled pixels
    RPoint barOffset;  // unscaled pixels
    double resize = 1.0;
    uint8_t bitmapAlpha = 255;
    RColor barColour = RColor::FromRGB(0, 0, 0, 0);
    int32_t barRound = 0;  // nominal-image pixels; 0 draws a plain rectangle

private:
    // The background; returns the corner scale it drew with.
    double PaintPicture(RDrawer& drawer, const RRect& all, double s);
    void PaintBar(RDrawer& drawer, const RRect& all, double s);
};
