#pragma once

// The scratch pool: 32-byte aligned temporary blocks for signal code, reused last-in first-out
// and never freed while the program runs, so that after the first use of each size the audio
// path allocates nothing.
//
// Requests up to 65536 bytes come from five size classes of 256 * 4^k bytes (256, 1024, 4096,
// 16384, 65536); larger requests reuse, or grow, a block of the large list. Any thread, the
// audio thread included, may acquire and release. Each list has its own lock, held only to link
// or unlink a block: making or growing a block's data happens outside it.
//
// The usual pattern is RScratchScope (acquire, use, release at scope end, also on exceptions).

#include <cstdint>

struct RScratchBuffer
{
    RScratchBuffer* previous = nullptr;
    RScratchBuffer* next = nullptr;
    void* data = nullptr;    // 32-byte aligned
    int32_t sizeClass = 0;   // 0 to 4; -1 for a large block; kScratchUnpooled: not from the pool
    int32_t size = 0;        // bytes

    template <typename T>
    T* As() const
    {
        return static_cast<T*>(data);
    }
};

// A block with this size class did not come from the pool; releasing it does nothing.
constexpr int32_t kScratchUnpooled = 2147483647;
constexpr int32_t kScratchClassCount = 5;
constexpr int32_t kScratchLargestClassBytes = 65536;

// A block of at least `bytes` bytes (a request of 0 or less takes the smallest class). Throws
// std::bad_alloc when a new block cannot be made, or RException for a request above 2 GB.
RScratchBuffer* AcquireScratchBuffer(int64_t bytes);
// Returns the block to the head of its list. Null and unpooled blocks are left alone.
void ReleaseScratchBuffer(RScratchBuffer* block);

// The number of free blocks in a size class (0 to 4) or, with -1, in the large list.
int32_t GetFreeScratchBufferCount(int32_t sizeClass);

// Warms the pool for code that will hold blocks of these sizes at once: makes the blocks the
// free lists lack for them (in the large list, free blocks at least as large as the largest
// request above 65536 bytes). It takes no free block, not even for a moment, so a thread that
// acquires meanwhile (the audio thread, while a worker or another instance's set-up warms)
// finds every block it found before; blocks held elsewhere are not counted. Allocates: set-up
// and workers, never the audio thread. Throws as AcquireScratchBuffer does.
void ReserveScratchBuffers(const int64_t* requests, int32_t count);

// Acquires a block for its scope.
class RScratchScope
{
public:
    explicit RScratchScope(int64_t bytes) : block(AcquireScratchBuffer(bytes)) {}
    ~RScratchScope() { ReleaseScratchBuffer(block); }
    RScratchScope(const RScratchScope&) = delete;
    RScratchScope& operator=(const RScratchScope&) = delete;

    RScratchBuffer* Get() const { return block; }
    template <typename T>
    T* As() const
    {
        return block->As<T>();
    }

private:
    RScratchBuffer* block;
};
