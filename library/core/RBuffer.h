#pragma once

// RBuffer: the framework's block of bytes, with its size and a borrowed flag.
//
// An owned block was allocated by the buffer (with malloc/realloc) and is freed by it; a
// borrowed block belongs to someone else, outlives the buffer and is never freed or
// reallocated by it. Conversions of text into bytes, the memory stream, byte variants and the
// resource library's data all use it. A buffer is not synchronised: its owner serialises access.
//
// RBufferPool hands out the RBuffer records that variants hold, from 4096-byte chunks that are
// never returned to the system; any thread may acquire and release.

#include <cstddef>
#include <cstdint>

class RBuffer
{
public:
    RBuffer() = default;
    // An owned, zero-filled block of `size` bytes.
    explicit RBuffer(int64_t size);
    // An owned copy of other's bytes (never borrowed, even when other is).
    RBuffer(const RBuffer& other);
    RBuffer(RBuffer&& other) noexcept;
    RBuffer& operator=(const RBuffer& other);
    RBuffer& operator=(RBuffer&& other) noexcept;
    ~RBuffer();

    // Replaces the contents with an owned copy of other's bytes.
    void CopyConstruct(const RBuffer& other);
    // Frees the block unless borrowed; the buffer is then empty and owns nothing.
    void Clear();
    // Frees the owned block (if any), then borrows `block`, which must outlive the buffer.
    void Attach(const void* block, int64_t size);
    // Takes ownership of a block allocated with malloc/realloc (the buffer frees it).
    void Adopt(void* block, int64_t size);
    // Hands the block to the caller and leaves the buffer empty. An owned block must then be
    // released with free(); check IsBorrowed() first.
    uint8_t* Detach();
    // Reallocates the owned block to `size` bytes; contents are kept up to the smaller size and
    // new bytes are zero. A borrowed block is left alone: its bytes are copied into a new owned
    // block. Size 0 frees the block.
    void Resize(int64_t size);
    // The length of the NUL-terminated 8-bit text at `offset`. Raises "Invalid buffer
    // GetStringLength call." for an offset outside the block and "Not a terminated string for
    // GetStringLength." when no 0 byte follows it.
    int64_t GetStringLength(int64_t offset) const;

    uint8_t* GetData() { return data; }
    const uint8_t* GetData() const { return data; }
    int64_t GetSize() const { return size; }
    bool IsBorrowed() const { return borrowed; }
    bool IsEmpty() const { return size == 0; }

private:
    uint8_t* data = nullptr;
    int64_t size = 0;
    bool borrowed = false;
};

class RBufferPool
{
public:
    static constexpr size_t kChunkBytes = 4096;
    static constexpr size_t kRecordsPerChunk = kChunkBytes / sizeof(RBuffer);

    // The one process-wide pool.
    static RBufferPool& Instance();

    // A default-constructed (empty) buffer record. Takes the pool's lock; may allocate a chunk.
    RBuffer* Acquire();
    // Destroys the record's block and returns the record to the pool. Null is ignored.
    void Release(RBuffer* buffer);

    RBufferPool();
    ~RBufferPool();
    RBufferPool(const RBufferPool&) = delete;
    RBufferPool& operator=(const RBufferPool&) = delete;

private:
    struct State;
    State* state;
};
