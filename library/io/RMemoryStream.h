#pragma once

// RMemoryStream: a stream over a block of memory. Either the stream owns a growable block
// (the first Write to an empty stream allocates it; it grows by powers of two) or it is a
// borrowed view of someone else's bytes (AttachData, AttachBuffer), which it never frees,
// resizes or writes. Writing to a borrowed view first copies the bytes into an owned block.
//
// Invariant: 0 <= position <= size <= capacity. One thread at a time. Read, ReadLine and Seek
// never allocate; Write allocates only when the block must grow.

#include "io/RStream.h"

class RBuffer;

class RMemoryStream : public RStream
{
public:
    RMemoryStream() = default;
    ~RMemoryStream() override;

    // Frees an owned block (a borrowed one is forgotten), then views `data`: borrowed,
    // capacity = size = `size`, position 0. `data` must outlive the view.
    void AttachData(const void* data, int64_t size);
    // The same over the buffer's bytes; the buffer keeps its block.
    void AttachBuffer(const RBuffer& buffer);
    // Hands the block to `out` and leaves the stream empty. An owned block is shrunk to exactly
    // the size and `out` owns it; a borrowed block is handed on unchanged, `out` borrowing it.
    void Detach(RBuffer& out);
    // Frees an owned block or forgets a borrowed one; the stream is empty and owning.
    void Clear();

    void Write(const void* data, int64_t count) override;
    int64_t Read(void* data, int64_t count) override;
    int32_t ReadLine(char* buffer, int64_t capacity) override;
    // Clamps the new position to 0 .. size and returns it.
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    // Does nothing: there is nothing to hand on.
    void Flush() override;
    bool IsEnd() override;
    int64_t GetSize() override;

    // Direct access for readers of the block. Null when the stream is empty.
    const uint8_t* GetData() const { return data; }
    int64_t GetCapacity() const { return capacity; }
    bool IsBorrowed() const { return borrowed; }

private:
    void Grow(int64_t needed);

    uint8_t* data = nullptr;
    int64_t capacity = 0;
    bool borrowed = false;
    int64_t size = 0;
    int64_t position = 0;
};

// `stream` itself when it knows its size; otherwise its remaining bytes read into `copy`, which
// is returned. Loaders that check a header against the bytes present use it for filter streams
// (an inflater's output is bounded by its input, so the copy is too).
RStream& SizedStream(RStream& stream, RMemoryStream& copy);
