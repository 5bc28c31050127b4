/*
 * Checks a Base64 codec in both directions through in-memory streams; its alphabet puts '+' at 62
 * and '-' at 63. EncodeBytes and DecodeText set up a fresh stream, make one call and hand back
 * plain text or bytes to compare. In text form a leading '$' marks Base64, and other text is read
 * as hexadecimal digits. Expected values come from fixed vectors, from Python, and from
 * EncodeBytes itself where a stream delivers short reads.
 */
#include "core/RBase64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "support/RByteHelpers.h"
#include "support/RTestTools.h"

namespace {

using RTest::B;
using RTest::Bytes;
using RTest::Hex;

// The third argument of the encoder asks for the start of the stream. It is needed because the
// write leaves the position at the end, where nothing is left to read.
std::string EncodeBytes(const Bytes& bytes, bool withDollar = false)
{
    RMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The old text must be replaced, not appended to; the empty input depends on this most, as its
    // result is an empty string.
    RString out("stale");
    EncodeStreamBase64(stream, out, true, withDollar);
    return out.ToUTF8String();
}

Bytes DecodeText(RTextRef text, bool textForm, int64_t* count = nullptr)
{
    RMemoryStream stream;
    const int64_t n = DecodeBase64ToStream(stream, text, textForm);
    if (count != nullptr)
        *count = n;
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Delivers at most `limit` bytes per read, as a network stream may.
class TrickleStream : public RMemoryStream
{
public:
    explicit TrickleStream(int64_t limit) : limit(limit) {}
    int64_t Read(void* data, int64_t count) override
    {
        return RMemoryStream::Read(data, std::min(count, limit));
    }

private:
    int64_t limit;
};

TEST(RBase64Test, KnownVectors)
{
    struct Case
    {
        Bytes bytes;
        const char* text;
    };
    // 0xFF splits into 111111 and 11, padded to 110000: values 63 and 48, so "-w" and two '='.
    // 0xFB 0xFF splits into 62, 63 and 60, so "+-8" and one '='.
    const Case cases[] = {
        {{}, ""},
        {B({'a', 'b', 'c'}), "YWJj"},
        {B({0xFF}), "-w=="},
        {B({0xFB, 0xFF}), "+-8="},
        {B({0xFB, 0xEF, 0xFF}), "++--"},
        {B({'a', 'b', 'c', 'd'}), "YWJjZA=="},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EncodeBytes(c.bytes), c.text);
        EXPECT_EQ(EncodeBytes(c.bytes, true), std::string("$") + c.text);
        EXPECT_EQ(DecodeText(c.text, false), c.bytes);
        EXPECT_EQ(DecodeText((std::string("$") + c.text).c_str(), true), c.bytes);

        std::string block(8, '?');
        const int64_t n =
            EncodeBase64Block(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), block.data());
        EXPECT_EQ(block.substr(0, static_cast<size_t>(n)), c.text);
    }
}

TEST(RBase64Test, AgreesWithPythonBase64)
{
    R_REQUIRE_PYTHON("base64");
    std::mt19937 random(20261217);
    std::vector<Bytes> inputs;
    // The lengths leave every remainder modulo 3 (192 leaves 0, 193 leaves 1, 191 leaves 2), which
    // covers zero, two and one '='. They also step across 192 and 384 by one byte each way.
    for (size_t length : {1, 2, 3, 5, 191, 192, 193, 383, 384, 385, 1000, 4099})
    {
        Bytes bytes(length);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        inputs.push_back(bytes);
    }
    // One line per input, answered in the same order. No input is empty, because split() drops
    // blank lines and later answers would then pair with the wrong input.
    std::string request;
    for (const Bytes& bytes : inputs)
        request += Hex(bytes) + "\n";
    const RTest::RToolResult python = RTest::RunPython(
        "import sys, base64\n"
        "for line in sys.stdin.read().split():\n"
        "    print(base64.b64encode(bytes.fromhex(line), altchars=b'+-').decode())\n",
        {}, request);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    std::istringstream lines(python.output);
    for (const Bytes& bytes : inputs)
    {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        SCOPED_TRACE("length " + std::to_string(bytes.size()));
        EXPECT_EQ(EncodeBytes(bytes), expected);
        EXPECT_EQ(DecodeText(expected.c_str(), false), bytes);
    }
}

TEST(RBase64Test, ShortReadsArePaddedPieceByPiece)
{
    TrickleStream stream(100);
    Bytes bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    stream.Write(bytes.data(), 200);
    RString out;
    EncodeStreamBase64(stream, out, true, false);
    const Bytes first(bytes.begin(), bytes.begin() + 100);
    const Bytes second(bytes.begin() + 100, bytes.end());
    // Each read is encoded as a unit of its own: 100 bytes give 136 characters ending in "==", so
    // the result has 272 with padding in the middle. Encoding all 200 bytes at once would give
    // 268.
    EXPECT_EQ(out.ToUTF8String(), EncodeBytes(first) + EncodeBytes(second));
}

TEST(RBase64Test, EncodesFromThePositionUnlessFromStart)
{
    RMemoryStream stream;
    stream.Write("xyzabc", 6);
    stream.Seek(3, RStream::kSeekFromStart);
    RString out;
    EncodeStreamBase64(stream, out, false, true);
    EXPECT_EQ(out.ToUTF8String(), "$YWJj");
}

TEST(RBase64Test, DecoderStopsAndSkipsAsDocumented)
{
    struct Case
    {
        const char16_t* text;
        bool textForm;
        Bytes bytes;
    };
    // A group needs 4 characters for 3 bytes. "ZGU" at the end of the text holds 18 bits, enough
    // for 2 bytes, while a lone "Z" holds 6, too few for one. In "YW\r\nJj" the carriage return
    // stops the decoder with only "YW" pending, so even the first byte is lost.
    const Case cases[] = {
        {u"YWJj*ZGVm", false, B({'a', 'b', 'c'})},   // stops at a character outside the alphabet
        {u"YWJjZG*", false, B({'a', 'b', 'c'})},     // and drops the incomplete group
        {u"YWJjZGU", false, B({'a', 'b', 'c', 'd', 'e'})},  // end of text completes a group
        {u"YWJjZA", false, B({'a', 'b', 'c', 'd'})},
        {u"YWJjZ", false, B({'a', 'b', 'c'})},        // one pending character gives nothing
        {u"YQ==YWJj", false, B({'a'})},              // '=' ends the data
        {u"YW\nJj\n", false, B({'a', 'b', 'c'})},    // line feeds are skipped
        {u"YW\r\nJj", false, {}},                    // a carriage return is not
        {u"YWJj/w==", false, B({'a', 'b', 'c'})},    // '/' is not in this alphabet
        {u"YWJj\u0141ZGVm", false, B({'a', 'b', 'c'})},  // nor anything above 255
        {u"YWJj\u0159ZGVm", false, B({'a', 'b', 'c'})},  // whose low byte would be 'Y'
        {u"$YWJj", false, {}},                       // '$' only means something in text form
        {u"$", true, {}},
        {u"", true, {}},
        {u"", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(RString(c.text).ToUTF8String());
        int64_t count = -1;
        EXPECT_EQ(DecodeText(c.text, c.textForm, &count), c.bytes);
        EXPECT_EQ(count, static_cast<int64_t>(c.bytes.size()));
    }
}

TEST(RBase64Test, HexadecimalTextForm)
{
    int64_t count = 0;
    EXPECT_EQ(DecodeText("0a1BfF", true, &count), B({0x0A, 0x1B, 0xFF}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(DecodeText("0a1", true, &count), B({0x0A}));  // an odd last digit is ignored
    EXPECT_EQ(count, 1);

    // An invalid digit raises after the bytes before it reached the stream.
    RMemoryStream stream;
    try
    {
        DecodeBase64ToStream(stream, "0a1Bzz44", true);
        FAIL() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Invalid character to be converted to a number.");
        EXPECT_EQ(e.GetCode(), 0);
    }
    // The bytes 0A and 1B stay in the stream: a failed call does not roll back its output, and
    // "44" after the bad digits is never reached.
    EXPECT_EQ(stream.GetSize(), 2);
}

}  // namespace
