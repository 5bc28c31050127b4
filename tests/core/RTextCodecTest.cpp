/*
 * Tests the text codecs at three levels: whole blocks through Decode and Encode, lines and text
 * through RTextReader and RBufferedWriter, and the lossless UTF-8 decoding that carries invalid
 * bytes as escapes. Most cases compare UTF-16 units or raw bytes, converted by the small helpers
 * at the top, so that zeros and lone surrogates stay visible. Small reader and writer capacities
 * push sequences and line ends across buffer boundaries. Python's codecs serve as the independent
 * reference for the code pages and for valid UTF-8.
 */
#include "core/RTextCodec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "io/RBufferedWriter.h"
#include "io/RMemoryStream.h"
#include "support/RByteHelpers.h"
#include "support/RTestTools.h"

namespace {

using RTest::B;
using RTest::Bytes;
using RTest::Hex;
using Units = std::u16string;

Bytes BytesOf(const RBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

Units UnitsOf(const RString& text)
{
    return text.ToU16String();
}

std::string MessageOf(const RException& e)
{
    return e.GetMessageUTF8();
}

// Reads every line of `bytes` with `codec` through a reader of `capacity` bytes; each entry is
// the line and the result of ReadLine, the last one being the read that returned false.
std::vector<std::pair<Units, bool>> ReadLines(RTextCodec& codec, const Bytes& bytes,
                                              int64_t capacity)
{
    RMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end, so without this the reader would find no data.
    stream.Seek(0, RStream::kSeekFromStart);
    RTextReader reader(&stream, capacity);
    std::vector<std::pair<Units, bool>> lines;
    // The bound ends the loop even if ReadLine never returns false; the expected lists then fail
    // on length instead of the test hanging.
    for (int guard = 0; guard < 1000; ++guard)
    {
        // The old content shows that ReadLine replaces the string even when it returns false: the
        // expected last entry is an empty line.
        RString line("stale");
        const bool more = codec.ReadLine(reader, line);
        lines.emplace_back(UnitsOf(line), more);
        if (!more)
            break;
    }
    return lines;
}

Bytes Written(RTextCodec& codec, const RString& text, bool line, int64_t capacity = 1024)
{
    // The writer lives in its own scope because nothing flushes it explicitly. The bytes it still
    // holds reach the stream when it is destroyed, so the stream may be read only after that.
    RMemoryStream stream;
    {
        RBufferedWriter writer(&stream, capacity);
        if (line)
            codec.WriteLine(writer, text);
        else
            codec.WriteText(writer, text);
    }
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// ---- Choosing a codec

TEST(RTextCodecTest, LookUpByName)
{
    // Comparing addresses shows that every spelling leads to the same codec object, not to an
    // equal copy.
    for (const char* name : {"UTF-8", "Utf8", "utf-8", "utf8"})
        EXPECT_EQ(GetTextCodec(name), &GetUTF8Codec()) << name;
    for (const char* name : {"UTF-16", "utf16"})
        EXPECT_EQ(GetTextCodec(name), &GetUTF16Codec()) << name;
    EXPECT_EQ(GetTextCodec(""), &GetASCIICodec());
    EXPECT_EQ(GetASCIICodec().GetName().ToUTF8String(), "ascii");
    EXPECT_EQ(GetUTF8Codec().GetName().ToUTF8String(), "utf8");
    EXPECT_EQ(GetUTF16Codec().GetName().ToUTF8String(), "utf16");

    // The left side is a spelling to look up, the right side the name the codec reports. Some
    // aliases lead to a different page: ISO-8859-1 gives windows-1252, and KOI8-RU gives KOI8-U.
    // The reported name must itself find the same codec again.
    const std::pair<const char*, const char*> aliases[] = {
        {"koi8-r", "KOI8-R"},         {"KOI8-RU", "KOI8-U"},
        {"LATIN2", "ISO-8859-2"},     {"iso-ir-127", "ISO-8859-6"},
        {"ISO 8859-8-I", "ISO-8859-8"}, {"iso-8859-10:1992", "ISO-8859-10"},
        {"cp850", "IBM850"},          {"ISO-8859-1", "windows-1252"},
        {"cp1258", "windows-1258"},   {"apple roman", "Apple Roman"},
        {"HP-ROMAN8", "roman8"},
    };
    for (const auto& [alias, name] : aliases)
    {
        SCOPED_TRACE(alias);
        RTextCodec* codec = GetTextCodec(alias);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->GetName().ToUTF8String(), name);
        EXPECT_EQ(codec->GetName().GetKind(), RStringKind::Literal);
        EXPECT_EQ(GetTextCodec(name), codec);
    }

    // An unknown name throws instead of returning null, and the message repeats the name exactly
    // as it was given.
    for (const char* name : {"latin9", "utf-32", "ISO-8859-15"})
    {
        try
        {
            GetTextCodec(name);
            ADD_FAILURE() << "no exception for " << name;
        }
        catch (const RException& e)
        {
            EXPECT_EQ(MessageOf(e), std::string("No codec found for encoding ") + name + ".");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

// ---- Decoding and encoding whole blocks

TEST(RTextCodecTest, UTF8Decode)
{
    struct Case
    {
        Bytes bytes;
        Units text;
    };
    // U+0001 replaces a broken or too large sequence and is not computed from its bits: packing C3
    // 41 as a two-byte sequence would give 0xC1. The encoded surrogate, in contrast, is computed
    // without a check: ED A0 80 gives D800.
    const Case cases[] = {
        {B({0xEF, 0xBB, 0xBF, 0x41}), u"A"},             // byte-order mark dropped
        {B({0x41, 0xEF, 0xBB, 0xBF, 0x42}), u"AB"},      // anywhere in the text
        {B({0xC3, 0xA9}), u"\u00e9"},
        {B({0xC3, 0x41}), u"\u0001"},                    // the 'A' goes with the broken sequence
        {B({0x80, 0x41}), u"A"},                         // a stray continuation byte is skipped
        {B({0xF8, 0xFF, 0x41}), u"A"},
        {B({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},    // D83D DE00
        {B({0x41, 0x00, 0x42}), u"A"},                   // a zero byte ends the text
        {B({0x41, 0xE2, 0x82}), u"A"},                   // a sequence pending at the end is dropped
        {B({0xE2, 0x82, 0xAC}), u"\u20ac"},
        {B({0xED, 0xA0, 0x80}), Units(1, char16_t(0xD800))},  // encoded surrogates pass
        {B({0xF4, 0x90, 0x80, 0x80}), u"\u0001"},        // beyond U+10FFFF
        {{}, u""},
    };
    for (const Case& c : cases)
    {
        // Each row runs through the free function and through the codec's RBuffer overload, which
        // must agree. The last row has size 0, and its data pointer may be null.
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(UnitsOf(DecodeUTF8Text(c.bytes.data(), static_cast<int64_t>(c.bytes.size()))),
                  c.text);
        RBuffer buffer;
        buffer.Attach(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(UnitsOf(GetUTF8Codec().Decode(buffer)), c.text);
    }
    // An overlong zero is a character, not the end of the text.
    const Bytes overlong = B({0x41, 0xC0, 0x80, 0x42});
    // C0 80 decodes to the unit 0, so the expected string needs an explicit length of 3; built
    // from the literal alone it would end after the A.
    EXPECT_EQ(UnitsOf(DecodeUTF8Text(overlong.data(), 4)), Units(u"A\0B", 3));
}

TEST(RTextCodecTest, SingleByteAndUTF16Blocks)
{
    // Bytes from 0x80 up become the unit of the same value, and the zero byte ends the text
    // although the given size is 5, so the b is lost.
    const Bytes latin = B({'a', 0xE9, 0xFF, 0x00, 'b'});
    EXPECT_EQ(UnitsOf(GetASCIICodec().Decode(latin.data(), 5)), u"a\u00e9\u00ff");

    // Units are little-endian: 0A 01 is U+010A. The lone high surrogate D83D is kept, and the zero
    // unit ends the text before the b.
    const Bytes utf16 = B({'a', 0, 0x0A, 0x01, 0x3D, 0xD8, 0, 0, 'b', 0});
    EXPECT_EQ(UnitsOf(GetUTF16Codec().Decode(utf16.data(), 10)), u"a\u010a\xd83d");
    EXPECT_EQ(UnitsOf(GetUTF16Codec().Decode(utf16.data(), 3)), u"a");  // odd byte ignored

    // The second argument of Encode asks for a terminator, which is as wide as the codec's unit:
    // two zero bytes here, one for UTF-8 and the code pages.
    EXPECT_EQ(BytesOf(GetUTF16Codec().Encode(RString(u"a\u010a"), true)),
              B({'a', 0, 0x0A, 0x01, 0, 0}));
    EXPECT_EQ(BytesOf(GetUTF16Codec().Encode(RString::Literal("\xE9"), false)), B({0xE9, 0}));
    EXPECT_EQ(BytesOf(GetUTF8Codec().Encode(RString(u"\u00e9"), true)), B({0xC3, 0xA9, 0}));

    RTextCodec* koi8 = GetTextCodec("KOI8-R");
    // Nine bytes go in and seven units come out, because decoding stops at the zero. Encoding
    // those units with a terminator gives back the first eight bytes.
    const Bytes cyrillic = B({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, '!', 0, 'x'});
    EXPECT_EQ(UnitsOf(koi8->Decode(cyrillic.data(), 9)), u"\u041f\u0440\u0438\u0432\u0435\u0442!");
    EXPECT_EQ(BytesOf(koi8->Encode(RString(u"\u041f\u0440\u0438\u0432\u0435\u0442!"), true)),
              B({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, '!', 0}));
}

TEST(RTextCodecTest, EncodingLeavesOutWhatThePageCannotHold)
{
    struct Case
    {
        const char* codec;
        Units text;
        Bytes bytes;
    };
    // A code page drops a character it lacks without a substitute, so a, euro, b, U+0104 becomes
    // 61 62 A1 in ISO-8859-2. U+FFFD can be encoded where a page has undefined bytes, because
    // those decode to U+FFFD and the reverse lookup finds the lowest one.
    const Case cases[] = {
        {"windows-1252", u"\u20ac", B({0x80})},
        {"ISO-8859-2", u"\u20ac", {}},
        {"ISO-8859-2", u"a\u20acb\u0104", B({'a', 'b', 0xA1})},
        {"", u"\u0100", B({'A'})},           // ASCII folds accents
        {"", u"\u20ac", B({0xAC})},          // and takes the low byte of what has no base
        {"ISO-8859-3", u"\ufffd", B({0xA5})},  // the first undefined byte
        {"ISO-8859-8", u"\u203e", B({0xAF})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codec);
        RTextCodec* codec = GetTextCodec(c.codec);
        const RString text(c.text.c_str(), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(BytesOf(codec->Encode(text, false)), c.bytes);
        Bytes terminated = c.bytes;
        terminated.push_back(0);
        EXPECT_EQ(BytesOf(codec->Encode(text, true)), terminated);
        // The ASCII rows are left out because WriteText does not fold: U+0100 would be written as
        // its low byte 00, while Encode gives A.
        if (c.codec[0] != 0)
        {
            EXPECT_EQ(Written(*codec, text, false), c.bytes);
        }
    }
    // WriteText of the ASCII codec keeps the low eight bits without folding.
    EXPECT_EQ(Written(GetASCIICodec(), RString(u"\u0141\u00e9"), false), B({0x41, 0xE9}));
}

// Every page's upper half against Python's codec tables. Three pages are the older editions:
// ISO-8859-7 of 1987 (no 0xA4, 0xA5, 0xAA), ISO-8859-8 of 1988 (0xAF overline, no 0xFD,
// 0xFE) and HP Roman-8 without the C1 range.
TEST(RTextCodecTest, CodePagesMatchPythonTables)
{
    R_REQUIRE_PYTHON("codecs");
    const std::pair<const char*, const char*> pages[] = {
        {"koi8_r", "KOI8-R"},          {"koi8_u", "KOI8-U"},
        {"iso8859_2", "ISO-8859-2"},   {"iso8859_3", "ISO-8859-3"},
        {"iso8859_4", "ISO-8859-4"},   {"iso8859_5", "ISO-8859-5"},
        {"iso8859_6", "ISO-8859-6"},   {"iso8859_7", "ISO-8859-7"},
        {"iso8859_8", "ISO-8859-8"},   {"iso8859_9", "ISO-8859-9"},
        {"iso8859_10", "ISO-8859-10"}, {"iso8859_13", "ISO-8859-13"},
        {"iso8859_14", "ISO-8859-14"}, {"iso8859_16", "ISO-8859-16"},
        {"cp850", "IBM850"},           {"cp874", "IBM874"},
        {"cp866", "IBM866"},           {"cp1250", "windows-1250"},
        {"cp1251", "windows-1251"},    {"cp1252", "windows-1252"},
        {"cp1253", "windows-1253"},    {"cp1254", "windows-1254"},
        {"cp1255", "windows-1255"},    {"cp1256", "windows-1256"},
        {"cp1257", "windows-1257"},    {"cp1258", "windows-1258"},
        {"mac_roman", "Apple Roman"},  {"hp_roman8", "roman8"},
    };
    // Names go out one per line and Python answers with one line of 128 units per page. Answers
    // carry no name, so the loop below must walk the pages in the same order.
    std::string request;
    for (const auto& page : pages)
        request += std::string(page.first) + "\n";
    // An undecodable byte is reported as fffd, the unit the codecs also return for an undefined
    // byte, so both sides compare directly.
    const RTest::RToolResult python = RTest::RunPython(
        "import sys\n"
        "for name in sys.stdin.read().split():\n"
        "    units = []\n"
        "    for b in range(0x80, 0x100):\n"
        "        try:\n"
        "            units.append('%04x' % ord(bytes([b]).decode(name)))\n"
        "        except UnicodeDecodeError:\n"
        "            units.append('fffd')\n"
        "    print(' '.join(units))\n",
        {}, request);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    std::istringstream lines(python.output);
    for (const auto& [pythonName, name] : pages)
    {
        SCOPED_TRACE(name);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream units(line);
        RTextCodec* codec = GetTextCodec(name);
        for (int byte = 0x80; byte <= 0xFF; ++byte)
        {
            std::string unit;
            units >> unit;
            char16_t expected = static_cast<char16_t>(std::stoi(unit, nullptr, 16));
            const std::string page = pythonName;
            if ((page == "iso8859_7" && (byte == 0xA4 || byte == 0xA5 || byte == 0xAA)) ||
                (page == "iso8859_8" && (byte == 0xFD || byte == 0xFE)) ||
                (page == "hp_roman8" && byte < 0xA0))
                expected = 0xFFFD;
            if (page == "iso8859_8" && byte == 0xAF)
                expected = 0x203E;
            const uint8_t b = static_cast<uint8_t>(byte);
            const RString decoded = codec->Decode(&b, 1);
            // Even an undefined byte must yield exactly one unit; the assertion also protects the
            // index access that follows.
            ASSERT_EQ(decoded.GetLength(), 1);
            EXPECT_EQ(decoded[0], expected) << "byte " << byte;
            // Undefined bytes are not encoded back: several of them can share U+FFFD, and the
            // reverse lookup can return only one.
            if (expected != 0xFFFD)
            {
                EXPECT_EQ(BytesOf(codec->Encode(decoded, false)), Bytes{b}) << "byte " << byte;
            }
        }
    }
}

TEST(RTextCodecTest, TablesMatchTheirGenerator)
{
    R_REQUIRE_PYTHON("codecs");
    // The script's output must equal the checked-in table text exactly, so a change to either the
    // script or the table has to be matched in the other. If the table file cannot be opened,
    // contents stays empty and cannot match generated text.
    const RTest::RToolResult generated = RTest::RunTool(
        {RTest::kPython, RTest::SourcePath("tools/generate_code_pages.py")});
    ASSERT_EQ(generated.exitCode, 0) << generated.errors;
    std::ifstream checkedIn(RTest::SourcePath("library/core/RCodePageTables.inc"));
    std::stringstream contents;
    contents << checkedIn.rdbuf();
    EXPECT_EQ(generated.output, contents.str());
}

TEST(RTextCodecTest, ConcurrentFirstEncodes)
{
    // Several threads make the first encoding use of a page at once; each must see the whole
    // reverse map.
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that the lookups and encodes overlap as
    // much as possible.
    std::latch start(kThreads);
    // Sized before the threads start, so each one writes only its own element and needs no lock.
    // The main thread reads the results after joining them all.
    std::vector<Bytes> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            RTextCodec* codec = GetTextCodec("windows-1258");
            results[t] = BytesOf(codec->Encode(RString(u"\u20ac\u0103\u01b0\u20ab"), false));
        });
    for (std::thread& t : threads)
        t.join();
    for (const Bytes& r : results)
        EXPECT_EQ(r, B({0x80, 0xE3, 0xFD, 0xFE}));
}

// ---- Lines

TEST(RTextCodecTest, ReadLinesOfSingleByteCodecs)
{
    using Lines = std::vector<std::pair<Units, bool>>;
    for (const char* name : {"", "utf8", "KOI8-R", "windows-1252"})
    {
        // Capacity 1 puts the carriage return and the line feed into separate refills, yet they
        // must still count as one line end.
        for (int64_t capacity : {1, 3, 1024})
        {
            SCOPED_TRACE(std::string(name) + " capacity " + std::to_string(capacity));
            RTextCodec& codec = *GetTextCodec(name);
            EXPECT_EQ(ReadLines(codec, B({'a', '\r', '\n', 'b'}), capacity),
                      (Lines{{u"a", true}, {u"b", true}, {u"", false}}));
            // An empty line returns true and the end of data returns false, so the return value
            // alone tells them apart. In the next case a zero byte and a lone carriage return each
            // end a line. A last line without a line end still returns true.
            EXPECT_EQ(ReadLines(codec, B({'a', '\n', '\n'}), capacity),
                      (Lines{{u"a", true}, {u"", true}, {u"", false}}));
            EXPECT_EQ(ReadLines(codec, B({'x', 0, 'y', '\r'}), capacity),
                      (Lines{{u"x", true}, {u"y", true}, {u"", false}}));
            EXPECT_EQ(ReadLines(codec, {}, capacity), (Lines{{u"", false}}));
        }
    }

    // UTF-8 sequences across refills, a byte-order mark at the start.
    EXPECT_EQ(ReadLines(GetUTF8Codec(), B({0xEF, 0xBB, 0xBF, 0xC3, 0xA9, '\n', 0xF0, 0x9F, 0x98,
                                           0x80}),
                        1),
              (std::vector<std::pair<Units, bool>>{
                  {u"\u00e9", true}, {u"\U0001F600", true}, {u"", false}}));
    // Code-page lines decode their bytes.
    EXPECT_EQ(ReadLines(*GetTextCodec("windows-1252"), B({0x80, '\n'}), 1024)[0].first, u"\u20ac");

    // A long line is read whole.
    Bytes longLine(1000, 'q');
    longLine.push_back('\n');
    // The 1001 bytes take 143 refills of 7 bytes, and the line must come out in one piece.
    EXPECT_EQ(ReadLines(GetUTF8Codec(), longLine, 7)[0].first, Units(1000, u'q'));
}

TEST(RTextCodecTest, OneByteReaderStopsAtTheLineEnd)
{
    RMemoryStream stream;
    stream.Write("ab\ncd\n", 6);
    stream.Seek(0, RStream::kSeekFromStart);
    // With a one-byte buffer the reader cannot fetch ahead, so the stream stops right behind the
    // line feed: two letters and the line end make position 3.
    RTextReader reader(&stream, 1);
    RString line;
    ASSERT_TRUE(GetUTF8Codec().ReadLine(reader, line));
    EXPECT_EQ(line.ToUTF8String(), "ab");
    EXPECT_EQ(stream.GetPosition(), 3);
}

TEST(RTextCodecTest, ReadLinesOfUTF16)
{
    using Lines = std::vector<std::pair<Units, bool>>;
    // U+010A has the byte 0A in it; only the unit U+000A ends a line.
    const Bytes bytes = B({0x0A, 0x01, 'a', 0, '\r', 0, '\n', 0, 'b', 0, 0, 0, 'c', 0, 'd'});
    // Capacities 1 and 3 split two-byte units across refills. The zero unit ends the line b, and
    // the single byte left at the end is dropped without producing a line of its own.
    for (int64_t capacity : {1, 2, 3, 1024})
    {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(ReadLines(GetUTF16Codec(), bytes, capacity),
                  (Lines{{u"\u010aa", true}, {u"b", true}, {u"c", true}, {u"", false}}));
    }
    // A borrowed one-byte buffer reads no further than the line end.
    RMemoryStream stream;
    // The length is explicit because the literal contains zeros. The a and the line feed take two
    // bytes each, which gives the position 4 expected below.
    stream.Write("a\0\n\0b\0", 6);
    stream.Seek(0, RStream::kSeekFromStart);
    // Declared before the reader, so that the borrowed byte outlives it.
    uint8_t one = 0;
    RTextReader reader(&stream, &one, 1);
    RString line;
    EXPECT_TRUE(GetUTF16Codec().ReadLine(reader, line));
    EXPECT_EQ(line.ToUTF8String(), "a");
    EXPECT_EQ(stream.GetPosition(), 4);
}

TEST(RTextCodecTest, WriteTextAndLines)
{
    // WriteLine ends a line with a line feed alone, encoded like the text: one byte here, 0A 00 in
    // UTF-16.
    EXPECT_EQ(Written(GetUTF8Codec(), RString(u"\u00e9"), true), B({0xC3, 0xA9, '\n'}));
    EXPECT_EQ(Written(GetUTF16Codec(), RString("a"), true), B({'a', 0, '\n', 0}));
    EXPECT_EQ(Written(*GetTextCodec("windows-1251"), RString(u"\u0416x\u20ac"), true),
              B({0xC6, 'x', 0x88, '\n'}));
    EXPECT_EQ(Written(GetASCIICodec(), RString::Literal("ab"), true), B({'a', 'b', '\n'}));
    // A dangling high surrogate does not take the line end with it.
    EXPECT_EQ(Written(GetUTF8Codec(), RString(u"a\xd83d"), true), B({'a', '\n'}));

    // Long texts through small writer buffers give the same bytes as the block conversions,
    // surrogate pairs across the converter's pieces included.
    Units units;
    // Three steps add four units, so the text has 400 units: 700 bytes in UTF-8 and 800 in UTF-16.
    // Capacities 1 and 2 are smaller than the four bytes of the emoji, so a character has to be
    // split between writes.
    for (int i = 0; i < 300; ++i)
        units += i % 3 == 0 ? u"\U0001F600" : (i % 3 == 1 ? u"\u00e9" : u"z");
    const RString text(units.c_str(), static_cast<int32_t>(units.size()));
    for (int64_t capacity : {1, 2, 5, 1024})
    {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(Written(GetUTF8Codec(), text, false, capacity),
                  BytesOf(GetUTF8Codec().Encode(text, false)));
        EXPECT_EQ(Written(GetUTF16Codec(), text, false, capacity),
                  BytesOf(GetUTF16Codec().Encode(text, false)));
    }
    const std::string latin(500, '\xE9');
    // Each of the 500 bytes E9 is taken as U+00E9 and needs two bytes in UTF-8, hence 1000.
    EXPECT_EQ(Written(GetUTF8Codec(), RString::Literal(latin.c_str()), false, 3).size(), 1000u);
}

TEST(RTextCodecTest, UTF16Header)
{
    RMemoryStream out;
    GetUTF16Codec().WriteHeader(out);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetSize()), B({0xFF, 0xFE}));

    // Returns the position after the header, which shows that exactly the two mark bytes were
    // consumed and the text was left for the reader.
    auto readHeader = [](const Bytes& bytes) {
        RMemoryStream stream;
        if (!bytes.empty())
            stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.Seek(0, RStream::kSeekFromStart);
        GetUTF16Codec().ReadHeader(stream);
        return stream.GetPosition();
    };
    EXPECT_EQ(readHeader(B({0xFF, 0xFE, 'a', 0})), 2);
    try
    {
        // The byte-order mark of big-endian text is refused, since the codec handles little-endian
        // units only.
        readHeader(B({0xFE, 0xFF}));
        ADD_FAILURE() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(MessageOf(e), "Invalid UTF8 header.");
        EXPECT_EQ(e.GetCode(), 0);
    }
    try
    {
        // A header cut short is a read failure with code 256, distinct from a wrong mark, which
        // has code 0.
        readHeader(B({0xFF}));
        ADD_FAILURE() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(MessageOf(e), "Could not read the required data from stream.");
        EXPECT_EQ(e.GetCode(), 256);
    }
    // The other codecs have no header.
    RMemoryStream none;
    GetUTF8Codec().WriteHeader(none);
    GetTextCodec("KOI8-U")->WriteHeader(none);
    EXPECT_EQ(none.GetSize(), 0);
}

TEST(RTextCodecTest, NoMoreData)
{
    try
    {
        ThrowNoMoreData();
    }
    catch (const RException& e)
    {
        // The code equals that of the short header read above, so only the message distinguishes
        // the two.
        EXPECT_EQ(MessageOf(e), "No more data in source stream.");
        EXPECT_EQ(e.GetCode(), 256);
    }
}

// ---- Bytes from the system

TEST(RTextCodecTest, LosslessDecodeKnownCases)
{
    // An invalid byte becomes a surrogate pair: a fixed high unit and a low unit of base plus byte
    // value, here base + 0xFF. The temporary array lives until the end of the full expression, so
    // its pointer is valid during the call.
    const RString escaped = DecodeUTF8Lossless(B({0xFF}).data(), 1);
    EXPECT_EQ(UnitsOf(escaped), Units({kRawByteEscapeHigh, char16_t(kRawByteEscapeLowBase + 0xFF)}));

    struct Case
    {
        Bytes bytes;
        int escapes;  // raw bytes carried as escapes
    };
    // Every byte of a bad sequence gets its own escape, and a valid byte after it survives: C3 41
    // gives one escape and an A, where DecodeUTF8Text swallows the A. Input that already encodes a
    // character of the escape range is escaped as four bytes, so it cannot be mistaken for an
    // escape when converted back.
    const Case cases[] = {
        {B({'a', 0xC3, 0xA9}), 0},
        {B({0xF0, 0x9F, 0x98, 0x80}), 0},
        {B({0xC3, 'A'}), 1},                     // truncated sequence
        {B({0xC0, 0x80}), 2},                    // overlong zero
        {B({0xE0, 0x80, 0xAF}), 3},              // overlong '/'
        {B({0xED, 0xA0, 0x80}), 3},              // an encoded surrogate
        {B({0xF4, 0x90, 0x80, 0x80}), 4},        // beyond U+10FFFF
        {B({0xF4, 0x8F, 0xB8, 0x81}), 4},        // U+10FE01, the escape range itself
        {B({0xF4, 0x8F, 0xB8, 0x80}), 0},        // U+10FE00 is an ordinary character
        {B({0x80, 0xBF, 0xFE}), 3},
        {B({'x', 0x00, 'y'}), 0},                // zero bytes are kept
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Hex(c.bytes));
        const RString text = DecodeUTF8Lossless(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        int escapes = 0;
        // Looks at each neighbouring pair of units; the bound i + 1 keeps the second access inside
        // the text and skips texts shorter than two units.
        for (int32_t i = 0; i + 1 < text.GetLength(); ++i)
            if (IsRawByteEscape(text[i], text[i + 1]))
                ++escapes;
        EXPECT_EQ(escapes, c.escapes);
        // Converting back must restore the input exactly, which is what makes the decoding
        // lossless.
        RBuffer back;
        text.ToUTF8(back, false);
        EXPECT_EQ(BytesOf(back), c.bytes);
    }
}

TEST(RTextCodecTest, LosslessDecodeRoundTripsAndAgreesWithPython)
{
    R_REQUIRE_PYTHON("codecs");
    // A fixed seed repeats the same inputs on every run, and the trace below prints it with the
    // failing bytes.
    const uint32_t seed = 90210;
    std::mt19937 random(seed);
    std::vector<Bytes> inputs;
    // Mostly well-formed text with damage sprinkled in, so both paths are taken often.
    const Bytes pieces[] = {B({'a'}), B({0xC3, 0xA9}), B({0xE2, 0x82, 0xAC}),
                            B({0xF0, 0x9F, 0x98, 0x80}), B({0x80}), B({0xC3}), B({0xED, 0xBF}),
                            B({0xFF}), B({0xF4, 0x8F}), B({0xE0, 0x9F, 0x80})};
    for (int n = 0; n < 400; ++n)
    {
        Bytes bytes;
        // Between 0 and 11 pieces are joined, so empty inputs occur too.
        const int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k)
        {
            const Bytes& piece = pieces[random() % std::size(pieces)];
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        // About a quarter of the inputs also have roughly one byte in five overwritten with a
        // random value.
        if (random() % 4 == 0)
            for (uint8_t& b : bytes)
                if (random() % 5 == 0)
                    b = static_cast<uint8_t>(random());
        inputs.push_back(bytes);
    }
    // An empty input is sent as a dash, because split() in the script would drop a blank line and
    // shift all later answers by one.
    std::string request;
    for (const Bytes& bytes : inputs)
        request += (bytes.empty() ? std::string("-") : Hex(bytes)) + "\n";
    const RTest::RToolResult python = RTest::RunPython(
        "import sys\n"
        "for line in sys.stdin.read().split():\n"
        "    data = b'' if line == '-' else bytes.fromhex(line)\n"
        "    try:\n"
        "        print(data.decode('utf-8').encode('utf-16-le').hex() or '-')\n"
        "    except UnicodeDecodeError:\n"
        "        print('bad')\n",
        {}, request);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    std::istringstream lines(python.output);
    int valid = 0;
    for (const Bytes& bytes : inputs)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + " bytes " + Hex(bytes));
        std::string answer;
        ASSERT_TRUE(std::getline(lines, answer));
        const RString text = DecodeUTF8Lossless(bytes.data(), static_cast<int64_t>(bytes.size()));
        RBuffer back;
        text.ToUTF8(back, false);
        // Checked before the verdict is looked at, so the round trip must hold for valid and
        // damaged input alike.
        EXPECT_EQ(BytesOf(back), bytes);

        bool escaped = false;
        for (int32_t i = 0; i + 1 < text.GetLength(); ++i)
            escaped = escaped || IsRawByteEscape(text[i], text[i + 1]);
        // Where Python's strict decoder refuses the bytes there must be at least one escape, and
        // there are no reference units to compare.
        if (answer == "bad")
        {
            EXPECT_TRUE(escaped);
            continue;
        }
        ++valid;
        RBuffer units;
        text.ToBuffer16(units, false);
        // Python prints little-endian units as lowercase hex without separators, so Hex has to use
        // the same form. The dash stands for an empty text again.
        EXPECT_EQ(answer == "-" ? std::string() : answer, Hex(BytesOf(units)));
    }
    // Makes sure the comparison of units really ran: more than 20 of the 400 inputs must have been
    // valid.
    EXPECT_GT(valid, 20);
}

}  // namespace
