#pragma once

// Deferred events: how framework objects tell each other about changes.
//
// An REvent<Payload> keeps a list of subscribers, each a receiving object (an REventReceiver)
// with one of its member functions. An occurrence is delivered either at once on the calling
// thread (ExecuteImmediately) or deferred: PostPending queues a copy of the payload on the event
// and lists the event with an REventSender, whose owner delivers it later on its own thread
// (ExecutePendingEvents). The framework's global sender is drained by the window service's timer
// on the user-interface thread, so a value changed on the audio thread reaches the user
// interface without the audio thread touching it.
//
// Every payload type derives from REventPayload: its first field is the sender it was posted to
// (null when fired at once). Queued payloads are moved as raw bytes, so a payload holds only
// relocatable members (numbers, pointers, RString, the framework's arrays).
//
// Threads: posting may happen on any thread; the subscriber list, the queue, the sender's list
// and the receivers' source lists change only under the global lock (RGlobalLockGuard, active
// while the framework's services run). Subscribers are always called without that lock held, so
// they may post, connect and disconnect. ExecuteImmediately takes no lock at all, so the audio
// threads of many instances fire their value changes without meeting each other: the subscriber
// list is an immutable snapshot that a writer replaces whole, and a delivery pins it with the
// event's reader count (a replaced list is freed by a later writer, or the event's destructor,
// once no delivery reads it). Call it on the thread that owns the subscribers.
//
// The audio thread posts without waiting (PostPending with wait false): such a post only tries
// the global lock and never allocates. It uses only room made ahead on other threads: the
// sender keeps spare room in its lists (made again by its owner after each drain, and by every
// post that waits), an event's queue has its inline room and what ReserveRoom made. A post that
// finds no room fails as one that finds the lock busy does.
//
// Lifetime: a receiver disconnects itself from every event when it is destroyed, and an event
// detaches from its sender and its receivers when it is destroyed, so no list keeps a pointer to
// a dead object. A subscriber may disconnect others, destroy other receivers, or destroy the
// event itself while an occurrence is being delivered: delivery skips subscribers that went away
// and stops when the event goes.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/RExceptionGuard.h"
#include "core/RInlineArray.h"
#include "core/RLock.h"

class REventBase;
class REventSender;

// The first part of every payload.
struct REventPayload
{
    REventSender* sender = nullptr;
};

// An object that subscribes to events. It remembers the events it is subscribed to (each once)
// and disconnects from all of them when it is destroyed.
class REventReceiver
{
public:
    REventReceiver() = default;
    REventReceiver(const REventReceiver&) = delete;
    REventReceiver& operator=(const REventReceiver&) = delete;
    virtual ~REventReceiver();

    // Under the global lock: appends the event unless it is listed already.
    void AddSource(REventBase* event);
    // Under the global lock: removes the first entry equal to the event; the list shrinks.
    void RemoveSource(REventBase* event);
    // Disconnects this object from every event it is subscribed to.
    void DisconnectAll();

    int32_t GetSourceCount() const { return sources.GetCount(); }
    bool IsSubscribedTo(const REventBase* event) const;

private:
    RInlineArray<REventBase*, 5> sources;
};

// The untyped part of an event: what senders and receivers call.
class REventBase : public REventReceiver
{
public:
    // Delivers the oldest queued occurrence (nothing when the queue is empty) and takes one of the
    // event's entries off its sender's list, so the list never names an event with nothing queued.
    virtual void ExecutePendingEvent() = 0;
    // Drops every queued occurrence and takes the event off its sender's list.
    virtual void CancelPending() = 0;
    // Removes every subscription of the receiver.
    virtual void Disconnect(REventReceiver* receiver) = 0;

    REventSender* GetSender() const { return sender; }

    // Marks the event's work as needing no user-interface thread (the plug-in's latency
    // re-check, the modules' notices, whose display subscribers only queue repaints): a sender's
    // ExecuteWorkWithoutUserInterface delivers it too. Set before the event is first posted.
    void SetRunsWithoutUserInterface(bool runs) { runsWithoutUserInterface = runs; }
    bool RunsWithoutUserInterface() const { return runsWithoutUserInterface; }

    // A delivery in progress on this thread's stack. Each thread keeps its own chain of them
    // (latest first), so entering and leaving one takes no lock; an event destroyed by one of
    // its subscribers marks its deliveries on that thread dead, and the delivery loop then
    // touches nothing of the event any more. Enter and leave through RDeliveryScope.
    struct Delivery
    {
        const REventBase* event = nullptr;
        bool alive = true;
        Delivery* outer = nullptr;
    };
    class RDeliveryScope
    {
    public:
        RDeliveryScope(const REventBase* event, Delivery& delivery);
        ~RDeliveryScope();
        RDeliveryScope(const RDeliveryScope&) = delete;
        RDeliveryScope& operator=(const RDeliveryScope&) = delete;

    private:
        Delivery& delivery;
    };

protected:
    friend class REventSender;

    // Called by a sender that is being destroyed, under the global lock: the queue is dropped
    // and the event forgets the sender.
    virtual void ForgetSender(REventSender* dying) = 0;
    // Called by the sender's drain, which has already taken the entry off its list: delivers the
    // oldest queued occurrence.
    virtual void DeliverOldest() = 0;

    // Marks the calling thread's deliveries of this event dead; returns how many there were.
    // Deliveries on other threads cannot see the event go: destroying an event while another
    // thread delivers it is the owner's fault (the destructor waits for their readers to leave).
    int32_t MarkDeliveriesDead();
    // How many deliveries of this event the calling thread is inside.
    int32_t CountOwnDeliveries() const;

    // Deliveries reading the event's subscriber list without the global lock (REvent::Deliver).
    // A writer frees a replaced list only while this is 0.
    std::atomic<int32_t> readers{0};
    REventSender* sender = nullptr;  // the sender of the latest post
    bool runsWithoutUserInterface = false;
    int32_t reservedRoom = 0;  // occurrences a queue keeps room for beyond those it holds
};

// A list of events with queued occurrences, in posting order (one entry per occurrence).
// Drained by its owner's thread.
//
// The entries of events marked RunsWithoutUserInterface are kept in a list of their own, beside
// the others, and every entry carries its place in the posting order: a drain of everything
// merges the two lists back into that order, and a drain of the marked events never walks the
// entries that wait for the user-interface thread (with no editor open those pile up by the
// thousand while a runner drains the marked ones every few milliseconds).
//
// Each list keeps spare room behind its entries for the posts that do not wait, which may not
// allocate: what ReserveRoom asked for, and once a list has outgrown its inline room at least
// half as many entries again as it holds (so the room grows with the list, as by doubling). A
// post that waits grows the list and makes that room again; a drain makes it again at its end;
// a post that does not wait and leaves less than half of it asks for more, which the next drain
// of either kind makes (so the runner's drain of the marked events also makes room in the list
// that waits for an editor, once posts used it).
class REventSender
{
public:
    REventSender() = default;
    // With spare room for `reservedEntries` in each list from the start (ReserveRoom).
    explicit REventSender(int32_t reservedEntries) { ReserveRoom(reservedEntries); }
    REventSender(const REventSender&) = delete;
    REventSender& operator=(const REventSender&) = delete;
    // Drops what is still pending: every listed event loses its queue and forgets this sender.
    virtual ~REventSender();

    // Under the global lock: appends the event (inline room for 32 entries, 8 of marked events,
    // then powers of two). With mayGrow false (a post that does not wait) the entry takes only
    // room made ahead and nothing is allocated: false, and nothing listed, when there is none.
    bool AddPendingEvent(REventBase* event, bool mayGrow = true);
    // Under the global lock: removes every entry of the event (the list is not shrunk).
    void RemovePendingEvent(REventBase* event);
    // Under the global lock: removes the event's oldest entry.
    void RemoveOnePendingEvent(REventBase* event);
    // Delivers at most as many occurrences as were pending when the call began, oldest first;
    // occurrences posted meanwhile wait for the next call. Makes the lists' spare room again at
    // its end (it may allocate).
    void ExecutePendingEvents();
    // The same for the events marked RunsWithoutUserInterface only; the others stay pending in
    // their order for the user-interface thread's ExecutePendingEvents. Its cost does not depend
    // on how many of those wait (apart from the room it makes, which grows a list by doubling),
    // and with nothing marked pending and no room asked for it takes no lock at all. Returns how
    // many occurrences it took.
    int32_t ExecuteWorkWithoutUserInterface();
    // Whether entries of marked events are pending or posts that do not wait asked for room
    // (read without the lock: a hint for a poller).
    bool HasWorkWithoutUserInterface() const
    {
        return markedCount.load(std::memory_order_acquire) > 0 || roomWanted.load(std::memory_order_acquire);
    }

    // Makes spare room for at least `entries` posts that do not wait in each list now, and keeps
    // it after every growth and drain. Not on the audio thread: it allocates.
    void ReserveRoom(int32_t entries);
    // How many more entries for the event fit without allocating: what a post that does not wait
    // may use of its list now.
    int32_t GetRoomWithoutGrowing(const REventBase* event) const;

    int32_t GetPendingCount() const;
    // How many entries of the event are pending.
    int32_t CountPending(const REventBase* event) const;

private:
    struct REntry
    {
        REventBase* event;
        uint64_t stamp;  // place in the posting order
    };

    // Entries oldest first from `head`: taking the oldest moves `head` only, and the dead front
    // is reclaimed when at least half the storage is dead, so a drain of n entries costs O(n).
    template <int32_t N>
    class RPendingList
    {
    public:
        static constexpr int32_t kInlineRoom = N;

        int32_t GetCount() const { return entries.GetCount() - head; }
        bool IsEmpty() const { return head == entries.GetCount(); }
        const REntry& Oldest() const { return entries[head]; }
        const REntry* begin() const { return entries.begin() + head; }
        const REntry* end() const { return entries.end(); }
        // Entries an add that may not allocate can still append (the inline room costs nothing).
        int32_t GetRoom() const
        {
            return (entries.GetCapacity() > N ? entries.GetCapacity() : N) - entries.GetCount();
        }
        // Whether the list ever held an entry (its spare room is kept only then).
        bool IsInUse() const { return entries.GetCapacity() > 0; }

        void Add(const REntry& entry)
        {
            if (entries.GetCount() == entries.GetCapacity() && head > 0 && head >= GetCount())
                Compact();
            entries.Add(entry);
        }
        // Appends into the room there is; false when there is none. Never allocates, and never
        // moves the entries (that is for the owner's thread, in KeepRoom).
        bool AddWithoutGrowing(const REntry& entry)
        {
            if (GetRoom() <= 0)
                return false;
            entries.Add(entry);
            return true;
        }
        // Makes room for `spare` more entries behind the live ones: the dead front is reclaimed
        // first, then the storage grows (to a power of two). May allocate.
        void KeepRoom(int32_t spare)
        {
            if (GetRoom() >= spare)
                return;
            if (head > 0)
                Compact();
            if (GetRoom() >= spare)
                return;
            entries.Resize(InlineArrayCapacityFor(entries.GetCount() + spare, N));
        }
        void RemoveOldest()
        {
            if (++head == entries.GetCount())
                Clear();
        }
        // Removes the oldest entry of the event; false when it has none here.
        bool RemoveOldestOf(const REventBase* event)
        {
            for (int32_t i = head; i < entries.GetCount(); ++i)
            {
                if (entries[i].event == event)
                {
                    entries.RemoveAt(i);
                    if (head == entries.GetCount())
                        Clear();
                    return true;
                }
            }
            return false;
        }
        // Removes every entry of the event; how many there were.
        int32_t RemoveAllOf(const REventBase* event)
        {
            int32_t kept = head;
            for (int32_t i = head; i < entries.GetCount(); ++i)
                if (entries[i].event != event)
                    entries[kept++] = entries[i];
            const int32_t removed = entries.GetCount() - kept;
            entries.SetCount(kept);
            if (head == entries.GetCount())
                Clear();
            return removed;
        }
        // Empties the list, keeping its storage.
        void Clear()
        {
            entries.SetCount(0);
            head = 0;
        }
        void Free()
        {
            entries.Resize(0);
            head = 0;
        }

    private:
        void Compact()
        {
            const int32_t live = GetCount();
            std::memmove(static_cast<void*>(entries.Data()), static_cast<const void*>(entries.Data() + head),
                         sizeof(REntry) * static_cast<size_t>(live));
            entries.SetCount(live);
            head = 0;
        }

        RInlineArray<REntry, N> entries;
        int32_t head = 0;
    };

    // Under the global lock: takes the oldest entry posted before `limit`, of both lists or of
    // the marked list only; null when there is none.
    REventBase* TakeOldest(uint64_t limit, bool markedOnly);
    // The spare room a list of `count` entries with that inline room keeps.
    int32_t SpareFor(int32_t count, int32_t inlineRoom) const;
    // Under the global lock, off the audio thread: the lists in use (or, with `unused`, both)
    // get their spare room.
    void KeepRoom(bool unused);

    RPendingList<32> waiting;  // entries of the events that wait for the user-interface thread
    RPendingList<8> marked;    // entries of the events marked RunsWithoutUserInterface
    uint64_t nextStamp = 0;
    int32_t reservedRoom = 0;  // the least spare room of a list in use (ReserveRoom)
    // The marked list's count, read without the lock by a drain that finds nothing to do.
    std::atomic<int32_t> markedCount{0};
    // Set by a post that does not wait and used up half a list's spare room (or found none);
    // cleared by the drain that makes the room again.
    std::atomic<bool> roomWanted{false};
};

// The process-wide sender, drained on the user-interface thread by the window timer. Built when
// the library loads, destroyed when it unloads. It keeps room for kGlobalSenderRoom posts that
// do not wait in each list.
constexpr int32_t kGlobalSenderRoom = 64;
REventSender& GetGlobalEventSender();

template <typename Payload>
class REvent : public REventBase
{
    static_assert(std::is_base_of_v<REventPayload, Payload>, "payloads begin with REventPayload");

public:
    // A ready-made callback: called with the receiver, the record's context bytes and the
    // payload.
    using Trampoline = void (*)(REventReceiver* receiver, const void* context, const Payload& payload);

    REvent() = default;
    ~REvent() override;

    // Subscribes receiver's member function. The receiver is listed once in its sources; the
    // same receiver may subscribe several times and is then called once per subscription.
    template <typename Receiver>
    void Connect(Receiver* receiver, void (Receiver::*method)(const Payload&))
    {
        Connect(MemberRecord(receiver, method));
    }

    // Subscribes receiver's member function unless that receiver already subscribed it (under
    // the global lock): a panel that is built again does not subscribe twice.
    template <typename Receiver>
    void ConnectOnce(Receiver* receiver, void (Receiver::*method)(const Payload&))
    {
        ConnectUnlessPresent(MemberRecord(receiver, method));
    }

    // Subscribes a ready-made callback; up to 16 bytes of context are copied into the record.
    void Connect(REventReceiver* receiver, Trampoline trampoline, const void* context = nullptr,
                 size_t contextBytes = 0)
    {
        Subscriber record{};
        record.receiver = receiver;
        if (context && contextBytes)
            std::memcpy(record.context, context, contextBytes < kContextBytes ? contextBytes : kContextBytes);
        record.trampoline = trampoline;
        Connect(record);
    }

    // Subscribes another event: each occurrence of this event fires `target` at once with the
    // part of the payload it knows (its payload type is a base of this one's).
    template <typename TargetPayload>
    void ConnectEvent(REvent<TargetPayload>* target)
    {
        static_assert(std::is_base_of_v<TargetPayload, Payload>);
        Connect(target, &ForwardToEvent<TargetPayload>);
    }

    // Queues a copy of the payload and lists the event with the sender. Returns false (and
    // queues nothing) when nobody subscribed. The payload's sender field is set to the sender.
    // With wait false (the audio thread's post) the global lock is only tried and nothing is
    // allocated: when the lock is busy, or the queue or the sender's list has no room made
    // ahead, nothing is queued and false is returned. The payload is copied in either way, so a
    // payload posted without waiting holds numbers and pointers (an RString's copy only counts
    // a reference; a container's copy would allocate).
    bool PostPending(REventSender* target, const Payload& payload, bool wait = true);

    // Makes room in the queue for `posts` occurrences beyond those queued, and keeps that much
    // behind every later post that waits (the queue never shrinks while the event lives), so as
    // many posts that do not wait in a row find it. Without it the queue has its one inline
    // place. Not on the audio thread: it allocates.
    void ReserveRoom(int32_t posts);

    // Calls every subscriber now, in connection order. Returns true when at least one returned
    // normally. Exceptions never leave it.
    bool ExecuteImmediately(const Payload& payload);

    void ExecutePendingEvent() override;
    void CancelPending() override;
    void Disconnect(REventReceiver* receiver) override;

    int32_t GetSubscriberCount() const;
    int32_t GetQueuedCount() const { return queue.GetCount(); }

private:
    static constexpr size_t kContextBytes = 16;

    struct Subscriber
    {
        REventReceiver* receiver;
        alignas(void*) unsigned char context[kContextBytes];  // member function or callback context
        Trampoline trampoline;

        bool SameAs(const Subscriber& other) const
        {
            return receiver == other.receiver && trampoline == other.trampoline &&
                   std::memcmp(context, other.context, kContextBytes) == 0;
        }
    };

    template <typename Receiver>
    static void InvokeMemberCallback(REventReceiver* receiver, const void* context, const Payload& payload)
    {
        using Method = void (Receiver::*)(const Payload&);
        Method method;
        std::memcpy(&method, context, sizeof(Method));
        (static_cast<Receiver*>(receiver)->*method)(payload);
    }

    template <typename TargetPayload>
    static void ForwardToEvent(REventReceiver* receiver, const void*, const Payload& payload)
    {
        static_cast<REvent<TargetPayload>*>(receiver)->ExecuteImmediately(payload);
    }

    void Connect(const Subscriber& record);
    void ConnectUnlessPresent(const Subscriber& record);
    template <typename Receiver>
    static Subscriber MemberRecord(Receiver* receiver, void (Receiver::*method)(const Payload&))
    {
        static_assert(std::is_base_of_v<REventReceiver, Receiver>, "subscribers are REventReceivers");
        using Method = void (Receiver::*)(const Payload&);
        static_assert(sizeof(Method) <= kContextBytes);
        Subscriber record{};
        record.receiver = receiver;
        std::memcpy(record.context, &method, sizeof(Method));
        record.trampoline = &InvokeMemberCallback<Receiver>;
        return record;
    }
    // The subscribers, oldest first: allocated in one piece, never changed once published.
    struct SubscriberList
    {
        int32_t count = 0;
        SubscriberList* retiredNext = nullptr;  // the chain of replaced lists (under the global lock)

        Subscriber* Items() { return reinterpret_cast<Subscriber*>(this + 1); }
        const Subscriber* Items() const { return reinterpret_cast<const Subscriber*>(this + 1); }
    };
    static_assert(std::is_trivially_copyable_v<Subscriber>);
    static_assert(sizeof(SubscriberList) % alignof(Subscriber) == 0);

    // A list with room for `count` records, of which none are set (may allocate).
    static SubscriberList* MakeList(int32_t count);
    static void FreeList(SubscriberList* list) { ::operator delete(list); }
    // The records that are not blank (a disconnect that could not allocate blanks them).
    static int32_t CountLive(const SubscriberList* list)
    {
        int32_t live = 0;
        for (int32_t i = 0; list && i < list->count; ++i)
            if (list->Items()[i].receiver)
                ++live;
        return live;
    }
    // Under the global lock: publishes `fresh` (null for none) and retires the list it replaces;
    // the retired lists are freed when no delivery reads the event.
    void ReplaceList(SubscriberList* fresh);
    // Under the global lock (or once no other thread can reach the event): frees every retired
    // list. Only while no delivery pins the event.
    void FreeRetired();

    bool Deliver(const Payload& payload, const char* guardName);
    // Within a delivery's pin: whether the record is still in the current list.
    bool IsStillSubscribed(const Subscriber& record) const;
    // Under the global lock: whether a post that does not wait finds a place in the queue.
    bool HasQueueRoom() const
    {
        return queue.GetCount() < (queue.GetCapacity() > 1 ? queue.GetCapacity() : 1);
    }
    // Under the global lock: room for `adding` more occurrences and the reserved room behind
    // them (may allocate).
    void KeepQueueRoom(int32_t adding);
    // Under the global lock: destroys the queued payloads and keeps the storage, so the room
    // made ahead stays.
    void ClearQueue();
    void DropQueue();
    void ForgetSender(REventSender* dying) override;
    void DeliverOldest() override;

    std::atomic<SubscriberList*> subscribers{nullptr};  // null while nobody subscribed
    SubscriberList* retired = nullptr;                  // replaced lists not freed yet
    RInlineArray<Payload, 1> queue;                     // oldest first
};

// ---- Implementation

template <typename Payload>
REvent<Payload>::~REvent()
{
    // The deliveries of this thread that a subscriber destroying the event is inside keep their
    // pins: they stop without touching the event again.
    const int32_t ownDeliveries = MarkDeliveriesDead();
    if (sender || subscribers.load(std::memory_order_acquire) || retired)
    {
        RGlobalLockGuard guard;
        // Pending entries exist only while payloads are queued (a sender may already be gone
        // once its queue was dropped), so the sender is touched only then.
        if (sender && queue.GetCount() > 0)
            sender->RemovePendingEvent(this);
        if (const SubscriberList* list = subscribers.load(std::memory_order_acquire))
            for (int32_t i = 0; i < list->count; ++i)
                if (list->Items()[i].receiver)
                    list->Items()[i].receiver->RemoveSource(this);
        DropQueue();
        ReplaceList(nullptr);
    }
    // A delivery on another thread still reading the list (its owner destroys the event too
    // early) is let out first rather than left reading freed memory.
    while (readers.load(std::memory_order_acquire) > ownDeliveries)
        RPlatform::YieldThread();
    FreeRetired();
    DropQueue();
    // The receiver part disconnects this event from the events it subscribed to.
}

template <typename Payload>
typename REvent<Payload>::SubscriberList* REvent<Payload>::MakeList(int32_t count)
{
    void* room = ::operator new(sizeof(SubscriberList) + sizeof(Subscriber) * static_cast<size_t>(count));
    return new (room) SubscriberList{count, nullptr};
}

template <typename Payload>
void REvent<Payload>::ReplaceList(SubscriberList* fresh)
{
    SubscriberList* old = subscribers.exchange(fresh, std::memory_order_seq_cst);
    if (old)
    {
        old->retiredNext = retired;
        retired = old;
    }
    // Sequentially consistent with the readers' pin: a delivery that pins after this load sees
    // `fresh`, so none can hold a retired list once the count read 0.
    if (readers.load(std::memory_order_seq_cst) == 0)
        FreeRetired();
}

template <typename Payload>
void REvent<Payload>::FreeRetired()
{
    while (SubscriberList* list = retired)
    {
        retired = list->retiredNext;
        FreeList(list);
    }
}

template <typename Payload>
int32_t REvent<Payload>::GetSubscriberCount() const
{
    auto& pins = const_cast<std::atomic<int32_t>&>(readers);
    pins.fetch_add(1, std::memory_order_seq_cst);
    const int32_t count = CountLive(subscribers.load(std::memory_order_seq_cst));
    pins.fetch_sub(1, std::memory_order_release);
    return count;
}

template <typename Payload>
void REvent<Payload>::Connect(const Subscriber& record)
{
    RGlobalLockGuard guard;
    const SubscriberList* old = subscribers.load(std::memory_order_relaxed);
    SubscriberList* fresh = MakeList(CountLive(old) + 1);
    int32_t at = 0;
    for (int32_t i = 0; old && i < old->count; ++i)
        if (old->Items()[i].receiver)
            fresh->Items()[at++] = old->Items()[i];
    fresh->Items()[at] = record;
    try
    {
        record.receiver->AddSource(this);
    }
    catch (...)
    {
        FreeList(fresh);
        throw;
    }
    ReplaceList(fresh);
}

template <typename Payload>
void REvent<Payload>::ConnectUnlessPresent(const Subscriber& record)
{
    RGlobalLockGuard guard;
    if (const SubscriberList* list = subscribers.load(std::memory_order_relaxed))
        for (int32_t i = 0; i < list->count; ++i)
            if (list->Items()[i].SameAs(record))
                return;
    Connect(record);
}

template <typename Payload>
bool REvent<Payload>::PostPending(REventSender* target, const Payload& payload, bool wait)
{
    bool entered = false;
    if (globalLockActive.load(std::memory_order_acquire))
    {
        if (!GetGlobalLock().Lock(wait))
            return false;
        entered = true;
    }
    struct Leave
    {
        bool entered;
        ~Leave()
        {
            if (entered)
                GetGlobalLock().Unlock();
        }
    } leave{entered};

    if (!subscribers.load(std::memory_order_acquire) || !target)
        return false;
    if (!wait)
    {
        // Room made ahead only: the queue's place is checked before the entry is listed, so a
        // refusal leaves both as they were.
        if (!HasQueueRoom() || !target->AddPendingEvent(this, false))
            return false;
        sender = target;
        queue.Add(payload);
        queue[queue.GetCount() - 1].sender = target;
        return true;
    }
    // The room (this occurrence's place and the reserved room behind it) is made first, so a
    // failed allocation changes nothing.
    KeepQueueRoom(1);
    sender = target;
    queue.Add(payload);
    queue[queue.GetCount() - 1].sender = target;
    try
    {
        target->AddPendingEvent(this);
    }
    catch (...)
    {
        // Keep the queue and the sender's list one to one.
        queue[queue.GetCount() - 1].~Payload();
        queue.RemoveAt(queue.GetCount() - 1);
        throw;
    }
    return true;
}

template <typename Payload>
void REvent<Payload>::ReserveRoom(int32_t posts)
{
    RGlobalLockGuard guard;
    reservedRoom = posts > 0 ? posts : 0;
    KeepQueueRoom(0);
}

template <typename Payload>
void REvent<Payload>::KeepQueueRoom(int32_t adding)
{
    // The one inline place needs no making: an add takes it for free.
    const int32_t wanted = queue.GetCount() + adding + reservedRoom;
    if (wanted > 1 && wanted > queue.GetCapacity())
        queue.Resize(InlineArrayCapacityFor(wanted, 1));
}

template <typename Payload>
bool REvent<Payload>::ExecuteImmediately(const Payload& payload)
{
    return Deliver(payload, "REvent::ExecuteImmediately");
}

template <typename Payload>
void REvent<Payload>::ExecutePendingEvent()
{
    {
        RGlobalLockGuard guard;
        if (queue.GetCount() == 0)
            return;
        if (sender)
            sender->RemoveOnePendingEvent(this);
    }
    DeliverOldest();
}

template <typename Payload>
void REvent<Payload>::DeliverOldest()
{
    alignas(Payload) unsigned char room[sizeof(Payload)];
    Payload* oldest = nullptr;
    {
        RGlobalLockGuard guard;
        if (queue.GetCount() == 0)
            return;
        oldest = new (room) Payload(queue[0]);
        queue[0].~Payload();
        queue.RemoveAt(0);
    }
    struct Destroy
    {
        Payload* payload;
        ~Destroy() { payload->~Payload(); }
    } destroy{oldest};
    Deliver(*oldest, "REvent::ExecutePendingEvent");
}

template <typename Payload>
bool REvent<Payload>::Deliver(const Payload& payload, const char* guardName)
{
    if (!subscribers.load(std::memory_order_acquire))
        return false;

    // The pin comes before the list is read (both sequentially consistent, as a writer's swap
    // and its test of the count are): the list read, and any list read while pinned, stays
    // allocated until the pin is dropped. A subscriber that connects or disconnects replaces
    // the list; this delivery walks the one it began with.
    readers.fetch_add(1, std::memory_order_seq_cst);
    const SubscriberList* list = subscribers.load(std::memory_order_seq_cst);
    Delivery delivery;
    bool anyReturned = false;
    {
        const RDeliveryScope scope(this, delivery);
        const int32_t count = list ? list->count : 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const Subscriber record = list->Items()[i];
            // A subscriber disconnected (or destroyed) by an earlier one in this delivery is
            // skipped.
            if (!record.receiver || (i > 0 && !IsStillSubscribed(record)))
                continue;
            if (RunGuarded(guardName, [&] { record.trampoline(record.receiver, record.context, payload); }))
                anyReturned = true;
            if (!delivery.alive)
                return anyReturned;  // the event itself was destroyed by the subscriber
        }
    }
    readers.fetch_sub(1, std::memory_order_release);
    return anyReturned;
}

template <typename Payload>
bool REvent<Payload>::IsStillSubscribed(const Subscriber& record) const
{
    const SubscriberList* live = subscribers.load(std::memory_order_seq_cst);
    if (!live)
        return false;
    for (int32_t i = 0; i < live->count; ++i)
        if (live->Items()[i].SameAs(record))
            return true;
    return false;
}

template <typename Payload>
void REvent<Payload>::CancelPending()
{
    RGlobalLockGuard guard;
    if (queue.GetCount() == 0)
        return;
    if (sender)
        sender->RemovePendingEvent(this);
    ClearQueue();
}

template <typename Payload>
void REvent<Payload>::Disconnect(REventReceiver* receiver)
{
    RGlobalLockGuard guard;
    const SubscriberList* old = subscribers.load(std::memory_order_relaxed);
    if (!old)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < old->count; ++i)
        if (old->Items()[i].receiver != receiver)
            ++kept;
    if (kept == old->count)
        return;
    SubscriberList* fresh = nullptr;
    if (kept > 0)
    {
        try
        {
            fresh = MakeList(kept);
        }
        catch (const std::bad_alloc&)
        {
            // A receiver's destructor disconnects and must not fail: the records are blanked in
            // the list itself, once no other thread's delivery reads it (deliveries of this
            // thread skip blank records).
            subscribers.store(nullptr, std::memory_order_seq_cst);
            while (readers.load(std::memory_order_seq_cst) > CountOwnDeliveries())
                RPlatform::YieldThread();
            auto* list = const_cast<SubscriberList*>(old);
            for (int32_t i = 0; i < list->count; ++i)
                if (list->Items()[i].receiver == receiver)
                    list->Items()[i] = Subscriber{};
            subscribers.store(list, std::memory_order_seq_cst);
            receiver->RemoveSource(this);
            return;
        }
        int32_t at = 0;
        for (int32_t i = 0; i < old->count; ++i)
            if (old->Items()[i].receiver != receiver)
                fresh->Items()[at++] = old->Items()[i];
    }
    ReplaceList(fresh);
    receiver->RemoveSource(this);
}

template <typename Payload>
void REvent<Payload>::ClearQueue()
{
    for (Payload& payload : queue)
        payload.~Payload();
    queue.SetCount(0);
}

template <typename Payload>
void REvent<Payload>::DropQueue()
{
    ClearQueue();
    queue.Resize(0);
}

template <typename Payload>
void REvent<Payload>::ForgetSender(REventSender* dying)
{
    if (sender == dying)
    {
        ClearQueue();
        sender = nullptr;
    }
}

// An event made on its first subscription, for objects with several events of which most
// instances see few or none subscribed (a parameter has six): such an object holds one pointer
// per event until someone subscribes. Until then an occurrence goes nowhere, as it does on an
// event nobody subscribed to, and posting or firing costs one load. The event, once made, lives
// as long as the holder. Subscribing is safe against a concurrent post or delivery on another
// thread; two threads subscribing the first time at once make the event once.
template <typename Payload>
class ROnDemandEvent
{
public:
    using Trampoline = typename REvent<Payload>::Trampoline;

    ROnDemandEvent() = default;
    ROnDemandEvent(const ROnDemandEvent&) = delete;
    ROnDemandEvent& operator=(const ROnDemandEvent&) = delete;
    ~ROnDemandEvent() { delete event.load(std::memory_order_acquire); }

    template <typename Receiver>
    void Connect(Receiver* receiver, void (Receiver::*method)(const Payload&))
    {
        Make().Connect(receiver, method);
    }
    template <typename Receiver>
    void ConnectOnce(Receiver* receiver, void (Receiver::*method)(const Payload&))
    {
        Make().ConnectOnce(receiver, method);
    }
    void Connect(REventReceiver* receiver, Trampoline trampoline, const void* context = nullptr,
                 size_t contextBytes = 0)
    {
        Make().Connect(receiver, trampoline, context, contextBytes);
    }
    template <typename TargetPayload>
    void ConnectEvent(REvent<TargetPayload>* target)
    {
        Make().ConnectEvent(target);
    }
    void Disconnect(REventReceiver* receiver)
    {
        if (REvent<Payload>* made = Get())
            made->Disconnect(receiver);
    }

    bool PostPending(REventSender* target, const Payload& payload, bool wait = true)
    {
        REvent<Payload>* made = Get();
        return made && made->PostPending(target, payload, wait);
    }
    bool ExecuteImmediately(const Payload& payload)
    {
        REvent<Payload>* made = Get();
        return made && made->ExecuteImmediately(payload);
    }
    void CancelPending()
    {
        if (REvent<Payload>* made = Get())
            made->CancelPending();
    }

    int32_t GetSubscriberCount() const
    {
        const REvent<Payload>* made = Get();
        return made ? made->GetSubscriberCount() : 0;
    }
    int32_t GetQueuedCount() const
    {
        const REvent<Payload>* made = Get();
        return made ? made->GetQueuedCount() : 0;
    }
    // The event; null until the first subscription.
    REvent<Payload>* Get() const { return event.load(std::memory_order_acquire); }

private:
    REvent<Payload>& Make()
    {
        if (REvent<Payload>* made = Get())
            return *made;
        auto* fresh = new REvent<Payload>();
        REvent<Payload>* expected = nullptr;
        if (event.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
            return *fresh;
        delete fresh;
        return *expected;
    }

    std::atomic<REvent<Payload>*> event{nullptr};
};

// An on-demand event with one more subscriber of a fixed receiver type and method, held in one
// pointer instead of the made event: an object whose one regular subscriber is known pays eight
// bytes for it (a parameter and its host-list entry). The slot's subscriber is called first,
// then the made event's, if any. The event does not list itself among the slot receiver's
// sources: whoever fills the slot empties it before the receiver goes, and the slot's owner
// tells the receiver when the event goes first. Filled and emptied under the global lock; the
// slot is read without it.
template <typename Payload, typename Slot, void (Slot::*Method)(const Payload&)>
class RSlottedEvent : public ROnDemandEvent<Payload>
{
public:
    Slot* GetSlot() const { return slot.load(std::memory_order_acquire); }
    void SetSlot(Slot* receiver) { slot.store(receiver, std::memory_order_release); }

    // The slot's subscriber, then the made event's subscribers. Exceptions never leave it.
    bool ExecuteImmediately(const Payload& payload)
    {
        // Read first: the slot's subscriber may destroy the object that holds this event, and
        // with nobody else subscribed nothing of it is touched after the call.
        REvent<Payload>* made = this->Get();
        bool anyReturned = false;
        if (Slot* receiver = GetSlot())
            anyReturned =
                RunGuarded("RSlottedEvent::ExecuteImmediately", [&] { (receiver->*Method)(payload); });
        if (made && made->ExecuteImmediately(payload))
            anyReturned = true;
        return anyReturned;
    }
    int32_t GetSubscriberCount() const
    {
        return (GetSlot() ? 1 : 0) + ROnDemandEvent<Payload>::GetSubscriberCount();
    }

private:
    std::atomic<Slot*> slot{nullptr};
};
