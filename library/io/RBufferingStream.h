#pragma once

// RBufferingStream: an abstract stream that passes everything written or read through a
// transform working on blocks of fixed size, such as a block cipher. Writing cuts the data into
// plain blocks, turns each into a stored block (EncodeBlock) and writes that to the target;
// reading takes stored blocks from the target and turns them back (DecodeBlock).
//
// A subclass supplies the two transforms and sets the stream up with SetUp (block sizes and a
// block mode). The block mode decides how consecutive blocks are chained and what becomes of a
// last block that is not full:
// - RBlockMode: every block on its own; a last partial block is completed with zero bytes, so
//   the stored data is a whole number of blocks.
// - RChainedBlockMode: cipher-block chaining with a zero initial vector; a last partial block is
//   combined with the last full plain block by exclusive or instead of being transformed, so the
//   stored data is exactly as long as the plain data.
//
// The writer calls WritePending once after its last Write. A reader relies on the target
// delivering whole stored blocks until its end: a block that comes up short there is the last
// partial block. One thread at a time; no locks; Write and Read never allocate.

#include <cstdint>
#include <memory>

#include "core/RBuffer.h"
#include "io/RStream.h"

class RBlockMode
{
public:
    RBlockMode() = default;
    RBlockMode(const RBlockMode&) = delete;
    RBlockMode& operator=(const RBlockMode&) = delete;
    virtual ~RBlockMode() = default;

    // Stores the block sizes.
    virtual void Initialize(int32_t plainSize, int32_t storedSize);
    // Called with a plain block holding `length` bytes (a full one or the last partial one).
    // True asks for the transform of the whole block; false for the `length` bytes to be written
    // as they now are. The base completes the block with zero bytes and answers true.
    virtual bool PrepareWrite(RBuffer& plainBlock, int32_t length);
    // After the transform; returns the number of stored bytes to write (the stored size).
    virtual int32_t FinishWrite(const RBuffer& storedBlock);
    // Called with a stored block holding `length` bytes. True asks for the inverse transform;
    // false for the `length` bytes to be delivered as they now are. The base answers true.
    virtual bool PrepareRead(RBuffer& storedBlock, int32_t length);
    // After the inverse transform; returns the number of plain bytes to deliver (the plain size).
    virtual int32_t FinishRead(RBuffer& plainBlock);

    int32_t GetPlainSize() const { return plainSize; }
    int32_t GetStoredSize() const { return storedSize; }

protected:
    int32_t plainSize = 0;
    int32_t storedSize = 0;
};

// Register 2 holds the previous stored block (zeros before the first), register 1 the previous
// plain block: stored i = Encode(plain i xor stored i-1), plain i = Decode(stored i) xor
// stored i-1, and a last partial block is its plain bytes xor the last full plain block (xor
// zeros when there was none). The registers are as long as the smaller block size; bytes of a
// block beyond that length are neither chained nor combined.
class RChainedBlockMode final : public RBlockMode
{
public:
    void Initialize(int32_t plainSize, int32_t storedSize) override;
    bool PrepareWrite(RBuffer& plainBlock, int32_t length) override;
    int32_t FinishWrite(const RBuffer& storedBlock) override;
    bool PrepareRead(RBuffer& storedBlock, int32_t length) override;
    int32_t FinishRead(RBuffer& plainBlock) override;

    int32_t GetLength() const { return length; }

private:
    RBuffer register1;
    RBuffer register2;
    int32_t length = 0;
};

class RBufferingStream : public RStream
{
public:
    // target: where stored blocks go and come from; not owned.
    explicit RBufferingStream(RStream* target = nullptr) : target(target) {}
    // Deletes the mode and frees both blocks. Bytes still collected are not written: call
    // WritePending first.
    ~RBufferingStream() override;

    // Collects bytes into the plain block and writes a stored block for every full one. Raises
    // "Buffering stream has not been initialized." (code 258) before SetUp. The target's
    // exceptions pass through and leave the collected bytes in place.
    void Write(const void* data, int64_t count) override;
    // Writes the bytes still collected as the last block; nothing when none are.
    virtual void WritePending();
    // Delivers plain bytes; fewer than asked only at the end of the target's data. A count below
    // 1 returns 0 without touching the target.
    int64_t Read(void* data, int64_t count) override;

    // The transforms of one whole block. Encode reads the plain block and fills the stored block;
    // Decode the other way round.
    virtual void EncodeBlock(const RBuffer& plainBlock, RBuffer& storedBlock) = 0;
    virtual void DecodeBlock(const RBuffer& storedBlock, RBuffer& plainBlock) = 0;

    void SetTarget(RStream* stream) { target = stream; }
    RStream* GetTarget() const { return target; }
    RBlockMode* GetMode() const { return mode.get(); }

protected:
    // Allocates both blocks (zero-filled), initialises the mode with the sizes and takes it.
    // Sizes must be positive. Any earlier state is dropped.
    void SetUp(int32_t plainSize, int32_t storedSize, std::unique_ptr<RBlockMode> blockMode);

private:
    void CheckInitialized() const;
    void WriteBlock(int32_t length);
    // Reads from the target until the stored block is full or the target has nothing more.
    int32_t ReadStoredBlock();

    RStream* target = nullptr;
    RBuffer plainBlock;
    RBuffer storedBlock;
    int32_t fill = 0;         // writing: plain bytes collected
    int32_t readFill = 0;     // reading: bytes of the decoded plain block delivered
    int32_t decoded = 0;      // reading: valid bytes in the decoded plain block
    int32_t partialFill = 0;  // reading: bytes of the last partial block delivered
    int32_t partialLength = 0;
    std::unique_ptr<RBlockMode> mode;
};
