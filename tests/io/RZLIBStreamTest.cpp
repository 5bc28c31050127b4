/*
 * Checks RZLIBStream in both directions: deflating into a recording target and inflating from
 * memory, with Python's zlib module as an independent judge of the format. Most round trips go
 * through two helpers, Compress and Decompress, and much of the data comes from one shared
 * 170000-byte sample. A writer is used in a fixed order: Initialize, optional settings, Write,
 * FinishDeflate, Terminate. A reader is initialized over its source and then asked for bytes until
 * a read comes back short, which is how the end of the data shows. The remaining tests pin down
 * errors, position and seeking, scrambling, allocations and the read limit.
 */
#include "io/RZLIBStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RStreamTest;

namespace {

// Returns the whole zlib stream for the data, handed over in writes of at most `piece` bytes. With
// the default SIZE_MAX the first step already passes data.size(), so there is a single Write;
// empty data gets none and the stream comes from FinishDeflate alone. A piece of 0 would never
// advance, so callers must pass at least 1.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int32_t quality = 100,
                              bool scramble = false, size_t piece = SIZE_MAX, bool capped = false)
{
    RRecordingStream target;
    RZLIBStream zlib;
    zlib.Initialize(&target, true, quality);
    // Settings go in between Initialize and the first Write, so that they cover the stream from
    // its first byte.
    zlib.SetScramble(scramble);
    if (capped)
        zlib.CapMatchSearch();
    for (size_t at = 0; at < data.size(); at += piece)
        zlib.Write(data.data() + at, static_cast<int64_t>(std::min(piece, data.size() - at)));
    // FinishDeflate has to come before Terminate, which raises "ZLIB stream has not been
    // terminated." while the deflate stream is unfinished.
    zlib.FinishDeflate();
    zlib.Terminate();
    return target.bytes;
}

// Reads everything in requests of `piece` bytes until a short read.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& compressed, int64_t piece = 65536,
                                bool scramble = false)
{
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RZLIBStream zlib;
    zlib.Initialize(&source, false, 100);
    zlib.SetScramble(scramble);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;)
    {
        const int64_t n = zlib.Read(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        // Only a short read ends the loop. When the length is a multiple of the piece, one more
        // read is needed: 4096 bytes in pieces of 4096 take a full read and then one that returns
        // 0.
        if (n < piece)
            break;
    }
    // Stopping on a short read is not enough: the stream must also have reached its own end mark,
    // and its position must equal the uncompressed bytes handed out.
    EXPECT_TRUE(zlib.IsEnd());
    EXPECT_EQ(zlib.GetPosition(), static_cast<int64_t>(out.size()));
    return out;
}

// Feeds the input to the script on stdin and returns what it wrote to stdout. A Python exception,
// such as zlib.error on bad data, shows up as a nonzero exit code with the error text attached,
// but the test goes on with whatever output there was.
std::string PythonZlib(const char* script, const std::vector<uint8_t>& input)
{
    const RTest::RToolResult result = RTest::RunPython(script, {}, Text(input));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
}

// Built once and shared, so callers take it by const reference or copy it. The 20000 bytes of
// noise are inserted at 5000 and fill 5000 to 24999, which makes 170000 bytes in total.
const std::vector<uint8_t>& Sample()
{
    static const std::vector<uint8_t> sample = [] {
        std::vector<uint8_t> bytes = RandomBytes(150000, 7, 4);
        const std::vector<uint8_t> noise = RandomBytes(20000, 8);
        bytes.insert(bytes.begin() + 5000, noise.begin(), noise.end());
        return bytes;
    }();
    return sample;
}

}  // namespace

// The lengths sit on both sides of the 4096-byte buffer, and the writes of 1000 bytes do not line
// up with it. The largest length is exactly the size of the sample; a longer one would run past
// its end. Reads of 1 << 20 exceed every length, so there the first read is already the short one.
TEST(RZLIBStreamTest, RoundTripsAnyLengthWithAnyReadSize)
{
    for (size_t length : {0u, 1u, 4095u, 4096u, 4097u, 170000u})
    {
        const std::vector<uint8_t> data(Sample().begin(), Sample().begin() + length);
        const std::vector<uint8_t> compressed = Compress(data, 100, false, 1000);
        for (int64_t piece : {1, 7, 4096, 65536, 1 << 20})
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " read size " << piece);
            EXPECT_EQ(Decompress(compressed, piece), data);
        }
    }
}

TEST(RZLIBStreamTest, PythonReadsWhatItWritesAndTheOtherWayRound)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t>& data = Sample();
    const std::string decoded = PythonZlib(
        "import sys, zlib\n"
        "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
        Compress(data));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 170000-byte strings.
    EXPECT_TRUE(decoded == Text(data));

    // Level 0 makes stored blocks, while the higher levels compress with different effort, so the
    // reader meets streams that this writer does not produce at quality 100.
    for (int level : {0, 1, 6, 9})
    {
        SCOPED_TRACE(testing::Message() << "python level " << level);
        const std::string script = "import sys, zlib\n"
                                   "sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), " +
                                   std::to_string(level) + "))";
        const std::string compressed = PythonZlib(script.c_str(), data);
        // 170000 is 34 times 5000, so the end is found by a 35th read that returns nothing.
        EXPECT_EQ(Decompress(Bytes(compressed), 5000), data);
    }
}

TEST(RZLIBStreamTest, QualityChoosesTheLevel)
{
    // The second header byte carries the level class: 0xDA for levels 7 to 9, 0x01 for 0 and 1.
    const std::vector<uint8_t> data = RandomBytes(10000, 3, 2);
    // A zlib header read as a big-endian number must be a multiple of 31, which ties the two bytes
    // together: 0x78DA is 30938 = 31 * 998, and 0x7801 is 30721 = 31 * 991.
    const std::vector<uint8_t> best = Compress(data, 100);
    EXPECT_EQ(best[0], 0x78);
    EXPECT_EQ(best[1], 0xDA);
    // Zero and negative qualities are accepted and end up at level 0, just as 1 does.
    for (int32_t quality : {1, 0, -5})
    {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        const std::vector<uint8_t> stored = Compress(data, quality);
        EXPECT_EQ(stored[1], 0x01);
        // Level 0 keeps the bytes in stored blocks, a little larger than the data.
        EXPECT_GT(stored.size(), data.size());
        // The fixed cost is 2 header and 4 trailer bytes, and each stored block adds 5. The bound
        // of 100 therefore leaves room for up to 18 blocks.
        EXPECT_LT(stored.size(), data.size() + 100);
        EXPECT_EQ(Decompress(stored), data);
    }
}

TEST(RZLIBStreamTest, CappedSearchStaysAStandardLevelNineStreamOfNearlyTheSameSize)
{
    R_REQUIRE_PYTHON("zlib");
    // Settings-like text: a few names repeated at short distances, values that drift.
    std::string text;
    // For i = 1 the line is <Param1 Value="-2.630000" Enabled="true"/>. The names come round every
    // 40 lines and the flag every 3, so there are many candidate matches for a search to walk
    // through.
    for (int i = 0; i < 4000; ++i)
        text += "<Param" + std::to_string(i % 40) + " Value=\"" + std::to_string(i * 0.37 - 3.0) +
                "\" Enabled=\"" + (i % 3 ? "true" : "false") + "\"/>\n";
    const std::vector<uint8_t> data = Bytes(text);
    const std::vector<uint8_t> full = Compress(data);
    const std::vector<uint8_t> capped = Compress(data, 100, false, 3000, true);
    EXPECT_EQ(capped[0], 0x78);
    EXPECT_EQ(capped[1], 0xDA);
    // The cap may cost some compression, but less than 8 percent of the full search's size.
    EXPECT_LT(static_cast<double>(capped.size()), 1.08 * static_cast<double>(full.size()));
    const std::string decoded = PythonZlib(
        "import sys, zlib\n"
        "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
        capped);
    EXPECT_TRUE(decoded == Text(data));
}

TEST(RZLIBStreamTest, EmptyInputGivesTheCompleteEmptyStream)
{
    // No Write happens here, so FinishDeflate alone emits the stream: the header 78 DA, a final
    // block holding only its end code (03 00), and the Adler-32 of no data, which is 1, stored
    // big-endian.
    const std::vector<uint8_t> empty = Compress({});
    EXPECT_EQ(empty, (std::vector<uint8_t>{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));

    RMemoryStream source;
    source.AttachData(empty.data(), static_cast<int64_t>(empty.size()));
    RZLIBStream zlib;
    zlib.Initialize(&source, false, 100);
    // The end is not known from opening the source. It takes a Read to work through the header,
    // the empty block and the trailer, and further reads then keep returning 0.
    EXPECT_FALSE(zlib.IsEnd());
    uint8_t buffer[16];
    EXPECT_EQ(zlib.Read(buffer, 16), 0);
    EXPECT_TRUE(zlib.IsEnd());
    EXPECT_EQ(zlib.Read(buffer, 16), 0);
}

TEST(RZLIBStreamTest, ForeignAndTruncatedDataRaise)
{
    uint8_t buffer[256];
    {
        // The first two characters already fail as a header: "Th" is 0x5468 = 21608, which leaves
        // a remainder of 1 when divided by 31.
        const std::vector<uint8_t> text = Bytes("This is plain text, not zlib data at all.");
        RMemoryStream source;
        source.AttachData(text.data(), static_cast<int64_t>(text.size()));
        RZLIBStream zlib;
        zlib.Initialize(&source, false, 100);
        ExpectRException([&] { zlib.Read(buffer, sizeof(buffer)); },
                         "Source compressed stream has invalid content.", 256);
    }
    const std::vector<uint8_t> whole = Compress(Sample());
    // The cuts fall inside the header, right after it, in the middle of the data and inside the
    // Adler-32 trailer. Running out of input is expected with 0 as the last value, where foreign
    // data gives 256 with the same message.
    for (size_t cut : {size_t{1}, size_t{2}, whole.size() / 2, whole.size() - 1})
    {
        SCOPED_TRACE(testing::Message() << "cut to " << cut << " of " << whole.size());
        RMemoryStream source;
        source.AttachData(whole.data(), static_cast<int64_t>(cut));
        RZLIBStream zlib;
        zlib.Initialize(&source, false, 100);
        ExpectRException(
            [&] {
                // In reads of 256 bytes the sample ends with a read of 16. When only the last
                // trailer byte is missing, that read must raise rather than return its 16 bytes,
                // or the loop would end quietly.
                while (zlib.Read(buffer, sizeof(buffer)) == sizeof(buffer))
                {
                }
            },
            "Source compressed stream has invalid content.", 0);
    }
    // A flipped bit is caught by the library or, at the latest, by the Adler-32 trailer; garbled
    // block structure may also run past the end of the data, which is reported as too short.
    for (size_t at : {size_t{1}, whole.size() / 3, whole.size() / 2, whole.size() - 2})
    {
        SCOPED_TRACE(testing::Message() << "bit flipped in byte " << at);
        std::vector<uint8_t> damaged = whole;
        // In byte 1 this turns 0xDA into 0xCA, and 0x78CA is no multiple of 31, so the header is
        // refused. The flip at size - 2 hits the stored checksum, so all the data inflates
        // correctly and only the final comparison can fail.
        damaged[at] ^= 0x10;
        RMemoryStream source;
        source.AttachData(damaged.data(), static_cast<int64_t>(damaged.size()));
        RZLIBStream zlib;
        zlib.Initialize(&source, false, 100);
        try
        {
            while (zlib.Read(buffer, sizeof(buffer)) == sizeof(buffer))
            {
            }
            // Reached when a short read ends the loop as if the stream had finished normally.
            ADD_FAILURE() << "damaged data was read without an error";
        }
        catch (const RException& e)
        {
            // Only the message is compared, because the two ways of failing carry different codes.
            EXPECT_EQ(e.GetMessageUTF8(), "Source compressed stream has invalid content.");
        }
    }
}

// Garbage behind a valid header must end in the content error, never in a crash or a hang.
TEST(RZLIBStreamTest, GarbageBehindAValidHeaderRaises)
{
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // The modulo binds before the addition, so the lengths run from 38 for seed 1 to 7401 for
        // seed 200. Some inputs thus fit one 4096-byte input buffer and others need a second.
        std::vector<uint8_t> garbage = RandomBytes(1 + seed * 37 % 9000, seed);
        garbage.insert(garbage.begin(), {0x78, 0xDA});
        RMemoryStream source;
        source.AttachData(garbage.data(), static_cast<int64_t>(garbage.size()));
        RZLIBStream zlib;
        zlib.Initialize(&source, false, 100);
        uint8_t buffer[4096];
        EXPECT_THROW(
            {
                while (zlib.Read(buffer, sizeof(buffer)) == sizeof(buffer))
                {
                }
            },
            RException);
    }
}

// Decompress also checks the end flag and a position of 7 here, so the bytes behind the trailer
// must neither be delivered nor counted.
TEST(RZLIBStreamTest, BytesAfterTheEndAreLeftAlone)
{
    std::vector<uint8_t> data = Bytes("payload");
    std::vector<uint8_t> compressed = Compress(data);
    const std::vector<uint8_t> trailing = Bytes("trailing bytes");
    compressed.insert(compressed.end(), trailing.begin(), trailing.end());
    EXPECT_EQ(Decompress(compressed), data);
}

// While data is pending, both Initialize and Terminate refuse, and the failed Terminate leaves the
// target attached. The target is declared outside the inner scope so that it outlives the
// abandoned stream and can serve the next one.
TEST(RZLIBStreamTest, AnUnfinishedWriterCannotBeTerminated)
{
    RRecordingStream target;
    {
        RZLIBStream zlib;
        zlib.Initialize(&target, true, 100);
        zlib.Write("abc", 3);
        ExpectRException([&] { zlib.Initialize(&target, true, 100); },
                         "ZLIB stream has not been terminated.", 256);
        ExpectRException([&] { zlib.Terminate(); }, "ZLIB stream has not been terminated.", 256);
        EXPECT_EQ(zlib.GetSubStream(), &target);
        // Destroying it abandons the data without raising.
    }
    RZLIBStream zlib;
    zlib.Initialize(&target, true, 100);
    // Finishing is enough to allow Terminate, even when nothing was written. The target stays
    // attached until Terminate lets go of it.
    zlib.FinishDeflate();
    EXPECT_EQ(zlib.GetSubStream(), &target);
    zlib.Terminate();
    EXPECT_EQ(zlib.GetSubStream(), nullptr);
    // A terminated stream can be initialized again, and a null target still counts as open.
    zlib.Initialize(nullptr, true, 100);
    EXPECT_TRUE(zlib.IsOpen());
}

TEST(RZLIBStreamTest, WrongDirectionIsAMissingService)
{
    RRecordingStream target;
    uint8_t buffer[4];
    RZLIBStream writer;
    writer.Initialize(&target, true, 100);
    ExpectRException([&] { writer.Read(buffer, 4); },
                     "Service \"read from stream\" is not implemented.", 1);
    // Once finished, a writer refuses more data with the same error as a reader does, yet it can
    // still be terminated.
    writer.FinishDeflate();
    ExpectRException([&] { writer.Write(buffer, 4); },
                     "Service \"write to stream\" is not implemented.", 1);
    writer.Terminate();

    const std::vector<uint8_t> compressed = Compress(Bytes("x"));
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RZLIBStream reader;
    reader.Initialize(&source, false, 100);
    ExpectRException([&] { reader.Write(buffer, 4); },
                     "Service \"write to stream\" is not implemented.", 1);
    // A stream that was never initialized has no direction and refuses to read.
    RZLIBStream idle;
    ExpectRException([&] { idle.Read(buffer, 4); },
                     "Service \"read from stream\" is not implemented.", 1);
}

TEST(RZLIBStreamTest, PositionCountsUncompressedBytesAndSeekSkipsForward)
{
    const std::vector<uint8_t>& data = Sample();
    const std::vector<uint8_t> compressed = Compress(data);
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RZLIBStream zlib;
    zlib.Initialize(&source, false, 100);
    uint8_t buffer[10];
    EXPECT_EQ(zlib.Read(buffer, 10), 10);
    EXPECT_EQ(zlib.GetPosition(), 10);
    zlib.Seek(5, RStream::kSeekFromCurrent);
    EXPECT_EQ(zlib.GetPosition(), 15);
    // Going from 15 to 6000 skips 5985 uncompressed bytes, and Seek returns the new position. The
    // byte read next must be data[6000], which shows that the skipped data was really consumed.
    EXPECT_EQ(zlib.Seek(6000, RStream::kSeekFromStart), 6000);
    EXPECT_EQ(zlib.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], data[6000]);
    // The position is 6001 by now, so the start lies behind it, and the stream only moves forward.
    ExpectRException([&] { zlib.Seek(0, RStream::kSeekFromStart); },
                     "Service \"backward seek in a stream\" is not implemented.", 1);
    ExpectRException([&] { zlib.GetSize(); },
                     "Service \"stream size detection\" is not implemented.", 1);
}

TEST(RZLIBStreamTest, ScrambledDataRoundTripsAndDiffersFromPlainData)
{
    const std::vector<uint8_t>& data = Sample();
    const std::vector<uint8_t> plain = Compress(data);
    const std::vector<uint8_t> scrambled = Compress(data, 100, true, 3000);
    // Scrambling changes bytes but not their number. The plain stream was written in one piece and
    // the scrambled one in pieces of 3000, so the comparisons also require that the split of the
    // writes leaves no trace in the output.
    ASSERT_EQ(plain.size(), scrambled.size());
    EXPECT_NE(plain, scrambled);

    // Unscrambling the whole block from the initial key gives the plain zlib data back.
    std::vector<uint8_t> restored = scrambled;
    // The key goes in by pointer because it changes along the data. One call over the whole block
    // must match what the writer did bit by bit, so the writer has to carry its key from one
    // output piece to the next.
    uint8_t key = RZLIBStream::kScrambleInitialKey;
    ::XorScrambleRolling(restored.data(), static_cast<int32_t>(restored.size()), &key);
    EXPECT_EQ(restored, plain);

    for (int64_t piece : {1, 4096, 65536})
    {
        SCOPED_TRACE(testing::Message() << "read size " << piece);
        EXPECT_EQ(Decompress(scrambled, piece, true), data);
    }
    RMemoryStream source;
    source.AttachData(scrambled.data(), static_cast<int64_t>(scrambled.size()));
    // Without SetScramble the scrambled bytes are taken as zlib data, and the very first read must
    // fail.
    RZLIBStream unaware;
    unaware.Initialize(&source, false, 100);
    uint8_t buffer[64];
    EXPECT_THROW(unaware.Read(buffer, sizeof(buffer)), RException);
}

TEST(RZLIBStreamTest, WriteAndReadAllocateNothingAfterWarmUp)
{
    const std::vector<uint8_t>& data = Sample();
    {
        RCountingSink sink;
        RZLIBStream zlib;
        zlib.Initialize(&sink, true, 100);
        // The first write may allocate, so the counter starts only after it. The 169 writes that
        // follow, up to the end of the sample, must do without.
        zlib.Write(data.data(), 1000);
        RTest::RAllocationCounter counter;
        for (size_t at = 1000; at + 1000 <= data.size(); at += 1000)
            zlib.Write(data.data() + at, 1000);
        EXPECT_EQ(counter.Allocations(), 0);
        zlib.FinishDeflate();
    }
    const std::vector<uint8_t> compressed = Compress(data);
    RMemoryStream source;
    source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
    RZLIBStream zlib;
    zlib.Initialize(&source, false, 100);
    uint8_t buffer[1000];
    // Reading gets the same warm-up. After it come 169 full reads and one that returns 0, which
    // also sets the end flag.
    zlib.Read(buffer, sizeof(buffer));
    RTest::RAllocationCounter counter;
    while (zlib.Read(buffer, sizeof(buffer)) == sizeof(buffer))
    {
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_TRUE(zlib.IsEnd());
}

// A read limit lets data of exactly that many bytes through, however it is asked for, and stops
// one byte past it: 64 MB of zeros in 64 KB of zlib data (made by python) are refused after a few
// kilobytes of their input, where an unbounded read inflated them all.
TEST(RZLIBStreamTest, ReadLimitStopsTheInflationOneBytePastIt)
{
    R_REQUIRE_PYTHON("zlib");
    constexpr int64_t kLimit = 100000;
    struct Case
    {
        int64_t zeros;
        int64_t piece;
    };
    // Exactly at the limit the data must pass; one byte more must fail whether it is asked for
    // singly, in blocks or all at once. The last case is 67108864 zeros, far beyond the limit.
    const Case cases[] = {{kLimit, 65536}, {kLimit, 1 << 20},   {kLimit + 1, 65536},
                          {kLimit + 1, 1}, {kLimit + 1, 1 << 20}, {int64_t{64} << 20, 65536}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.zeros << " zeros read in pieces of " << c.piece);
        const std::vector<uint8_t> compressed = Bytes(PythonZlib(
            ("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(bytes(" + std::to_string(c.zeros) +
             "), 9))")
                .c_str(),
            {}));
        RMemoryStream source;
        source.AttachData(compressed.data(), static_cast<int64_t>(compressed.size()));
        RZLIBStream zlib;
        zlib.Initialize(&source, false, 100);
        zlib.SetReadLimit(kLimit);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.piece));
        int64_t delivered = 0;
        const auto readAll = [&] {
            for (;;)
            {
                const int64_t n = zlib.Read(buffer.data(), c.piece);
                // Counted only when Read returns. For 100001 zeros, pieces of 1 deliver 100000
                // before the error, pieces of 65536 deliver one block, and a single read of 1 <<
                // 20 delivers nothing.
                delivered += n;
                if (n < c.piece)
                    break;
            }
        };
        if (c.zeros <= kLimit)
        {
            readAll();
            EXPECT_EQ(delivered, c.zeros);
            EXPECT_TRUE(zlib.IsEnd());
            EXPECT_NO_THROW(zlib.CheckReadLimit());
            continue;
        }
        ExpectRException(readAll, "The compressed data inflates to more than 100000 bytes.", 3);
        EXPECT_LE(delivered, kLimit);
        // The position includes the one byte that proved the excess, although that byte was never
        // delivered.
        EXPECT_EQ(zlib.GetPosition(), kLimit + 1);
        // The input is read in pieces of 4096 bytes: no more than two for 100 KB of zeros.
        EXPECT_LE(source.GetPosition(), 2 * RZLIBStream::kBufferBytes);
        // Once past, it stays past for a reader that caught the error on the way.
        ExpectRException([&] { zlib.CheckReadLimit(); },
                         "The compressed data inflates to more than 100000 bytes.", 3);
    }
}
