/*
 * Drives a block-collecting stream through small subclasses whose transform is either the identity
 * or a byte shuffle that is easy to compute, so the stored bytes can be worked out separately in
 * the tests. Data goes from Write through EncodeBlock into a memory target, WritePending pushes
 * out the incomplete rest, and ReadBack rewinds the same memory and decodes it with a fresh
 * reader. Plain and chained block modes both take this path. Sources and targets from the support
 * header add short reads, failing writes and counts of the calls.
 */
#include "io/RBufferingStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"

using RStreamTest::ExpectRException;

namespace {

// A toy block cipher: every byte gets its index added and the block is rotated by one byte, so a
// byte's value and place both change. Identity when `identity` is set.
class RTestBlockStream : public RBufferingStream
{
public:
    // The base constructor alone does not make a usable stream: until SetUp has run, Read and
    // Write raise, as the RUnsetStream test shows.
    RTestBlockStream(RStream* target, int32_t size, bool chained, bool identity)
        : RBufferingStream(target), identity(identity)
    {
        if (chained)
            SetUp(size, size, std::make_unique<RChainedBlockMode>());
        else
            SetUp(size, size, std::make_unique<RBlockMode>());
    }

    // With n = 8, byte 0 goes to place 1 with 1 added, and byte 7 goes to place 0 with 50 added.
    // The two buffers must not overlap, since writing place 1 would destroy a plain byte that is
    // read next. It is static so that the chaining test can compute with it without a stream.
    static void Encode(const uint8_t* plain, uint8_t* stored, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            stored[(i + 1) % n] = static_cast<uint8_t>(plain[i] + i * 7 + 1);
    }
    void EncodeBlock(const RBuffer& plain, RBuffer& stored) override
    {
        ++encodes;
        if (identity)
            std::memcpy(stored.GetData(), plain.GetData(), static_cast<size_t>(plain.GetSize()));
        else
            Encode(plain.GetData(), stored.GetData(), static_cast<int32_t>(plain.GetSize()));
    }
    // Undoes Encode by fetching byte i from place (i + 1) % n. The cast to uint8_t wraps modulo
    // 256, so sums that overflowed while encoding still come back exactly.
    void DecodeBlock(const RBuffer& stored, RBuffer& plain) override
    {
        const auto n = static_cast<int32_t>(stored.GetSize());
        if (identity)
            std::memcpy(plain.GetData(), stored.GetData(), static_cast<size_t>(n));
        else
            for (int32_t i = 0; i < n; ++i)
                plain.GetData()[i] = static_cast<uint8_t>(stored.GetData()[(i + 1) % n] - i * 7 - 1);
    }

    bool identity;
    int encodes = 0;
};

// Never calls SetUp, so it stays in the state in which Read and Write must raise.
class RUnsetStream : public RBufferingStream
{
public:
    using RBufferingStream::RBufferingStream;
    void EncodeBlock(const RBuffer&, RBuffer&) override {}
    void DecodeBlock(const RBuffer&, RBuffer&) override {}
};

std::vector<uint8_t> Stored(RMemoryStream& memory)
{
    return std::vector<uint8_t>(memory.GetData(), memory.GetData() + memory.GetSize());
}

// Reads everything back in pieces drawn from `sizes`, cycling.
std::vector<uint8_t> ReadBack(RMemoryStream& memory, bool chained, bool identity, int32_t size,
                              const std::vector<int>& sizes)
{
    memory.Seek(0, RStream::kSeekFromStart);
    RTestBlockStream reader(&memory, size, chained, identity);
    std::vector<uint8_t> out;
    for (size_t k = 0;; ++k)
    {
        // `sizes` must not be empty, because of the modulo, and needs a positive entry: a wanted
        // count of 0 never meets the end condition below.
        const int want = sizes[k % sizes.size()];
        std::vector<uint8_t> piece(static_cast<size_t>(want));
        const int64_t got = reader.Read(piece.data(), want);
        EXPECT_LE(got, want);
        out.insert(out.end(), piece.begin(), piece.begin() + got);
        // A short count is the only sign of the end. If the pieces fit the data exactly, one more
        // pass is needed: 10 bytes read in tens give 10 and then 0.
        if (got < want)
            break;
    }
    uint8_t byte;
    EXPECT_EQ(reader.Read(&byte, 1), 0);
    return out;
}

TEST(RBufferingStreamTest, PlainModePadsTheLastBlockWithZeros)
{
    const std::vector<uint8_t> data = RStreamTest::Bytes("ABCDEFGHIJ");
    RMemoryStream memory;
    RTestBlockStream writer(&memory, 8, false, true);
    writer.Write(data.data(), 10);
    EXPECT_EQ(memory.GetSize(), 8);
    writer.WritePending();
    writer.WritePending();  // nothing collected any more
    std::vector<uint8_t> expected = data;
    // Ten bytes round up to two blocks of 8, so six zeros follow the J. The true length is not
    // stored, which is why the reader below returns the zeros too.
    expected.resize(16, 0);
    EXPECT_EQ(Stored(memory), expected);

    EXPECT_EQ(ReadBack(memory, false, true, 8, {5}), expected);
}

TEST(RBufferingStreamTest, ChainedModeStoresExactlyThePlainLength)
{
    const std::vector<uint8_t> data = RStreamTest::Bytes("ABCDEFGHIJ");
    RMemoryStream memory;
    RTestBlockStream writer(&memory, 8, true, true);
    writer.Write(data.data(), 10);
    writer.WritePending();
    ASSERT_EQ(memory.GetSize(), 10);
    // With the identity transform and a zero initial vector, the first block is stored as it is
    // and the two partial bytes are xor the first plain block.
    const auto stored = Stored(memory);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stored[i], data[i]);
    EXPECT_EQ(stored[8], data[8] ^ data[0]);
    EXPECT_EQ(stored[9], data[9] ^ data[1]);

    // The piece sizes lie below, on and above both the block size of 8 and the data length of 10,
    // and {2, 5, 1} adds up to exactly one block.
    for (const auto& sizes : std::vector<std::vector<int>>{{1}, {3}, {7}, {8}, {9}, {10}, {11},
                                                           {2, 5, 1}, {100}})
    {
        SCOPED_TRACE(sizes[0]);
        EXPECT_EQ(ReadBack(memory, true, true, 8, sizes), data);
    }
}

// Chaining against the formula, with a transform that is not the identity: stored i =
// E(plain i xor stored i-1), a last partial block = its bytes xor the last full plain block.
TEST(RBufferingStreamTest, ChainedModeFollowsTheChainingFormula)
{
    for (size_t length : {0, 1, 7, 8, 9, 16, 23, 24, 100})
    {
        SCOPED_TRACE("length " + std::to_string(length));
        const auto data = RStreamTest::RandomBytes(length, static_cast<uint32_t>(length) + 3);
        std::vector<uint8_t> expected;
        uint8_t previousStored[8] = {};
        uint8_t previousPlain[8] = {};
        size_t i = 0;
        // Handles full blocks only and leaves i at the start of the rest: for a length of 23 it
        // stops at 16 and 7 bytes remain. The zeros in previousStored act as the initial vector
        // for the first block.
        for (; i + 8 <= length; i += 8)
        {
            uint8_t block[8];
            for (int k = 0; k < 8; ++k)
                block[k] = data[i + k] ^ previousStored[k];
            RTestBlockStream::Encode(block, previousStored, 8);
            std::memcpy(previousPlain, &data[i], 8);
            expected.insert(expected.end(), previousStored, previousStored + 8);
        }
        // When the length is below 8, previousPlain is still all zeros, so such short data is
        // stored unchanged.
        for (size_t k = 0; i + k < length; ++k)
            expected.push_back(data[i + k] ^ previousPlain[k]);

        RMemoryStream memory;
        RTestBlockStream writer(&memory, 8, true, false);
        // Written in uneven pieces: the cut must not matter.
        for (size_t at = 0; at < length; at += 5)
            writer.Write(data.data() + at, static_cast<int64_t>(std::min<size_t>(5, length - at)));
        writer.WritePending();
        EXPECT_EQ(Stored(memory), expected);
        EXPECT_EQ(ReadBack(memory, true, false, 8, {3, 11}), data);
    }
}

TEST(RBufferingStreamTest, PlainModeRoundTripsWholeBlocksOfAnyCut)
{
    const auto data = RStreamTest::RandomBytes(64, 11);
    RMemoryStream memory;
    RTestBlockStream writer(&memory, 16, false, false);
    writer.Write(data.data(), 64);
    writer.WritePending();
    // 64 bytes make exactly four blocks of 16, and WritePending finds nothing left to pad, so
    // there is no fifth call.
    EXPECT_EQ(writer.encodes, 4);
    EXPECT_EQ(memory.GetSize(), 64);
    EXPECT_EQ(ReadBack(memory, false, false, 16, {1, 15, 17}), data);
}

TEST(RBufferingStreamTest, UnsetStreamRaisesAndZeroCountTouchesNothing)
{
    RStreamTest::RByteSource source(RStreamTest::Bytes("abcdefgh"));
    RUnsetStream unset(&source);
    uint8_t buffer[4];
    ExpectRException([&] { unset.Write(buffer, 4); }, "Buffering stream has not been initialized.",
                     kExceptionNotInitialized);
    ExpectRException([&] { unset.Read(buffer, 4); }, "Buffering stream has not been initialized.",
                     kExceptionNotInitialized);

    RTestBlockStream reader(&source, 8, true, true);
    EXPECT_EQ(reader.Read(buffer, 0), 0);
    EXPECT_EQ(reader.Read(buffer, -3), 0);
    // The unset stream above shares this source, so the zero also shows that its Read raised
    // before asking the target for bytes.
    EXPECT_EQ(source.reads, 0);

    // A null target is accepted by the constructor; the error comes only when bytes are wanted.
    RTestBlockStream detached(nullptr, 8, true, true);
    EXPECT_THROW(detached.Read(buffer, 4), RException);
}

// A target that delivers a few bytes per Read still yields whole blocks.
TEST(RBufferingStreamTest, ShortPiecesFromTheTargetFormWholeBlocks)
{
    // 37 bytes are four blocks of 8 and a rest of 5, so the short reads also meet the partial
    // block at the end.
    const auto data = RStreamTest::RandomBytes(37, 9);
    RMemoryStream memory;
    {
        RTestBlockStream writer(&memory, 8, true, false);
        writer.Write(data.data(), 37);
        writer.WritePending();
    }
    RStreamTest::RByteSource source(Stored(memory), 3);
    RTestBlockStream reader(&source, 8, true, false);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(reader.Read(out.data(), 64), 37);
    out.resize(37);
    EXPECT_EQ(out, data);
}

// A truncated plain-mode stream decodes its short last block with zeros behind it, never with
// the bytes of the block before.
TEST(RBufferingStreamTest, TruncatedPlainBlockIsCompletedWithZeros)
{
    std::vector<uint8_t> stored = RStreamTest::Bytes("AAAAAAAABBB");
    RStreamTest::RByteSource source(stored);
    RTestBlockStream reader(&source, 8, false, true);
    std::vector<uint8_t> out(32);
    // 11 stored bytes are one full block and a rest of 3, which counts as a whole block once
    // completed: 8 + 8 = 16.
    ASSERT_EQ(reader.Read(out.data(), 32), 16);
    out.resize(16);
    EXPECT_EQ(RStreamTest::Text(out), std::string("AAAAAAAABBB") + std::string(5, '\0'));
}

TEST(RBufferingStreamTest, FailedTargetWriteKeepsCollectedBytes)
{
    RStreamTest::RRecordingStream target;
    target.failWrites = true;
    RTestBlockStream writer(&target, 4, false, true);
    const auto data = RStreamTest::Bytes("abc");
    writer.Write(data.data(), 3);
    EXPECT_TRUE(target.calls.empty());
    // The fourth byte fills the block, so this is the first Write that reaches the target and the
    // first that can fail.
    EXPECT_THROW(writer.Write(data.data(), 1), RException);
    // The single recorded attempt has 4 bytes: the three held since the first Write and the new
    // one.
    EXPECT_EQ(target.calls, std::vector<int64_t>{4});
}

} // namespace
