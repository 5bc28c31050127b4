/*
 * Exercises a byte buffer that either owns its block or borrows one from outside, and a pool that
 * hands out such buffers. The buffer tests compare block addresses to tell a transfer of ownership
 * from a copy, and compare contents to show that a borrowed block is left unchanged. The pool
 * tests cover reuse of a released record, the number of allocations behind many records, and use
 * from several threads at once.
 */
#include "core/RBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "support/RAllocationCounter.h"

namespace
{

RBuffer Bytes(std::initializer_list<uint8_t> bytes)
{
    RBuffer buffer(static_cast<int64_t>(bytes.size()));
    std::memcpy(buffer.GetData(), bytes.begin(), bytes.size());
    return buffer;
}

// Turns the exception into its text so that a failing case shows which message came; a call that
// returns normally yields "no exception" and fails the comparison.
std::string MessageOf(const RBuffer& buffer, int64_t offset)
{
    try
    {
        buffer.GetStringLength(offset);
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetCode(), 0);
        return e.GetMessageUTF8();
    }
    return "no exception";
}

TEST(BufferTest, GetStringLength)
{
    const RBuffer text = Bytes({0x61, 0x62, 0x00});
    EXPECT_EQ(text.GetStringLength(0), 2);
    EXPECT_EQ(text.GetStringLength(1), 1);
    EXPECT_EQ(text.GetStringLength(2), 0);
    // The offset must be below the size: 2 still works, standing on the terminator with length 0,
    // but 3 does not. An empty buffer therefore has no valid offset, not even 0.
    EXPECT_EQ(MessageOf(text, 3), "Invalid buffer GetStringLength call.");
    EXPECT_EQ(MessageOf(text, -1), "Invalid buffer GetStringLength call.");
    EXPECT_EQ(MessageOf(RBuffer(), 0), "Invalid buffer GetStringLength call.");
    EXPECT_EQ(MessageOf(Bytes({0x61, 0x62}), 0), "Not a terminated string for GetStringLength.");
}

TEST(BufferTest, AttachedBlockIsNeverFreedOrResizedInPlace)
{
    uint8_t outside[4] = {1, 2, 3, 4};
    RBuffer buffer(16);
    {
        RTest::RAllocationCounter counter;
        buffer.Attach(outside, 4);  // frees the owned block, allocates nothing
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_TRUE(buffer.IsBorrowed());
    EXPECT_EQ(buffer.GetData(), outside);
    EXPECT_EQ(buffer.GetSize(), 4);

    RBuffer copy(buffer);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_NE(copy.GetData(), outside);
    EXPECT_EQ(std::memcmp(copy.GetData(), outside, 4), 0);

    // Growing a borrowed buffer continues on an owned copy; the outside block is untouched.
    buffer.Resize(6);
    EXPECT_FALSE(buffer.IsBorrowed());
    EXPECT_NE(buffer.GetData(), outside);
    const uint8_t grown[6] = {1, 2, 3, 4, 0, 0};
    EXPECT_EQ(std::memcmp(buffer.GetData(), grown, 6), 0);

    RBuffer attached;
    attached.Attach(outside, 4);
    // Clearing only lets go of a borrowed block; the comparison at the end shows that its bytes
    // were not wiped either.
    attached.Clear();
    EXPECT_EQ(attached.GetData(), nullptr);
    EXPECT_FALSE(attached.IsBorrowed());
    const uint8_t original[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(outside, original, 4), 0);
}

TEST(BufferTest, ResizeKeepsContentsAndZeroFillsGrowth)
{
    RBuffer buffer = Bytes({9, 8, 7});
    buffer.Resize(5);
    const uint8_t grown[5] = {9, 8, 7, 0, 0};
    EXPECT_EQ(std::memcmp(buffer.GetData(), grown, 5), 0);
    buffer.Resize(2);
    EXPECT_EQ(buffer.GetSize(), 2);
    EXPECT_EQ(buffer.GetData()[1], 8);
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_THROW(buffer.Resize(-1), RException);
}

TEST(BufferTest, MovesAndDetachTransferOwnership)
{
    RBuffer source = Bytes({1, 2, 3});
    const uint8_t* block = source.GetData();
    RBuffer target(std::move(source));
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0);

    // Detach leaves the buffer empty and makes the caller responsible for the block. Adopt passes
    // that duty on to the new buffer; without it the block would leak.
    uint8_t* detached = target.Detach();
    EXPECT_EQ(detached, block);
    EXPECT_EQ(target.GetSize(), 0);
    RBuffer adopted;
    adopted.Adopt(detached, 3);
    EXPECT_FALSE(adopted.IsBorrowed());
    EXPECT_EQ(adopted.GetData()[2], 3);
}

TEST(BufferPoolTest, RecordsAreReusedAndCarvedWithoutPerRecordAllocation)
{
    RBufferPool pool;
    RBuffer* first = pool.Acquire();
    EXPECT_EQ(first->GetSize(), 0);
    first->Resize(10);
    pool.Release(first);  // frees the block too
    RBuffer* again = pool.Acquire();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetData(), nullptr);
    pool.Release(again);
    pool.Release(nullptr);

    // One chunk serves at least 162 records; records never overlap.
    std::vector<RBuffer*> records;
    // Reserved before counting starts, so that growth of the vector is not mistaken for an
    // allocation by the pool.
    records.reserve(162);
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 162; ++i)
        records.push_back(pool.Acquire());
    EXPECT_LE(counter.Allocations(), 1);  // at most one new chunk
    std::set<RBuffer*> distinct(records.begin(), records.end());
    EXPECT_EQ(distinct.size(), records.size());
    for (RBuffer* record : records)
        pool.Release(record);
}

TEST(BufferPoolTest, AnyThreadMayAcquireAndRelease)
{
    RBufferPool& pool = RBufferPool::Instance();
    std::vector<std::thread> threads;
    // Each thread writes its own number and reads it back, so a record handed to two threads at
    // once can show up as a foreign value. The number is captured by value because the loop goes
    // on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 2000; ++i)
            {
                RBuffer* record = pool.Acquire();
                // Sizes run from 1 to 7, never 0, so the first byte exists for the write below.
                record->Resize(1 + (i + t) % 7);
                record->GetData()[0] = static_cast<uint8_t>(t);
                EXPECT_EQ(record->GetData()[0], t);
                pool.Release(record);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace
