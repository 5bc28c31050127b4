#include "core/RScratchBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "support/RAllocationCounter.h"
#include "support/RLockWaitCounter.h"
#include "support/RScratchPoolDrain.h"

namespace
{

TEST(ScratchBufferTest, RequestsPickTheirSizeClass)
{
    struct Case
    {
        int64_t request;
        int32_t sizeClass;
        int32_t size;
    };
    const Case cases[] = {{0, 0, 256},         {1, 0, 256},          {256, 0, 256},
                          {257, 1, 1024},      {4096, 2, 4096},      {4097, 3, 16384},
                          {65536, 4, 65536},   {65537, -1, 65537}};
    // The large list emptied: a larger free block (another test's) would serve the last request.
    std::vector<RScratchBuffer*> drained;
    while (GetFreeScratchBufferCount(-1) > 0)
        drained.push_back(AcquireScratchBuffer(70000));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        RScratchBuffer* block = AcquireScratchBuffer(c.request);
        EXPECT_EQ(block->sizeClass, c.sizeClass);
        EXPECT_EQ(block->size, c.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data) % 32, 0u);
        std::memset(block->data, 0xAB, static_cast<size_t>(block->size));
        ReleaseScratchBuffer(block);
    }
    for (RScratchBuffer* b : drained)
        ReleaseScratchBuffer(b);
}

TEST(ScratchBufferTest, ReleasedBlockComesBackLastInFirstOut)
{
    RScratchBuffer* first = AcquireScratchBuffer(1000);
    RScratchBuffer* second = AcquireScratchBuffer(1000);
    ASSERT_NE(first, second);
    ReleaseScratchBuffer(first);
    ReleaseScratchBuffer(second);
    EXPECT_EQ(AcquireScratchBuffer(600), second);
    EXPECT_EQ(AcquireScratchBuffer(1024), first);
    ReleaseScratchBuffer(first);
    ReleaseScratchBuffer(second);
}

TEST(ScratchBufferTest, LargeBlocksAreReusedOrGrown)
{
    // Empty the large list so the test sees only its own block.
    std::vector<RScratchBuffer*> drained;
    while (GetFreeScratchBufferCount(-1) > 0)
        drained.push_back(AcquireScratchBuffer(70000));

    RScratchBuffer* block = AcquireScratchBuffer(100000);
    EXPECT_EQ(block->size, 100000);
    ReleaseScratchBuffer(block);
    RScratchBuffer* reused = AcquireScratchBuffer(80000);
    EXPECT_EQ(reused, block);
    EXPECT_EQ(reused->size, 100000);
    ReleaseScratchBuffer(reused);
    RScratchBuffer* grown = AcquireScratchBuffer(200000);
    EXPECT_EQ(grown, block);
    EXPECT_EQ(grown->size, 200000);
    std::memset(grown->data, 1, 200000);
    ReleaseScratchBuffer(grown);

    for (RScratchBuffer* b : drained)
        ReleaseScratchBuffer(b);
}

// A large request takes the smallest free block that holds it, whatever order the blocks came
// back in; only when none holds it is the largest grown.
TEST(ScratchBufferTest, LargeRequestTakesTheSmallestFreeBlockThatHoldsIt)
{
    RTest::RScratchPoolDrain drain;
    RScratchBuffer* small = AcquireScratchBuffer(100000);
    RScratchBuffer* middle = AcquireScratchBuffer(200000);
    RScratchBuffer* large = AcquireScratchBuffer(300000);
    // The largest last: at the head of a list, the first to be met.
    for (RScratchBuffer* block : {small, middle, large})
        ReleaseScratchBuffer(block);

    struct Case
    {
        int64_t request;
        RScratchBuffer* block;
    };
    const Case cases[] = {{150000, middle}, {250000, large}, {65537, small}, {200000, middle}, {100001, middle}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        RScratchBuffer* block = AcquireScratchBuffer(c.request);
        EXPECT_EQ(block, c.block);
        ReleaseScratchBuffer(block);
    }
    // With the middle one held, 150000 takes the large one rather than growing the small one.
    RScratchBuffer* held = AcquireScratchBuffer(200000);
    RScratchBuffer* next = AcquireScratchBuffer(150000);
    EXPECT_EQ(next, large);
    EXPECT_EQ(next->size, 300000);
    ReleaseScratchBuffer(next);
    ReleaseScratchBuffer(held);
    EXPECT_EQ(GetFreeScratchBufferCount(-1), 3);
}

TEST(ScratchBufferTest, NullAndUnpooledBlocksAreLeftAlone)
{
    ReleaseScratchBuffer(nullptr);
    RScratchBuffer outside;
    outside.sizeClass = kScratchUnpooled;
    const int32_t before = GetFreeScratchBufferCount(0);
    ReleaseScratchBuffer(&outside);
    EXPECT_EQ(GetFreeScratchBufferCount(0), before);
}

TEST(ScratchBufferTest, AcquireAndReleaseAllocateNothingAfterWarmUp)
{
    const int64_t sizes[] = {64, 1000, 4096, 16000, 65536, 100000};
    for (int64_t size : sizes)
    {
        RScratchScope warmUp(size);
    }
    RTest::RAllocationCounter counter;
    for (int round = 0; round < 10; ++round)
        for (int64_t size : sizes)
        {
            RScratchScope scope(size);
            scope.As<float>()[0] = 1.0f;
        }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(ScratchBufferTest, ThreadsShareThePool)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
            {
                RScratchScope scope(256 << (2 * ((i + t) % 3)));
                auto* bytes = scope.As<uint8_t>();
                std::memset(bytes, t, 256);
                for (int k = 0; k < 256; ++k)
                    ASSERT_EQ(bytes[k], t) << "a block was handed to two threads at once";
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}


// ---- Reservations

// Every thread holds what its reservation keeps, all at the same moment, and none allocates:
// the blocks of one size class and the large blocks of several reservations are all there,
// also for requests below what was reserved. The shared lists are held by others meanwhile.
TEST(ScratchBufferTest, ReservationsServeEveryHolderAtOnce)
{
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<RScratchReservation>> reservations;
    for (int t = 0; t < kThreads; ++t)
    {
        // The same class for all, large blocks of other sizes (the smaller ones first).
        const int64_t requests[] = {3000, 70000 + 10000 * t, 16000};
        reservations.push_back(std::make_unique<RScratchReservation>());
        reservations.back()->Reserve(requests, 3);
    }
    RTest::RScratchPoolDrain drain;

    std::latch held(kThreads);
    std::latch checked(kThreads);
    std::vector<int64_t> allocations(kThreads, -1);
    std::vector<std::vector<RScratchBuffer*>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            RScratchReservation& reservation = *reservations[t];
            RTest::RAllocationCounter counter;
            // Below each reservation: a request takes the smallest of its own blocks that holds it.
            RScratchScope large(reservation, 65537 + 1000 * t);
            RScratchScope first(reservation, 2049);
            RScratchScope second(reservation, 4097);
            allocations[t] = counter.Allocations() + counter.Frees();
            for (const RScratchScope* scope : {&large, &first, &second})
                std::memset(scope->Get()->data, t, 2049);
            held.arrive_and_wait();
            for (const RScratchScope* scope : {&large, &first, &second})
            {
                const auto* bytes = scope->As<uint8_t>();
                for (int k = 0; k < 2049; ++k)
                    ASSERT_EQ(bytes[k], t) << "a block was handed to two holders at once";
            }
            blocks[t] = {large.Get(), first.Get(), second.Get()};
            checked.arrive_and_wait();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(allocations[t], 0);
        ASSERT_EQ(blocks[t].size(), 3u);
        EXPECT_EQ(blocks[t][0]->sizeClass, -1);
        EXPECT_GE(blocks[t][0]->size, 70000 + 10000 * t);
        EXPECT_EQ(blocks[t][1]->sizeClass, 2);
        EXPECT_EQ(blocks[t][2]->sizeClass, 3);
    }
}

// A reservation made again keeps its blocks, and one destroyed gives them to the next: owners
// set up again and again, or made and destroyed again and again, make no block after the first,
// and the shared lists end with what they had.
TEST(ScratchBufferTest, ReservingAgainOrAnewMakesNoBlock)
{
    const int64_t requests[] = {3000, 100000};
    const int32_t freeSmall = GetFreeScratchBufferCount(2);
    const int32_t freeLarge = GetFreeScratchBufferCount(-1);
    {
        RScratchReservation first;
        first.Reserve(requests, 2);
    }
    const int32_t afterSmall = GetFreeScratchBufferCount(2);
    const int32_t afterLarge = GetFreeScratchBufferCount(-1);
    EXPECT_GE(afterSmall, std::max(freeSmall, 1));
    EXPECT_GE(afterLarge, std::max(freeLarge, 1));

    RTest::RAllocationCounter counter;
    for (int round = 0; round < 50; ++round)
    {
        RScratchReservation reservation;
        reservation.Reserve(requests, 2);
        // The same sizes in another order, a request of the same class, a large one that the
        // kept block holds.
        const int64_t again[][2] = {{100000, 3000}, {4096, 100000}, {2049, 90000}};
        for (const auto& other : again)
            reservation.Reserve(other, 2);
        EXPECT_EQ(reservation.GetBlockCount(), 2);
        RScratchScope scope(reservation, 90000);
        EXPECT_EQ(scope.Get()->size, 100000);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(counter.Frees(), 0);
    EXPECT_EQ(GetFreeScratchBufferCount(2), afterSmall);
    EXPECT_EQ(GetFreeScratchBufferCount(-1), afterLarge);
}

// A block held while its reservation gives it up goes to the shared lists when released, once;
// the reservation's other blocks go there at once.
TEST(ScratchBufferTest, HeldBlockGivenUpReturnsToTheSharedListsOnRelease)
{
    RTest::RScratchPoolDrain drain;
    auto reservation = std::make_unique<RScratchReservation>();
    const int64_t requests[] = {5000, 5000};
    reservation->Reserve(requests, 2);
    RScratchBuffer* held = reservation->Acquire(5000);
    reservation.reset();
    EXPECT_EQ(GetFreeScratchBufferCount(3), 1);
    ReleaseScratchBuffer(held);
    EXPECT_EQ(GetFreeScratchBufferCount(3), 2);

    // Both are taken again by the next reservation, the held one included.
    RTest::RAllocationCounter counter;
    RScratchReservation next;
    next.Reserve(requests, 2);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(GetFreeScratchBufferCount(3), 0);
    RScratchScope a(next, 5000), b(next, 5000);
    EXPECT_TRUE(a.Get() == held || b.Get() == held);
}

// What a reservation does not cover comes from the shared lists; a reservation of too many
// blocks or too large a request is refused and leaves the reservation as it was.
TEST(ScratchBufferTest, RequestsBeyondTheReservationComeFromTheSharedLists)
{
    RScratchReservation reservation;
    reservation.Reserve(1000);
    RScratchBuffer* own = reservation.Acquire(1000);
    RScratchBuffer* beyond = reservation.Acquire(1000);
    RScratchBuffer* larger = reservation.Acquire(2000);
    EXPECT_NE(own, beyond);
    EXPECT_EQ(beyond->sizeClass, 1);
    EXPECT_EQ(larger->sizeClass, 2);
    ReleaseScratchBuffer(larger);
    ReleaseScratchBuffer(beyond);
    ReleaseScratchBuffer(own);
    RScratchScope again(reservation, 1);
    EXPECT_EQ(again.Get(), own);

    const int64_t tooMany[RScratchReservation::kMaxBlocks + 1] = {};
    EXPECT_THROW(reservation.Reserve(tooMany, RScratchReservation::kMaxBlocks + 1), RException);
    EXPECT_THROW(reservation.Reserve(int64_t{1} << 32), RException);
    EXPECT_EQ(reservation.GetBlockCount(), 1);
    EXPECT_THROW(reservation.Acquire(int64_t{1} << 32), RException);
}

// Acquire and release never take a lock nor wait, from a reservation or from the shared lists,
// while another thread reserves, makes blocks and gives them back all the time.
TEST(ScratchBufferTest, AcquireAndReleaseTakeNoLock)
{
    if (!RTest::RLockWaitCounter::Counts())
        GTEST_SKIP() << "sanitizer builds count no lock takes";
    RScratchReservation reservation;
    const int64_t requests[] = {3000, 100000};
    reservation.Reserve(requests, 2);
    for (const int64_t size : {1000, 70000})
        ReleaseScratchBuffer(AcquireScratchBuffer(size));

    std::atomic<bool> stop{false};
    std::latch started(1);
    std::thread reserving([&] {
        started.count_down();
        for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
        {
            RScratchReservation other;
            other.Reserve(65537 + (i % 64) * 4096);  // grows the pool now and then
            RScratchScope scope(other, 65537);
        }
    });
    started.wait();
    RTest::RLockWaitCounter waits;
    for (int round = 0; round < 2000; ++round)
    {
        RScratchScope own(reservation, 100000), second(reservation, 3000);
        RScratchBuffer* shared = AcquireScratchBuffer(1000);
        ReleaseScratchBuffer(shared);
    }
    const int64_t takes = waits.MutexTakes();
    const int64_t otherWaits = waits.Waits();
    stop.store(true);
    reserving.join();
    EXPECT_EQ(takes, 0);
    EXPECT_EQ(otherWaits, 0);
}

// Many threads take and give back shared blocks of every kind and their reservations' blocks at
// once while another one reserves again and again: no block is ever handed to two holders (and,
// under ThreadSanitizer, no access races).
TEST(ScratchBufferTest, ManyThreadsAcquireAndReleaseAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 600;
    std::latch start(kThreads + 1);
    std::atomic<int> failures{0};
    const auto check = [&](const RScratchBuffer* block, uint8_t mark) {
        const auto* bytes = block->As<const uint8_t>();
        for (int k = 0; k < 64; ++k)
            if (bytes[k] != mark)
            {
                failures.fetch_add(1);
                return;
            }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            RScratchReservation reservation;
            const int64_t requests[] = {2000, 80000 + 4096 * t};
            reservation.Reserve(requests, 2);
            std::mt19937 random(static_cast<uint32_t>(t + 1));
            const int64_t sizes[] = {64, 300, 1024, 5000, 20000, 65536, 65537, 90000, 150000};
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
            {
                const auto mark = static_cast<uint8_t>(t * 16 + round % 16);
                RScratchScope own(reservation, 80000), small(reservation, 2000);
                RScratchBuffer* shared[3] = {};
                for (RScratchBuffer*& block : shared)
                    block = AcquireScratchBuffer(sizes[random() % std::size(sizes)]);
                for (const RScratchScope* scope : {&own, &small})
                    std::memset(scope->Get()->data, mark, 64);
                for (RScratchBuffer* block : shared)
                    std::memset(block->data, mark, 64);
                for (const RScratchScope* scope : {&own, &small})
                    check(scope->Get(), mark);
                for (RScratchBuffer* block : shared)
                {
                    check(block, mark);
                    ReleaseScratchBuffer(block);
                }
            }
        });
    std::thread reserving([&] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round)
        {
            RScratchReservation other;
            const int64_t requests[] = {300, 65537 + (round % 8) * 8192};
            other.Reserve(requests, 2);
            other.Reserve(requests[round % 2]);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    reserving.join();
    EXPECT_EQ(failures.load(), 0) << "a block was handed to two holders at once";
}

}  // namespace
