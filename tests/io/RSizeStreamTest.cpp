/*
 * Exercises a stream that limits reading and writing to a fixed number of bytes of another stream,
 * counted from where that stream stands. The tests compare the window's own position with that of
 * the target, and check what happens at the limit, on a seek and without a target.
 */
#include "io/RSizeStream.h"

#include <gtest/gtest.h>

#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"

using namespace RStreamTest;

// Starting at 3 with size 4, the window covers "3456". The first read takes "345", the second asks
// for 10 and gets the one byte left, and the target ends at 3 + 4 = 7.
TEST(RSizeStreamTest, ReadsExactlyTheWindowFromTheTargetsPosition)
{
    RMemoryStream target;
    target.Write("0123456789", 10);
    target.Seek(3, 0);
    RSizeStream window(&target, 4);
    EXPECT_TRUE(window.IsOpen());
    EXPECT_EQ(window.GetSubStream(), &target);
    EXPECT_EQ(window.GetSize(), 4);

    char buffer[10] = {};
    EXPECT_EQ(window.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
    EXPECT_FALSE(window.IsEnd());
    EXPECT_EQ(window.Read(buffer, 10), 1);
    EXPECT_EQ(buffer[0], '6');
    EXPECT_TRUE(window.IsEnd());
    EXPECT_EQ(window.GetPosition(), 4);
    EXPECT_EQ(window.Read(buffer, 10), 0);
    EXPECT_EQ(target.GetPosition(), 7);
}

TEST(RSizeStreamTest, WindowLongerThanTheTargetEndsWithTheTarget)
{
    RMemoryStream target;
    target.Write("abc", 3);
    target.Seek(1, 0);
    RSizeStream window(&target, 100);
    char buffer[8];
    EXPECT_EQ(window.Read(buffer, 8), 2);
    EXPECT_EQ(window.Read(buffer, 8), 0);
    EXPECT_EQ(window.GetPosition(), 2);
}

// Two of the four bytes are used, so "cdef" is split: "cd" reaches the target and the rest raises.
// A failed write can therefore have written part of its data.
TEST(RSizeStreamTest, WritePassesWhatFitsThenRaises)
{
    RRecordingStream target;
    RSizeStream window(&target, 4);
    window.Write("ab", 2);
    ExpectRException([&] { window.Write("cdef", 4); },
                     "The stream cannot be written, because its size is out of range.", 256);
    EXPECT_EQ(Text(target.bytes), "abcd");
    EXPECT_EQ(window.GetPosition(), 4);
    ExpectRException([&] { window.Write("g", 1); },
                     "The stream cannot be written, because its size is out of range.", 256);
    // The two calls are "ab" and "cd"; the refused "g" never reached the target.
    EXPECT_EQ(target.calls.size(), 2u);
    // An empty write fits even in a full window.
    window.Write("", 0);

    window.Flush();
    EXPECT_EQ(target.flushes, 1);
}

TEST(RSizeStreamTest, SeeksOnlyToWhereItAlreadyIs)
{
    RMemoryStream target;
    target.Write("0123456789", 10);
    target.Seek(0, 0);
    RSizeStream window(&target, 6);
    char buffer[2];
    window.Read(buffer, 2);
    EXPECT_EQ(window.Seek(2, RStream::kSeekFromStart), 2);
    EXPECT_EQ(window.Seek(2, RStream::kSeekFromEnd), 2);
    ExpectRException([&] { window.Seek(0, RStream::kSeekFromStart); },
                     "Seeking operation is forbidden for the size-stream.", 256);
    ExpectRException([&] { window.Seek(3, RStream::kSeekFromStart); },
                     "Seeking operation is forbidden for the size-stream.", 256);
    // The refused seeks have left the position where it was.
    EXPECT_EQ(window.GetPosition(), 2);
    ExpectRException([&] { window.Truncate(); }, "Service \"truncate stream\" is not implemented.",
                     1);
}

TEST(RSizeStreamTest, WithoutTargetItIsClosedAndEmpty)
{
    RSizeStream window;
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.GetSubStream(), nullptr);
    char buffer[4];
    EXPECT_EQ(window.Read(buffer, 4), 0);
    window.Flush();
    // A size without a target gives no room: reads return 0 and a write raises, just as before the
    // call.
    window.Initialize(nullptr, 8);
    EXPECT_EQ(window.Read(buffer, 4), 0);
    ExpectRException([&] { window.Write("x", 1); },
                     "The stream cannot be written, because its size is out of range.", 256);
}
