/*
 * Keeps the queue of key presses in step with the sender that will run them. Post adds one queue
 * entry and one listing with the sender; ExecutePendingEvent takes one listing off and leaves the
 * oldest entry to DeliverOldest, which calls the matching subscribers outside the global lock.
 * Both sides are changed under that lock, so entries and listings stay paired while subscribers
 * post, cancel or disconnect during a delivery.
 */
#include "gui/window/RKeyShortcutEvent.h"

#include "core/RExceptionGuard.h"
#include "core/RLock.h"

RKeyShortcutEvent::~RKeyShortcutEvent()
{
    // Running deliveries are flagged first, so a DeliverOldest further up the stack returns
    // instead of reading members that are gone.
    MarkDeliveriesDead();
    RGlobalLockGuard guard;
    if (sender && queue.GetCount() > 0)
        sender->RemovePendingEvent(this);
    for (Subscription& record : subscribers) {
        record.receiver->RemoveSource(this);
        record.ReleaseUserPart();
    }
    subscribers.Resize(0);
    queue.Resize(0);
}

void RKeyShortcutEvent::Add(const Subscription& record)
{
    RGlobalLockGuard guard;
    subscribers.Add(record);
    record.receiver->AddSource(this);
}

bool RKeyShortcutEvent::Post(REventSender* target, const RKeyPayload& payload)
{
    RGlobalLockGuard guard;
    if (subscribers.GetCount() == 0 || !target)
        return false;
    RKeyPayload press = payload;
    press.keys = static_cast<uint8_t>(press.keys & ~kKeyMouseButtonBits);
    bool taken = false;
    for (const Subscription& record : subscribers)
        if (record.Takes(press, press.keys)) {
            taken = true;
            break;
        }
    if (!taken)
        return false;
    sender = target;
    press.sender = target;
    queue.Add(press);
    try {
        target->AddPendingEvent(this);
    } catch (...) {
        // Keep the queue and the sender's list one to one.
        queue.RemoveAt(queue.GetCount() - 1);
        throw;
    }
    return true;
}

bool RKeyShortcutEvent::Matches(int32_t key, uint8_t keys, uint8_t kind) const
{
    RGlobalLockGuard guard;
    RKeyPayload press;
    press.key = key;
    press.kind = kind;
    for (const Subscription& record : subscribers)
        if (record.Takes(press, keys))
            return true;
    return false;
}

void RKeyShortcutEvent::ExecutePendingEvent()
{
    {
        RGlobalLockGuard guard;
        if (queue.GetCount() == 0)
            return;
        // The listing goes before the delivery, because a subscriber may destroy this event and
        // leave no member to read afterwards.
        if (sender)
            sender->RemoveOnePendingEvent(this);
    }
    DeliverOldest();
}

void RKeyShortcutEvent::DeliverOldest()
{
    RKeyPayload press;
    Delivery delivery;
    int32_t count;
    {
        RGlobalLockGuard guard;
        if (queue.GetCount() == 0)
            return;
        press = queue[0];
        // The press leaves the queue before the first call, so a subscriber that posts or cancels
        // does not disturb it.
        queue.RemoveAt(0);
        // Fixing the count here keeps subscribers that add subscriptions from prolonging the loop.
        count = subscribers.GetCount();
    }
    const RDeliveryScope scope(this, delivery);
    const uint8_t keys = static_cast<uint8_t>(press.keys & ~kKeyMouseButtonBits);
    for (int32_t i = 0; i < count; ++i) {
        // A subscriber may disconnect others: the records are read afresh at every index.
        Subscription record;
        {
            RGlobalLockGuard guard;
            if (i >= subscribers.GetCount())
                break;
            record = subscribers[i];
        }
        if (!record.Takes(press, keys))
            continue;
        press.userWord = record.userWord;
        press.userPointer = record.userPointer;
        RunGuarded("REvent::ExecutePendingEvent",
                   [&] { record.trampoline(record.receiver, record.context, press); });
        if (!delivery.alive)
            return;  // a subscriber destroyed the event (its control went)
    }
}

void RKeyShortcutEvent::CancelPending()
{
    RGlobalLockGuard guard;
    if (queue.GetCount() == 0)
        return;
    if (sender)
        sender->RemovePendingEvent(this);
    queue.SetCount(0);
}

void RKeyShortcutEvent::Disconnect(REventReceiver* receiver)
{
    RGlobalLockGuard guard;
    bool removed = false;
    for (int32_t i = 0; i < subscribers.GetCount();) {
        if (subscribers[i].receiver != receiver) {
            // The index moves past kept records only, since a removal shifts the next record into
            // the same place.
            ++i;
            continue;
        }
        subscribers[i].ReleaseUserPart();
        subscribers.RemoveAt(i, true);
        removed = true;
    }
    if (removed)
        receiver->RemoveSource(this);
}

void RKeyShortcutEvent::ForgetSender(REventSender* dying)
{
    // The queue goes with the sender that was to run it; a sender this event no longer points to
    // changes nothing.
    if (sender == dying) {
        queue.Resize(0);
        sender = nullptr;
    }
}
