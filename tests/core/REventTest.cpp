#include "core/REvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "core/RString.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RLockWaitCounter.h"
#include "support/RWorkerWait.h"

namespace {

struct ValuePayload : REventPayload
{
    int32_t value = 0;
    RString text;
};

struct DerivedPayload : ValuePayload
{
    int64_t extra = 0;
};

// Records what it was called with; optionally raises or runs an action.
class Recorder : public REventReceiver
{
public:
    explicit Recorder(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}

    void OnValue(const ValuePayload& payload)
    {
        log->push_back(name + ":" + std::to_string(payload.value));
        senders.push_back(payload.sender);
        if (action)
            action();
        if (raise == 1)
            throw RException("subscriber failed");
        if (raise == 2)
            throw std::runtime_error("foreign failure");
    }
    void OnOther(const ValuePayload& payload) { log->push_back(name + "-other:" + std::to_string(payload.value)); }

    std::vector<std::string>* log;
    std::string name;
    std::vector<REventSender*> senders;
    int raise = 0;
    std::function<void()> action;
};

ValuePayload Value(int32_t v)
{
    ValuePayload payload;
    payload.value = v;
    return payload;
}

// Every test runs with the global lock both off (as before start-up) and on.
class EventTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        wasActive = globalLockActive.load();
        SetGlobalLockActive(GetParam());
    }
    void TearDown() override { SetGlobalLockActive(wasActive); }

    std::vector<std::string> log;
    REventSender sender;
    bool wasActive = false;
};

TEST_P(EventTest, PostedOccurrencesArriveOldestFirstOnePassEach)
{
    REvent<ValuePayload> event;
    Recorder a(&log, "a"), b(&log, "b");
    event.Connect(&a, &Recorder::OnValue);
    event.Connect(&b, &Recorder::OnValue);

    for (int32_t v : {1, 2, 3})
        EXPECT_TRUE(event.PostPending(&sender, Value(v)));
    EXPECT_EQ(event.GetQueuedCount(), 3);
    EXPECT_EQ(sender.CountPending(&event), 3);
    EXPECT_TRUE(log.empty());

    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2", "a:3", "b:3"}));
    EXPECT_EQ(sender.GetPendingCount(), 0);
    EXPECT_EQ(event.GetQueuedCount(), 0);
    ASSERT_EQ(a.senders.size(), 3u);
    EXPECT_EQ(a.senders[0], &sender);
    EXPECT_EQ(event.GetSender(), &sender);
}

TEST_P(EventTest, PostingWithoutSubscribersIsRefused)
{
    REvent<ValuePayload> event;
    EXPECT_FALSE(event.PostPending(&sender, Value(1)));
    EXPECT_EQ(sender.GetPendingCount(), 0);
    EXPECT_EQ(event.GetSender(), nullptr);
    EXPECT_FALSE(event.ExecuteImmediately(Value(1)));
}

TEST_P(EventTest, OccurrencesPostedDuringDeliveryWaitForTheNextCall)
{
    REvent<ValuePayload> event;
    Recorder a(&log, "a");
    a.action = [&] {
        if (log.size() == 1)
            event.PostPending(&sender, Value(9));
    };
    event.Connect(&a, &Recorder::OnValue);
    event.PostPending(&sender, Value(1));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:9"}));
}

TEST_P(EventTest, CancelDropsQueueAndSenderEntries)
{
    REvent<ValuePayload> event, other;
    Recorder a(&log, "a");
    event.Connect(&a, &Recorder::OnValue);
    other.Connect(&a, &Recorder::OnOther);
    event.PostPending(&sender, Value(1));
    other.PostPending(&sender, Value(5));
    event.PostPending(&sender, Value(2));
    event.CancelPending();
    EXPECT_EQ(sender.CountPending(&event), 0);
    EXPECT_EQ(sender.CountPending(&other), 1);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a-other:5"}));
}

TEST_P(EventTest, DestroyedReceiverLeavesEveryEvent)
{
    REvent<ValuePayload> first, second;
    Recorder keep(&log, "keep");
    {
        Recorder gone(&log, "gone");
        first.Connect(&gone, &Recorder::OnValue);
        second.Connect(&gone, &Recorder::OnValue);
        first.Connect(&keep, &Recorder::OnValue);
        EXPECT_EQ(gone.GetSourceCount(), 2);
    }
    EXPECT_EQ(first.GetSubscriberCount(), 1);
    EXPECT_EQ(second.GetSubscriberCount(), 0);
    EXPECT_TRUE(first.ExecuteImmediately(Value(4)));
    EXPECT_EQ(log, (std::vector<std::string>{"keep:4"}));
}

TEST_P(EventTest, DestroyedEventLeavesItsReceiversAndItsSender)
{
    Recorder a(&log, "a");
    REvent<ValuePayload> survivor;
    survivor.Connect(&a, &Recorder::OnOther);
    {
        REvent<ValuePayload> event;
        event.Connect(&a, &Recorder::OnValue);
        event.PostPending(&sender, Value(1));
        survivor.PostPending(&sender, Value(2));
        event.PostPending(&sender, Value(3));
        EXPECT_TRUE(a.IsSubscribedTo(&event));
    }
    EXPECT_EQ(a.GetSourceCount(), 1);
    EXPECT_EQ(sender.GetPendingCount(), 1);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a-other:2"}));
}

TEST_P(EventTest, DestroyedSenderDropsWhatItHeld)
{
    REvent<ValuePayload> event;
    Recorder a(&log, "a");
    event.Connect(&a, &Recorder::OnValue);
    {
        REventSender shortLived;
        event.PostPending(&shortLived, Value(1));
    }
    EXPECT_EQ(event.GetQueuedCount(), 0);
    EXPECT_EQ(event.GetSender(), nullptr);
    event.CancelPending();  // must not touch the dead sender
}

TEST_P(EventTest, FailingSubscriberDoesNotStopTheOthers)
{
    REvent<ValuePayload> event;
    Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
    a.raise = 1;
    b.raise = 2;
    event.Connect(&a, &Recorder::OnValue);
    event.Connect(&b, &Recorder::OnValue);
    event.Connect(&c, &Recorder::OnValue);
    event.PostPending(&sender, Value(7));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:7", "b:7", "c:7"}));

    log.clear();
    EXPECT_TRUE(event.ExecuteImmediately(Value(8)));
    EXPECT_EQ(log.size(), 3u);

    REvent<ValuePayload> allFail;
    allFail.Connect(&a, &Recorder::OnValue);
    allFail.Connect(&b, &Recorder::OnValue);
    EXPECT_FALSE(allFail.ExecuteImmediately(Value(1)));
}

TEST_P(EventTest, ReceiverConnectedTwiceIsCalledTwiceAndListedOnce)
{
    REvent<ValuePayload> event;
    Recorder a(&log, "a");
    event.Connect(&a, &Recorder::OnValue);
    event.Connect(&a, &Recorder::OnValue);
    EXPECT_EQ(a.GetSourceCount(), 1);
    EXPECT_EQ(event.GetSubscriberCount(), 2);
    event.ExecuteImmediately(Value(1));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:1"}));
    event.Disconnect(&a);
    EXPECT_EQ(event.GetSubscriberCount(), 0);
    EXPECT_EQ(a.GetSourceCount(), 0);
}

TEST_P(EventTest, SubscriberMayDestroyLaterSubscribersOrTheEventItself)
{
    auto event = std::make_unique<REvent<ValuePayload>>();
    auto later = std::make_unique<Recorder>(&log, "later");
    Recorder first(&log, "first");
    first.action = [&] { later.reset(); };
    event->Connect(&first, &Recorder::OnValue);
    event->Connect(later.get(), &Recorder::OnValue);
    event->ExecuteImmediately(Value(1));
    EXPECT_EQ(log, (std::vector<std::string>{"first:1"}));

    log.clear();
    Recorder after(&log, "after");
    first.action = [&] { event.reset(); };
    event->Connect(&after, &Recorder::OnValue);
    event->PostPending(&sender, Value(2));
    event->PostPending(&sender, Value(3));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"first:2"}));
    EXPECT_EQ(first.GetSourceCount(), 0);
    EXPECT_EQ(after.GetSourceCount(), 0);
}

TEST_P(EventTest, AnEventForwardsToAnotherEvent)
{
    REvent<DerivedPayload> valueEvent;
    REvent<ValuePayload> notification;
    Recorder a(&log, "a");
    notification.Connect(&a, &Recorder::OnValue);
    valueEvent.ConnectEvent(&notification);
    DerivedPayload payload;
    payload.value = 11;
    EXPECT_TRUE(valueEvent.ExecuteImmediately(payload));
    EXPECT_EQ(log, (std::vector<std::string>{"a:11"}));
    EXPECT_EQ(notification.GetSourceCount(), 1);
}

TEST_P(EventTest, PayloadTextsSurviveTheQueue)
{
    REvent<ValuePayload> event;
    std::vector<std::string> texts;
    struct TextReader : REventReceiver
    {
        std::vector<std::string>* texts;
        void On(const ValuePayload& p) { texts->push_back(p.text.ToUTF8String()); }
    } reader;
    reader.texts = &texts;
    event.Connect(&reader, &TextReader::On);
    for (int i = 0; i < 5; ++i)
    {
        ValuePayload payload;
        payload.text = RString("a text longer than any inline room of the string type ") + RString::FromInteger(i);
        event.PostPending(&sender, payload);
    }
    event.PostPending(&sender, Value(0));
    event.CancelPending();
    for (int i = 0; i < 3; ++i)
    {
        ValuePayload payload;
        payload.text = RString("kept ") + RString::FromInteger(i);
        event.PostPending(&sender, payload);
    }
    sender.ExecutePendingEvents();
    EXPECT_EQ(texts, (std::vector<std::string>{"kept 0", "kept 1", "kept 2"}));
}

// Delivering an occurrence from the event itself takes its entry off the sender's list: the
// sender never names an event with nothing queued, so destroying the event afterwards leaves no
// dangling entry for the next drain or the sender's destructor.
TEST_P(EventTest, DeliveringFromTheEventTakesItsEntryOffTheSender)
{
    std::vector<std::string> log;
    Recorder recorder(&log, "r");
    auto event = std::make_unique<REvent<ValuePayload>>();
    event->Connect(&recorder, &Recorder::OnValue);
    REvent<ValuePayload> other;
    other.Connect(&recorder, &Recorder::OnValue);
    event->PostPending(&sender, Value(1));
    other.PostPending(&sender, Value(2));
    event->PostPending(&sender, Value(3));
    EXPECT_EQ(sender.CountPending(event.get()), 2);

    event->ExecutePendingEvent();
    EXPECT_EQ(sender.CountPending(event.get()), 1);
    event->ExecutePendingEvent();
    EXPECT_EQ(sender.CountPending(event.get()), 0);
    event->ExecutePendingEvent();  // nothing queued: nothing delivered
    event.reset();
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"r:1", "r:3", "r:2"}));
    EXPECT_EQ(sender.GetPendingCount(), 0);
}

TEST_P(EventTest, PostingAndDeliveringAllocateNothingAfterWarmUp)
{
    REvent<ValuePayload> event;
    struct Counter : REventReceiver
    {
        int calls = 0;
        void On(const ValuePayload&) { ++calls; }
    } counter;
    event.Connect(&counter, &Counter::On);
    // Warm-up: the queue and the sender's list reach their working size once.
    for (int i = 0; i < 4; ++i)
        event.PostPending(&sender, Value(i));
    sender.ExecutePendingEvents();

    RTest::RAllocationCounter allocations;
    for (int round = 0; round < 10; ++round)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(event.PostPending(&sender, Value(i), false));
        sender.ExecutePendingEvents();
    }
    EXPECT_EQ(allocations.Allocations(), 0);
    EXPECT_EQ(counter.calls, 44);
}

// Events marked to run without a user-interface thread are drained apart from the others: the
// others keep their order for the user-interface thread's drain, a drain of everything delivers
// both in posting order, and a marked occurrence posted during the marked drain waits for the
// next one.
TEST_P(EventTest, MarkedEventsDrainApartAndEverythingKeepsItsPostingOrder)
{
    REvent<ValuePayload> plain, marked;
    marked.SetRunsWithoutUserInterface(true);
    Recorder a(&log, "a"), m(&log, "m");
    plain.Connect(&a, &Recorder::OnValue);
    marked.Connect(&m, &Recorder::OnValue);
    auto postFive = [&] {
        plain.PostPending(&sender, Value(1));
        marked.PostPending(&sender, Value(2));
        plain.PostPending(&sender, Value(3));
        marked.PostPending(&sender, Value(4));
        plain.PostPending(&sender, Value(5));
    };

    postFive();
    EXPECT_EQ(sender.GetPendingCount(), 5);
    EXPECT_EQ(sender.CountPending(&marked), 2);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "m:2", "a:3", "m:4", "a:5"}));

    log.clear();
    postFive();
    EXPECT_TRUE(sender.HasWorkWithoutUserInterface());
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), 2);
    EXPECT_FALSE(sender.HasWorkWithoutUserInterface());
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"m:2", "m:4"}));
    EXPECT_EQ(sender.CountPending(&plain), 3);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"m:2", "m:4", "a:1", "a:3", "a:5"}));
    EXPECT_EQ(sender.GetPendingCount(), 0);

    log.clear();
    m.action = [&] {
        if (log.size() == 1)
            marked.PostPending(&sender, Value(9));
    };
    marked.PostPending(&sender, Value(7));
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), 1);
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"m:7", "m:9"}));
}

// A marked event's own delivery, its cancel and its destruction take its entries off the
// sender, as an unmarked event's do: no drain meets a dead event afterwards.
TEST_P(EventTest, AMarkedEventLeavesTheSenderLikeAnyOther)
{
    REvent<ValuePayload> plain;
    Recorder a(&log, "a");
    plain.Connect(&a, &Recorder::OnValue);
    auto marked = std::make_unique<REvent<ValuePayload>>();
    marked->SetRunsWithoutUserInterface(true);
    marked->Connect(&a, &Recorder::OnValue);
    marked->PostPending(&sender, Value(1));
    plain.PostPending(&sender, Value(2));
    marked->PostPending(&sender, Value(3));
    marked->ExecutePendingEvent();
    EXPECT_EQ(sender.CountPending(marked.get()), 1);
    marked->CancelPending();
    EXPECT_EQ(sender.CountPending(marked.get()), 0);
    EXPECT_FALSE(sender.HasWorkWithoutUserInterface());
    marked->PostPending(&sender, Value(4));
    marked->PostPending(&sender, Value(5));
    marked.reset();
    EXPECT_EQ(sender.GetPendingCount(), 1);
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), 0);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:2"}));
}

// Occurrences posted while a drain takes from the front of the sender's list reuse the room the
// drain freed and keep their order: 32 posted (the list's inline room), each delivery posts one
// more, and a second and a third drain deliver the later ones.
TEST_P(EventTest, PostsDuringADrainReuseItsRoomInOrder)
{
    REvent<ValuePayload> event;
    std::vector<int32_t> seen;
    struct Collector : REventReceiver
    {
        REvent<ValuePayload>* event = nullptr;
        REventSender* sender = nullptr;
        std::vector<int32_t>* seen = nullptr;
        void On(const ValuePayload& payload)
        {
            seen->push_back(payload.value);
            if (payload.value < 64)
                event->PostPending(sender, Value(payload.value + 32));
        }
    } collector;
    collector.event = &event;
    collector.sender = &sender;
    collector.seen = &seen;
    event.Connect(&collector, &Collector::On);
    for (int32_t v = 0; v < 32; ++v)
        event.PostPending(&sender, Value(v));
    for (int drain = 1; drain <= 3; ++drain)
    {
        sender.ExecutePendingEvents();
        ASSERT_EQ(int32_t(seen.size()), 32 * drain);
        EXPECT_EQ(sender.GetPendingCount(), drain < 3 ? 32 : 0);
    }
    for (int32_t i = 0; i < 96; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
}

INSTANTIATE_TEST_SUITE_P(GlobalLock, EventTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// The lists a post that does not wait (the audio thread's) can fill: the sender's list of marked
// events, its list of the others, and an event's own queue. Each gets room made ahead on the
// owner's thread; from another thread the posts then use it without allocating, one past it is
// refused as a busy lock refuses it (nothing queued, nothing listed), and the drains deliver
// every accepted one in order and make the room again.
enum class RoomList
{
    Marked,
    Waiting,
    Queue
};

struct RoomCase
{
    const char* name;
    RoomList list;
};

const RoomCase kRoomCases[] = {{"MarkedList", RoomList::Marked},
                               {"WaitingList", RoomList::Waiting},
                               {"EventQueue", RoomList::Queue}};

class EventRoomTest : public testing::TestWithParam<RoomCase>
{
protected:
    void SetUp() override
    {
        wasActive = globalLockActive.load();
        SetGlobalLockActive(true);
    }
    void TearDown() override { SetGlobalLockActive(wasActive); }
    bool wasActive = false;
};

TEST_P(EventRoomTest, PostsThatDoNotWaitUseTheRoomMadeAheadAndAreRefusedPastIt)
{
    constexpr int32_t kRoom = 100;
    constexpr int32_t kWaitingBefore = 300;  // others an editor has not taken yet
    const RoomList list = GetParam().list;
    std::vector<int32_t> seen;
    struct Collector : REventReceiver
    {
        std::vector<int32_t>* seen = nullptr;
        void On(const ValuePayload& payload) { seen->push_back(payload.value); }
    } collector;
    collector.seen = &seen;

    REventSender sender;
    REvent<ValuePayload> before;
    before.Connect(&collector, &Collector::On);
    for (int32_t i = 0; i < kWaitingBefore; ++i)
        ASSERT_TRUE(before.PostPending(&sender, Value(-1)));

    // The events the other thread posts to: in the sender's lists one occurrence each (their
    // queues' inline place), in the queue's case one event posted again and again.
    constexpr int32_t kMostPosts = 2048;
    std::vector<std::unique_ptr<REvent<ValuePayload>>> events;
    const int32_t eventCount = list == RoomList::Queue ? 1 : kMostPosts;
    for (int32_t i = 0; i < eventCount; ++i)
    {
        events.push_back(std::make_unique<REvent<ValuePayload>>());
        events.back()->SetRunsWithoutUserInterface(list == RoomList::Marked);
        events.back()->Connect(&collector, &Collector::On);
    }
    if (list == RoomList::Queue)
    {
        sender.ReserveRoom(4 * kRoom);
        events[0]->ReserveRoom(kRoom);
    }
    else
    {
        sender.ReserveRoom(kRoom);
    }
    ASSERT_GE(sender.GetRoomWithoutGrowing(events[0].get()), kRoom);

    // One round from "the audio thread": posts until one is refused.
    int32_t next = 0;
    auto postUntilRefused = [&](int32_t* accepted, int64_t* allocations, bool* refusedTwice) {
        std::thread audio([&] {
            RTest::RAllocationCounter counter;
            auto post = [&] {
                REvent<ValuePayload>& event = *events[size_t(list == RoomList::Queue ? 0 : next % eventCount)];
                return event.PostPending(&sender, Value(next), false);
            };
            *accepted = 0;
            while (*accepted < kMostPosts && post())
            {
                ++*accepted;
                ++next;
            }
            *refusedTwice = !post();
            *allocations = counter.Allocations();
        });
        audio.join();
    };

    int32_t accepted = 0;
    int64_t allocations = -1;
    bool refusedTwice = false;
    postUntilRefused(&accepted, &allocations, &refusedTwice);
    EXPECT_GE(accepted, kRoom);
    EXPECT_LT(accepted, kMostPosts);  // refused at the end of the room, not by a limit here
    EXPECT_TRUE(refusedTwice);
    EXPECT_EQ(allocations, 0);
    // The refusals left the queues and the sender's lists one to one.
    EXPECT_EQ(sender.GetPendingCount(), kWaitingBefore + accepted);
    int32_t queued = before.GetQueuedCount();
    for (const auto& event : events)
        queued += event->GetQueuedCount();
    EXPECT_EQ(queued, kWaitingBefore + accepted);

    // The runner's drain of marked events makes the room that was used, also in the list of the
    // others, and a drain of everything delivers every accepted post in posting order.
    if (list != RoomList::Queue)
    {
        EXPECT_TRUE(sender.HasWorkWithoutUserInterface());
    }
    EXPECT_EQ(sender.ExecuteWorkWithoutUserInterface(), list == RoomList::Marked ? accepted : 0);
    EXPECT_FALSE(sender.HasWorkWithoutUserInterface());
    if (list == RoomList::Waiting)
    {
        EXPECT_GE(sender.GetRoomWithoutGrowing(events[0].get()), kRoom);
    }
    sender.ExecutePendingEvents();
    ASSERT_EQ(int32_t(seen.size()), kWaitingBefore + accepted);
    std::vector<int32_t> expected;
    if (list == RoomList::Marked)
        for (int32_t i = 0; i < accepted; ++i)
            expected.push_back(i);
    expected.insert(expected.end(), size_t(kWaitingBefore), -1);
    if (list != RoomList::Marked)
        for (int32_t i = 0; i < accepted; ++i)
            expected.push_back(i);
    EXPECT_EQ(seen, expected);

    // The drains made the room again: a second round is as free of allocations as the first.
    const int32_t firstRound = accepted;
    postUntilRefused(&accepted, &allocations, &refusedTwice);
    EXPECT_GE(accepted, kRoom);
    EXPECT_EQ(allocations, 0);
    sender.ExecutePendingEvents();
    EXPECT_EQ(int32_t(seen.size()), kWaitingBefore + firstRound + accepted);
}

INSTANTIATE_TEST_SUITE_P(Lists, EventRoomTest, testing::ValuesIn(kRoomCases),
                         [](const testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

// Without room made for it, an event's queue holds one occurrence for a post that does not
// wait (its inline place); a post that waits still grows it, and a cancel keeps the room made.
TEST(EventRoom, AnEventsQueueHasItsInlinePlaceAndWaitingPostsStillGrowIt)
{
    REventSender sender;
    REvent<ValuePayload> event;
    std::vector<std::string> log;
    Recorder a(&log, "a");
    event.Connect(&a, &Recorder::OnValue);
    {
        RTest::RAllocationCounter counter;
        EXPECT_TRUE(event.PostPending(&sender, Value(1), false));
        EXPECT_FALSE(event.PostPending(&sender, Value(2), false));
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_TRUE(event.PostPending(&sender, Value(3)));
    EXPECT_TRUE(event.PostPending(&sender, Value(4)));
    EXPECT_EQ(event.GetQueuedCount(), 3);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:3", "a:4"}));

    event.ReserveRoom(3);
    event.PostPending(&sender, Value(5));
    event.CancelPending();
    RTest::RAllocationCounter counter;
    for (int32_t v = 6; v < 9; ++v)
        EXPECT_TRUE(event.PostPending(&sender, Value(v), false));
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(EventThreads, PostsFromManyThreadsAreAllDelivered)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        REvent<ValuePayload> event;
        std::vector<std::string> log;
        Recorder a(&log, "a");
        event.Connect(&a, &Recorder::OnValue);

        constexpr int kThreads = 4, kPosts = 500;
        std::latch start(kThreads + 1);
        std::vector<std::thread> threads;
        int64_t delivered = 0;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kPosts; ++i)
                    event.PostPending(&sender, Value(t * kPosts + i));
            });
        start.arrive_and_wait();
        // Drain while the others post: every round delivers what was listed when it began.
        while (delivered < kThreads * kPosts)
        {
            sender.ExecutePendingEvents();
            delivered = static_cast<int64_t>(log.size());
            if (delivered < kThreads * kPosts)
                std::this_thread::yield();
        }
        for (auto& thread : threads)
            thread.join();
        sender.ExecutePendingEvents();
        EXPECT_EQ(log.size(), static_cast<size_t>(kThreads * kPosts));
        // Each thread's occurrences arrive in its posting order.
        std::vector<int> lastSeen(kThreads, -1);
        for (const std::string& entry : log)
        {
            const int value = std::stoi(entry.substr(2));
            EXPECT_GT(value % kPosts, lastSeen[value / kPosts]);
            lastSeen[value / kPosts] = value % kPosts;
        }
        EXPECT_EQ(sender.GetPendingCount(), 0);
    }
    SetGlobalLockActive(wasActive);
}

TEST(EventThreads, TryPostSkipsWhileTheGlobalLockIsBusy)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        REvent<ValuePayload> event;
        std::vector<std::string> log;
        Recorder a(&log, "a");
        event.Connect(&a, &Recorder::OnValue);
        std::latch held(1), done(1);
        std::thread holder([&] {
            RGlobalLockGuard guard;
            held.count_down();
            done.wait();
        });
        held.wait();
        EXPECT_FALSE(event.PostPending(&sender, Value(1), false));
        done.count_down();
        holder.join();
        EXPECT_TRUE(event.PostPending(&sender, Value(2), false));
        EXPECT_EQ(event.GetQueuedCount(), 1);
    }
    SetGlobalLockActive(wasActive);
}

// The runner's drain of marked events, with thousands of others waiting for a user-interface
// thread and none of its own, takes no lock: it never waits for a thread that holds the global
// lock, and (the other way round) never makes the audio thread's tried posts fail.
TEST(EventThreads, ADrainOfMarkedEventsWithNoneQueuedTakesNoLock)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REventSender sender;
        std::vector<std::string> log;
        Recorder a(&log, "a");
        std::vector<std::unique_ptr<REvent<ValuePayload>>> waiting;
        for (int i = 0; i < 4000; ++i)
        {
            waiting.push_back(std::make_unique<REvent<ValuePayload>>());
            waiting.back()->Connect(&a, &Recorder::OnValue);
            waiting.back()->PostPending(&sender, Value(i));
        }
        REvent<ValuePayload> marked;
        marked.SetRunsWithoutUserInterface(true);
        marked.Connect(&a, &Recorder::OnValue);

        std::latch held(1), release(1);
        std::thread holder([&] {
            RGlobalLockGuard guard;
            held.count_down();
            release.wait();
        });
        held.wait();
        auto drained = std::async(std::launch::async, [&] { sender.ExecuteWorkWithoutUserInterface(); });
        const bool returned = drained.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        release.count_down();
        holder.join();
        drained.wait();
        EXPECT_TRUE(returned);
        EXPECT_TRUE(log.empty());

        marked.PostPending(&sender, Value(-1));
        sender.ExecuteWorkWithoutUserInterface();
        EXPECT_EQ(log, (std::vector<std::string>{"a:-1"}));
        sender.ExecutePendingEvents();
        EXPECT_EQ(log.size(), 4001u);
    }
    SetGlobalLockActive(wasActive);
}

}  // namespace

// Counts its calls from any thread.
class CallCounter : public REventReceiver
{
public:
    void OnValue(const ValuePayload&) { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> calls{0};
};

// An occurrence fired at once (the audio thread's value change) reaches its subscribers, and
// those of the events they forward to, while another thread holds the global lock: a delivery
// never takes it, so the audio threads of separate instances never wait for each other there.
TEST(EventThreads, ADeliveryWaitsForNoThreadThatHoldsTheGlobalLock)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        REvent<DerivedPayload> event;
        REvent<ValuePayload> forwarded;
        ROnDemandEvent<ValuePayload> onDemand;
        CallCounter a, b, c;
        event.ConnectEvent(&forwarded);
        forwarded.Connect(&a, &CallCounter::OnValue);
        forwarded.Connect(&b, &CallCounter::OnValue);
        onDemand.Connect(&c, &CallCounter::OnValue);

        std::atomic<bool> delivered{false};
        std::thread audio;
        {
            const RTest::RLockHolder holder(GetGlobalLock());
            audio = std::thread([&] {
                RTest::RLockWaitCounter locks;
                for (int i = 0; i < 100; ++i)
                {
                    event.ExecuteImmediately(DerivedPayload{});
                    onDemand.ExecuteImmediately(Value(i));
                }
                EXPECT_EQ(locks.ContendedWaits(), 0);
                EXPECT_EQ(forwarded.GetSubscriberCount(), 2);
                delivered.store(true);
            });
            EXPECT_TRUE(RTest::WaitUntil([&] { return delivered.load(); }));
        }
        audio.join();
        EXPECT_EQ(a.calls.load(), 100);
        EXPECT_EQ(b.calls.load(), 100);
        EXPECT_EQ(c.calls.load(), 100);
    }
    SetGlobalLockActive(wasActive);
}

// Deliveries on several threads while another thread connects and disconnects receivers: every
// delivery walks a whole list (the receiver connected throughout hears every occurrence) and no
// list is freed while a delivery reads it (the address sanitizer's and the thread checker's
// builds say so).
TEST(EventThreads, DeliveriesOnManyThreadsMeetConnectsAndDisconnects)
{
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        auto event = std::make_unique<REvent<ValuePayload>>();
        CallCounter steady;
        CallCounter coming[4];
        event->Connect(&steady, &CallCounter::OnValue);

        constexpr int kThreads = 4, kDeliveries = 2000, kChanges = 500;
        std::latch start(kThreads + 1);
        std::atomic<int> writing{1};
        std::atomic<int64_t> fired{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                // Also while the writer still changes the list, however late it starts.
                for (int i = 0; i < kDeliveries || writing.load() != 0; ++i)
                {
                    event->ExecuteImmediately(Value(i));
                    fired.fetch_add(1, std::memory_order_relaxed);
                }
            });
        start.arrive_and_wait();
        for (int round = 0; round < kChanges; ++round)
        {
            CallCounter& receiver = coming[round % 4];
            event->Connect(&receiver, &CallCounter::OnValue);
            if (round % 3 == 0)
                event->ConnectOnce(&receiver, &CallCounter::OnValue);
            if (round % 2 == 1)
                event->Disconnect(&coming[(round + 1) % 4]);
        }
        writing.store(0);
        for (auto& thread : threads)
            thread.join();
        EXPECT_GE(fired.load(), int64_t{kThreads} * kDeliveries);
        EXPECT_EQ(steady.calls.load(), fired.load());
        event.reset();  // frees what the writers retired while deliveries read
        for (CallCounter& receiver : coming)
            EXPECT_EQ(receiver.GetSourceCount(), 0);
    }
    SetGlobalLockActive(wasActive);
}
