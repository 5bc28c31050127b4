#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/RAutomationSchedule.h"
#include "support/RWorkerWait.h"

namespace {

// Records every (index, value) the schedule applies.
struct RApplied
{
    static void Apply(void* self, int32_t index, double value)
    {
        static_cast<RApplied*>(self)->values.push_back({index, value});
    }
    double Last() const { return values.empty() ? -1.0 : values.back().second; }
    std::vector<std::pair<int32_t, double>> values;
};

// Records every (index, value) taken from the mailbox, with what the values before it held.
struct RTaken {
    static void Take(void* self, int32_t index, double value, RAutomationSchedule::RPostedHighs highs)
    {
        static_cast<RTaken*>(self)->values.push_back({index, value});
        static_cast<RTaken*>(self)->highs.push_back(highs);
    }
    std::vector<std::pair<int32_t, double>> values;
    std::vector<RAutomationSchedule::RPostedHighs> highs;
};

std::vector<int32_t> Offsets(const RAutomationSchedule& schedule, int32_t index)
{
    std::vector<int32_t> offsets;
    if (const auto* record = schedule.Find(index))
        for (int32_t i = 0; i < record->count; ++i)
            offsets.push_back(record->breakpoints[i].offset);
    return offsets;
}

// Runs one block the way the block loop does and returns its sub-block lengths.
std::vector<int32_t> RunBlock(RAutomationSchedule& schedule, RApplied& applied, int32_t n, int32_t fine = 256)
{
    std::vector<int32_t> lengths;
    int32_t limit = 1024;
    int32_t bound = schedule.Prepare(n, limit, fine, &RApplied::Apply, &applied);
    for (int32_t left = n; left > 0;)
    {
        const int32_t length = std::max(std::min(bound, left), 1);
        bound = schedule.Process(length, limit, &RApplied::Apply, &applied);
        lengths.push_back(length);
        left -= length;
    }
    schedule.Finish(&RApplied::Apply, &applied);
    return lengths;
}

}  // namespace

TEST(RAutomationScheduleTest, RampReachesItsTargetAcrossBlocks)
{
    RAutomationSchedule schedule;
    schedule.Reserve(4);
    ASSERT_TRUE(schedule.Schedule(480, 2, 0.8, 0.2, false));
    RApplied applied;

    int32_t limit = 1024;
    EXPECT_EQ(schedule.Prepare(256, limit, 256, &RApplied::Apply, &applied), 256);
    EXPECT_DOUBLE_EQ(applied.Last(), 0.2);  // the start of the ramp
    EXPECT_EQ(schedule.Process(256, limit, &RApplied::Apply, &applied), 224);
    EXPECT_DOUBLE_EQ(applied.Last(), 0.2 + 256 * 0.6 / 480);  // 0.52 at the end of the block
    schedule.Finish(&RApplied::Apply, &applied);
    EXPECT_EQ(schedule.GetCount(), 1);

    applied.values.clear();
    EXPECT_EQ(RunBlock(schedule, applied, 256), (std::vector<int32_t>{224, 32}));
    EXPECT_DOUBLE_EQ(applied.values[1].second, 0.8);  // reached exactly at offset 480
    EXPECT_TRUE(schedule.IsEmpty());

    // With fine steps the ramp is cut into sub-blocks of at most 256 samples, each ending on it.
    ASSERT_TRUE(schedule.Schedule(600, 1, 1.0, 0.4, true));
    applied.values.clear();
    EXPECT_EQ(RunBlock(schedule, applied, 1024), (std::vector<int32_t>{256, 256, 88, 256, 168}));
    EXPECT_NEAR(applied.values[1].second, 0.4 + 256 * 0.6 / 600, 1e-12);
    EXPECT_NEAR(applied.values[2].second, 0.4 + 512 * 0.6 / 600, 1e-12);
    EXPECT_DOUBLE_EQ(applied.values[3].second, 1.0);
}

TEST(RAutomationScheduleTest, BreakpointsFollowWriteOrder)
{
    RAutomationSchedule schedule;
    schedule.Reserve(2);
    schedule.Schedule(50, 0, 0.1, 0.0, false);
    schedule.Schedule(100, 0, 0.2, 0.0, false);
    schedule.Schedule(150, 0, 0.3, 0.0, false);
    EXPECT_EQ(Offsets(schedule, 0), (std::vector<int32_t>{0, 50, 100, 150}));
    // A second write at 100 keeps 50 and 100, follows them and drops 150.
    schedule.Schedule(100, 0, 0.9, 0.0, false);
    EXPECT_EQ(Offsets(schedule, 0), (std::vector<int32_t>{0, 50, 100, 100}));

    // Both breakpoints at 100 end one sub-block: it reaches the first, the step to the later
    // one holds from the next sub-block on, never 0/0.
    RApplied applied;
    EXPECT_EQ(RunBlock(schedule, applied, 256), (std::vector<int32_t>{50, 50, 156}));
    EXPECT_DOUBLE_EQ(applied.values[1].second, 0.1);
    EXPECT_DOUBLE_EQ(applied.values[2].second, 0.2);
    EXPECT_DOUBLE_EQ(applied.values[3].second, 0.9);
    EXPECT_TRUE(schedule.IsEmpty());

    // Two writes to one offset in a fresh record: the start and the target share no span.
    schedule.Schedule(10, 1, 0.3, 0.5, false);
    schedule.Schedule(10, 1, 0.7, 0.5, false);
    applied.values.clear();
    RunBlock(schedule, applied, 64);
    for (const auto& [index, value] : applied.values)
        EXPECT_FALSE(std::isnan(value));
    EXPECT_DOUBLE_EQ(applied.Last(), 0.7);

    // The 65th breakpoint and later ones overwrite the last slot.
    for (int32_t i = 1; i <= 70; ++i)
        schedule.Schedule(i * 10, 0, i / 100.0, 0.0, false);
    const auto* record = schedule.Find(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, RAutomationSchedule::kMaxBreakpoints);
    EXPECT_EQ(record->breakpoints[63].offset, 700);
    EXPECT_DOUBLE_EQ(record->breakpoints[63].value, 0.70);
}

TEST(RAutomationScheduleTest, BlockEndWritesAndLimits)
{
    RAutomationSchedule schedule;
    schedule.Reserve(2);
    RApplied applied;
    // No change from the applied value: nothing to schedule.
    EXPECT_FALSE(schedule.Schedule(RAutomationSchedule::kAtBlockEnd, 0, 0.5 + 5e-9, 0.5, false));

    // Without an offset the write is reached at the end of the next block, whatever its length;
    // a second such write only replaces the target.
    schedule.Schedule(INT_MAX, 0, 0.6, 0.5, false);
    schedule.Schedule(INT_MAX, 0, 0.9, 0.5, false);
    EXPECT_EQ(RunBlock(schedule, applied, 512), (std::vector<int32_t>{512}));
    EXPECT_DOUBLE_EQ(applied.values.front().second, 0.5);
    EXPECT_DOUBLE_EQ(applied.Last(), 0.9);
    EXPECT_TRUE(schedule.IsEmpty());

    // Values beyond the normalized range are held in it.
    schedule.Schedule(100, 0, 1.5, 0.9, false);
    applied.values.clear();
    RunBlock(schedule, applied, 100);
    EXPECT_DOUBLE_EQ(applied.Last(), 1.0);

    // An empty schedule: the first sub-block is min(N, limit) and Process passes its limit on.
    int32_t limit = 1024;
    EXPECT_EQ(schedule.Prepare(4096, limit, 256, &RApplied::Apply, &applied), 1024);
    EXPECT_EQ(schedule.Process(1024, 77, &RApplied::Apply, &applied), 77);

    // Flush: pending records jump to their last values and leave the schedule.
    schedule.Schedule(300, 0, 0.2, 0.8, false);
    schedule.Schedule(600, 0, 0.4, 0.8, false);
    schedule.Schedule(300, 1, 0.1, 0.8, false);
    applied.values.clear();
    schedule.Flush(&RApplied::Apply, &applied);
    EXPECT_EQ(applied.values, (std::vector<std::pair<int32_t, double>>{{1, 0.1}, {0, 0.4}}));
    EXPECT_TRUE(schedule.IsEmpty());

    // Every record in use: a further parameter is not scheduled (the caller applies it).
    EXPECT_TRUE(schedule.Schedule(10, 0, 0.2, 0.0, false));
    EXPECT_TRUE(schedule.Schedule(10, 1, 0.2, 0.0, false));
    EXPECT_FALSE(schedule.Schedule(10, 2, 0.2, 0.0, false));
    schedule.Cancel(0);
    EXPECT_EQ(schedule.GetCount(), 1);
    EXPECT_TRUE(schedule.Schedule(10, 2, 0.2, 0.0, false));
}

TEST(RAutomationScheduleTest, MailboxKeepsTheNewestValuePerParameter)
{
    RAutomationSchedule schedule;
    schedule.Reserve(8);
    std::thread writer([&] {
        for (int32_t i = 0; i <= 1000; ++i)
            schedule.Post(3, i / 1000.0);
        schedule.Post(5, 0.25);
    });
    writer.join();
    EXPECT_FALSE(schedule.Post(8, 0.5));
    schedule.Reserve(16);  // growing keeps what is posted
    RTaken taken;
    schedule.TakePosted(&RTaken::Take, &taken);
    EXPECT_EQ(taken.values, (std::vector<std::pair<int32_t, double>>{{3, 1.0}, {5, 0.25}}));
    taken.values.clear();
    schedule.TakePosted(&RTaken::Take, &taken);
    EXPECT_TRUE(taken.values.empty());
}

// A set-up that grows the mailbox while a host thread posts: the last value is there for the
// block, and a writer never reaches past the array it writes to (under the thread checker and
// the address checker). The writer has posted before the growths start and posts again amid
// them before it is told to stop, so its last value meets a growth however late it runs.
TEST(RAutomationScheduleTest, MailboxKeepsTheValuesPostedWhileItGrows)
{
    constexpr int32_t kRounds = 50;
    constexpr int32_t kFirstCount = 16384;
    constexpr int32_t kGrowths = 64;
    int32_t lost = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        RAutomationSchedule schedule;
        schedule.Reserve(kFirstCount);
        std::atomic<int32_t> posts{0};
        std::atomic<bool> stop{false};
        double last = 0.0;
        std::thread writer([&] {
            for (int32_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
                last = (i % 1000000) / 1e6;
                schedule.Post(0, last);
                schedule.Post(kFirstCount + i % kGrowths, 0.5);  // an index the array may not have yet
                posts.fetch_add(1, std::memory_order_release);
            }
        });
        const bool posted = RTest::WaitUntil([&] { return posts.load(std::memory_order_acquire) > 0; });
        for (int32_t growth = 1; growth <= kGrowths && posted; ++growth) {
            schedule.Reserve(kFirstCount + growth);
            if (growth == kGrowths / 2) {
                const int32_t before = posts.load(std::memory_order_acquire);
                RTest::WaitUntil([&] { return posts.load(std::memory_order_acquire) > before; });
                stop.store(true, std::memory_order_relaxed);
            }
        }
        stop.store(true, std::memory_order_relaxed);
        writer.join();
        ASSERT_TRUE(posted) << "the writer never posted";
        RTaken taken;
        schedule.TakePosted(&RTaken::Take, &taken);
        if (taken.values.empty() || taken.values.front() != std::pair<int32_t, double>{0, last})
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds whose last value was lost, of " << kRounds;
}

// What a slot tells the taker of the values it replaced, for a trigger: whether one of them was
// 0.5 or more, and whether one rose there from a value below it that was posted before it.
TEST(RAutomationScheduleTest, MailboxTellsOfAPressAmongTheValuesItReplaced)
{
    using RHighs = RAutomationSchedule::RPostedHighs;
    struct RCase {
        const char* name;
        std::vector<double> posted;
        double value;
        RHighs highs;
    };
    const RCase cases[] = {
        {"one low", {0.25}, 0.25, RHighs::kNone},
        {"lows", {0.3, 0.1, 0.45}, 0.45, RHighs::kNone},
        {"one high", {1.0}, 1.0, RHighs::kSome},
        {"a press let go of", {1.0, 0.0}, 0.0, RHighs::kSome},
        {"highs", {0.5, 1.0}, 1.0, RHighs::kSome},
        {"a rise", {0.0, 1.0}, 1.0, RHighs::kRise},
        {"two presses let go of", {1.0, 0.0, 1.0, 0.0}, 0.0, RHighs::kRise},
        {"a plain value up and down", {0.2, 0.7, 0.4}, 0.4, RHighs::kRise},
        {"out of range and not a number", {2.0, std::nan(""), -0.0}, 0.0, RHighs::kSome},
    };
    RAutomationSchedule schedule;
    schedule.Reserve(4);
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double value : c.posted)
            ASSERT_TRUE(schedule.Post(2, value));
        double found = -1.0;
        ASSERT_TRUE(schedule.FindPosted(2, found));
        EXPECT_EQ(found, c.value);
        RTaken taken;
        schedule.TakePosted(&RTaken::Take, &taken);
        ASSERT_EQ(taken.values.size(), 1u);
        EXPECT_EQ(taken.values[0], std::make_pair(2, c.value));
        EXPECT_EQ(std::signbit(taken.values[0].second), false);
        EXPECT_EQ(taken.highs[0], c.highs);
        EXPECT_FALSE(schedule.FindPosted(2, found));
    }
}

// A taken value is answered until its taker has applied it; one posted meanwhile waits for the
// next take, which tells nothing of the values before it. A dropped value is gone.
TEST(RAutomationScheduleTest, MailboxAnswersATakenValueUntilItIsApplied)
{
    struct RTaker {
        RAutomationSchedule* schedule;
        std::vector<double> answered;
        static void Take(void* self, int32_t index, double value, RAutomationSchedule::RPostedHighs)
        {
            auto& taker = *static_cast<RTaker*>(self);
            double found = -1.0;
            taker.answered.push_back(taker.schedule->FindPosted(index, found) ? found : -1.0);
            if (value == 1.0)
                taker.schedule->Post(index, 0.0);
            taker.answered.push_back(taker.schedule->FindPosted(index, found) ? found : -1.0);
        }
    };
    RAutomationSchedule schedule;
    schedule.Reserve(4);
    RTaker taker{&schedule, {}};
    schedule.Post(1, 0.0);
    schedule.Post(1, 1.0);
    schedule.TakePosted(&RTaker::Take, &taker);
    EXPECT_EQ(taker.answered, (std::vector<double>{1.0, 0.0}));
    RTaken taken;
    schedule.TakePosted(&RTaken::Take, &taken);
    EXPECT_EQ(taken.values, (std::vector<std::pair<int32_t, double>>{{1, 0.0}}));
    EXPECT_EQ(taken.highs,
              (std::vector<RAutomationSchedule::RPostedHighs>{RAutomationSchedule::RPostedHighs::kNone}));

    // Taken by a direct write of the parameter: what waited, for the writer to judge.
    schedule.Post(2, 1.0);
    schedule.Post(2, 0.0);
    double value = -1.0;
    RAutomationSchedule::RPostedHighs highs = RAutomationSchedule::RPostedHighs::kNone;
    ASSERT_TRUE(schedule.TakePostedAt(2, value, highs));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(highs, RAutomationSchedule::RPostedHighs::kSome);
    EXPECT_FALSE(schedule.TakePostedAt(2, value, highs));

    schedule.Post(1, 0.5);
    schedule.Post(3, 0.75);
    schedule.DropPosted(1);
    double found = -1.0;
    EXPECT_FALSE(schedule.FindPosted(1, found));
    taken = {};
    schedule.TakePosted(&RTaken::Take, &taken);
    EXPECT_EQ(taken.values, (std::vector<std::pair<int32_t, double>>{{3, 0.75}}));
    schedule.Post(3, 0.25);
    schedule.DropAllPosted();
    taken = {};
    schedule.TakePosted(&RTaken::Take, &taken);
    EXPECT_TRUE(taken.values.empty());
}

// Writers on two threads and a taker at once: every value a writer posts last is taken last, and
// one writer's values are taken in the order it posted them.
TEST(RAutomationScheduleTest, MailboxTakesTheValuesOfWritersOnOtherThreadsInTheirOrder)
{
    constexpr int32_t kPosts = 20000;
    RAutomationSchedule schedule;
    schedule.Reserve(4);
    std::latch start(3);
    std::atomic<int32_t> writing{2};
    auto write = [&](int32_t index) {
        start.arrive_and_wait();
        for (int32_t i = 1; i <= kPosts; ++i)
            schedule.Post(index, double(i) / kPosts);
        writing.fetch_sub(1);
    };
    std::thread first(write, 0), second(write, 3);
    RTaken taken;
    start.arrive_and_wait();
    while (writing.load() > 0)
        schedule.TakePosted(&RTaken::Take, &taken);
    first.join();
    second.join();
    schedule.TakePosted(&RTaken::Take, &taken);
    double last[4] = {0.0, 0.0, 0.0, 0.0};
    for (const auto& [index, value] : taken.values) {
        ASSERT_TRUE(index == 0 || index == 3) << index;
        EXPECT_GT(value, last[index]) << "parameter " << index;
        last[index] = value;
    }
    EXPECT_EQ(last[0], 1.0);
    EXPECT_EQ(last[3], 1.0);
}
