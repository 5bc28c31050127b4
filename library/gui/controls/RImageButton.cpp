/*
 * Builds on the knob's film-strip loading and painting but replaces its drag handling with a plain
 * click: the release turns window coordinates into the button's own and posts them through
 * clickEvent.
 */
#include "gui/controls/RImageButton.h"

#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

RImageButton::RImageButton(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue)
    : RImageKnob(parent, name, newValue, ownsValue)
{
    // The knob's LoadTemplate reads both flags; with them off, "height" sets only the drawn height
    // and does not divide the strip.
    squareFrames = false;
    heightNamesFrames = false;
}

void RImageButton::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    RImageKnob::LoadTemplate(element, library);
    if (images.GetCount() == 0)
        return;
    // Two frames unless the strip records its own layout.
    const int32_t recorded = GetImageSetFrameCount(images);
    // Without "height" or a recorded layout, a strip 96 pixels high gives 48.
    frameHeight =
        RXmlAttributes::ReadInt(element, "height", GetImageSetSize(images).y / (recorded > 0 ? recorded : 2));
    SetSize(Size.x, frameHeight);
}

int32_t RImageButton::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress:
            return 1;
        case kLeftRelease:
            Click(RPoint{event.x - WindowPosition.x, event.y - WindowPosition.y});
            return 1;
        default:
            return RControl::HandleEvent(event);
    }
}

int32_t RImageButton::GetCursor(RPoint, const void**)
{
    return 4;
}

void RImageButton::Click(RPoint point)
{
    RControlPayload payload;
    payload.control = this;
    payload.x = point.x;
    payload.y = point.y;
    clickEvent.PostPending(&GetGlobalEventSender(), payload);
}
