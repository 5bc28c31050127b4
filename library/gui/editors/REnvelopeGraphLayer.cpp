#include "gui/editors/REnvelopeGraphLayer.h"

#include "dsp/envelope/REnvelope.h"

REnvelopeGraphLayer::~REnvelopeGraphLayer() = default;

void REnvelopeGraphLayer::SetEnvelope(REnvelope* shown, bool owned)
{
    if (ownedEnvelope.get() != shown)
        ownedEnvelope.reset(owned ? shown : nullptr);
    envelope = shown;
}

RLock* REnvelopeGraphLayer::GetLock()
{
    return envelope ? envelope->Lock : nullptr;
}

void REnvelopeGraphLayer::OnEnvelopeChanged()
{
    if (!envelope)
        return;
    envelope->BumpChangeCount();
    REnvelopeChange change;
    change.Sender = this;
    envelope->OnChange.ExecuteImmediately(change);
}
