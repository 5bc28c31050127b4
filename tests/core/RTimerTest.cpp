#include "core/RTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace

TEST(RTimerTest, RunsOncePerTickWhenDueAndNotAfterStop)
{
    ClockScope clock;
    int calls = 0;
    RTimer timer(100, [&] { ++calls; });
    RTimer::RunDue(1000);
    EXPECT_EQ(calls, 0);  // not started
    timer.Start();
    const struct {
        int64_t tick;
        int calls;
    } ticks[] = {{99, 0}, {100, 1}, {150, 1}, {200, 2}, {250, 2}, {1000, 3}, {1050, 3}, {1100, 4}};
    for (const auto& t : ticks) {
        RTimer::RunDue(t.tick);
        EXPECT_EQ(calls, t.calls) << t.tick;  // a late tick runs once, not the missed calls
    }
    timer.Stop();
    RTimer::RunDue(5000);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(RTimerTest, CallbacksMayStopAndStartTimers)
{
    ClockScope clock;
    int firstCalls = 0, secondCalls = 0;
    std::unique_ptr<RTimer> second;
    RTimer first(10, [&] {
        ++firstCalls;
        first.Stop();
        second->Start();  // waits for the next tick
    });
    second = std::make_unique<RTimer>(10, [&] {
        ++secondCalls;
        second.reset();  // a callback may even destroy its own timer
    });
    first.Start();
    const int32_t before = RTimer::GetRunningCount();
    RTimer::RunDue(10);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    RTimer::RunDue(20);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(RTimer::GetRunningCount(), before - 1);
}

TEST(RTimerTest, StopWaitsForACallbackRunningOnAnotherThread)
{
    ClockScope clock;
    std::latch entered(1);
    std::atomic<bool> finished{false};
    auto timer = std::make_unique<RTimer>(1, [&] {
        entered.count_down();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    timer->Start();
    std::thread tick([] { RTimer::RunDue(10); });
    entered.wait();
    timer.reset();  // must not return while the callback runs
    EXPECT_TRUE(finished.load());
    tick.join();
}
