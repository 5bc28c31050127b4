#include "plugin/modulators/RAssignableEnvelope.h"

#include "dsp/envelope/REnvelope.h"

void RAssignableEnvelope::Attach(RAudioPlugin* plugin, REnvelope* envelope, const RString& name, bool addToList)
{
    Plugin = plugin;
    Envelope = envelope;
    Name = name;
    Listed = addToList;
}

bool RAssignableEnvelope::IsExposingPoints() const
{
    return Envelope != nullptr && (GlobalAssignable || Envelope->Assignable);
}
