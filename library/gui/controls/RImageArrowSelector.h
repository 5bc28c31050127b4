#pragma once

// RImageArrowSelector: shows the name of the current entry of a list value (a multi-parameter's
// banks or modes) over a nine-part background picture, with optional arrow zones at both ends. A
// click in an arrow zone steps to the previous or next entry, a click in the middle opens the
// list of entries, the wheel and the up and down keys step, and in click-switch mode every left
// click advances and every right click goes back, both wrapping round.
// The editor builder binds it to the entry value, calls LoadTemplate and writes its zoom into
// `scale`. Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RFontTemplate.h"
#include "gui/controls/RValueControl.h"

class RImageArrowSelector : public RValueControl, public RImageControl {
public:
    // The entry value is borrowed.
    RImageArrowSelector(RControl* parent, const RString& name, RNumericValue* value);
    ~RImageArrowSelector() override;

    // Raises the reader's error without images and without "size".
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    bool PaintBackground() override;
    void PaintSelector(RDrawer& drawer);
    int32_t HandleEvent(RControlEvent& event) override;
    // The hand over an arrow zone, the arrow elsewhere.
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    // The zone a point (control coordinates) lies in: -1 back, 1 forward, 0 the middle.
    int32_t GetZone(RPoint point) const;

    RFontTemplate textStyle;
    int32_t arrowWidth = 0;
    int32_t arrowHeight = 0;
    RImageList images, imagesDisabled;
    RColor backColour = RColor::FromRGB(0, 0, 0, 0);
    RPoint corner, contentCorner;
    double resize = 1.0;
    uint8_t disabledAlpha = 30;
    uint8_t bitmapAlpha = 255;
    bool showArrows = false;
    bool clickSwitch = false;
    bool hideCategory = false;
    RColor arrowColour = RColor::FromRGB(255, 255, 255, 255);
    RColor arrowFillColour = RColor::FromRGB(255, 255, 255, 255);
    int32_t arrowX = 0, arrowW = 0, arrowH = 0;

private:
    // Selects entry (k + direction) mod n, or sets 0 with fewer than two entries; then the change
    // event.
    void CycleEntry(int32_t direction);
    // Repaint and the change event when the step moved the value.
    void Changed(bool moved);
};
