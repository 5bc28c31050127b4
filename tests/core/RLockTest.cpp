#include "core/RLock.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/RException.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

namespace
{

// Counts the calls it receives; never really locks.
struct CountingLock final : RLock
{
    // The answer Lock gives; false plays a lock that is already taken.
    bool grant = true;
    int locks = 0;
    int unlocks = 0;
    // lastSpin starts as true so that a false seen later must have come from a call.
    bool lastWait = false, lastExclusive = false, lastSpin = true, lastUnlockExclusive = false;

    bool Lock(bool wait, bool exclusive, bool spin) override
    {
        ++locks;
        lastWait = wait;
        lastExclusive = exclusive;
        lastSpin = spin;
        return grant;
    }
    void Unlock(bool exclusive) override
    {
        ++unlocks;
        lastUnlockExclusive = exclusive;
    }
};

TEST(LockGuardTest, NullLockHoldsNothing)
{
    // Without a lock there is nothing to be refused, so even wait = false does not raise.
    RLockGuard guard(nullptr, false, true);
    EXPECT_FALSE(guard.IsHolding());
}

TEST(LockGuardTest, PassesModeAndUnlocksWithTheSameMode)
{
    CountingLock lock;
    {
        RLockGuard guard(lock, true, false);
        EXPECT_TRUE(guard.IsHolding());
        EXPECT_TRUE(lock.lastWait);
        EXPECT_FALSE(lock.lastExclusive);
        EXPECT_FALSE(lock.lastSpin);
        EXPECT_EQ(lock.unlocks, 0);
    }
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_FALSE(lock.lastUnlockExclusive);
}

// Two releases and the destructor together must give one Unlock; a second one would release a hold
// that the guard no longer has.
TEST(LockGuardTest, EarlyReleaseUnlocksOnce)
{
    CountingLock lock;
    {
        RLockGuard guard(&lock);
        guard.Release();
        guard.Release();
        EXPECT_EQ(lock.unlocks, 1);
    }
    EXPECT_EQ(lock.unlocks, 1);
}

TEST(LockGuardTest, RefusedTryLockRaisesAndUnlocksNothing)
{
    CountingLock lock;
    lock.grant = false;
    try
    {
        // The constructor throws, so the guard's destructor never runs and no Unlock can follow.
        RLockGuard guard(lock, false);
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Could not acquire lock.");
        EXPECT_EQ(e.GetCode(), 0);
    }
    EXPECT_EQ(lock.unlocks, 0);
}

TEST(CriticalSectionTest, TryLockFailsWhileAnotherThreadHoldsIt)
{
    RCriticalSection section;
    {
        RTest::RLockHolder holder(section);
        // The holder keeps the section on another thread; taken on this one, the try would succeed
        // through re-entry.
        EXPECT_FALSE(section.Lock(false));
        try
        {
            RLockGuard guard(section, false);
            FAIL() << "no exception";
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Could not acquire lock.");
        }
    }
    // Released by the other thread: free again.
    ASSERT_TRUE(section.Lock(false));
    section.Unlock();
}

TEST(CriticalSectionTest, IsReentrantOnTheHoldingThread)
{
    RCriticalSection section;
    RLockGuard outer(section);
    {
        // With wait = false a refusal would raise here, so reaching the next line shows that the
        // same thread got in twice.
        RLockGuard inner(section, false);
        EXPECT_TRUE(inner.IsHolding());
    }
    // Still held once by outer: another thread is refused.
    bool otherGot = true;
    std::thread([&] { otherGot = section.Lock(false); }).join();
    EXPECT_FALSE(otherGot);
}

class GlobalLockTest : public testing::Test
{
protected:
    // The flag outlives a test, so it is switched off again for the next one.
    void TearDown() override { SetGlobalLockActive(false); }

    // Tries the lock without waiting, since a blocking call would hang the join while the caller
    // holds it. A successful try is undone on the same thread that made it, leaving the lock as it
    // was found.
    static bool OtherThreadCanEnter()
    {
        bool got = false;
        std::thread([&] {
            got = GetGlobalLock().Lock(false);
            if (got)
                GetGlobalLock().Unlock();
        }).join();
        return got;
    }
};

TEST_F(GlobalLockTest, InactiveLockIsNotTaken)
{
    SetGlobalLockActive(false);
    EXPECT_FALSE(EnterGlobalLock());
    EXPECT_TRUE(OtherThreadCanEnter());
    // Nothing was entered, so this call must leave the lock free.
    LeaveGlobalLock();
    EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(GlobalLockTest, ActiveLockIsTakenAndReentrant)
{
    SetGlobalLockActive(true);
    {
        RGlobalLockGuard outer;
        RGlobalLockGuard inner;
        EXPECT_FALSE(OtherThreadCanEnter());
    }
    EXPECT_TRUE(OtherThreadCanEnter());
}

// The guard has to remember whether it entered, not read the flag again when it ends. Otherwise
// switching the flag off would leave the lock taken, and switching it on would unlock something
// never locked.
TEST_F(GlobalLockTest, GuardSurvivesTheFlagSwitchingWhileHeld)
{
    SetGlobalLockActive(true);
    {
        RGlobalLockGuard guard;
        SetGlobalLockActive(false);  // services stopping on this thread
    }
    EXPECT_TRUE(OtherThreadCanEnter()) << "the guard left the global lock taken";

    SetGlobalLockActive(false);
    {
        RGlobalLockGuard guard;
        SetGlobalLockActive(true);
    }
    // The guard entered nothing, so it must not leave: the lock is still free and usable.
    {
        RGlobalLockGuard guard;
        EXPECT_FALSE(OtherThreadCanEnter());
    }
    EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(GlobalLockTest, EnteringAllocatesNothingAfterWarmUp)
{
    SetGlobalLockActive(true);
    {
        // Whatever is set up on first use happens here, before the counter starts.
        RGlobalLockGuard warmUp;
    }
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        RGlobalLockGuard guard;
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
