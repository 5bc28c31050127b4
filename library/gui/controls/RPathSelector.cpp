#include "gui/controls/RPathSelector.h"

void RPathSelector::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}
