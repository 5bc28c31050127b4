/*
 * Checks a buffered writer through a target that records the size of each call and the bytes it
 * receives. Small puts collect in the buffer and are handed over when room runs out, before a long
 * run, or on flush, detach or destruction. Several tests put the writer in an inner scope so that
 * its destructor has sent the rest before the target is examined.
 */
#include "io/RBufferedWriter.h"

#include <gtest/gtest.h>

#include <random>

#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"

using namespace RStreamTest;

TEST(RBufferedWriterTest, PutByteHandsOverWhenOneByteOfRoomIsLeft)
{
    RRecordingStream target;
    {
        RBufferedWriter writer(&target, 4);
        for (char c : std::string("abcdefg"))
            writer.PutByte(static_cast<uint8_t>(c));
        // Three bytes fill a 4-byte buffer; the fourth first sends them.
        EXPECT_EQ(target.calls, (std::vector<int64_t>{3, 3}));
        // The d sent abc and the g sent def, so only g is still held; the destructor sends it as
        // the last call of 1.
        EXPECT_EQ(writer.GetUsed(), 1);
    }
    EXPECT_EQ(target.calls, (std::vector<int64_t>{3, 3, 1}));
    EXPECT_EQ(Text(target.bytes), "abcdefg");
}

TEST(RBufferedWriterTest, LongRunsGoStraightToTheTarget)
{
    RRecordingStream target;
    RBufferedWriter writer(&target, 8);
    writer.PutBytes("abc", 3);
    writer.PutBytes("defg", 4);
    EXPECT_TRUE(target.calls.empty());
    // The 7 buffered bytes must leave first to keep the order. The run of 10 then passes in one
    // call instead of being cut to the 8-byte buffer.
    writer.PutBytes("hijklmnopq", 10);
    EXPECT_EQ(target.calls, (std::vector<int64_t>{7, 10}));
    writer.Detach();
    EXPECT_EQ(Text(target.bytes), "abcdefghijklmnopq");
    EXPECT_EQ(writer.GetTarget(), nullptr);
}

// The target must receive the same bytes however the pieces are cut and whatever the buffer's
// capacity, also capacities smaller than a value.
TEST(RBufferedWriterTest, OutputIsIndependentOfHowItIsCut)
{
    const uint32_t seed = 1234;
    std::mt19937 random(seed);
    struct Piece
    {
        int kind;  // 0 byte, 1..3 values of 2, 4, 8 bytes, 4 double, 5 run of bytes
        uint64_t value;
        std::vector<uint8_t> run;
    };
    std::vector<Piece> pieces(3000);
    std::vector<uint8_t> expected;
    for (Piece& p : pieces)
    {
        p.kind = static_cast<int>(random() % 6);
        p.value = (uint64_t{random()} << 32) | random();
        // Lengths run from 0 to 39, so empty runs occur too.
        if (p.kind == 5)
            p.run.assign(random() % 40, static_cast<uint8_t>(p.value));
        // Indexed by kind; a run counts 0 here because its bytes are appended separately.
        const int sizes[] = {1, 2, 4, 8, 8, 0};
        // The masked value fits a double exactly, and the writer is given the same expression
        // below.
        const double asDouble = static_cast<double>(p.value & 0xFFFF);
        // Taking the leading bytes of the 64-bit value matches the narrowing casts below on a
        // little-endian machine, where the low bytes come first.
        const void* bytes = p.kind == 4 ? static_cast<const void*>(&asDouble) : &p.value;
        const auto* b = static_cast<const uint8_t*>(bytes);
        expected.insert(expected.end(), b, b + sizes[p.kind]);
        expected.insert(expected.end(), p.run.begin(), p.run.end());
    }

    for (int64_t capacity : {0, 1, 2, 3, 5, 8, 64, 1024})
    {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity << " seed " << seed);
        RRecordingStream target;
        {
            RBufferedWriter writer(&target, capacity);
            for (const Piece& p : pieces)
            {
                switch (p.kind)
                {
                case 0: writer.PutByte(static_cast<uint8_t>(p.value)); break;
                case 1: writer.PutValue(static_cast<uint16_t>(p.value)); break;
                case 2: writer.PutValue(static_cast<uint32_t>(p.value)); break;
                case 3: writer.PutValue(p.value); break;
                case 4: writer.PutValue(static_cast<double>(p.value & 0xFFFF)); break;
                default: writer.PutBytes(p.run.data(), static_cast<int64_t>(p.run.size()));
                }
            }
        }
        EXPECT_EQ(target.bytes, expected);
        // Even empty runs and empty buffers must not reach the target as calls of zero bytes.
        for (int64_t call : target.calls)
            EXPECT_GT(call, 0);
    }
}

TEST(RBufferedWriterTest, BorrowedBufferIsUsedAndKept)
{
    uint8_t storage[16];
    RRecordingStream target;
    {
        RBufferedWriter writer(&target, storage, sizeof(storage));
        // The lowest byte, 0x61 or 'a', lies first in little-endian memory, so the storage reads
        // abcd before anything is sent.
        writer.PutValue(uint32_t{0x64636261});
        EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 4), "abcd");
    }
    EXPECT_EQ(Text(target.bytes), "abcd");
}

TEST(RBufferedWriterTest, DestructorSwallowsAFailingTarget)
{
    RRecordingStream target;
    target.failWrites = true;
    EXPECT_NO_THROW({
        RBufferedWriter writer(&target, 16);
        writer.PutBytes("abc", 3);
    });
    RBufferedWriter writer(&target, 16);
    writer.PutBytes("abc", 3);
    // Unlike the destructor, Detach reports the failure. It still drops the buffered bytes and the
    // target, so nothing is sent a second time.
    ExpectRException([&] { writer.Detach(); }, "Target failed.", 256);
    EXPECT_EQ(writer.GetUsed(), 0);
    EXPECT_EQ(writer.GetTarget(), nullptr);
}

TEST(RBufferedWriterTest, PuttingAllocatesNothing)
{
    RCountingSink sink;
    RBufferedWriter writer(&sink, 64);
    const uint8_t run[80] = {};
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
    {
        writer.PutByte(1);
        writer.PutValue(uint64_t{2});
        // Runs of 40 to 79 bytes against a buffer of 64 exercise both collecting and direct
        // passing, and stay within the 80-byte array.
        writer.PutBytes(run, 40 + i % 40);
    }
    writer.FlushBuffer();
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_GT(sink.written, 0);
}
