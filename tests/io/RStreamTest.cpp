/*
 * Covers the behaviour a stream inherits when it overrides little or nothing, and the free
 * functions that read lines, text and hex from a stream. Small test streams stand in for real
 * ones: one overrides nothing, one records the writes it receives, and one serves bytes,
 * optionally in short pieces. Comparing calls, bytes and positions shows how the inherited
 * operations are built on Read, Write and the position.
 */
#include "io/RStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/RBuffer.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"

using namespace RStreamTest;

namespace {

// A stream that overrides nothing.
class RBareStream : public RStream
{
};

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

}  // namespace

// Each of the fifteen operations of a stream that overrides nothing: the ones with no working
// default name the missing service; the others fail through the service they are built on.
TEST(RStreamTest, DefaultsNameTheMissingService)
{
    struct ServiceCase
    {
        const char* operation;
        std::function<void(RStream&)> call;
        const char* service;  // null: the call succeeds
    };
    char buffer[16];
    const RString text = RString::Literal("text");
    // The service named in the message shows what an operation falls back on. A seek from the
    // start first needs the position, a forward seek reads, and a backward one is refused
    // outright. WriteZeros(0) succeeds because it has nothing to pass to Write.
    const ServiceCase cases[] = {
        {"GetSubStream", [](RStream& s) { s.GetSubStream(); }, "return substream"},
        {"Write", [](RStream& s) { s.Write("x", 1); }, "write to stream"},
        {"WriteZeros", [](RStream& s) { s.WriteZeros(3); }, "write to stream"},
        {"WriteZeros(0)", [](RStream& s) { s.WriteZeros(0); }, nullptr},
        {"Read", [&](RStream& s) { s.Read(buffer, 1); }, "read from stream"},
        {"ReadLine", [&](RStream& s) { s.ReadLine(buffer, 16); }, "read from stream"},
        {"WriteString", [&](RStream& s) { s.WriteString(text); }, "write to stream"},
        {"WriteLine", [&](RStream& s) { s.WriteLine(text); }, "write to stream"},
        {"Seek from start", [](RStream& s) { s.Seek(0, 0); }, "get stream position"},
        {"Seek backwards", [](RStream& s) { s.Seek(-1, 1); }, "backward seek in a stream"},
        {"Seek forwards", [](RStream& s) { s.Seek(1, 1); }, "read from stream"},
        {"GetPosition", [](RStream& s) { s.GetPosition(); }, "get stream position"},
        {"Flush", [](RStream& s) { s.Flush(); }, "flush stream"},
        {"IsEnd", [](RStream& s) { s.IsEnd(); }, "end of stream test"},
        {"Truncate", [](RStream& s) { s.Truncate(); }, "truncate stream"},
        {"GetSize", [](RStream& s) { s.GetSize(); }, "stream size detection"},
        {"IsOpen", [](RStream& s) { EXPECT_TRUE(s.IsOpen()); }, nullptr},
    };
    for (const ServiceCase& c : cases)
    {
        SCOPED_TRACE(c.operation);
        RBareStream stream;
        if (c.service)
            ExpectRException([&] { c.call(stream); },
                             std::string("Service \"") + c.service + "\" is not implemented.", 1);
        else
            EXPECT_NO_THROW(c.call(stream));
    }
    RBareStream stream;
    // An unknown origin is reported with its own message and code 2, not as a missing service.
    ExpectRException([&] { stream.Seek(0, 3); }, "Invalid seek origin.", 2);
}

TEST(RStreamTest, WriteZerosWritesPiecesOfAtMost1024Bytes)
{
    RRecordingStream stream;
    stream.WriteZeros(2500);
    // 2500 bytes are split as 1024 + 1024 + 452.
    EXPECT_EQ(stream.calls, (std::vector<int64_t>{1024, 1024, 452}));
    EXPECT_EQ(stream.bytes, std::vector<uint8_t>(2500, 0));
    // A negative count writes nothing, so the number of calls stays at 3.
    stream.WriteZeros(-4);
    EXPECT_EQ(stream.calls.size(), 3u);
}

TEST(RStreamTest, DefaultReadLineReadsByteByByte)
{
    struct Step
    {
        int64_t capacity;
        // 0 means the line is complete, ended by a line feed, a zero byte or the end of the data
        // after some text; 1 means the buffer filled up first; 2 means there was nothing left to
        // read.
        int32_t result;
        std::string text;
    };
    struct LineCase
    {
        std::string bytes;
        std::vector<Step> steps;
    };
    // The capacity includes the terminator. With capacity 4, "abc" fills the buffer before the
    // line feed is seen, so the result is 1 and the next call returns an empty complete line.
    // Carriage returns are dropped, so "\r\r" counts as no data. Capacity 1 has room for the
    // terminator alone and consumes nothing, which is why "q" is still there for the next call.
    const LineCase cases[] = {
        {std::string("x\0y", 3), {{16, 0, "x"}, {16, 0, "y"}, {16, 2, ""}}},
        {"ab\r\ncd", {{16, 0, "ab"}, {16, 0, "cd"}, {16, 2, ""}}},
        {"abc\nd", {{4, 1, "abc"}, {4, 0, ""}, {4, 0, "d"}}},
        {"abcdef", {{3, 1, "ab"}, {3, 1, "cd"}, {3, 1, "ef"}, {3, 2, ""}}},
        {"\r\r", {{16, 2, ""}}},
        {"q", {{1, 1, ""}, {16, 0, "q"}}},
    };
    for (const LineCase& c : cases)
    {
        RByteSource stream(Bytes(c.bytes));
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "case \"" << c.bytes << "\" step " << i);
            char buffer[16];
            // The filler makes a missing terminator visible: the text compared below would then
            // run on into the # signs.
            std::memset(buffer, '#', sizeof(buffer));
            EXPECT_EQ(stream.ReadLine(buffer, c.steps[i].capacity), c.steps[i].result);
            EXPECT_EQ(std::string(buffer), c.steps[i].text);
        }
    }

    // A buffer without room for the terminator is left untouched.
    RByteSource stream(Bytes("abc"));
    char guard = '#';
    EXPECT_EQ(stream.ReadLine(&guard, 0), 1);
    EXPECT_EQ(guard, '#');
    // Nothing was taken from the stream either, so no byte is lost.
    EXPECT_EQ(stream.position, 0);
}

TEST(RStreamTest, DefaultSeekSkipsForwardByReading)
{
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    RByteSource stream(bytes);
    uint8_t buffer[8];
    stream.Read(buffer, 5);
    // From position 5 the start lies five bytes back, and skipping by reading cannot go there. The
    // failed call leaves the position at 5.
    ExpectRException([&] { stream.Seek(0, 0); },
                     "Service \"backward seek in a stream\" is not implemented.", 1);
    EXPECT_EQ(stream.position, 5);

    // A relative seek moves on from 5 to 8 but returns -1 rather than the new position; the
    // absolute seeks below do return it.
    EXPECT_EQ(stream.Seek(3, 1), -1);
    EXPECT_EQ(stream.position, 8);
    EXPECT_EQ(stream.Seek(3000, 0), 3000);
    stream.Read(buffer, 1);
    EXPECT_EQ(buffer[0], bytes[3000]);
    // Counted from the end, 5000 - 10 gives 4990, which is still ahead of position 3001 and so can
    // be reached by reading. The next seek aims at 5100 and stops at the end, 5000.
    EXPECT_EQ(stream.Seek(-10, 2), 4990);
    EXPECT_EQ(stream.Seek(100, 2), 5000);
    EXPECT_EQ(stream.position, 5000);

    // A source that delivers less than asked before its end is still skipped through.
    RByteSource slow(bytes, 100);
    RTest::RAllocationCounter counter;
    // The result is kept and the allocation count is checked first, so that nothing else runs
    // between the seek and the count.
    const int64_t reached = slow.Seek(2500, 0);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(reached, 2500);
}

TEST(RStreamTest, WriteStringWritesUTF8AndLiteralBytes)
{
    struct TextCase
    {
        RString text;
        std::string bytes;
    };
    // One round is three UTF-16 units, a single one and a surrogate pair, and becomes six bytes of
    // UTF-8. The 900 units give 1800 bytes, and the period of three shifts the pairs against even
    // piece sizes.
    std::u16string longText;
    for (int i = 0; i < 300; ++i)
        longText += u"\u00e9\U0001F600";
    std::string longBytes;
    for (int i = 0; i < 300; ++i)
        longBytes += "\xC3\xA9\xF0\x9F\x98\x80";
    const TextCase cases[] = {
        {RString::Literal("caf\xE9"), "caf\xE9"},  // a literal is written as its bytes
        {RString(u"caf\u00e9"), "caf\xC3\xA9"},
        {RString(u"\U0001F600A"), "\xF0\x9F\x98\x80" "A"},
        {RString(longText.c_str()), longBytes},  // pairs that straddle the conversion pieces
        {RString(), ""},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(Utf8(c.text));
        RRecordingStream stream;
        stream.WriteString(c.text);
        EXPECT_EQ(Text(stream.bytes), c.bytes);
        RBuffer expected;
        c.text.ToUTF8(expected, false);
        // For text that is not 8-bit, writing must agree with ToUTF8. Literals are left out
        // because they are written as raw bytes: E9 stays one byte where UTF-8 would need two.
        if (!c.text.Is8Bit())
        {
            EXPECT_EQ(Text(stream.bytes),
                      std::string(reinterpret_cast<const char*>(expected.GetData()),
                                  static_cast<size_t>(expected.GetSize())));
        }
        // The recorder keeps adding to the same buffer, so it is emptied before the line version
        // is checked.
        stream.bytes.clear();
        stream.WriteLine(c.text);
        EXPECT_EQ(Text(stream.bytes), c.bytes + "\r\n");
    }
}

TEST(RStreamTest, ReadStreamLineReadsWholeLinesOfAnyLength)
{
    const std::string longLine(700, 'L');
    RMemoryStream stream;
    // Holds a CR LF ending, a line of 700 characters, an empty line and a last line without an
    // ending. The lone byte E9 is no valid UTF-8 and has to come back as U+00E9.
    const std::string content = "first\r\n" + longLine + "\n\nlast \xE9";
    stream.Write(content.data(), static_cast<int64_t>(content.size()));
    stream.Seek(0, 0);

    // Starts with old text to show that the line is replaced, not extended. At the end of the
    // stream it is cleared as well as reported with false.
    RString line = "stale";
    EXPECT_TRUE(ReadStreamLine(stream, line));
    EXPECT_EQ(Utf8(line), "first");
    EXPECT_TRUE(ReadStreamLine(stream, line));
    EXPECT_EQ(line.GetLength(), 700);
    EXPECT_TRUE(ReadStreamLine(stream, line));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(ReadStreamLine(stream, line));
    EXPECT_EQ(line, RString(u"last \u00e9"));
    EXPECT_FALSE(ReadStreamLine(stream, line));
    EXPECT_TRUE(line.IsEmpty());
    ExpectRException([&] { ReadLineOrThrow(stream); }, "Could not load a line from stream.", 256);

    stream.Seek(0, 0);
    EXPECT_EQ(Utf8(ReadLineOrThrow(stream)), "first");
}

TEST(RStreamTest, ReadStreamLinesPutsALineFeedBeforeEachLine)
{
    RByteSource stream(Bytes("a\nbb\r\nccc"));
    RString text;
    // Takes at most the given number of lines and replaces the old text. The second call asks for
    // five and gets the one that is left; the third finds none and leaves the text empty.
    ReadStreamLines(stream, text, 2);
    EXPECT_EQ(Utf8(text), "\na\nbb");
    ReadStreamLines(stream, text, 5);
    EXPECT_EQ(Utf8(text), "\nccc");
    ReadStreamLines(stream, text, 5);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(RStreamTest, ReadStreamTextKeepsTabsAndLineFeeds)
{
    RMemoryStream stream;
    // The explicit length 9 keeps the embedded zero. On reading, the carriage return and the
    // control bytes 01 and 1F disappear, the zero turns into a line feed, and the tab stays. The
    // 300 letters make the text longer than a short buffer.
    const std::string content = std::string("a\r\n\tb\0c\x01\x1F", 9) + std::string(300, 'z') + "\xFF";
    stream.Write(content.data(), static_cast<int64_t>(content.size()));
    RString text;
    // The write has left the stream at its end; passing true makes the function go back to the
    // start first.
    ReadStreamText(stream, text, true);
    EXPECT_EQ(text, RString((u"a\n\tb\nc" + std::u16string(300, u'z') + u"\u00ff").c_str()));

    // Without fromStart the rest is read and appended.
    stream.Seek(-3, RStream::kSeekFromEnd);
    RString more = "x";
    ReadStreamText(stream, more, false);
    EXPECT_EQ(more, RString(u"xzz\u00ff"));
}

TEST(RStreamTest, EncodeStreamHexGivesUpperCaseDigits)
{
    RMemoryStream stream;
    stream.Write("\x00\x9F\x10", 3);
    RString hex;
    EXPECT_EQ(Utf8(EncodeStreamHex(stream, hex, true)), "009F10");

    // The values run from 0 to 255 and then from 0 to 43, so every byte value is converted at
    // least once. Served in pieces, they must still give 600 digits without a gap.
    std::vector<uint8_t> bytes(300);
    std::string expected;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<uint8_t>(i);
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned>(bytes[i]));
        expected += digits;
    }
    RByteSource source(bytes, 50);
    RString longHex;
    // The source is still at its start, so no rewind is asked for.
    EncodeStreamHex(source, longHex, false);
    EXPECT_EQ(Utf8(longHex), expected);
}

// Fixes the message and code 256 of the shared read error; the resource library tests expect the
// same text for damaged headers.
TEST(RStreamTest, ThrowReadErrorRaisesTheStreamReadError)
{
    ExpectRException([] { ThrowReadError(); }, "Could not read the required data from stream.",
                     256);
}
