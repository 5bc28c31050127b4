/*
 * Exercises a variant that holds a text, an integer, a real or a byte block, together with two
 * stream helpers. Values go in through a setter and come out through typed getters, GetString or
 * WriteBufferToStream, which the Written helper wraps to collect the bytes. A block's text form is
 * "$" followed by Base64, and some tests carry a block through that text into a second variant and
 * write it out again. The compressed flag changes how bytes are stored, while writing them out
 * returns the original ones. Fixed random seeds make each run use the same data.
 */
#include "core/RVariant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "support/RTestTools.h"

namespace {

using Bytes = std::vector<uint8_t>;

RVariant Text(const char16_t* text)
{
    RVariant v;
    v.SetText(text);
    return v;
}

RVariant Text(const char* text)
{
    RVariant v;
    v.SetText(text);
    return v;
}

// Returns what WriteBufferToStream puts out and checks that the count it reports equals the
// stream's size. With textForm a leading "$" marks Base64 and text such as "0A1b" is read as
// hexadecimal; without it the whole text is Base64. tryInflate matters for text, which carries no
// compressed flag; bytes that do not inflate come out as decoded. The default maxCount sets no
// practical limit.
Bytes Written(const RVariant& v, bool tryInflate, bool textForm,
              int64_t maxCount = std::numeric_limits<int64_t>::max(), int64_t* count = nullptr)
{
    RMemoryStream stream;
    const int64_t n = v.WriteBufferToStream(stream, tryInflate, textForm, maxCount);
    if (count != nullptr)
        *count = n;
    EXPECT_EQ(n, stream.GetSize());
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// mt19937 yields the same sequence on every platform for a given seed. The compressible form draws
// from the eight letters of "settings", index 0 to 7, so the terminating zero is not picked and
// the result is plain ASCII that deflates well.
Bytes RandomBytes(size_t n, uint32_t seed, bool compressible)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(compressible ? "settings"[random() % 8] : random());
    return out;
}

TEST(RVariantTest, NewAndResetVariantsAreEmptyTexts)
{
    RVariant v;
    EXPECT_EQ(v.GetType(), RVariant::kText);
    EXPECT_TRUE(v.IsEmpty());
    v.SetInt32(0);
    EXPECT_FALSE(v.IsEmpty());  // numbers are never empty, 0 included
    v.SetBuffer("abc", 3, false);
    EXPECT_EQ(v.GetType(), RVariant::kBinary);
    v.Reset();
    EXPECT_EQ(v.GetType(), RVariant::kText);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetBuffer(), nullptr);
}

TEST(RVariantTest, TextConversions)
{
    // The truth of a text is that of its leading integer. "256" would turn false if the number
    // were cut to 8 bits first, since its low byte is 0.
    for (const char* text : {"1", "-1", "256", "7abc"})
    {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Text(text).GetBool());
    }
    // Integer parsing takes a minus but no plus sign or leading blank, so "+1" and " 1" give 0.
    // Real parsing below is more lenient: it skips blanks and takes a decimal comma.
    for (const char* text : {"0", "", "x1", "+1", " 1", "-"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Text(text).GetBool());
    }
    EXPECT_EQ(Text("70000").GetInt16(), 4464);
    EXPECT_EQ(Text("-12abc").GetInt32(), -12);
    EXPECT_EQ(Text("4294967297").GetInt32(), 1);  // wraps in the width
    EXPECT_EQ(Text("-9223372036854775808").GetInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Text("1,5").GetDouble(), 1.5);
    EXPECT_EQ(Text("  2e3x").GetDouble(), 2000.0);
    EXPECT_EQ(Text("abc").GetFloat(), 0.0f);
}

TEST(RVariantTest, NumberConversions)
{
    RVariant v;
    v.SetInt64(0x100000005LL);
    EXPECT_EQ(v.GetInt32(), 5);
    EXPECT_EQ(v.GetInt16(), 5);
    EXPECT_TRUE(v.GetBool());
    v.SetInt32(-70000);
    EXPECT_EQ(v.GetInt64(), -70000);
    EXPECT_EQ(v.GetInt16(), static_cast<int16_t>(-70000));
    v.SetInt16(-2);
    EXPECT_EQ(v.GetInt64(), -2);
    EXPECT_EQ(v.GetDouble(), -2.0);
    v.SetInt8(-128);
    EXPECT_EQ(v.GetInt32(), -128);
    v.SetBool(true);
    EXPECT_EQ(v.GetType(), RVariant::kInt8);
    EXPECT_EQ(v.GetInt32(), 1);

    struct RealCase
    {
        double value;
        int32_t rounded;
    };
    // Reals round half to even, 2.5 to 2 and 3.5 to 4, and values beyond the int32_t range clamp
    // to its ends. The minimum is written as -2147483647 - 1 because the literal 2147483648 is too
    // large for int.
    const RealCase reals[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49, 0}, {1.51, 2},
                              {-0.5, 0}, {1e20, 2147483647}, {-1e20, -2147483647 - 1}};
    for (const RealCase& c : reals)
    {
        SCOPED_TRACE(c.value);
        v.SetDouble(c.value);
        EXPECT_EQ(v.GetInt32(), c.rounded);
        v.SetFloat(static_cast<float>(c.value));
        EXPECT_EQ(v.GetInt32(), c.rounded);
    }
    // A 16-bit read wraps where the 32-bit one clamps: 70000 - 65536 = 4464.
    v.SetDouble(70000.0);
    EXPECT_EQ(v.GetInt16(), static_cast<int16_t>(70000));
    v.SetDouble(5e9);
    EXPECT_EQ(v.GetInt64(), 5000000000LL);
    v.SetDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(v.GetInt32(), 0);
    EXPECT_FALSE(v.GetBool());

    // Reals near zero count as false by magnitude: 1e-11 falls below the tolerance, and -2e-10
    // lies beyond it despite its sign.
    v.SetDouble(1e-11);
    EXPECT_FALSE(v.GetBool());
    v.SetDouble(-2e-10);
    EXPECT_TRUE(v.GetBool());
    v.SetFloat(0.1f);
    EXPECT_EQ(v.GetFloat(), 0.1f);
    EXPECT_EQ(v.GetDouble(), static_cast<double>(0.1f));

    v.SetBuffer("abc", 3, false);
    EXPECT_FALSE(v.GetBool());
    EXPECT_EQ(v.GetInt64(), 0);
    EXPECT_EQ(v.GetDouble(), 0.0);
}

TEST(RVariantTest, GetString)
{
    RVariant v;
    struct Case
    {
        int kind;  // 0 int64, 1 int8, 2 float, 3 double
        double value;
        const char* text;
    };
    // Floats print with six fixed decimals and without a minus when they round to zero. Doubles
    // get up to twelve significant digits: 123456789012 has twelve and prints in full, 1e12 would
    // need thirteen and switches to an exponent.
    const Case cases[] = {
        {0, -42, "-42"},
        {1, -5, "-5"},
        {2, 0.0000004, "0.000000"},
        {2, -0.0000004, "0.000000"},
        {2, 1.5, "1.500000"},
        {2, -2.25, "-2.250000"},
        {3, 0.1, "0.1"},
        {3, 1.5, "1.5"},
        {3, 1e20, "1e+20"},
        {3, 1e12, "1e+12"},
        {3, 123456789012.0, "123456789012"},
        {3, 0.0001, "0.0001"},
        {3, 0.00001, "1e-05"},
        {3, 1.0 / 3.0, "0.333333333333"},
        {3, 0.0, "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        switch (c.kind)
        {
        case 0: v.SetInt64(static_cast<int64_t>(c.value)); break;
        case 1: v.SetInt8(static_cast<int8_t>(c.value)); break;
        case 2: v.SetFloat(static_cast<float>(c.value)); break;
        default: v.SetDouble(c.value); break;
        }
        EXPECT_EQ(v.GetString().ToUTF8String(), c.text);
    }
    v.SetInt64(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(v.GetString().ToUTF8String(), "-9223372036854775808");
    v.SetBuffer("abc", 3, false);
    EXPECT_EQ(v.GetString().ToUTF8String(), "$YWJj");
    // Zero stored bytes still make a binary variant, hence the bare "$"; SetBuffer with length 0
    // gives an empty text instead.
    v.SetStoredBytes(nullptr, 0, false);
    EXPECT_EQ(v.GetString().ToUTF8String(), "$");
    EXPECT_TRUE(v.IsEmpty());
}

TEST(RVariantTest, Compare)
{
    RVariant a;
    RVariant b;
    // The difference of these two does not fit 32 bits, so comparing by subtraction would give the
    // wrong sign.
    a.SetInt32(2147483647);
    b.SetInt32(-1);
    EXPECT_GT(a.Compare(b), 0);
    EXPECT_LT(b.Compare(a), 0);

    EXPECT_EQ(Text(u"\u00e9").Compare(Text("e")), 0);  // accents ignored
    EXPECT_NE(Text("A").Compare(Text("a")), 0);        // case significant
    EXPECT_LT(Text("abc").Compare(Text("abd")), 0);

    a.SetInt32(5);
    // An integer and a real compare with a small tolerance: a gap of 1e-13 is equality, one of
    // 0.001 is not.
    b.SetDouble(5.0000000000001);
    EXPECT_EQ(a.Compare(b), 0);
    b.SetDouble(5.001);
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_EQ(a.Compare(Text("5")), 0);    // number against text compares texts
    EXPECT_NE(a.Compare(Text("5.0")), 0);

    // Neighbouring floats just above 1 lie about 1.2e-7 apart; 1e-7 is more than half of that, so
    // b becomes the next float and must still compare as larger.
    a.SetFloat(1.0f);
    b.SetFloat(1.0f + 1e-7f);
    EXPECT_LT(a.Compare(b), 0);
    a.SetInt64(3);
    b.SetInt8(3);
    EXPECT_EQ(a.Compare(b), 0);

    // Byte blocks: the shorter is smaller; equal lengths compare as unsigned bytes.
    a.SetBuffer("\x01\x02", 2, false);
    b.SetBuffer("\x01", 1, false);
    EXPECT_GT(a.Compare(b), 0);
    a.SetBuffer("\x80", 1, false);
    b.SetBuffer("\x7F", 1, false);
    EXPECT_GT(a.Compare(b), 0);
    b.SetBuffer("\x80", 1, false);
    EXPECT_EQ(a.Compare(b), 0);
    a.SetStoredBytes(nullptr, 0, false);
    b.SetStoredBytes(nullptr, 0, true);
    EXPECT_EQ(a.Compare(b), 0);
}

TEST(RVariantTest, CopiesOwnTheirBytes)
{
    RVariant a;
    a.SetBuffer("abcdef", 6, false);
    RVariant b(a);
    ASSERT_NE(b.GetBuffer(), nullptr);
    EXPECT_NE(b.GetBuffer(), a.GetBuffer());
    EXPECT_NE(b.GetBuffer()->GetData(), a.GetBuffer()->GetData());
    EXPECT_EQ(a.Compare(b), 0);

    RVariant c;
    c.SetInt16(9);
    c = a;
    EXPECT_EQ(c.GetType(), RVariant::kBinary);
    c = c;  // self-assignment keeps the value
    EXPECT_EQ(c.GetString().ToUTF8String(), "$YWJjZGVm");

    RVariant moved(std::move(c));
    EXPECT_EQ(moved.GetString().ToUTF8String(), "$YWJjZGVm");
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.GetType(), RVariant::kText);

    // Setting a block from the variant's own bytes.
    moved.SetBuffer(moved.GetBuffer()->GetData() + 1, 3, false);
    // Bytes 1 to 3 of "abcdef" are "bcd", or YmNk in Base64. The source lies inside the block
    // being replaced, so it has to be read before that block is released.
    EXPECT_EQ(moved.GetString().ToUTF8String(), "$YmNk");
}

TEST(RVariantTest, BinaryRoundTripThroughText)
{
    for (bool compress : {false, true})
    {
        // Lengths 1, 2 and 3 cover the three remainders of Base64's groups of three bytes; the
        // last two lengths exceed 64 KiB.
        for (size_t length : {1, 2, 3, 100, 70000, 200000})
        {
            SCOPED_TRACE(std::to_string(length) + (compress ? " compressed" : " plain"));
            const Bytes bytes = RandomBytes(length, static_cast<uint32_t>(length), true);
            RVariant binary;
            binary.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), compress);
            EXPECT_EQ(binary.IsCompressed(), compress);
            EXPECT_EQ(Written(binary, false, true), bytes);

            // Written out as text and read back: the compressed flag is lost, and the reader
            // tries to inflate first.
            RVariant text;
            text.SetString(binary.GetString());
            EXPECT_EQ(text.GetString().ToUTF8String()[0], '$');
            // No letter of "settings" has 8 in its low four bits, as a zlib header's first byte
            // must, so plain data cannot be taken for compressed data and falls back to the
            // decoded bytes.
            EXPECT_EQ(Written(text, true, true), bytes);
        }
    }
}

TEST(RVariantTest, CompressedBytesAreZlibData)
{
    R_REQUIRE_PYTHON("zlib", "base64");
    const Bytes bytes = RandomBytes(5000, 7, true);
    RVariant v;
    v.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    const std::string text = v.GetString().ToUTF8String();
    // The script drops the "$" and decodes Base64 with "-" in place of "/" as the last symbol;
    // validate=True rejects characters outside that alphabet. Decompressing with Python's zlib
    // checks the format independently of the variant's own reading path.
    const RTest::RToolResult python = RTest::RunPython(
        "import sys, base64, zlib\n"
        "data = base64.b64decode(sys.stdin.read()[1:], altchars=b'+-', validate=True)\n"
        "sys.stdout.write(zlib.decompress(data).decode('ascii'))\n",
        {}, text);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    EXPECT_EQ(python.output, std::string(bytes.begin(), bytes.end()));
}

TEST(RVariantTest, WriteBufferToStreamLimitsAndForms)
{
    const Bytes bytes = RandomBytes(100000, 3, true);
    for (bool compress : {false, true})
    {
        RVariant v;
        v.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), compress);
        int64_t count = 0;
        // The limit counts bytes written out, after inflation: 10 gives the first ten original
        // bytes for a compressed block too.
        EXPECT_EQ(Written(v, false, true, 10, &count), Bytes(bytes.begin(), bytes.begin() + 10));
        EXPECT_EQ(count, 10);
        EXPECT_EQ(Written(v, false, true, 70000).size(), 70000u);
        EXPECT_EQ(Written(v, false, true, 0).size(), 0u);

        RVariant text;
        text.SetString(v.GetString());
        EXPECT_EQ(Written(text, true, true, 70000), Bytes(bytes.begin(), bytes.begin() + 70000));
    }

    // Text that is not deflated data falls back to the decoded bytes.
    EXPECT_EQ(Written(Text("$YWJj"), true, true), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(Written(Text("$YWJj"), false, true), (Bytes{'a', 'b', 'c'}));
    // The hexadecimal text form.
    EXPECT_EQ(Written(Text("0A1b"), false, true), (Bytes{0x0A, 0x1B}));
    // Without the text form the text is Base64 as it stands.
    EXPECT_EQ(Written(Text("YWJj"), false, false), (Bytes{'a', 'b', 'c'}));

    // A zero-length SetBuffer leaves an empty text, which writes nothing.
    RVariant empty;
    empty.SetBuffer("x", 0, true);
    EXPECT_EQ(empty.GetType(), RVariant::kText);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(Written(empty, true, true).empty());

    RVariant number;
    for (int kind = 0; kind < 6; ++kind)
    {
        switch (kind)
        {
        case 0: number.SetInt64(1); break;
        case 1: number.SetInt32(1); break;
        case 2: number.SetInt16(1); break;
        case 3: number.SetInt8(1); break;
        case 4: number.SetFloat(1); break;
        default: number.SetDouble(1); break;
        }
        RMemoryStream stream;
        try
        {
            number.WriteBufferToStream(stream, true, true, 100);
            ADD_FAILURE() << "no exception for type " << kind;
        }
        catch (const RException& e)
        {
            EXPECT_EQ(e.GetMessageUTF8(), "Not a buffer variant.");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

TEST(RVariantTest, DamagedCompressedBlockRaises)
{
    const Bytes bytes = RandomBytes(3000, 11, true);
    RVariant good;
    good.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    const RBuffer& stored = *good.GetBuffer();
    Bytes damaged(stored.GetData(), stored.GetData() + stored.GetSize());

    // Cut short, and with flipped bytes: either a clear exception or (rarely, for a flip the
    // checksum does not see) some bytes; never a crash or an overrun.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, damaged.size() / 2, damaged.size() - 1})
    {
        // An empty block writes nothing and succeeds even when flagged compressed; the other cuts
        // leave an unfinished zlib stream. The limit of 1 << 20 exceeds the 3000 original bytes,
        // so writing cannot stop early and miss the damaged end.
        RVariant v;
        v.SetStoredBytes(damaged.data(), static_cast<int64_t>(cut), true);
        RMemoryStream stream;
        if (cut == 0)
            EXPECT_EQ(v.WriteBufferToStream(stream, false, true, 1 << 20), 0);
        else
            EXPECT_THROW(v.WriteBufferToStream(stream, false, true, 1 << 20), RException);
    }
    damaged[0] ^= 0xFF;  // the zlib header no longer checks
    RVariant v;
    v.SetStoredBytes(damaged.data(), static_cast<int64_t>(damaged.size()), true);
    RMemoryStream stream;
    EXPECT_THROW(v.WriteBufferToStream(stream, false, true, 1 << 20), RException);
}

TEST(RVariantTest, AppendText)
{
    RVariant v = Text("a");
    v.AppendText("b");
    EXPECT_EQ(v.GetString().ToUTF8String(), "ab");

    // Appending to a number does not convert it: 5 is discarded and "b" is what remains.
    v.SetInt32(5);
    v.AppendText("b");
    EXPECT_EQ(v.GetType(), RVariant::kText);
    EXPECT_EQ(v.GetString().ToUTF8String(), "b");

    // An empty piece leaves a literal a literal.
    v.SetString(RString::Literal("static"));
    v.AppendText(RString());
    EXPECT_EQ(v.GetText().GetKind(), RStringKind::Literal);
    EXPECT_EQ(v.GetString().ToUTF8String(), "static");

    // Storage follows length: these 20 characters fit inline, and the 30 after appending move to
    // shared storage.
    v.SetText("abcdefghijklmnopqrst");
    EXPECT_EQ(v.GetText().GetKind(), RStringKind::Inline);
    v.AppendText("0123456789");
    EXPECT_EQ(v.GetText().GetLength(), 30);
    EXPECT_EQ(v.GetText().GetKind(), RStringKind::Shared);
    EXPECT_EQ(v.GetString().ToUTF8String(), "abcdefghijklmnopqrst0123456789");

    v.SetBuffer("xyz", 3, false);
    v.AppendText(u"\u00e9");
    EXPECT_EQ(v.GetType(), RVariant::kText);
    EXPECT_EQ(v.GetBuffer(), nullptr);
    EXPECT_EQ(v.GetString().ToUTF8String(), "\xC3\xA9");
}

TEST(RVariantTest, CopyStream)
{
    const Bytes bytes = RandomBytes(150000, 5, false);
    RMemoryStream source;
    source.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    source.Seek(0, RStream::kSeekFromStart);
    RMemoryStream target;
    EXPECT_EQ(CopyStream(source, target, 100000), 100000);
    EXPECT_EQ(Bytes(target.GetData(), target.GetData() + target.GetSize()),
              Bytes(bytes.begin(), bytes.begin() + 100000));
    EXPECT_EQ(CopyStream(source, target, 1000000), 50000);  // the rest
    EXPECT_EQ(target.GetSize(), 150000);
    EXPECT_EQ(CopyStream(source, target, 10), 0);
    EXPECT_EQ(CopyStream(source, target, -1), 0);
}

TEST(RVariantTest, WriteLengthPrefixedText)
{
    auto bytesOf = [](const RString& text) {
        RMemoryStream stream;
        WriteLengthPrefixedText(text, stream);
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    };
    // The prefix counts UTF-8 bytes, low byte first: one accented letter gives 2, 0.
    EXPECT_EQ(bytesOf(RString(u"\u00e9")), (Bytes{2, 0, 0xC3, 0xA9}));
    EXPECT_EQ(bytesOf(RString::Literal("ab\xE9")), (Bytes{3, 0, 'a', 'b', 0xE9}));
    EXPECT_EQ(bytesOf(RString()), (Bytes{0, 0}));
    // 32767 is the largest count accepted, so the output is 32767 + 2 = 32769 bytes.
    const std::string longest(32767, 'x');
    EXPECT_EQ(bytesOf(RString(longest.c_str())).size(), 32769u);

    // A count the 16-bit field cannot hold is refused instead of written wrong.
    const std::string tooLong(32768, 'x');
    RMemoryStream stream;
    EXPECT_THROW(WriteLengthPrefixedText(RString(tooLong.c_str()), stream), RException);
    // The length check has to precede the first write, or part of a record would stay in the
    // stream.
    EXPECT_EQ(stream.GetSize(), 0);
}

}  // namespace
