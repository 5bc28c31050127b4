/*
 * Checks the MD5 and RIPEMD-160 streams against published digests, Python's hashlib and md5sum,
 * and checks that the way the input is cut into writes does not matter. HashHex carries the order
 * of calls a hash needs: Initialize, the writes, Finalize, then WriteDigest through DigestOf. One
 * hash object often serves many inputs in a row, so those comparisons also depend on Initialize
 * clearing what the input before left.
 */
#include "io/RHashStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "RStreamTestSupport.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RStreamTest::ExpectRException;

namespace {

// The high half of each byte comes first, so 0x0f gives "0f" with its leading zero, in lower case
// like the digests it is compared with.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Call it after Finalize. The bytes are copied out because the memory stream is gone on return.
std::vector<uint8_t> DigestOf(RHashStream& hash)
{
    RMemoryStream out;
    hash.WriteDigest(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Hashes `data` written in pieces of `piece` bytes (the whole at once for 0).
std::string HashHex(RHashStream& hash, const std::vector<uint8_t>& data, size_t piece = 0)
{
    hash.Initialize();
    if (piece == 0)
        hash.Write(data.data(), static_cast<int64_t>(data.size()));
    else
    {
        // The last piece is shorter when the sizes don't divide: 100 bytes in pieces of 64 are
        // written as 64 and 36. Empty data makes no Write call here, so Finalize must cope with
        // having seen none.
        for (size_t i = 0; i < data.size(); i += piece)
            hash.Write(data.data() + i, static_cast<int64_t>(std::min(piece, data.size() - i)));
    }
    hash.Finalize();
    return Hex(DigestOf(hash));
}

// The message is input repeated repeat times. A null md5 means there is no MD5 value to compare,
// and just RIPEMD-160 is checked.
struct DigestCase
{
    std::string input;
    int repeat;
    const char* md5;
    const char* ripemd160;
};

// RFC 1321's test suite and the RIPEMD-160 paper's vectors.
const DigestCase kPublished[] = {
    {"", 1, "d41d8cd98f00b204e9800998ecf8427e", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", 1, "0cc175b9c0f1b6a831c399e269772661", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", 1, "900150983cd24fb0d6963f7d28e17f72", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0",
     "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b",
     "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, nullptr,
     "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {"1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a",
     "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {"a", 1000000, "7707d6ae4e027c70eea2a935c2296f21", "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

TEST(RHashStreamTest, PublishedDigestsWholeAndInPieces)
{
    RMD5Stream md5;
    RRIPEMD160Stream ripemd;
    for (const auto& c : kPublished)
    {
        std::string text;
        for (int i = 0; i < c.repeat; ++i)
            text += c.input;
        const std::vector<uint8_t> data(text.begin(), text.end());
        // Both hashes work on 64-byte blocks: a piece of 64 fills one exactly, 65 leaves one more
        // byte pending each time, and 1 and 7 fill a block from many writes.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{65}})
        {
            // Pieces of 1 and 7 are left out for the million-byte message, where they would mean
            // up to a million calls.
            if (c.repeat > 1000 && piece != 0 && piece < 64)
                continue;
            SCOPED_TRACE(c.input.substr(0, 20) + " x" + std::to_string(c.repeat) + " piece " +
                         std::to_string(piece));
            if (c.md5 != nullptr)
            {
                EXPECT_EQ(HashHex(md5, data, piece), c.md5);
            }
            EXPECT_EQ(HashHex(ripemd, data, piece), c.ripemd160);
        }
    }
}

// Every length from 0 to 200 (all block boundaries of the first three blocks) and a few larger
// ones, against python's hashlib.
TEST(RHashStreamTest, EveryLengthAroundBlockBoundariesMatchesHashlib)
{
    R_REQUIRE_PYTHON("hashlib");
    const auto data = RStreamTest::RandomBytes(1100, 1321);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : {255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 1100})
        lengths.push_back(n);

    std::ostringstream script;
    // One Python process prints both digests for each length on a line of its own, in the order of
    // the arguments, and the loop below reads them in that order.
    script << "import hashlib, sys\n"
              "data = sys.stdin.buffer.read()\n"
              "for n in map(int, sys.argv[1:]):\n"
              "    print(hashlib.md5(data[:n]).hexdigest(), "
              "hashlib.new('ripemd160', data[:n]).hexdigest())\n";
    std::vector<std::string> arguments;
    for (size_t n : lengths)
        arguments.push_back(std::to_string(n));
    const auto result = RTest::RunPython(script.str(), arguments, RStreamTest::Text(data));
    // Some builds of hashlib do not offer RIPEMD-160. That skips the test, while a script error of
    // another kind fails it.
    if (result.exitCode != 0 && result.errors.find("ripemd160") != std::string::npos)
        GTEST_SKIP() << "python's hashlib has no ripemd160 here: " << result.errors;
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    std::istringstream lines(result.output);
    RMD5Stream md5;
    RRIPEMD160Stream ripemd;
    for (size_t n : lengths)
    {
        std::string expectedMD5, expectedRIPEMD;
        ASSERT_TRUE(lines >> expectedMD5 >> expectedRIPEMD);
        const std::vector<uint8_t> prefix(data.begin(), data.begin() + static_cast<long>(n));
        SCOPED_TRACE("length " + std::to_string(n));
        EXPECT_EQ(HashHex(md5, prefix), expectedMD5);
        EXPECT_EQ(HashHex(ripemd, prefix), expectedRIPEMD);
    }
}

// Any cut of the input gives the digest of the whole: pieces of every size from 1 to 130 over
// 300 bytes, so every pending count meets every piece size.
TEST(RHashStreamTest, EveryPieceSizeGivesTheWholeDigest)
{
    const auto data = RStreamTest::RandomBytes(300, 77);
    RMD5Stream md5;
    RRIPEMD160Stream ripemd;
    const std::string wholeMD5 = HashHex(md5, data);
    const std::string wholeRIPEMD = HashHex(ripemd, data);
    for (size_t piece = 1; piece <= 130; ++piece)
    {
        SCOPED_TRACE("piece " + std::to_string(piece));
        EXPECT_EQ(HashHex(md5, data, piece), wholeMD5);
        EXPECT_EQ(HashHex(ripemd, data, piece), wholeRIPEMD);
    }
}

TEST(RHashStreamTest, MD5MatchesMd5sumOnGeneratedData)
{
    R_REQUIRE_TOOL("md5sum");
    const auto data = RStreamTest::RandomBytes(70000, 2024);
    const auto result = RTest::RunTool({"md5sum", "-"}, RStreamTest::Text(data));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    RMD5Stream md5;
    // md5sum prints the digest first, 32 hex characters for 16 bytes, and the file name after it.
    EXPECT_EQ(HashHex(md5, data, 1000), result.output.substr(0, 32));
}

TEST(RHashStreamTest, ZeroByteWritesChangeNothingAndDigestSizesHold)
{
    const auto data = RStreamTest::RandomBytes(100, 5);
    std::unique_ptr<RHashStream> hashes[] = {std::make_unique<RMD5Stream>(),
                                             std::make_unique<RRIPEMD160Stream>()};
    const int32_t sizes[] = {16, 20};
    for (int h = 0; h < 2; ++h)
    {
        RHashStream& hash = *hashes[h];
        EXPECT_EQ(hash.GetDigestSize(), sizes[h]);
        const std::string plain = HashHex(hash, data);

        hash.Initialize();
        // Zero-byte writes come before, between and after the data, once with a null pointer. The
        // 50 bytes written so far must survive the middle one.
        hash.Write(data.data(), 0);
        hash.Write(data.data(), 50);
        hash.Write(nullptr, 0);
        hash.Write(data.data() + 50, 50);
        hash.Write(data.data(), 0);
        hash.Finalize();
        const auto digest = DigestOf(hash);
        EXPECT_EQ(static_cast<int32_t>(digest.size()), sizes[h]);
        EXPECT_EQ(Hex(digest), plain);

        // Initialize starts over after a finished digest.
        EXPECT_EQ(HashHex(hash, data), plain);
    }
}

TEST(RHashStreamTest, HashingAllocatesNothing)
{
    const auto data = RStreamTest::RandomBytes(1000, 8);
    RMD5Stream md5;
    RRIPEMD160Stream ripemd;
    // Created after the data and the hashes, so their setup isn't counted. No digest is written
    // out while it counts, as a memory stream needs memory of its own.
    RTest::RAllocationCounter counter;
    for (RHashStream* hash : {static_cast<RHashStream*>(&md5), static_cast<RHashStream*>(&ripemd)})
    {
        hash->Initialize();
        // 1000 bytes in pieces of 37 make 27 full writes and a last one of a single byte, so full
        // blocks and leftovers both occur.
        for (size_t i = 0; i < data.size(); i += 37)
            hash->Write(data.data() + i, static_cast<int64_t>(std::min<size_t>(37, data.size() - i)));
        hash->Finalize();
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RHashStreamTest, ReadingAndSeekingRaiseServiceMessages)
{
    RMD5Stream md5;
    RRIPEMD160Stream ripemd;
    char buffer[4];
    // Both hashes are used through the base class. They take data in and nothing else, so asking
    // for a position or a size raises as well.
    for (RHashStream* hash : {static_cast<RHashStream*>(&md5), static_cast<RHashStream*>(&ripemd)})
    {
        ExpectRException([&] { hash->Read(buffer, 4); },
                         "Service \"read from stream\" is not implemented.",
                         kExceptionNotImplemented);
        EXPECT_THROW(hash->GetPosition(), RException);
        EXPECT_THROW(hash->GetSize(), RException);
    }
}

// A subclass that never sets a block size: the base's Write refuses it.
class RUnsizedHash : public RHashStream
{
public:
    void WriteDigest(RStream&) override {}
    int32_t GetDigestSize() override { return 0; }
};

TEST(RHashStreamTest, BaseWriteWithoutBlockSizeRaises)
{
    // Initialize succeeds without a block size; the refusal comes with the first Write.
    RUnsizedHash hash;
    hash.Initialize();
    const uint8_t byte = 1;
    ExpectRException([&] { hash.Write(&byte, 1); },
                     "Cryptographic hash stream has not been initialized.", kExceptionGeneral);
}

} // namespace
