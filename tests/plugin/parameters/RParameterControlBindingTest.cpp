// RParameter::AttachControl on a headless control tree: a window with one knob, driven through
// the control base's dispatch.

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "RParameterTestTools.h"
#include "core/RLock.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RRealParameter.h"

using namespace RParameterTest;

namespace {

// The shared record of what happened, in order: "input 0" for OnControlInput, "handled 0" for
// the knob's own handler.
using RLog = std::vector<std::string>;

// A control that edits the parameter's value the way value controls do (the value object first,
// then the value-changed event) and records its input and its repaints.
struct Knob : RControl {
    Knob(RControl* parent, RLog* log) : RControl(parent, RString("Knob")), log(log)
    {
        // The knob covers 20 to 60 in both directions, so the default mouse point (30, 30) hits
        // it.
        Position = {20, 20};
        Size = {40, 40};
        Set(TabStop, true);
    }
    int32_t HandleEvent(RControlEvent& event) override
    {
        // Logged before the base class handles the event, so the log keeps the order of arrival at
        // the knob.
        log->push_back("handled " + std::to_string(event.type));
        return RControl::HandleEvent(event);
    }
    void Actualise() override
    {
        ++actualised;
        RControl::Actualise();
    }
    void Edit(RRealParameterPlain& parameter, double value)
    {
        // The value has to be set before the event fires: the parameter applies whatever the value
        // object holds at that moment.
        parameter.GetValue().SetValue(value);
        ChangeEvent.ExecuteImmediately(RControlPayload());
    }
    // Borrowed from the fixture, which deletes the window and its knob before the log goes away.
    RLog* log;
    int32_t actualised = 0;
};

// Records each input payload in the shared log and keeps the parameter it names. Because the knob
// writes to the same log, the order of listener and control can be compared directly.
struct InputListener : REventReceiver {
    explicit InputListener(RLog* log) : log(log) {}
    void On(const RControlInputPayload& payload)
    {
        log->push_back("input " + std::to_string(payload.event->type));
        parameters.push_back(payload.parameter);
        EXPECT_EQ(payload.sender, nullptr);
        EXPECT_EQ(payload.reserved, 0);
    }
    RLog* log;
    std::vector<RParameter*> parameters;
};

// Builds a root, a window and a knob, plus a parameter with listeners on its refresh,
// apply-request and input events. Attaching is left to each test, since some must change flags or
// fill slots beforehand.
class RParameterControlBindingTest : public testing::Test {
protected:
    RParameterControlBindingTest()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {200, 100};
        // Centering and the size clamp are switched off so that the window keeps its given size
        // and the fixed mouse points stay valid.
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        knob = new Knob(window, &log);
        // The knob was added after the window was made, so the minimal size is marked stale before
        // the layout runs.
        window->Set(RControl::MinimalSizeValid, false);
        window->RelayoutWindow();

        // Value v sits at position (v + 24) / 48: 0 is 0.5, 6 is 0.625 and 12 is 0.75, the numbers
        // used by the tests.
        parameter.GetValue().SetRange(-24.0, 24.0);
        parameter.GetValue().SetDefault(0.0);
        parameter.Setup(nullptr, RString("Gain"), RString("Gain"), RString());
        parameter.RefreshEvent.Connect(&refreshes, &REventCounter::OnEvent);
        parameter.ApplyRequestEvent.Connect(&applyRequests, &REventCounter::OnEvent);
        parameter.OnControlInput.Connect(&listener, &InputListener::On);
    }
    ~RParameterControlBindingTest() override
    {
        // The window goes first, while the parameter and the listeners are still alive. The queue
        // is then emptied so that no event left by one test runs in the next.
        delete window;
        GetGlobalEventSender().ExecutePendingEvents();
    }

    // Events enter at the window, which passes them on to the knob by mouse position or focus.
    int32_t Dispatch(RControlEvent event) { return window->DispatchEvent(event); }
    static RControlEvent Mouse(int32_t type, int32_t x = 30, int32_t y = 30)
    {
        RControlEvent event;
        event.type = type;
        event.x = x;
        event.y = y;
        return event;
    }
    // Counts every slot with the tag, because a lookup by tag would not reveal a duplicate.
    int32_t CountTags(uint32_t tag) const
    {
        int32_t count = 0;
        for (const RAttachment& slot : knob->Attachments)
            count += slot.tag == tag ? 1 : 0;
        return count;
    }

    RLog log;
    RControl root;
    RControl* window = nullptr;
    // A test that deletes the knob itself sets this to null.
    Knob* knob = nullptr;
    RRealParameterPlain parameter;
    REventCounter refreshes, applyRequests;
    InputListener listener{&log};
    const uint32_t kTag = RAttachment::MakeTag("PARA");
};

TEST_F(RParameterControlBindingTest, EditsOnTheControlRefreshAndQueueOnePendingChange)
{
    // The two link bits are on by default; they let edits and input on the control reach the
    // parameter.
    EXPECT_EQ(parameter.ControlLinkFlags, 0x06);
    parameter.AttachControl(knob);
    EXPECT_EQ(parameter.GetControl(), knob);

    // 12 gives (12 + 24) / 48 = 0.75, applied at once within the edit.
    knob->Edit(parameter, 12.0);
    EXPECT_DOUBLE_EQ(parameter.GetAppliedNormalizedValue(), 0.75) << "applied";
    EXPECT_EQ(refreshes.count, 1) << "the refresh event fired";
    EXPECT_EQ(parameter.PendingChangeEvent.GetQueuedCount(), 1);
    knob->Edit(parameter, 6.0);
    EXPECT_EQ(parameter.PendingChangeEvent.GetQueuedCount(), 1) << "one pending change until it ran";
    // The edits only queue the repaint; it runs when the pending events do, once for both edits.
    EXPECT_EQ(knob->actualised, 0);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(knob->actualised, 1);

    // Not forced: a continuous parameter in the host's list asks its host entry to apply.
    parameter.ParameterFlagsA |= RParameterFlags::kInHostList;
    knob->Edit(parameter, -24.0);
    EXPECT_EQ(applyRequests.count, 1);
    // -24 would be position 0, but the applied value keeps the 0.625 of the previous edit.
    EXPECT_DOUBLE_EQ(parameter.GetAppliedNormalizedValue(), 0.625) << "left to the host entry";
    // Each of the three edits fired the refresh event, including the one that was not applied
    // here.
    EXPECT_EQ(refreshes.count, 3);
}

TEST_F(RParameterControlBindingTest, InputRecordsReachTheListenersBeforeTheControl)
{
    parameter.AttachControl(knob);
    // The key event goes to the focused control, so the knob needs the focus before it is sent.
    knob->SetFocus();
    // Whatever taking the focus logged is dropped, so the comparison starts from an empty log.
    log.clear();
    RControlEvent key;
    key.type = kKeyDown;
    key.key = 'A';
    for (const RControlEvent& event : {Mouse(kLeftPress), Mouse(kMouseMove, 31, 31), Mouse(kWheel), key})
        Dispatch(event);
    // The press first enters the knob.
    const RLog expected = {"input " + std::to_string(kMouseEnter), "handled " + std::to_string(kMouseEnter),
                           "input " + std::to_string(kLeftPress),  "handled " + std::to_string(kLeftPress),
                           "input " + std::to_string(kMouseMove),  "handled " + std::to_string(kMouseMove),
                           "input " + std::to_string(kWheel),      "handled " + std::to_string(kWheel),
                           "input " + std::to_string(kKeyDown),    "handled " + std::to_string(kKeyDown)};
    // Comparing the whole log checks the order and also that no event arrives twice or
    // unexpectedly.
    EXPECT_EQ(log, expected);
    for (RParameter* seen : listener.parameters)
        EXPECT_EQ(seen, &parameter);

    // A left release reaches the hook only after the control, so that a drag ends first.
    log.clear();
    Dispatch(Mouse(kLeftRelease));
    EXPECT_EQ(log,
              (RLog{"handled " + std::to_string(kLeftRelease), "input " + std::to_string(kLeftRelease)}));
}

TEST_F(RParameterControlBindingTest, ChangeOnAWorkerThreadRepaintsOnTheUserInterfaceThread)
{
    parameter.AttachControl(knob);
    const bool wasActive = globalLockActive.load();
    // Two threads now use the shared event state, so the global lock is turned on for this test
    // and put back at the end.
    SetGlobalLockActive(true);
    std::latch changed(1);
    // The first latch tells this thread that both changes are posted. The second keeps the worker
    // alive until the repaint has been checked, so its exit can play no part in the result.
    std::latch checked(1);
    std::thread worker([&] {
        parameter.SetNormalizedValue(0.25);
        parameter.SetNormalizedValue(0.5);
        changed.count_down();
        checked.wait();
    });
    changed.wait();
    // Waiting on the latch orders the worker's work before this read, so the plain counter is read
    // without a race.
    EXPECT_EQ(knob->actualised, 0) << "nothing runs on the worker";
    // The queue is run on this thread, so the repaint happens here, once for the two changes.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(knob->actualised, 1);
    checked.count_down();
    worker.join();
    SetGlobalLockActive(wasActive);
}

TEST_F(RParameterControlBindingTest, TheControlFindsItsParameterAndBindingTwiceKeepsOneOfEach)
{
    parameter.AttachControl(knob);
    // The second call has to recognise the existing binding instead of adding another tag or
    // subscription.
    parameter.AttachControl(knob);
    EXPECT_EQ(knob->FindAttachment(kTag), &parameter);
    EXPECT_EQ(CountTags(kTag), 1);
    EXPECT_EQ(knob->ChangeEvent.GetSubscriberCount(), 1);
    EXPECT_EQ(knob->MouseHookEvent.GetSubscriberCount(), 1);
    EXPECT_EQ(knob->DestroyEvent.GetSubscriberCount(), 1);
    EXPECT_EQ(parameter.PendingChangeEvent.GetSubscriberCount(), 1);

    knob->Edit(parameter, 3.0);
    Dispatch(Mouse(kMouseMove));
    GetGlobalEventSender().ExecutePendingEvents();
    // A doubled subscription would make this 2.
    EXPECT_EQ(refreshes.count, 1);
    // Only the move is counted, since entering the knob adds log lines of its own.
    EXPECT_EQ(std::count(log.begin(), log.end(), "input " + std::to_string(kMouseMove)), 1);
    EXPECT_EQ(knob->actualised, 1);
}

TEST_F(RParameterControlBindingTest, WithoutLinkBitsTheControlOnlyShowsTheParameter)
{
    // Cleared before attaching, so the binding is made without the links from control to
    // parameter.
    parameter.ControlLinkFlags = 0;
    parameter.AttachControl(knob);
    // The tag does not depend on the link bits.
    EXPECT_EQ(knob->FindAttachment(kTag), &parameter);

    knob->Edit(parameter, 12.0);
    // 12 would be 0.75; the applied position is still that of the default 0.
    EXPECT_DOUBLE_EQ(parameter.GetAppliedNormalizedValue(), 0.5) << "the edit is not applied";
    EXPECT_EQ(refreshes.count, 0);
    Dispatch(Mouse(kLeftPress));
    EXPECT_TRUE(listener.parameters.empty());

    // The other direction still works: a change of the parameter repaints the control.
    parameter.SetNormalizedValue(0.9);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(knob->actualised, 1);
}

TEST_F(RParameterControlBindingTest, AControlWithoutAFreeSlotWorksWithoutTheTag)
{
    // Takes up the attachment slots with 16 different tags, leaving no room for the parameter's
    // own.
    for (uint32_t i = 0; i < 16; ++i)
        knob->AttachRaw(RAttachment::MakeTag("TAG0") + i, 0, nullptr);
    EXPECT_NO_THROW(parameter.AttachControl(knob));
    EXPECT_EQ(knob->FindAttachment(kTag), nullptr);
    EXPECT_EQ(parameter.GetControl(), knob);

    // Applying, input and repaint run over event subscriptions, so they work even though the tag
    // is missing.
    knob->Edit(parameter, 12.0);
    Dispatch(Mouse(kLeftPress));
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_DOUBLE_EQ(parameter.GetAppliedNormalizedValue(), 0.75);
    EXPECT_EQ(std::count(log.begin(), log.end(), "input " + std::to_string(kLeftPress)), 1);
    EXPECT_EQ(knob->actualised, 1);
}

// Either side may go first, with a change still queued; nothing may point at the dead one.
TEST_F(RParameterControlBindingTest, DestroyingTheControlFirstUnbindsIt)
{
    // Taken before attaching, so the later comparison shows that the binding left no source
    // behind.
    const int32_t sources = parameter.GetSourceCount();
    parameter.AttachControl(knob);
    // Leaves a repaint queued for the control that is about to be deleted.
    parameter.SetNormalizedValue(0.25);
    delete knob;
    knob = nullptr;
    EXPECT_EQ(parameter.GetControl(), nullptr);
    EXPECT_EQ(parameter.GetSourceCount(), sources);
    EXPECT_EQ(parameter.PendingChangeEvent.GetSubscriberCount(), 0);
    GetGlobalEventSender().ExecutePendingEvents();
    parameter.SetNormalizedValue(0.5);
    // With no control bound this must find nothing to update.
    parameter.UpdateControlState();
    GetGlobalEventSender().ExecutePendingEvents();
}

TEST_F(RParameterControlBindingTest, DestroyingTheParameterFirstLeavesTheControlWorking)
{
    // Kept on the heap so that it can be destroyed while the knob lives on.
    auto second = std::make_unique<RRealParameterPlain>();
    second->Setup(nullptr, RString("Mix"), RString("Mix"), RString());
    second->AttachControl(knob);
    // Leaves a change queued at the moment the parameter goes away.
    second->SetNormalizedValue(0.25);
    second.reset();
    EXPECT_EQ(knob->FindAttachment(kTag), nullptr);
    EXPECT_EQ(knob->ChangeEvent.GetSubscriberCount(), 0);
    EXPECT_EQ(knob->MouseHookEvent.GetSubscriberCount(), 0);
    EXPECT_EQ(knob->DestroyEvent.GetSubscriberCount(), 0);
    EXPECT_EQ(knob->GetSourceCount(), 0);
    GetGlobalEventSender().ExecutePendingEvents();
    // Fired by hand to show that the control's events still work with no subscriber left.
    knob->ChangeEvent.ExecuteImmediately(RControlPayload());
    Dispatch(Mouse(kLeftPress));
    // The change queued before the reset was dropped with the parameter, so it caused no repaint.
    EXPECT_EQ(knob->actualised, 0);

    // The control can be bound again.
    parameter.AttachControl(knob);
    EXPECT_EQ(knob->FindAttachment(kTag), &parameter);
}

}  // namespace
