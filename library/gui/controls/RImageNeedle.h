#pragma once

// The two small image controls of the product editor that take their whole look from their
// element: the needle (a line from a pivot whose direction follows the bound value, transparent
// to the mouse) and the set area (an invisible rectangle that sets the bound parameter to a
// fixed value when clicked). The editor builder places them before LoadTemplate, which reads
// their points relative to that position, and writes the needle's zoom into `scale`.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RColor.h"
#include "gui/controls/RFontTemplate.h"
#include "gui/window/RControl.h"

class RDrawer;
class RNumericValue;
class RParameter;
class RXmlElement;

class RImageNeedle : public RControl, public RImageControl {
public:
    // The value is borrowed and may be null (the needle then rests at value 0).
    RImageNeedle(RControl* parent, const RString& name, RNumericValue* value);

    // "size", "center", "min" and "max" (required; points in the parent's coordinates),
    // "color" and "linewidth".
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    bool PaintBackground() override;
    void PaintNeedle(RDrawer& drawer);

    // The pen's width for the zoom: rounded to even, at least 1.
    int32_t GetLineWidth() const;

    RNumericValue* value = nullptr;
    RPoint center, minPoint, maxPoint;
    RColor colour = RColor::FromRGB(0, 0, 0, 255);
    int32_t lineWidth = 1;
    uint8_t disabledAlpha = 30;
};

class RImageSetButton : public RControl, public RImageControl {
public:
    // The parameter (a multi-parameter's value parameter) is borrowed.
    RImageSetButton(RControl* parent, const RString& name, RParameter* parameter);

    // "value" (required), "ratio" (optional) and "size" (required).
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    // A left press sets the parameter, jumps its smoothing to the new value and reports the
    // change; every other event is the base's.
    int32_t HandleEvent(RControlEvent& event) override;
    bool PaintBackground() override { return false; }
    int32_t GetCursor(RPoint, const void**) override { return 4; }

    RParameter* parameter = nullptr;
    RString valueText;
    // The value as a normalised position; negative: valueText is converted by the parameter.
    double ratio = -1.0;
};
