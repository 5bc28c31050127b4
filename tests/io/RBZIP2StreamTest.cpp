/*
 * Checks the bzip2 stream in both directions, against itself, Python's bz2 module and the bzip2
 * tool. Two helpers carry the life cycle the stream demands: a writer is initialized, fed,
 * finished and then terminated, and a reader is initialized and read until it returns less than
 * was asked for. Most tests share one large sample, whole or as a prefix. The error tests drain
 * damaged or foreign input and expect exceptions, and the last test counts allocations while data
 * flows.
 */
#include "io/RBZIP2Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RStreamTest;

namespace {

// With the default piece the minimum picks the whole data, so it goes out in one Write. Empty data
// causes no Write at all, yet finishing still produces a valid stream. FinishCompress has to come
// before Terminate, which throws on an unfinished writer.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int32_t quality = 100,
                              size_t piece = SIZE_MAX)
{
    RRecordingStream target;
    RBZIP2Stream bzip2;
    bzip2.Initialize(&target, true, quality);
    for (size_t at = 0; at < data.size(); at += piece)
        bzip2.Write(data.data() + at, static_cast<int64_t>(std::min(piece, data.size() - at)));
    bzip2.FinishCompress();
    bzip2.Terminate();
    return target.bytes;
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t>& compressed, int64_t piece = 65536)
{
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RBZIP2Stream bzip2;
    bzip2.Initialize(&source, false, 100);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;)
    {
        const int64_t n = bzip2.Read(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        // A short read marks the end. When the length is a multiple of the piece, one more read
        // returning 0 ends the loop: 4096 bytes in pieces of 4096 take two reads.
        if (n < piece)
            break;
    }
    EXPECT_TRUE(bzip2.IsEnd());
    EXPECT_EQ(bzip2.GetPosition(), static_cast<int64_t>(out.size()));
    return out;
}

// Built once and shared by reference, so tests must not change it. The 40000 bytes of noise
// inserted into 150000 others give 190000 bytes, the longest prefix the round trip test can take.
const std::vector<uint8_t>& Sample()
{
    static const std::vector<uint8_t> sample = [] {
        std::vector<uint8_t> bytes = RandomBytes(150000, 17, 4);
        const std::vector<uint8_t> noise = RandomBytes(40000, 18);
        bytes.insert(bytes.begin() + 9000, noise.begin(), noise.end());
        return bytes;
    }();
    return sample;
}

// Discards the data and stops at the first short read; callers want the exception raised on the
// way.
void ReadAll(RBZIP2Stream& bzip2)
{
    uint8_t buffer[512];
    while (bzip2.Read(buffer, sizeof(buffer)) == sizeof(buffer))
    {
    }
}

}  // namespace

TEST(RBZIP2StreamTest, RoundTripsAnyLengthWithAnyReadSize)
{
    for (size_t length : {0u, 1u, 4096u, 16385u, 190000u})
    {
        const std::vector<uint8_t> data(Sample().begin(), Sample().begin() + length);
        // Writing 777 bytes at a time makes the last piece shorter for each nonzero length, since
        // none is a multiple of 777.
        const std::vector<uint8_t> compressed = Compress(data, 100, 777);
        // One byte per read keeps the decoder stopping in mid-block, while 1 << 20 is more than
        // the longest input and so gets everything in a single short read.
        for (int64_t piece : {1, 4096, 1 << 20})
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " read size " << piece);
            EXPECT_EQ(Decompress(compressed, piece), data);
        }
    }
}

TEST(RBZIP2StreamTest, PythonReadsWhatItWritesAndTheOtherWayRound)
{
    R_REQUIRE_PYTHON("bz2");
    const std::vector<uint8_t>& data = Sample();
    const RTest::RToolResult decoded = RTest::RunPython(
        "import sys, bz2\n"
        "sys.stdout.buffer.write(bz2.decompress(sys.stdin.buffer.read()))",
        {}, Text(Compress(data)));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 190000-byte strings.
    EXPECT_TRUE(decoded.output == Text(data));

    // Level 1 means blocks of 100000 bytes and level 9 blocks of 900000, so the sample can need
    // several blocks at the first and fits in one at the second.
    for (int level : {1, 9})
    {
        SCOPED_TRACE(testing::Message() << "python level " << level);
        const RTest::RToolResult compressed = RTest::RunPython(
            "import sys, bz2\n"
            "sys.stdout.buffer.write(bz2.compress(sys.stdin.buffer.read(), int(sys.argv[1])))",
            {std::to_string(level)}, Text(data));
        ASSERT_EQ(compressed.exitCode, 0) << compressed.errors;
        EXPECT_EQ(Decompress(Bytes(compressed.output), 3000), data);
    }
}

TEST(RBZIP2StreamTest, TheBzip2ToolReadsWhatItWritesAndTheOtherWayRound)
{
    R_REQUIRE_TOOL("bzip2");
    const std::vector<uint8_t>& data = Sample();
    const RTest::RToolResult decoded = RTest::RunTool({"bzip2", "-d", "-c"}, Text(Compress(data)));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_TRUE(decoded.output == Text(data));

    const RTest::RToolResult compressed = RTest::RunTool({"bzip2", "-c", "-9"}, Text(data));
    ASSERT_EQ(compressed.exitCode, 0) << compressed.errors;
    EXPECT_EQ(Decompress(Bytes(compressed.output)), data);
}

// The fourth header byte is a digit giving the block size. Quality 55 yields 5, values above 100
// stay at 9, and zero or negative ones at 1.
TEST(RBZIP2StreamTest, QualityChoosesTheBlockSize)
{
    const std::vector<uint8_t> data = Bytes("block size");
    struct QualityCase
    {
        int32_t quality;
        char level;
    };
    for (const QualityCase& c : {QualityCase{100, '9'}, QualityCase{1000, '9'}, QualityCase{55, '5'},
                                 QualityCase{1, '1'}, QualityCase{0, '1'}, QualityCase{-40, '1'}})
    {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        const std::vector<uint8_t> compressed = Compress(data, c.quality);
        // Must stop the test on failure, because taking the first four bytes of a shorter vector
        // is undefined.
        ASSERT_GE(compressed.size(), 4u);
        EXPECT_EQ(Text(std::vector<uint8_t>(compressed.begin(), compressed.begin() + 4)),
                  std::string("BZh") + c.level);
        EXPECT_EQ(Decompress(compressed), data);
    }
}

TEST(RBZIP2StreamTest, ForeignAndTruncatedDataRaise)
{
    {
        const std::vector<uint8_t> text = Bytes("This is plain text, not bzip2 data at all.");
        RMemoryStream source;
        source.AttachData(text.data(), static_cast<int64_t>(text.size()));
        RBZIP2Stream bzip2;
        bzip2.Initialize(&source, false, 100);
        ExpectRException([&] { ReadAll(bzip2); }, "Source compressed stream has invalid content.",
                         256);
    }
    const std::vector<uint8_t> whole = Compress(Sample());
    // The cuts leave an empty source, a header without its level digit, half the data, and
    // everything but the last byte. They raise the same message as foreign data but with code 0
    // instead of 256, so callers can tell the two apart.
    for (size_t cut : {size_t{0}, size_t{3}, whole.size() / 2, whole.size() - 1})
    {
        SCOPED_TRACE(testing::Message() << "cut to " << cut << " of " << whole.size());
        RMemoryStream source;
        source.AttachData(whole.data(), static_cast<int64_t>(cut));
        RBZIP2Stream bzip2;
        bzip2.Initialize(&source, false, 100);
        ExpectRException([&] { ReadAll(bzip2); }, "Source compressed stream has invalid content.",
                         0);
    }
    {
        // The block checksum catches a flipped bit in the data.
        std::vector<uint8_t> damaged = whole;
        damaged[damaged.size() / 2] ^= 0x10;
        RMemoryStream source;
        source.AttachData(damaged.data(), static_cast<int64_t>(damaged.size()));
        RBZIP2Stream bzip2;
        bzip2.Initialize(&source, false, 100);
        // Only the message is compared here; the code is left open.
        try
        {
            ReadAll(bzip2);
            ADD_FAILURE() << "damaged data was read without an error";
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Source compressed stream has invalid content.");
        }
    }
}

// Garbage behind a valid header must end in the content error, never in a crash or a hang.
TEST(RBZIP2StreamTest, GarbageBehindAValidHeaderRaises)
{
    const std::vector<uint8_t> valid = Compress(Sample());
    for (uint32_t seed = 1; seed <= 100; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // A real header and block start, then noise.
        std::vector<uint8_t> garbage(valid.begin(), valid.begin() + 4 + seed % 12);
        // Between 4 and 15 real bytes are followed by 1 to 5000 of noise. Seed 1 keeps 5 bytes and
        // adds 54; seed 100 keeps 8 and adds 301, as 5300 % 5000 is 300.
        const std::vector<uint8_t> noise = RandomBytes(1 + seed * 53 % 5000, seed);
        garbage.insert(garbage.end(), noise.begin(), noise.end());
        RMemoryStream source;
        source.AttachData(garbage.data(), static_cast<int64_t>(garbage.size()));
        RBZIP2Stream bzip2;
        bzip2.Initialize(&source, false, 100);
        EXPECT_THROW(ReadAll(bzip2), RException);
    }
}

TEST(RBZIP2StreamTest, AnUnfinishedWriterCannotBeTerminated)
{
    RRecordingStream target;
    {
        RBZIP2Stream bzip2;
        bzip2.Initialize(&target, true, 100);
        bzip2.Write("abc", 3);
        // An active writer also refuses to be initialized again, so its pending data cannot be
        // dropped by reuse.
        ExpectRException([&] { bzip2.Initialize(&target, false, 100); },
                         "BZIP2 stream has not been terminated.", 256);
        ExpectRException([&] { bzip2.Terminate(); }, "BZIP2 stream has not been terminated.", 256);
        // The failed Terminate leaves the target attached. The writer then goes out of scope
        // unfinished, which its destructor has to bear without throwing.
        EXPECT_EQ(bzip2.GetSubStream(), &target);
    }
    RBZIP2Stream bzip2;
    bzip2.Initialize(&target, true, 100);
    // Finishing is enough to allow Terminate, even when nothing was written.
    bzip2.FinishCompress();
    bzip2.Terminate();
    EXPECT_EQ(bzip2.GetSubStream(), nullptr);
    uint8_t buffer[4];
    // Once terminated, the stream supports neither direction, and both calls raise with code 1.
    ExpectRException([&] { bzip2.Read(buffer, 4); },
                     "Service \"read from stream\" is not implemented.", 1);
    ExpectRException([&] { bzip2.Write(buffer, 4); },
                     "Service \"write to stream\" is not implemented.", 1);
}

TEST(RBZIP2StreamTest, PositionCountsUncompressedBytesAndSeekSkipsForward)
{
    const std::vector<uint8_t>& data = Sample();
    const std::vector<uint8_t> compressed = Compress(data);
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RBZIP2Stream bzip2;
    bzip2.Initialize(&source, false, 100);
    uint8_t buffer[10];
    EXPECT_EQ(bzip2.Read(buffer, 10), 10);
    EXPECT_EQ(bzip2.GetPosition(), 10);
    // Ten bytes are read and five skipped, so the next byte is data[15] and the position after it
    // is 16.
    bzip2.Seek(5, RStream::kSeekFromCurrent);
    EXPECT_EQ(bzip2.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], data[15]);
    EXPECT_EQ(bzip2.GetPosition(), 16);
}

TEST(RBZIP2StreamTest, WriteAndReadAllocateNothingAfterWarmUp)
{
    const std::vector<uint8_t>& data = Sample();
    {
        RCountingSink sink;
        RBZIP2Stream bzip2;
        bzip2.Initialize(&sink, true, 100);
        // Starts after Initialize and is checked before FinishCompress, so only the writes
        // themselves are measured.
        RTest::RAllocationCounter counter;
        for (size_t at = 0; at + 1000 <= data.size(); at += 1000)
            bzip2.Write(data.data() + at, 1000);
        EXPECT_EQ(counter.Allocations(), 0);
        bzip2.FinishCompress();
    }
    const std::vector<uint8_t> compressed = Compress(data);
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RBZIP2Stream bzip2;
    bzip2.Initialize(&source, false, 100);
    uint8_t buffer[1000];
    // The library sizes its tables from the first block header.
    bzip2.Read(buffer, sizeof(buffer));
    RTest::RAllocationCounter counter;
    // The sample is 190 full buffers long. One was read above, so 189 more follow and then a read
    // of 0 ends the loop.
    while (bzip2.Read(buffer, sizeof(buffer)) == sizeof(buffer))
    {
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_TRUE(bzip2.IsEnd());
}
