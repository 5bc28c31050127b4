/*
 * Saves and loads envelope presets for a holder, which supplies both the envelope and the lock.
 * Neither direction touches the element when there is no envelope. REnvelope::Store takes the
 * envelope's own Lock inside the holder's, so the locking order is holder first.
 */
#include "dsp/envelope/REnvelopeHolder.h"

#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

bool REnvelopeHolder::SaveEnvelopeAndRange(REnvelopeHolder& holder, RXmlElement& element)
{
    REnvelope* envelope = holder.GetEnvelope();
    if (!envelope)
        return false;
    RLockGuard guard(holder.GetLock(), true, false);
    envelope->Store(RStorer{1, &element}, false);
    WriteReal(element, "minx", envelope->MinX);
    WriteReal(element, "maxx", envelope->MaxX);
    WriteReal(element, "miny", envelope->MinY);
    WriteReal(element, "maxy", envelope->MaxY);
    return true;
}

bool REnvelopeHolder::LoadEnvelope(REnvelopeHolder& holder, RXmlElement& element)
{
    REnvelope* envelope = holder.GetEnvelope();
    if (!envelope)
        return false;
    {
        // The inner block releases this guard before the owner's callback runs.
        RLockGuard guard(holder.GetLock());
        envelope->Store(RStorer{0, &element}, true);
    }
    holder.OnEnvelopeLoaded();
    return true;
}
