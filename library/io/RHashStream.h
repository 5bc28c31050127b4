#pragma once

// Hash streams: write-only streams that compute a digest of everything written to them. The
// resource library checks archive data with MD5, and the plug-in core fingerprints its host
// parameter list with the MD5 of the parameters' names.
//
// Use: construct; Initialize; Write any number of times; Finalize; WriteDigest into a stream
// (usually a memory stream). After Finalize the stream must be initialised again before reuse.
// Reading, seeking and position queries keep the RStream defaults and raise the service
// messages.
//
// Both algorithms produce the published digests byte for byte. Working buffers live inside the
// object or in the one block allocated at construction: Write never allocates. One thread at a
// time; no locks.

#include <cstdint>

#include "io/RStream.h"

class RHashStream : public RStream
{
public:
    RHashStream() = default;
    // Frees the block buffer when one was allocated.
    ~RHashStream() override;

    // Collects bytes into the block buffer and hands every full block to ProcessBlock (always
    // through the buffer, never straight from the caller's memory). Raises "Cryptographic hash
    // stream has not been initialized." (code 0) while no block size is set.
    void Write(const void* data, int64_t count) override;

    // Starts a new digest. The base forgets the pending bytes.
    virtual void Initialize();
    // Ends the digest. The base pads pending bytes with zeros to a whole block and processes it.
    virtual void Finalize();
    // Writes the digest bytes to `stream` with its Write; the stream's exceptions pass on.
    virtual void WriteDigest(RStream& stream) = 0;
    virtual int32_t GetDigestSize() = 0;
    // Processes one whole block of the algorithm's block size. The base does nothing.
    virtual void ProcessBlock(const uint8_t* block);

    int64_t GetBlockSize() const { return blockSize; }
    int64_t GetPending() const { return pending; }

protected:
    // Sets the block size and allocates the block buffer (once, at construction).
    void SetBlockSize(int64_t size);

    int64_t blockSize = 0;
    int64_t pending = 0;
    uint8_t* blockBuffer = nullptr;  // owned
};

// RIPEMD-160 (ISO/IEC 10118-3): 64-byte blocks, a 20-byte digest.
class RRIPEMD160Stream final : public RHashStream
{
public:
    RRIPEMD160Stream();

    void Initialize() override;
    // Appends the byte 80, zeros and the message length in bits (64-bit little-endian) in the
    // last 8 bytes of the block, with an extra block when more than 55 bytes were pending.
    void Finalize() override;
    // The five state words, each little-endian.
    void WriteDigest(RStream& stream) override;
    int32_t GetDigestSize() override { return 20; }
    // The compression function over sixteen little-endian words; counts the 64 bytes.
    void ProcessBlock(const uint8_t* block) override;

private:
    uint32_t state[5] = {};
    uint32_t byteCount[2] = {};  // low, high
};

// MD5 (RFC 1321). It buffers in its own Write, so the base's block size stays 0 and the base's
// block buffer is never used.
class RMD5Stream final : public RHashStream
{
public:
    RMD5Stream() = default;

    void Write(const void* data, int64_t count) override;
    void Initialize() override;
    // The MD5 final step: 80, zeros up to 56 bytes past a block boundary and the 64-bit
    // little-endian bit count, written through Write.
    void Finalize() override;
    // The four state words, each little-endian.
    void WriteDigest(RStream& stream) override;
    int32_t GetDigestSize() override { return 16; }

private:
    void Transform(const uint8_t* block);

    uint32_t bitCount[2] = {};  // low, high
    uint8_t input[64] = {};
    uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
};
