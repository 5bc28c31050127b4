#include "core/RScratchBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/RAllocationCounter.h"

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

TEST(ScratchBufferTest, NullAndUnpooledBlocksAreLeftAlone)
{
    ReleaseScratchBuffer(nullptr);
    RScratchBuffer outside;
    outside.sizeClass = kScratchUnpooled;
    const int32_t before = GetFreeScratchBufferCount(0);
    ReleaseScratchBuffer(&outside);
    EXPECT_EQ(GetFreeScratchBufferCount(0), before);
    EXPECT_EQ(outside.next, nullptr);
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

// A reservation of blocks held at once: the missing ones are made, what is free already counts,
// and a second reservation makes nothing. Blocks another holder keeps are not counted as free.
TEST(ScratchBufferTest, ReservingMakesTheBlocksHeldAtOnce)
{
    // The large list emptied, so that only the blocks made here serve the large requests.
    std::vector<RScratchBuffer*> drained;
    while (GetFreeScratchBufferCount(-1) > 0)
        drained.push_back(AcquireScratchBuffer(70000));

    const int64_t requests[] = {3000, 4096, 100, 150000, 90000};
    ReserveScratchBuffers(requests, 5);
    EXPECT_GE(GetFreeScratchBufferCount(2), 2);
    EXPECT_GE(GetFreeScratchBufferCount(0), 1);
    EXPECT_EQ(GetFreeScratchBufferCount(-1), 2);
    const int32_t classTwo = GetFreeScratchBufferCount(2);
    ReserveScratchBuffers(requests, 5);
    EXPECT_EQ(GetFreeScratchBufferCount(2), classTwo);
    EXPECT_EQ(GetFreeScratchBufferCount(-1), 2);

    {
        RTest::RAllocationCounter counter;
        // The large requests in the other order than reserved: each finds a block.
        RScratchScope small(requests[2]), large(requests[4]), first(requests[0]), second(requests[1]),
            larger(requests[3]);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(counter.Frees(), 0);
        // While these are held, a reservation of the same makes them again.
        ReserveScratchBuffers(requests, 5);
        EXPECT_EQ(GetFreeScratchBufferCount(-1), 2);
        EXPECT_GE(GetFreeScratchBufferCount(2), 2);
    }
    for (RScratchBuffer* b : drained)
        ReleaseScratchBuffer(b);
}

// A thread that reserves while another one processes never lowers what the pool has free, not
// even for a moment: the other thread's next block is still there (a worker warming the pool
// while the audio thread's block runs).
TEST(ScratchBufferTest, ReservingTakesNoFreeBlock)
{
    const int64_t requests[] = {16000, 16000, 12000};
    ReserveScratchBuffers(requests, 3);
    const int32_t before = GetFreeScratchBufferCount(3);
    std::atomic<bool> done{false};
    std::thread reserving([&] {
        for (int i = 0; i < 20000; ++i)
            ReserveScratchBuffers(requests, 3);
        done.store(true);
    });
    int32_t lowest = before;
    while (!done.load())
        lowest = std::min(lowest, GetFreeScratchBufferCount(3));
    reserving.join();
    EXPECT_EQ(lowest, before);
    EXPECT_EQ(GetFreeScratchBufferCount(3), before);
}

}  // namespace
