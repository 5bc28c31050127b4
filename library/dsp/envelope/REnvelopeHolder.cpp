#include "dsp/envelope/REnvelopeHolder.h"

#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlElement.h"

namespace {

void SetDoubleAttribute(RXmlElement& element, const char* key, double value)
{
    RVariant v;
    v.SetDouble(value);
    element.SetAttribute(RTextRef(key), v);
}

}  // namespace

bool REnvelopeHolder::SaveEnvelopeAndRange(REnvelopeHolder& holder, RXmlElement& element)
{
    REnvelope* envelope = holder.GetEnvelope();
    if (!envelope)
        return false;
    RLockGuard guard(holder.GetLock(), true, false);
    envelope->Store(RStorer{1, &element}, false);
    SetDoubleAttribute(element, "minx", envelope->MinX);
    SetDoubleAttribute(element, "maxx", envelope->MaxX);
    SetDoubleAttribute(element, "miny", envelope->MinY);
    SetDoubleAttribute(element, "maxy", envelope->MaxY);
    return true;
}

bool REnvelopeHolder::LoadEnvelope(REnvelopeHolder& holder, RXmlElement& element)
{
    REnvelope* envelope = holder.GetEnvelope();
    if (!envelope)
        return false;
    {
        RLockGuard guard(holder.GetLock());
        envelope->Store(RStorer{0, &element}, true);
    }
    holder.OnEnvelopeChanged();
    return true;
}
