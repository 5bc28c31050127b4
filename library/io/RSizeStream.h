#pragma once

// RSizeStream: a window of fixed length over another stream. A reader sees exactly `size` bytes
// of the target from the target's position at Initialize on, as a stream of its own; a writer
// may put at most `size` bytes through it.
//
// The window never owns its target: the caller keeps the target alive and positioned at the
// window's start while the window is used. The window cannot seek (except to where it already
// is). One thread at a time.

#include "io/RStream.h"

class RSizeStream : public RStream
{
public:
    RSizeStream() = default;
    RSizeStream(RStream* target, int64_t size) { Initialize(target, size); }
    ~RSizeStream() override;

    // Sets the target and the window's length; the position becomes 0. A negative size counts
    // as 0.
    void Initialize(RStream* target, int64_t size);

    RStream* GetSubStream() override;
    // Writes what fits in the window, then raises "The stream cannot be written, because its
    // size is out of range." (code 256) when `count` was larger than the room left.
    void Write(const void* data, int64_t count) override;
    int64_t Read(void* data, int64_t count) override;
    // Does nothing when `offset` equals the position (whatever the origin); any other offset
    // raises "Seeking operation is forbidden for the size-stream." (code 256).
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    bool IsEnd() override;
    int64_t GetSize() override;
    bool IsOpen() override;

private:
    RStream* target = nullptr;
    int64_t position = 0;
    int64_t size = 0;
};
