/*
 * Pins down the rules of a reader-writer lock that its holder may take again. The first argument
 * of Lock says whether to wait and the second whether to write; Unlock names the mode to give
 * back. Most checks use try-locks, which return at once, so a refusal shows as false and not as a
 * hang. Other threads play the competing holders, because the lock tells holders apart by thread.
 */
#include "core/RReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>

#include "core/RException.h"
#include "support/RLockHolder.h"

namespace
{

// Runs `action` on another thread and returns its result.
bool OnOtherThread(const std::function<bool()>& action)
{
    // The join comes before the return, so the result is complete when read. Being new, the thread
    // holds nothing on the lock beforehand.
    bool result = false;
    std::thread([&] { result = action(); }).join();
    return result;
}

TEST(ReadWriteLockTest, ExclusiveHolderReentersInBothModes)
{
    RReadWriteLock lock;
    ASSERT_TRUE(lock.Lock(false, true));
    EXPECT_TRUE(lock.Lock(false, true));
    EXPECT_EQ(lock.GetWriterDepth(), 2);
    EXPECT_TRUE(lock.Lock(false, false));
    lock.Unlock(false);
    lock.Unlock(true);
    // One of two write levels is still held, so the lock keeps its owner and refuses others even
    // for reading.
    EXPECT_NE(lock.GetOwner(), 0);
    EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(false, false); }));
    lock.Unlock(true);
    EXPECT_EQ(lock.GetOwner(), 0);
    EXPECT_EQ(lock.GetWriterDepth(), 0);
    EXPECT_TRUE(OnOtherThread([&] {
        const bool got = lock.Lock(false, true);
        lock.Unlock(true);
        return got;
    }));
}

TEST(ReadWriteLockTest, OnlyReaderMayWriteButASecondReaderBlocksIt)
{
    RReadWriteLock lock;
    ASSERT_TRUE(lock.Lock(false, false));
    // The read lock stays held through the write and needs its own unlock at the end.
    EXPECT_TRUE(lock.Lock(false, true));
    lock.Unlock(true);
    {
        RTest::RLockHolder otherReader(lock, false);
        EXPECT_EQ(lock.GetReaderCount(), 2);
        EXPECT_FALSE(lock.Lock(false, true));
        EXPECT_EQ(lock.GetWritersWaiting(), 0) << "a refused try-lock stops waiting";
    }
    lock.Unlock(false);
    EXPECT_EQ(lock.GetReaderCount(), 0);
}

TEST(ReadWriteLockTest, WaitingWriterKeepsNewReadersOutButNotExistingOnes)
{
    RReadWriteLock lock;
    ASSERT_TRUE(lock.Lock(true, false));  // this thread reads

    std::atomic<bool> writerGot{false};
    std::thread writer([&] {
        lock.Lock(true, true);
        writerGot = true;
        lock.Unlock(true);
    });
    // Waits until the writer is really queued; otherwise the try-lock below could come first and
    // succeed.
    while (lock.GetWritersWaiting() == 0)
        std::this_thread::yield();

    EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(false, false); }))
        << "a new reader's try-lock must fail while a writer waits";
    // Making this thread wait would be a deadlock, since the writer in turn waits for its read
    // lock.
    EXPECT_TRUE(lock.Lock(false, false)) << "a thread that already reads may read again";
    lock.Unlock(false);
    EXPECT_FALSE(writerGot.load());

    lock.Unlock(false);
    writer.join();
    EXPECT_TRUE(writerGot.load());
    EXPECT_EQ(lock.GetOwner(), 0);
}

TEST(ReadWriteLockTest, UnlocksFromThreadsThatHoldNothingChangeNothing)
{
    RReadWriteLock lock;
    ASSERT_TRUE(lock.Lock(true, true));
    std::thread([&] {
        lock.Unlock(true);
        lock.Unlock(false);
    }).join();
    EXPECT_EQ(lock.GetWriterDepth(), 1);
    EXPECT_NE(lock.GetOwner(), 0);
    lock.Unlock(true);
    EXPECT_EQ(lock.GetOwner(), 0);
}

TEST(ReadWriteLockTest, ManyReadersBeyondTheInlineRoom)
{
    RReadWriteLock lock;
    constexpr int kReaders = 40;
    // The first latch proves that all 40 read at the same moment; the second keeps them there
    // during the checks.
    std::latch allHeld(kReaders), release(1);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            lock.Lock(true, false);
            allHeld.count_down();
            release.wait();
            lock.Unlock(false);
        });
    allHeld.wait();
    EXPECT_EQ(lock.GetReaderCount(), kReaders);
    EXPECT_FALSE(lock.Lock(false, true));
    release.count_down();
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_TRUE(lock.Lock(false, true));
    lock.Unlock(true);
}

TEST(ReadWriteLockTest, WritersExcludeEachOtherAndReaders)
{
    RReadWriteLock lock;
    int64_t shared[2] = {0, 0};  // writers keep both equal; readers check they are
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i)
            {
                // A third of the rounds write, shifted by thread: at i = 0 threads 0 and 3 write
                // while 1 and 2 read.
                const bool write = (i + t) % 3 == 0;
                RLockGuard guard(lock, true, write);
                if (write)
                {
                    ++shared[0];
                    // A reader let in between the two increments would find the values unequal.
                    ++shared[1];
                }
                else if (shared[0] != shared[1])
                {
                    ++torn;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(shared[0], shared[1]);
    EXPECT_EQ(lock.GetOwner(), 0);
    EXPECT_EQ(lock.GetReaderCount(), 0);
}

}  // namespace
