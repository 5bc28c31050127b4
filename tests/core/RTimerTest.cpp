#include "core/RTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <thread>

#include "platform/RPlatformTime.h"

namespace {

std::atomic<int64_t> now{0};
int64_t Clock()
{
    return now.load();
}

struct ClockScope {
    ClockScope() : previous(RPlatform::SetMillisecondClock(&Clock)) { now = 0; }
    ~ClockScope() { RPlatform::SetMillisecondClock(previous); }
    RPlatform::RMillisecondClock previous;
};

struct CountingTimer : RTimer {
    void OnTimer() override { ++calls; }
    int calls = 0;
};

struct Subscriber : REventReceiver {
    void OnTick(const REventPayload& payload)
    {
        ++ticks;
        emptyPayload = emptyPayload && payload.sender == nullptr;
    }
    int ticks = 0;
    bool emptyPayload = true;
};

}  // namespace

TEST(RTimerTest, RunsOncePerTickWhenDueAndNotAfterStop)
{
    ClockScope clock;
    CountingTimer timer;
    RTimer::RunDue(1000);
    EXPECT_EQ(timer.calls, 0);  // not started
    timer.Start(100);
    const struct {
        int64_t tick;
        int calls;
    } ticks[] = {{99, 0}, {100, 1}, {150, 1}, {200, 2}, {250, 2}, {1000, 3}, {1050, 3}, {1100, 4}};
    for (const auto& t : ticks) {
        RTimer::RunDue(t.tick);
        EXPECT_EQ(timer.calls, t.calls) << t.tick;  // a late tick runs once, not the missed calls
    }
    timer.Stop();
    timer.Stop();  // stopping a stopped timer does nothing
    RTimer::RunDue(5000);
    EXPECT_EQ(timer.calls, 4);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(RTimerTest, StartOnARunningTimerRestartsThePeriodAndKeepsOneEntry)
{
    ClockScope clock;
    const int32_t before = RTimer::GetRunningCount();
    CountingTimer timer;
    timer.Start(100);
    now = 60;
    timer.Start(100);
    EXPECT_EQ(RTimer::GetRunningCount(), before + 1);
    RTimer::RunDue(100);
    EXPECT_EQ(timer.calls, 0);  // the first period was restarted at 60
    RTimer::RunDue(160);
    EXPECT_EQ(timer.calls, 1);
}

TEST(RTimerTest, WithoutAnOverrideEachTickFiresTheEventWithAnEmptyPayload)
{
    ClockScope clock;
    RTimer timer;
    Subscriber subscriber;
    timer.TimerEvent.Connect(&subscriber, &Subscriber::OnTick);
    timer.Start(10);  // shorter than the ticks: once per tick
    for (int64_t t = 25; t <= 100; t += 25)
        RTimer::RunDue(t);
    EXPECT_EQ(subscriber.ticks, 4);
    EXPECT_TRUE(subscriber.emptyPayload);
}

TEST(RTimerTest, TheSharedListLivesExactlyWhileTimersDo)
{
    ASSERT_EQ(RTimer::GetUserCount(), 0) << "another test left a timer alive";
    EXPECT_FALSE(RTimer::HasSharedList());
    const int32_t made = RTimer::GetSharedListCreations();
    {
        auto a = std::make_unique<RTimer>();
        auto b = std::make_unique<RTimer>();
        auto c = std::make_unique<RTimer>();
        a->Start(10);  // a running timer is taken off the list before the list goes
        EXPECT_TRUE(RTimer::HasSharedList());
        EXPECT_EQ(RTimer::GetUserCount(), 3);
        a.reset();
        b.reset();
        EXPECT_TRUE(RTimer::HasSharedList());
    }
    EXPECT_FALSE(RTimer::HasSharedList());
    RTimer::RunDue(1000);  // a tick without timers finds nothing
    RTimer fourth;
    EXPECT_TRUE(RTimer::HasSharedList());
    EXPECT_EQ(RTimer::GetSharedListCreations(), made + 2);
}

TEST(RTimerTest, CallbacksMayStopStartAndDestroyTimersEvenTheLast)
{
    ClockScope clock;
    struct Lambda : RTimer {
        std::function<void()> body;
        void OnTimer() override { body(); }
    };
    int firstCalls = 0, secondCalls = 0;
    auto second = std::make_unique<Lambda>();
    auto first = std::make_unique<Lambda>();
    first->body = [&] {
        ++firstCalls;
        first->Stop();
        second->Start(10);  // waits for the next tick
    };
    second->body = [&] {
        ++secondCalls;
        second.reset();  // a callback may destroy its own timer
    };
    first->Start(10);
    RTimer::RunDue(10);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    first.reset();
    // `second` is now the last timer: destroying it from its own tick keeps the walk safe and the
    // list goes after it.
    RTimer::RunDue(20);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_FALSE(RTimer::HasSharedList());
}

TEST(RTimerTest, StopWaitsForACallbackRunningOnAnotherThread)
{
    ClockScope clock;
    std::latch entered(1);
    std::atomic<bool> finished{false};
    struct Slow : RTimer {
        std::latch* entered;
        std::atomic<bool>* finished;
        void OnTimer() override
        {
            entered->count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *finished = true;
        }
    };
    auto timer = std::make_unique<Slow>();
    timer->entered = &entered;
    timer->finished = &finished;
    timer->Start(1);
    std::thread tick([] { RTimer::RunDue(10); });
    entered.wait();
    timer->Stop();  // must not return while the callback runs
    EXPECT_TRUE(finished.load());
    timer.reset();
    tick.join();
}
