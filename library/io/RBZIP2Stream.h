#pragma once

// RBZIP2Stream: a filter stream that compresses data into a target stream with bzip2 or
// decompresses bzip2 data out of one. One object either writes or reads, chosen by Initialize.
//
// Writing: Initialize(target, true, 100), Write any number of times, FinishCompress, then
// Terminate (or destruction). Reading: Initialize(target, false, 100), Read until it returns
// fewer bytes than asked or IsEnd is true, then Terminate (or destruction). A reader may consume
// bytes of the target beyond the end of the compressed data.
//
// The target is not owned. The 4096-byte input and 16384-byte output buffers live inside the
// object, so Write and Read never allocate (the library allocates its state in Initialize).
// One thread at a time.

#include <cstdint>
#include <memory>

#include "io/RStream.h"

class RBZIP2Stream : public RStream
{
public:
    static constexpr int kInputBufferBytes = 4096;
    static constexpr int kOutputBufferBytes = 16384;

    RBZIP2Stream();
    // An unfinished writer is abandoned here: its compressed data stays incomplete.
    ~RBZIP2Stream() override;

    // Ends any previous use (Terminate), then starts to compress into `target` (`compress`
    // true) or to decompress from it. Quality q gives the block size (q - 1) / 10 clamped to
    // 1 .. 9 (times 100 000 bytes); the framework passes 100. A null target leaves the stream
    // idle. Raises "Could not initialize deflating." or "Could not initialize inflating."
    // (code 257).
    void Initialize(RStream* target, bool compress, int32_t quality);

    // Ends the stream's work with its target. Raises "BZIP2 stream has not been terminated."
    // (code 256) for a writer whose FinishCompress was not called; the stream then keeps its
    // target and state.
    virtual void Terminate();

    // Writes the rest of the compressed data, then releases the compressor. Call once after the
    // last Write. Raises "Data could not be compressed." (code 0) when the library fails.
    virtual void FinishCompress();

    bool IsCompressing() const { return compressing; }

    RStream* GetSubStream() override;
    // Raises "Data could not be compressed." (code 256) when the library fails.
    void Write(const void* data, int64_t count) override;
    // Raises "Source compressed stream has invalid content." with code 256 for data the library
    // rejects and code 0 when the target runs out before the end of the compressed data.
    int64_t Read(void* data, int64_t count) override;
    int64_t GetPosition() override;
    void Flush() override;
    bool IsEnd() override;
    bool IsOpen() override;

private:
    struct State;

    bool compressing = false;
    RStream* target = nullptr;
    std::unique_ptr<State> state;
    int64_t total = 0;
    bool ended = false;
    bool sourceDry = false;
    uint8_t inputBuffer[kInputBufferBytes];
    uint8_t outputBuffer[kOutputBufferBytes];
};
