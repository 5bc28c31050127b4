#pragma once

// RZLIBStream: a filter stream that compresses data into a target stream (deflate in the zlib
// format, RFC 1950) or decompresses it out of one. One object either writes or reads, chosen by
// Initialize. Optionally the compressed bytes are scrambled with a rolling one-byte key, as the
// resource library's archives store them.
//
// Writing: Initialize(target, true, 100), optionally SetScramble(true), Write any number of
// times, FinishDeflate, then Terminate (or destruction).
// Reading: Initialize(target, false, 100), optionally SetScramble(true), Read until it returns
// fewer bytes than asked or IsEnd is true, then Terminate (or destruction). A reader may consume
// bytes of the target beyond the end of the compressed data.
//
// The target is not owned and must outlive the stream's use of it. Both 4096-byte buffers live
// inside the object, so Write and Read never allocate (zlib allocates its state in Initialize
// and its window on the first Read). One thread at a time.

#include <cstdint>
#include <memory>

#include "io/RStream.h"

class RZLIBStream : public RStream
{
public:
    // The rolling key's value before the first compressed byte of a stream.
    static constexpr uint8_t kScrambleInitialKey = 0xA7;
    static constexpr int kBufferBytes = 4096;

    RZLIBStream();
    // An unfinished writer is abandoned here: its compressed data stays incomplete.
    ~RZLIBStream() override;

    // Ends any previous use (Terminate, which raises for an unfinished writer), then starts to
    // compress into `target` (`deflate` true) or to decompress from it. Quality q gives the
    // zlib level (q - 1) / 10 clamped to 0 .. 9; the framework passes 100 (level 9). A null
    // target leaves the stream idle. Raises "Could not initialize deflating." or "Could not
    // initialize inflating." (code 257).
    void Initialize(RStream* target, bool deflate, int32_t quality);

    // Ends the stream's work with its target and returns it to idle. Raises "ZLIB stream has not
    // been terminated." (code 256) for a writer whose FinishDeflate was not called; the stream
    // then keeps its target and state.
    void Terminate();

    // Writes the rest of the compressed data and the trailer, then releases the compressor. Call
    // once after the last Write, before Terminate. The target stays set until Terminate.
    virtual void FinishDeflate();

    // Scrambles the compressed bytes (writing) or unscrambles them (reading). Set it after
    // Initialize and before the first Write or Read.
    void SetScramble(bool on) { scramble = on; }
    bool IsScrambled() const { return scramble; }

    bool IsDeflating() const { return deflating; }

    // Reading: the most uncompressed bytes the stream delivers in all. Inflating one byte past it
    // raises "The compressed data inflates to more than {0} bytes." (code kExceptionOverBudget)
    // at once, so a few bytes that inflate to gigabytes cost no more than the bound; a negative
    // limit (the default) bounds nothing. Kept across Initialize.
    void SetReadLimit(int64_t maxBytes) { readLimit = maxBytes; }
    // Reading: raises the read limit's error again once the data went past the limit, for a
    // caller whose reader may have caught it on the way; nothing otherwise.
    void CheckReadLimit() const;

    // Bounds zlib's match search (the hash chains it walks and the match length it settles for)
    // so a large settings tree compresses in a few milliseconds instead of tens. The stream stays
    // an ordinary zlib stream at its level, read by any inflater; only the size moves, by a few
    // percent at most on settings data. Call after Initialize of a writer, before the first Write.
    void CapMatchSearch();

    RStream* GetSubStream() override;
    void Write(const void* data, int64_t count) override;
    // Raises "Source compressed stream has invalid content." with code 256 for data the library
    // rejects and code 0 when the target runs out before the end of the compressed data.
    int64_t Read(void* data, int64_t count) override;
    // Uncompressed bytes written so far (writing) or delivered so far (reading).
    int64_t GetPosition() override;
    void Flush() override;
    // Reading: true once the end of the compressed data has been reached.
    bool IsEnd() override;
    bool IsOpen() override;

private:
    struct State;

    void WriteCompressed(int64_t count);
    int64_t Inflate(void* data, int64_t count);
    // Applies the rolling key to `count` bytes and advances it; the same call restores them.
    void ScrambleBytes(uint8_t* bytes, int32_t count);

    bool deflating = false;
    RStream* target = nullptr;
    std::unique_ptr<State> state;
    int64_t total = 0;
    bool ended = false;
    uint8_t key = kScrambleInitialKey;
    // Reading: the target delivered nothing at its last read.
    bool sourceDry = false;
    bool scramble = false;
    int64_t readLimit = -1;
    bool pastReadLimit = false;
    uint8_t inputBuffer[kBufferBytes];
    uint8_t outputBuffer[kBufferBytes];
};
