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

namespace
{
// The deliveries in progress on this thread, latest first (each on its caller's stack).
thread_local REventBase::Delivery* threadDeliveries = nullptr;
}  // namespace

REventBase::RDeliveryScope::RDeliveryScope(const REventBase* event, Delivery& delivery) : delivery(delivery)
{
    delivery.event = event;
    delivery.outer = threadDeliveries;
    threadDeliveries = &delivery;
}

REventBase::RDeliveryScope::~RDeliveryScope()
{
    // Deliveries nest on a thread, so the latest is this one.
    threadDeliveries = delivery.outer;
}

int32_t REventBase::MarkDeliveriesDead()
{
    int32_t marked = 0;
    for (Delivery* delivery = threadDeliveries; delivery; delivery = delivery->outer)
    {
        if (delivery->event == this && delivery->alive)
        {
            delivery->alive = false;
            ++marked;
        }
    }
    return marked;
}

int32_t REventBase::CountOwnDeliveries() const
{
    int32_t count = 0;
    for (const Delivery* delivery = threadDeliveries; delivery; delivery = delivery->outer)
        if (delivery->event == this && delivery->alive)
            ++count;
    return count;
}

// ---- REventSender

REventSender::~REventSender()
{
    RGlobalLockGuard guard;
    for (const REntry& entry : waiting)
        entry.event->ForgetSender(this);
    for (const REntry& entry : marked)
        entry.event->ForgetSender(this);
    waiting.Free();
    marked.Free();
    markedCount.store(0, std::memory_order_relaxed);
}

bool REventSender::AddPendingEvent(REventBase* event, bool mayGrow)
{
    RGlobalLockGuard guard;
    const REntry entry{event, nextStamp};
    const bool isMarked = event->RunsWithoutUserInterface();
    auto add = [&](auto& list) {
        if (mayGrow)
        {
            // The room first (this entry's place and the spare behind it): a failed allocation
            // lists nothing.
            list.KeepRoom(1 + SpareFor(list.GetCount() + 1, list.kInlineRoom));
            list.Add(entry);
            return true;
        }
        if (!list.AddWithoutGrowing(entry))
        {
            roomWanted.store(true, std::memory_order_release);
            return false;
        }
        if (list.GetRoom() <= SpareFor(list.GetCount(), list.kInlineRoom) / 2)
            roomWanted.store(true, std::memory_order_release);
        return true;
    };
    if (isMarked ? !add(marked) : !add(waiting))
        return false;
    if (isMarked)
        markedCount.store(marked.GetCount(), std::memory_order_release);
    ++nextStamp;
    return true;
}

int32_t REventSender::SpareFor(int32_t count, int32_t inlineRoom) const
{
    // Within the inline room a list fills it before it grows, as it always did; past it, room
    // for half as many again.
    const int32_t grown = count > inlineRoom ? count / 2 : 0;
    return reservedRoom > grown ? reservedRoom : grown;
}

void REventSender::KeepRoom(bool unused)
{
    if (unused || waiting.IsInUse())
        waiting.KeepRoom(SpareFor(waiting.GetCount(), waiting.kInlineRoom));
    if (unused || marked.IsInUse())
        marked.KeepRoom(SpareFor(marked.GetCount(), marked.kInlineRoom));
    roomWanted.store(false, std::memory_order_release);
}

void REventSender::ReserveRoom(int32_t entries)
{
    RGlobalLockGuard guard;
    reservedRoom = entries > 0 ? entries : 0;
    KeepRoom(true);
}

int32_t REventSender::GetRoomWithoutGrowing(const REventBase* event) const
{
    RGlobalLockGuard guard;
    return event->RunsWithoutUserInterface() ? marked.GetRoom() : waiting.GetRoom();
}

void REventSender::RemovePendingEvent(REventBase* event)
{
    RGlobalLockGuard guard;
    // Both lists: the event's entries must all go, whatever its mark said when it was posted.
    waiting.RemoveAllOf(event);
    if (marked.RemoveAllOf(event) > 0)
        markedCount.store(marked.GetCount(), std::memory_order_release);
}

void REventSender::RemoveOnePendingEvent(REventBase* event)
{
    RGlobalLockGuard guard;
    const bool removed = event->RunsWithoutUserInterface()
                             ? marked.RemoveOldestOf(event) || waiting.RemoveOldestOf(event)
                             : waiting.RemoveOldestOf(event) || marked.RemoveOldestOf(event);
    if (removed)
        markedCount.store(marked.GetCount(), std::memory_order_release);
}

REventBase* REventSender::TakeOldest(uint64_t limit, bool markedOnly)
{
    const bool fromMarked = !marked.IsEmpty() && (markedOnly || waiting.IsEmpty() ||
                                                  marked.Oldest().stamp < waiting.Oldest().stamp);
    if (fromMarked)
    {
        if (marked.Oldest().stamp >= limit)
            return nullptr;
        REventBase* event = marked.Oldest().event;
        marked.RemoveOldest();
        markedCount.store(marked.GetCount(), std::memory_order_release);
        return event;
    }
    if (markedOnly || waiting.IsEmpty() || waiting.Oldest().stamp >= limit)
        return nullptr;
    REventBase* event = waiting.Oldest().event;
    waiting.RemoveOldest();
    return event;
}

void REventSender::ExecutePendingEvents()
{
    uint64_t limit;
    {
        RGlobalLockGuard guard;
        limit = nextStamp;
    }
    for (;;)
    {
        REventBase* event;
        {
            RGlobalLockGuard guard;
            event = TakeOldest(limit, false);
            if (!event)
                KeepRoom(false);
        }
        if (!event)
            return;
        event->DeliverOldest();
    }
}

int32_t REventSender::ExecuteWorkWithoutUserInterface()
{
    // Nothing marked pending and no room asked for: no lock, so a runner that finds nothing to
    // do never makes the audio thread's tried posts fail. A post that lands meanwhile waits for
    // the next call.
    if (!HasWorkWithoutUserInterface())
        return 0;
    uint64_t limit;
    {
        RGlobalLockGuard guard;
        limit = nextStamp;
    }
    int32_t taken = 0;
    for (;;)
    {
        REventBase* event;
        {
            RGlobalLockGuard guard;
            event = TakeOldest(limit, true);
            if (!event)
                KeepRoom(false);
        }
        if (!event)
            return taken;
        ++taken;
        event->DeliverOldest();
    }
}

int32_t REventSender::GetPendingCount() const
{
    RGlobalLockGuard guard;
    return waiting.GetCount() + marked.GetCount();
}

int32_t REventSender::CountPending(const REventBase* event) const
{
    RGlobalLockGuard guard;
    int32_t count = 0;
    for (const REntry& entry : waiting)
        if (entry.event == event)
            ++count;
    for (const REntry& entry : marked)
        if (entry.event == event)
            ++count;
    return count;
}

REventSender& GetGlobalEventSender()
{
    // Built on first use, so events posted during static initialisation find it. The audio
    // threads of every instance post here between two drains: a burst of them (a set-up arms
    // the latency re-check of every module) finds room from the start.
    static REventSender sender(kGlobalSenderRoom);
    return sender;
}
