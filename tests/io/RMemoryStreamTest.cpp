/*
 * Exercises a growable in-memory stream that either owns its block or borrows a caller's bytes.
 * The tests write data, move the one position shared by reads and writes, and compare counts,
 * contents and capacity. Because writes leave the position behind the last byte, a test has to
 * seek back before it can read its data. Attaching, writing, clearing and detaching change who
 * holds the bytes, and an allocation counter checks what growth and reading cost.
 */
#include "io/RMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/RBuffer.h"
#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"

using namespace RStreamTest;

namespace {

// Copies from byte 0 up to the size, whatever the current position is, so a check needs no rewind
// and does not disturb the stream. The result is independent of the block, which a later write may
// move. A stream without data gives a null pointer and size 0, hence an empty range.
std::vector<uint8_t> Contents(const RMemoryStream& stream)
{
    auto& s = const_cast<RMemoryStream&>(stream);
    const uint8_t* data = s.GetData();
    return std::vector<uint8_t>(data, data + s.GetSize());
}

}  // namespace

TEST(RMemoryStreamTest, GrowsByPowersOfTwoAfterTheFirstExactBlock)
{
    RMemoryStream stream;
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetData(), nullptr);

    stream.Write("abcde", 5);
    EXPECT_EQ(stream.GetCapacity(), 5);
    // Six bytes no longer fit into the exact block of 5, so the capacity goes to 8, the next power
    // of two.
    stream.Write("f", 1);
    EXPECT_EQ(stream.GetCapacity(), 8);
    const std::vector<uint8_t> hundred(100, 'x');
    stream.Write(hundred.data(), 100);
    // 6 + 100 = 106 bytes are needed, and growth goes straight from 8 to 128 in one write.
    EXPECT_EQ(stream.GetCapacity(), 128);
    EXPECT_EQ(stream.GetSize(), 106);
    EXPECT_EQ(stream.GetPosition(), 106);
    EXPECT_EQ(Text(Contents(stream)).substr(0, 7), "abcdefx");
}

TEST(RMemoryStreamTest, AppendingManySmallPiecesReallocatesLogarithmically)
{
    RMemoryStream stream;
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 100000; ++i)
    {
        const uint8_t byte = static_cast<uint8_t>(i);
        stream.Write(&byte, 1);
    }
    // Capacities 1, 2, 4 and so on up to 131072 (2 to the 17th) make 18 blocks, so the limit of 20
    // leaves little slack. Growth by a fixed amount would exceed it by far.
    EXPECT_LE(counter.Allocations(), 20);
    EXPECT_EQ(stream.GetSize(), 100000);
    EXPECT_EQ(stream.GetCapacity(), 131072);
}

TEST(RMemoryStreamTest, WriteBelowTheSizeOverwritesAndPastItGrows)
{
    RMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.Seek(2, RStream::kSeekFromStart);
    stream.Write("XY", 2);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(stream.GetPosition(), 4);
    // Starting at 4, this replaces "ef" and adds one byte past the old end, so the size becomes 4
    // + 3 = 7.
    stream.Write("123", 3);
    EXPECT_EQ(stream.GetSize(), 7);
    EXPECT_EQ(Text(Contents(stream)), "abXY123");
}

TEST(RMemoryStreamTest, AppendingItsOwnBytesSurvivesTheBlockMoving)
{
    RMemoryStream stream;
    stream.Write("abcd", 4);
    // Each pass doubles the data, 4 * 2^6 = 256, and passes the stream's own block as the source.
    // The old block must stay readable until its bytes are copied, or a pass that grows would read
    // freed memory.
    for (int i = 0; i < 6; ++i)
        stream.Write(stream.GetData(), stream.GetSize());
    EXPECT_EQ(stream.GetSize(), 256);
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += "abcd";
    EXPECT_EQ(Text(Contents(stream)), expected);
}

TEST(RMemoryStreamTest, ReadDeliversWhatIsLeft)
{
    RMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.Seek(0, RStream::kSeekFromStart);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_FALSE(stream.IsEnd());
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_EQ(stream.Read(buffer, 0), 0);
}

TEST(RMemoryStreamTest, NegativeSizesRaiseAndChangeNothing)
{
    RMemoryStream stream;
    stream.Write("abc", 3);
    char buffer[4];
    ExpectRException([&] { stream.Write("x", -1); },
                     "Trying to write a block of negative size.", 0);
    ExpectRException([&] { stream.Read(buffer, -1); },
                     "Trying to read a block of negative size.", 0);
    ExpectRException([&] { stream.ReadLine(buffer, -1); },
                     "Trying to read a string of negative size.", 0);
    // The rejected calls must fail before they touch the size or the position, so both still show
    // the three bytes written first.
    EXPECT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(stream.GetPosition(), 3);
}

TEST(RMemoryStreamTest, SeekClampsToTheData)
{
    // Each case first moves to start, then applies offset from origin, where 0 counts from the
    // start, 1 from the current position and 2 from the end.
    struct SeekCase
    {
        int64_t start;
        int64_t offset;
        int32_t origin;
        int64_t expected;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // With ten bytes of data, {3, 4, 1} gives 3 + 4 = 7 and {3, -3, 2} gives 10 - 3 = 7. Results
    // outside 0 to 10 are clamped, and 5 + kMax must reach 10 without overflowing on the way.
    const SeekCase cases[] = {
        {0, 1000, 0, 10}, {3, -5, 1, 0},  {3, 4, 1, 7},   {3, -3, 2, 7},     {3, 5, 2, 10},
        {3, -20, 2, 0},   {5, 0, 0, 0},   {5, kMax, 1, 10}, {5, kMin, 1, 0}, {5, kMin, 2, 0},
    };
    RMemoryStream stream;
    stream.Write("0123456789", 10);
    for (const SeekCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        stream.Seek(c.start, RStream::kSeekFromStart);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(stream.GetPosition(), c.expected);
    }
    stream.Seek(4, 0);
    ExpectRException([&] { stream.Seek(0, 3); }, "Invalid seek origin.", 2);
    EXPECT_EQ(stream.GetPosition(), 4);
}

TEST(RMemoryStreamTest, ReadLineFollowsTheLineRules)
{
    // The capacity includes the terminator. Result 0 means the line was completed by an LF or by
    // the end of the data, 1 means the buffer filled up first, and 2 means nothing was left to
    // read.
    struct Step
    {
        int64_t capacity;
        int32_t result;
        std::string text;
        int64_t position;
    };
    struct LineCase
    {
        std::string bytes;
        std::vector<Step> steps;
    };
    // In the second case, capacity 2 has room for "a" only, so the position stops at 1. The next
    // call returns "b" and also consumes CR and LF, which moves it to 4. Carriage returns are
    // consumed but not delivered, so three of them alone form one empty line.
    const LineCase cases[] = {
        {"ab\r\ncd", {{10, 0, "ab", 4}, {10, 0, "cd", 6}, {10, 2, "", 6}}},
        {"ab\r\ncd", {{2, 1, "a", 1}, {10, 0, "b", 4}}},
        {"\n", {{10, 0, "", 1}, {10, 2, "", 1}}},
        // A line of exactly capacity - 1 characters fills the buffer; its LF gives an empty line.
        {"abc\nd", {{4, 1, "abc", 3}, {4, 0, "", 4}, {4, 0, "d", 5}}},
        // Capacity 1 leaves room only for the terminator and consumes nothing.
        {"xy", {{1, 1, "", 0}, {4, 0, "xy", 2}}},
        {"\r\r\r", {{10, 0, "", 3}}},
    };
    for (const LineCase& c : cases)
    {
        RMemoryStream stream;
        stream.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        stream.Seek(0, 0);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "bytes \"" << c.bytes << "\" step " << i);
            char buffer[16];
            // The filler leaves no zero byte in the buffer, so the text matches only if ReadLine
            // puts the terminator in the right place.
            std::memset(buffer, '#', sizeof(buffer));
            EXPECT_EQ(stream.ReadLine(buffer, step.capacity), step.result);
            EXPECT_EQ(std::string(buffer), step.text);
            EXPECT_EQ(stream.GetPosition(), step.position);
        }
    }
}

TEST(RMemoryStreamTest, ReadLineKeepsZeroBytesAndCapacityZeroTouchesNothing)
{
    RMemoryStream stream;
    stream.Write("a\0b\n", 4);
    stream.Seek(0, 0);
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    // Capacity 0 has no room even for a terminator. The result 0 equals that of a completed line,
    // so only the untouched buffer and position show that nothing was read.
    EXPECT_EQ(stream.ReadLine(buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.ReadLine(buffer, 8), 0);
    // The explicit length of 4 is needed to compare past the embedded zero; the last zero is the
    // terminator, standing where the LF was.
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
}

TEST(RMemoryStreamTest, BorrowedDataIsReadButNeverWrittenOrFreed)
{
    static const char kView[] = "hello world";
    RMemoryStream stream;
    stream.Write("own", 3);
    // The length 11 leaves out the literal's terminating zero. Attaching replaces the block the
    // stream owned and resets the position from 3 to 0.
    stream.AttachData(kView, 11);
    EXPECT_TRUE(stream.IsBorrowed());
    EXPECT_EQ(stream.GetSize(), 11);
    EXPECT_EQ(stream.GetCapacity(), 11);
    EXPECT_EQ(stream.GetPosition(), 0);
    char buffer[6] = {};
    EXPECT_EQ(stream.Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer), "hello");

    // The view may be read-only memory: a write moves the data into a block of the stream's own.
    stream.Seek(0, 0);
    stream.Write("J", 1);
    EXPECT_FALSE(stream.IsBorrowed());
    EXPECT_EQ(Text(Contents(stream)), "Jello world");
    EXPECT_EQ(std::string(kView), "hello world");
    EXPECT_NE(stream.GetData(), reinterpret_cast<const uint8_t*>(kView));

    RBuffer buffer2;
    buffer2.Attach(kView, 5);
    stream.AttachBuffer(buffer2);
    EXPECT_EQ(Text(Contents(stream)), "hello");
    // Clearing ends only the stream's own use of the view; the buffer it was attached from still
    // points at the same bytes.
    stream.Clear();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_FALSE(stream.IsBorrowed());
    EXPECT_EQ(buffer2.GetData(), reinterpret_cast<const uint8_t*>(kView));
}

TEST(RMemoryStreamTest, DetachHandsTheBlockOver)
{
    RMemoryStream stream;
    const std::vector<uint8_t> bytes(100, 7);
    stream.Write(bytes.data(), 100);
    EXPECT_EQ(stream.GetCapacity(), 100);
    stream.Write("x", 1);
    EXPECT_EQ(stream.GetCapacity(), 128);

    RBuffer owned;
    stream.Detach(owned);
    // The buffer reports the 101 bytes in use, not the 128 of the block's capacity.
    EXPECT_EQ(owned.GetSize(), 101);
    EXPECT_FALSE(owned.IsBorrowed());
    EXPECT_EQ(owned.GetData()[100], 'x');
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetCapacity(), 0);

    static const char kView[] = "view";
    stream.AttachData(kView, 4);
    RBuffer borrowed;
    // The borrowed state travels with the pointer, so the new holder does not take ownership of
    // the static array.
    stream.Detach(borrowed);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.GetData(), reinterpret_cast<const uint8_t*>(kView));
    EXPECT_EQ(borrowed.GetSize(), 4);
    EXPECT_FALSE(stream.IsBorrowed());

    // Starting with three bytes shows that detaching from a stream without data still replaces
    // what the target held.
    RBuffer empty(3);
    stream.Detach(empty);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(RMemoryStreamTest, ReadingAndSeekingAllocateNothing)
{
    RMemoryStream stream;
    const std::vector<uint8_t> bytes = Bytes("line one\nline two\r\nend");
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    char buffer[32];
    // Counting starts after the write, so the stream's own block is not included.
    RTest::RAllocationCounter counter;
    stream.Seek(0, 0);
    stream.Read(buffer, 4);
    stream.ReadLine(buffer, sizeof(buffer));
    stream.ReadLine(buffer, sizeof(buffer));
    stream.Seek(-3, RStream::kSeekFromEnd);
    // Three bytes written from three before the end finish exactly at the size, so the block need
    // not grow.
    stream.Write("END", 3);
    EXPECT_EQ(counter.Allocations(), 0);
}
