/*
 * Turns bytes written in pieces of any size into a digest: a base class collects them into
 * fixed-size blocks, and RIPEMD-160 and MD5 fold each full block into a running state. Initialize
 * sets the starting state, Write takes data, Finalize pads and processes what is left, and
 * WriteDigest then copies the state out as it stands. RIPEMD-160 uses the base class's buffer and
 * pending count, while MD5 replaces Write, fills its own input buffer and derives the fill level
 * from its bit count. Another message needs Initialize again, since Finalize leaves the finished
 * state in place.
 */
#include "io/RHashStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RException.h"

namespace {

inline uint32_t RotateLeft(uint32_t x, int n)
{
    // n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the amounts
    // used here run from 4 to 23.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLittle32(const uint8_t* p)
{
    // The bytes are widened before shifting because they would otherwise promote to int, where a
    // top byte of 0x80 or more overflows. The result does not depend on the host's byte order: 01
    // 02 03 04 gives 0x04030201.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLittle32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

// ---- RHashStream

RHashStream::~RHashStream()
{
    std::free(blockBuffer);
}

// Replaces the buffer and drops bytes still pending in the old one, so the size has to be set
// before any data is written.
void RHashStream::SetBlockSize(int64_t size)
{
    std::free(blockBuffer);
    blockBuffer = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
    if (blockBuffer == nullptr)
        throw std::bad_alloc();
    blockSize = size;
    pending = 0;
}

void RHashStream::Write(const void* data, int64_t count)
{
    if (blockSize <= 0)
        throw RException("Cryptographic hash stream has not been initialized.");
    if (count <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With 64-byte blocks, 60 bytes pending and 70 new ones, 4 complete the first block, 64 form a
    // second and 2 stay pending. A full buffer is processed at once, so pending remains below
    // blockSize between calls.
    if (count >= blockSize - pending)
    {
        const int64_t missing = blockSize - pending;
        std::memcpy(blockBuffer + pending, bytes, static_cast<size_t>(missing));
        ProcessBlock(blockBuffer);
        bytes += missing;
        count -= missing;
        while (count >= blockSize)
        {
            std::memcpy(blockBuffer, bytes, static_cast<size_t>(blockSize));
            ProcessBlock(blockBuffer);
            bytes += blockSize;
            count -= blockSize;
        }
        pending = 0;
    }
    if (count > 0)
    {
        std::memcpy(blockBuffer + pending, bytes, static_cast<size_t>(count));
        pending += count;
    }
}

void RHashStream::Initialize()
{
    pending = 0;
}

void RHashStream::Finalize()
{
    // Zeros fill up a partial block; a message that is empty or ends on a block boundary adds no
    // block.
    if (pending > 0)
    {
        std::memset(blockBuffer + pending, 0, static_cast<size_t>(blockSize - pending));
        ProcessBlock(blockBuffer);
        pending = 0;
    }
}

// The base class discards its blocks; a derived class overrides this to do the hashing.
void RHashStream::ProcessBlock(const uint8_t*) {}

// ---- RRIPEMD160Stream

namespace {

// Message-word order and rotation amounts of the left and right lines, five rounds of 16 steps.
constexpr uint8_t kLeftWord[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
    10, 6, 15, 3, 12, 0, 9, 5,  2, 14, 11, 8, 3, 10, 14, 4, 9,  15, 8,  1,
    2, 7, 0, 6, 13, 11, 5, 12, 1, 9,  11, 10, 0, 8, 12, 4, 13, 3,  7,  15,
    14, 5, 6, 2, 4, 0,  5, 9,  7, 12, 2,  10, 14, 1, 3,  8, 11, 6,  15, 13};
constexpr uint8_t kRightWord[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
    0,  13, 5,  10, 14, 15, 8, 12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
    11, 8,  12, 2,  10, 0,  4, 13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
    9,  7,  10, 14, 12, 15, 10, 4, 1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kLeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
    11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
    14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
    8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kRightShift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
    12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
    12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
    12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kLeftConstant[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu,
                                       0xA953FD4Eu};
constexpr uint32_t kRightConstant[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u,
                                        0x00000000u};

// The left line uses these functions in the order 0 to 4 and the right line in reverse, so both
// apply the same one only in the middle round.
inline uint32_t RoundFunction(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round)
    {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

} // namespace

RRIPEMD160Stream::RRIPEMD160Stream()
{
    // Only the block size is set here; the state words and the byte count get their starting
    // values in Initialize.
    SetBlockSize(64);
}

void RRIPEMD160Stream::Initialize()
{
    RHashStream::Initialize();
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
    byteCount[0] = 0;
    byteCount[1] = 0;
}

// Runs one block through two separate lines of 80 steps that start from the same state, then
// combines both results with the old state.
void RRIPEMD160Stream::ProcessBlock(const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittle32(block + 4 * i);

    uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; ++j)
    {
        const int round = j / 16;
        uint32_t t = RotateLeft(al + RoundFunction(round, bl, cl, dl) + x[kLeftWord[j]] +
                                    kLeftConstant[round],
                                kLeftShift[j]) +
                     el;
        // The words move one place along the line, from the end backwards, so that each is read
        // before it is overwritten; cl is also rotated by 10 on its way to dl.
        al = el;
        el = dl;
        dl = RotateLeft(cl, 10);
        cl = bl;
        bl = t;

        t = RotateLeft(ar + RoundFunction(4 - round, br, cr, dr) + x[kRightWord[j]] +
                           kRightConstant[round],
                       kRightShift[j]) +
            er;
        ar = er;
        er = dr;
        dr = RotateLeft(cr, 10);
        cr = br;
        br = t;
    }
    // Each new word sums an old state word, a left word and a right word. The first sum waits in t
    // because the old state[0] is still needed for state[4].
    const uint32_t t = state[1] + cl + dr;
    state[1] = state[2] + dl + er;
    state[2] = state[3] + el + ar;
    state[3] = state[4] + al + br;
    state[4] = state[0] + bl + cr;
    state[0] = t;

    byteCount[0] += 64;
    // The low word has just grown by 64, so a value below 64 means it wrapped: 0xFFFFFFC0 + 64
    // gives 0 and carries one into the high word.
    if (byteCount[0] < 64)
        ++byteCount[1];
}

void RRIPEMD160Stream::Finalize()
{
    // The length counts the processed blocks and the bytes still pending; computing it before the
    // padding blocks are processed keeps those out of the count.
    const uint64_t bytes =
        ((static_cast<uint64_t>(byteCount[1]) << 32) | byteCount[0]) + static_cast<uint64_t>(pending);
    const uint64_t bits = bytes << 3;

    uint8_t* block = blockBuffer;
    int64_t used = pending;
    // Write leaves at most 63 bytes pending, so the marker byte always fits.
    block[used++] = 0x80;
    // The last 8 bytes of the final block hold the length, so data and marker may take 56 at most.
    // With 55 bytes pending one block is enough; with 56, used becomes 57 and the length moves to
    // a further block.
    if (used > 56)
    {
        std::memset(block + used, 0, static_cast<size_t>(64 - used));
        ProcessBlock(block);
        used = 0;
    }
    std::memset(block + used, 0, static_cast<size_t>(56 - used));
    // The length is in bits, low word first.
    StoreLittle32(block + 56, static_cast<uint32_t>(bits));
    StoreLittle32(block + 60, static_cast<uint32_t>(bits >> 32));
    ProcessBlock(block);
    pending = 0;
}

void RRIPEMD160Stream::WriteDigest(RStream& stream)
{
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i)
        StoreLittle32(digest + 4 * i, state[i]);
    stream.Write(digest, sizeof digest);
}

// ---- RMD5Stream

namespace {

// F and G are bitwise selects: in F the bits of x choose between y and z, in G the bits of z
// choose between x and y.
inline uint32_t MD5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t MD5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t MD5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t MD5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kMD5Sine[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u,
    0xfd469501u, 0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u,
    0xa679438eu, 0x49b40821u, 0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du,
    0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u, 0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au, 0xfffa3942u, 0x8771f681u, 0x6d9d6122u,
    0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u, 0x289b7ec6u, 0xeaa127fau,
    0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u, 0xf4292244u,
    0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu,
    0xeb86d391u};
// Each row belongs to one round, and its four amounts repeat every four steps.
constexpr uint8_t kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23},
                                     {6, 10, 15, 21}};

} // namespace

void RMD5Stream::Initialize()
{
    RHashStream::Initialize();
    // Clearing the bit count also empties the input buffer, because Write derives the fill level
    // from it.
    bitCount[0] = 0;
    bitCount[1] = 0;
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
}

void RMD5Stream::Transform(const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittle32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i)
    {
        const int round = i / 16;
        uint32_t f;
        int word;
        switch (round)
        {
        case 0:
            f = MD5F(b, c, d);
            word = i;
            break;
        case 1:
            f = MD5G(b, c, d);
            // Modulo 16, the word formulas of these rounds reach each of the 16 words once per
            // round: step 16 reads word 1 and step 17 word 6, while step 32 starts at word 5 and
            // step 48 at word 0.
            word = (5 * i + 1) & 15;
            break;
        case 2:
            f = MD5H(b, c, d);
            word = (3 * i + 5) & 15;
            break;
        default:
            f = MD5I(b, c, d);
            word = (7 * i) & 15;
            break;
        }
        // The old d is kept for a, which must hold its own value until the sum below has used it;
        // b is likewise copied to c before it changes.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + x[word] + kMD5Sine[i], kMD5Shift[round][i & 3]);
        a = t;
    }
    // Adding to the old state, rather than replacing it, carries the earlier blocks into the
    // result.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void RMD5Stream::Write(const void* data, int64_t count)
{
    if (count <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The fill level is the byte count modulo 64, read before the count is raised: 480 bits give
    // index 60.
    uint32_t index = (bitCount[0] >> 3) & 0x3F;

    // The 64-bit bit count wraps modulo 2^64, as the algorithm defines the length.
    const uint64_t total = ((static_cast<uint64_t>(bitCount[1]) << 32) | bitCount[0]) +
                           (static_cast<uint64_t>(count) << 3);
    bitCount[0] = static_cast<uint32_t>(total);
    bitCount[1] = static_cast<uint32_t>(total >> 32);

    const int64_t room = 64 - index;
    int64_t i = 0;
    if (count >= room)
    {
        std::memcpy(input + index, bytes, static_cast<size_t>(room));
        Transform(input);
        // The condition holds while at least 64 bytes remain. With index 60 and count 70, room is
        // 4, one whole block takes i to 68, and the last 2 bytes go to the start of input.
        for (i = room; i + 63 < count; i += 64)
        {
            std::memcpy(input, bytes + i, 64);
            Transform(input);
        }
        index = 0;
    }
    std::memcpy(input + index, bytes + i, static_cast<size_t>(count - i));
}

void RMD5Stream::Finalize()
{
    uint8_t length[8];
    // The length is saved before padding, because the Write calls below add the padding to the bit
    // count too.
    StoreLittle32(length, bitCount[0]);
    StoreLittle32(length + 4, bitCount[1]);

    static constexpr uint8_t kPadding[64] = {0x80};
    const uint32_t index = (bitCount[0] >> 3) & 0x3F;
    // Padding brings the fill level to 56 modulo 64 and is at least one byte long: index 55 needs
    // 1, index 56 needs 64, the most that kPadding has to supply. The 8 length bytes then complete
    // the block, so the last Write also transforms it.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    Write(kPadding, padLength);
    Write(length, 8);
    pending = 0;
}

void RMD5Stream::WriteDigest(RStream& stream)
{
    uint8_t digest[16];
    // Words go out low byte first on any host: a state word of 0x67452301 becomes 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        StoreLittle32(digest + 4 * i, state[i]);
    stream.Write(digest, sizeof digest);
}
