#include "core/REvent.h"

// ---- REventReceiver

REventReceiver::~REventReceiver()
{
    DisconnectAll();
    sources.Resize(0);
}

void REventReceiver::AddSource(REventBase* event)
{
    RGlobalLockGuard guard;
    for (REventBase* source : sources)
        if (source == event)
            return;
    sources.Add(event);
}

void REventReceiver::RemoveSource(REventBase* event)
{
    RGlobalLockGuard guard;
    for (int32_t i = 0; i < sources.GetCount(); ++i)
    {
        if (sources[i] == event)
        {
            sources.RemoveAt(i, true);
            return;
        }
    }
}

void REventReceiver::DisconnectAll()
{
    if (sources.GetCount() == 0)
        return;
    RGlobalLockGuard guard;
    while (sources.GetCount() > 0)
    {
        REventBase* event = sources[0];
        const int32_t before = sources.GetCount();
        event->Disconnect(this);
        // An event's Disconnect removes itself from our sources; should a record have gone
        // missing, drop the entry ourselves rather than loop for ever.
        if (sources.GetCount() == before && sources.GetCount() > 0 && sources[0] == event)
            sources.RemoveAt(0, true);
    }
}

bool REventReceiver::IsSubscribedTo(const REventBase* event) const
{
    RGlobalLockGuard guard;
    for (const REventBase* source : sources)
        if (source == event)
            return true;
    return false;
}

// ---- REventBase

void REventBase::MarkDeliveriesDead()
{
    RGlobalLockGuard guard;
    for (Delivery* delivery = deliveries; delivery; delivery = delivery->outer)
        delivery->alive = false;
    deliveries = nullptr;
}

void REventBase::UnlinkDelivery(Delivery* delivery)
{
    RGlobalLockGuard guard;
    for (Delivery** link = &deliveries; *link; link = &(*link)->outer)
    {
        if (*link == delivery)
        {
            *link = delivery->outer;
            return;
        }
    }
}

// ---- REventSender

REventSender::~REventSender()
{
    RGlobalLockGuard guard;
    for (REventBase* event : pending)
        event->ForgetSender(this);
    pending.Resize(0);
}

void REventSender::AddPendingEvent(REventBase* event)
{
    RGlobalLockGuard guard;
    pending.Add(event);
}

void REventSender::RemovePendingEvent(REventBase* event)
{
    RGlobalLockGuard guard;
    int32_t kept = 0;
    for (int32_t i = 0; i < pending.GetCount(); ++i)
        if (pending[i] != event)
            pending[kept++] = pending[i];
    pending.SetCount(kept);
}

void REventSender::RemoveOnePendingEvent(REventBase* event)
{
    RGlobalLockGuard guard;
    for (int32_t i = 0; i < pending.GetCount(); ++i)
        if (pending[i] == event)
        {
            pending.RemoveAt(i);
            return;
        }
}

void REventSender::ExecutePendingEvents()
{
    int32_t rounds;
    {
        RGlobalLockGuard guard;
        rounds = pending.GetCount();
    }
    for (int32_t i = 0; i < rounds; ++i)
    {
        REventBase* event;
        {
            RGlobalLockGuard guard;
            if (pending.GetCount() == 0)
                return;
            event = pending[0];
            pending.RemoveAt(0);
        }
        event->DeliverOldest();
    }
}

void REventSender::ExecuteWorkWithoutUserInterface()
{
    int32_t rounds;
    {
        RGlobalLockGuard guard;
        rounds = pending.GetCount();
    }
    for (int32_t i = 0; i < rounds; ++i)
    {
        REventBase* event = nullptr;
        {
            RGlobalLockGuard guard;
            for (int32_t k = 0; k < pending.GetCount() && !event; ++k)
            {
                if (pending[k]->RunsWithoutUserInterface())
                {
                    event = pending[k];
                    pending.RemoveAt(k);
                }
            }
        }
        if (!event)
            return;
        event->DeliverOldest();
    }
}

int32_t REventSender::GetPendingCount() const
{
    RGlobalLockGuard guard;
    return pending.GetCount();
}

int32_t REventSender::CountPending(const REventBase* event) const
{
    RGlobalLockGuard guard;
    int32_t count = 0;
    for (const REventBase* entry : pending)
        if (entry == event)
            ++count;
    return count;
}

REventSender& GetGlobalEventSender()
{
    // Built on first use, so events posted during static initialisation find it.
    static REventSender sender;
    return sender;
}
