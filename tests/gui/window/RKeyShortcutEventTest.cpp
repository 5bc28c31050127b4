/*
 * Tests how key presses travel from a post to the subscribers. Connect stores a filter with a
 * receiver, Post queues the press with the event and a pending entry with the sender if some
 * filter matches, and the handlers run later, when the sender or the event executes what is
 * pending. The tests compare a shared text log with the expected calls. They also cover removal of
 * subscribers, exceptions, and the death of event, sender or receiver while presses are still
 * queued.
 */
#include "gui/window/RKeyShortcutEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RExceptionGuard.h"
#include "gui/window/RControl.h"

namespace {

// Records each call as "name:key/keys/userWord".
class Shortcut : public REventReceiver {
public:
    // The log is borrowed and must outlive the receiver. Several receivers can share one, which
    // makes the order of their calls visible.
    Shortcut(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void OnKey(const RKeyPayload& press)
    {
        // Logged before the action runs, so a call is on record even if the action throws or
        // destroys the event.
        log->push_back(name + ":" + std::to_string(press.key) + "/" + std::to_string(press.keys) + "/" +
                       std::to_string(press.userWord));
        if (action)
            action();
    }
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> action;
};

// Leaves userWord at its default; the event fills it in from the subscription for each call.
RKeyPayload Press(int32_t key, uint8_t keys, uint8_t kind = 0)
{
    RKeyPayload press;
    press.key = key;
    press.keys = keys;
    press.kind = kind;
    return press;
}

}  // namespace

TEST(KeyShortcutEventTest, ModifiersMatchExactlyOrAsASubsetAndMouseButtonsNeverCount)
{
    // Each row is posted against two Ctrl+S filters. Ctrl+Shift+S, for example, fires only the one
    // that allows extra modifiers, while Shift+S fires neither because Ctrl is missing.
    struct Case {
        int32_t key;
        uint8_t keys;
        uint8_t kind;
        bool exact, extra;  // whether the Ctrl+S subscriber without and with allow-extra fires
    };
    const Case cases[] = {
        {'S', kKeyCtrl, 0, true, true},
        {'S', kKeyCtrl | kKeyShift, 0, false, true},
        {'S', kKeyCtrl | kKeyAlt | kKeyShift, 0, false, true},
        {'S', 0, 0, false, false},
        {'S', kKeyShift, 0, false, false},
        {'S', kKeyCtrl | kKeyLeftButton | kKeyRightButton, 0, true, true},
        {'S', kKeyCtrl, 1, false, false},  // a previewed key is another kind
        {'T', kKeyCtrl, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << char(c.key) << " keys " << int(c.keys) << " kind " << int(c.kind));
        std::vector<std::string> log;
        RKeyShortcutEvent event;
        REventSender sender;
        Shortcut exact(&log, "exact"), extra(&log, "extra");
        event.Connect(RKeyFilter{'S', kKeyCtrl, false, false}, &exact, &Shortcut::OnKey);
        event.Connect(RKeyFilter{'S', kKeyCtrl, true, false}, &extra, &Shortcut::OnKey);
        // Post reports whether at least one filter took the press; no handler has run at this
        // point.
        EXPECT_EQ(event.Post(&sender, Press(c.key, c.keys, c.kind)), c.exact || c.extra);
        sender.ExecutePendingEvents();
        // The mouse buttons lie in the low three bits, and handlers receive the keys without them.
        // Ctrl with both buttons held therefore arrives as 16, and the log reads "exact:83/16/0".
        const uint8_t reduced = c.keys & 0xF8;
        std::vector<std::string> expected;
        // The expected order, exact before extra, is the order of connection.
        if (c.exact)
            expected.push_back("exact:" + std::to_string(c.key) + "/" + std::to_string(reduced) + "/0");
        if (c.extra)
            expected.push_back("extra:" + std::to_string(c.key) + "/" + std::to_string(reduced) + "/0");
        EXPECT_EQ(log, expected);
    }
}

TEST(KeyShortcutEventTest, KeyUpQueryCountsMouseButtons)
{
    std::vector<std::string> log;
    RKeyShortcutEvent event;
    Shortcut shortcut(&log, "s");
    // The fourth filter field makes the subscription answer to kind 1 and no longer to kind 0.
    event.Connect(RKeyFilter{'S', kKeyCtrl, false, true}, &shortcut, &Shortcut::OnKey);
    EXPECT_TRUE(event.Matches('S', kKeyCtrl, 1));
    // Here the button bits are not removed first, as they are for a posted press, so the left
    // button counts as an extra modifier and the exact filter refuses.
    EXPECT_FALSE(event.Matches('S', kKeyCtrl | kKeyLeftButton, 1));
    EXPECT_FALSE(event.Matches('S', kKeyCtrl, 0));
}

TEST(KeyShortcutEventTest, QueuedPressesRunOnePerExecutionInPostingOrder)
{
    std::vector<std::string> log;
    RKeyShortcutEvent event;
    REventSender sender;
    Shortcut shortcut(&log, "s");
    // Extra modifiers are allowed so that the press with Shift below still matches a filter that
    // asks for none.
    event.Connect(RKeyFilter{'A', 0, true, false}, &shortcut, &Shortcut::OnKey);
    event.Connect(RKeyFilter{'B', 0, true, false}, &shortcut, &Shortcut::OnKey);
    ASSERT_TRUE(event.Post(&sender, Press('A', kKeyShift)));
    ASSERT_TRUE(event.Post(&sender, Press('B', 0)));
    // The sender keeps one entry for each press, even though both belong to the same event.
    EXPECT_EQ(sender.CountPending(&event), 2);
    EXPECT_EQ(event.GetQueuedCount(), 2);

    // Executing on the event directly takes the oldest press, A with Shift as 65 and 64, and also
    // removes one entry from the sender's list.
    event.ExecutePendingEvent();
    EXPECT_EQ(log, (std::vector<std::string>{"s:65/64/0"}));
    EXPECT_EQ(sender.CountPending(&event), 1);
    event.ExecutePendingEvent();
    EXPECT_EQ(log, (std::vector<std::string>{"s:65/64/0", "s:66/0/0"}));
    event.ExecutePendingEvent();  // an empty queue does nothing
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(sender.GetPendingCount(), 0);

    // Cleared presses never run and leave the sender's list.
    event.Post(&sender, Press('A', 0));
    event.Post(&sender, Press('B', 0));
    event.CancelPending();
    EXPECT_EQ(sender.GetPendingCount(), 0);
    sender.ExecutePendingEvents();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(event.Post(&sender, Press('C', 0))) << "nobody takes C: nothing queued";
    EXPECT_EQ(event.GetQueuedCount(), 0);
}

TEST(KeyShortcutEventTest, DisconnectRemovesEveryRecordOfTheReceiverAndItsOwnedUserParts)
{
    // Static because the destructor of a local struct cannot use the function's automatic
    // variables. The assignment below resets it when the test is repeated in one process.
    static int destroyed = 0;
    destroyed = 0;
    struct Part {
        ~Part() { ++destroyed; }
    };
    // The event sees a part only as an untyped pointer, so this function has to cast back to the
    // type that was allocated.
    auto destroy = [](void* part) { delete static_cast<Part*>(part); };
    std::vector<std::string> log;
    RKeyShortcutEvent event;
    REventSender sender;
    Shortcut twice(&log, "twice"), other(&log, "other");
    // User word 2 hands the part over to the event, which calls destroy on it when the record is
    // removed.
    event.Connect(RKeyFilter{'Z', kKeyCtrl, false, false}, &twice, &Shortcut::OnKey, 2, new Part, destroy);
    event.Connect(RKeyFilter{'Z', kKeyCtrl, false, false}, &other, &Shortcut::OnKey, 7);
    Part borrowed;  // a user word other than 2: the subscription only points at it
    event.Connect(RKeyFilter{'Y', kKeyCtrl, false, false}, &twice, &Shortcut::OnKey, 1, &borrowed, destroy);
    EXPECT_EQ(twice.GetSourceCount(), 1) << "a receiver lists the event once";

    event.Post(&sender, Press('Z', kKeyCtrl));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"twice:90/16/2", "other:90/16/7"}))
        << "each call carries its user part";

    // Removes both records of this receiver, Ctrl+Z and Ctrl+Y, so one of three remains.
    event.Disconnect(&twice);
    EXPECT_EQ(event.GetSubscriberCount(), 1);
    EXPECT_EQ(twice.GetSourceCount(), 0);
    EXPECT_EQ(other.GetSourceCount(), 1);
    // The borrowed part is still alive here; its own destructor counts only at the end of the
    // test.
    EXPECT_EQ(destroyed, 1) << "only the user part of word 2 is owned";
    event.Post(&sender, Press('Z', kKeyCtrl));
    sender.ExecutePendingEvents();
    EXPECT_EQ(log.back(), "other:90/16/7");
    EXPECT_EQ(log.size(), 3u);
}

TEST(KeyShortcutEventTest, ForeignExceptionIsReportedAndTheNextSubscriberRuns)
{
    // Static so that the lambda below, which has no captures, can write to it.
    static std::string reports;
    reports.clear();
    const RDiagnosticReport previous = SetDiagnosticReport([](const char* text) { reports += text; });
    std::vector<std::string> log;
    RKeyShortcutEvent event;
    REventSender sender;
    Shortcut throwing(&log, "throwing"), framework(&log, "framework"), next(&log, "next");
    throwing.action = [] { throw std::runtime_error("boom"); };
    framework.action = [] { throw RException("dropped", kExceptionGeneral); };
    // Handlers run in the order of connection, so next is reached only if both exceptions before
    // it were stopped inside the event.
    for (Shortcut* s : {&throwing, &framework, &next})
        event.Connect(RKeyFilter{'Q', 0, false, false}, s, &Shortcut::OnKey);
    event.Post(&sender, Press('Q', 0));
    sender.ExecutePendingEvents();
    // The report function is global, so the earlier one is put back before the results are
    // checked.
    SetDiagnosticReport(previous);
    EXPECT_EQ(log, (std::vector<std::string>{"throwing:81/0/0", "framework:81/0/0", "next:81/0/0"}));
    // The exact comparison allows a single report, the one for the runtime_error; the RException
    // is dropped without a word.
    EXPECT_EQ(reports, "SYSTEM EXCEPTION! REvent::ExecutePendingEvent");
}

TEST(KeyShortcutEventTest, SubscribersMayDisconnectOthersOrDestroyTheEvent)
{
    std::vector<std::string> log;
    REventSender sender;
    Shortcut first(&log, "first"), second(&log, "second"), third(&log, "third");
    auto event = std::make_unique<RKeyShortcutEvent>();
    for (Shortcut* s : {&first, &second, &third})
        event->Connect(RKeyFilter{'X', 0, false, false}, s, &Shortcut::OnKey);
    // Removes a record behind the one that is running, while the event is still going through its
    // list.
    first.action = [&] { event->Disconnect(&second); };
    event->Post(&sender, Press('X', 0));
    sender.ExecutePendingEvents();
    // The records are read afresh at each index: third moved into second's place and still runs.
    EXPECT_EQ(log, (std::vector<std::string>{"first:88/0/0", "third:88/0/0"}));

    log.clear();
    first.action = [&] { event.reset(); };  // a shortcut that closes the window of its control
    // Two presses are queued so that one is still waiting when the first handler destroys the
    // event.
    event->Post(&sender, Press('X', 0));
    event->Post(&sender, Press('X', 0));
    sender.ExecutePendingEvents();
    // A single entry shows that neither third nor the second press ran once the event was gone.
    EXPECT_EQ(log, (std::vector<std::string>{"first:88/0/0"}));
    EXPECT_EQ(sender.GetPendingCount(), 0);
    EXPECT_EQ(first.GetSourceCount(), 0);
    EXPECT_EQ(third.GetSourceCount(), 0);
}

TEST(KeyShortcutEventTest, DyingSenderAndReceiverLeaveNoDanglingLinks)
{
    std::vector<std::string> log;
    RKeyShortcutEvent event;
    {
        REventSender sender;
        Shortcut shortcut(&log, "s");
        event.Connect(RKeyFilter{'A', 0, false, false}, &shortcut, &Shortcut::OnKey);
        // The press stays queued on purpose, so both the subscription and the pending entry exist
        // when the block ends.
        event.Post(&sender, Press('A', 0));
    }  // the receiver disconnects itself, then the sender drops the queue
    EXPECT_EQ(event.GetSubscriberCount(), 0);
    EXPECT_EQ(event.GetQueuedCount(), 0);
    // Must do nothing: the sender that the press came from no longer exists.
    event.ExecutePendingEvent();
    EXPECT_TRUE(log.empty());
}
