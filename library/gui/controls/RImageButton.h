#pragma once

// RImageButton: a push button of the product editor drawn like an image knob (a film strip whose
// frame follows the bound value or, without one, the pressed state; two frames unless the element
// says otherwise). A press and a release over it queue one click event; it never drags, steps by
// the wheel or opens the value entry. The product editor's preset button derives from it.
// Threads: the user-interface thread.

#include "gui/controls/RImageKnob.h"

class RImageButton : public RImageKnob {
public:
    RImageButton(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue = false);

    // The knob's reading (frames: "count", else two); then, with a film strip, the height the
    // button is drawn at from "height" or half the strip.
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    // A left press is taken, a left release clicks; everything else is the plain control's.
    int32_t HandleEvent(RControlEvent& event) override;
    // The hand.
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // Queues one click (payload: the button and the point in its own coordinates) for the
    // user-interface thread; nothing when nobody subscribed. Subclasses call it first.
    virtual void Click(RPoint point);

    REvent<RControlPayload> clickEvent;
};
