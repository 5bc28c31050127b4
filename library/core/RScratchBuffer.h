#pragma once

// The scratch pool: 32-byte aligned temporary blocks for signal code, never freed while the
// library is loaded (its unload, or the program's end, frees them all).
//
// Code that acquires on the audio thread keeps an RScratchReservation: the blocks it holds at
// once, made at set-up and kept for it alone, so that its acquires find them whatever other
// instances on other threads hold at the same time. Without a reservation a request takes a
// block from the shared lists: requests up to 65536 bytes come from five size classes of
// 256 * 4^k bytes (256, 1024, 4096, 16384, 65536), reused last-in first-out; larger requests take
// the smallest free block of the large list that holds them, else grow its largest free block,
// else make one. The shared lists are for set-up, editor and worker code: a block another thread
// holds is missing from them, and a missing block is made, allocating.
//
// Any thread, the audio thread included, may acquire and release. Acquire, release and
// reserving take no lock and wait for no thread: the size classes are lock-free stacks, and
// every block has an atomic state (free or held, shared or kept by a reservation) that a taker
// changes with one compare-and-swap. Only making a block takes a lock, to number it, and that
// allocates anyway; growing a block allocates too.
//
// The usual pattern is RScratchScope (acquire, use, release at scope end, also on exceptions).

#include <cstdint>

struct RScratchBuffer
{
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

// A block of at least `bytes` bytes from the shared lists (a request of 0 or less takes the
// smallest class). Allocates when the lists have no block for it: not for the audio thread (see
// RScratchReservation). Throws std::bad_alloc when a new block cannot be made, or RException for
// a request above 2 GB.
RScratchBuffer* AcquireScratchBuffer(int64_t bytes);
// Gives a block back: to its reservation, or to the head of its shared list. Null and unpooled
// blocks are left alone. Any thread; never waits and never allocates.
void ReleaseScratchBuffer(RScratchBuffer* block);

// The number of free blocks of the shared lists in a size class (0 to 4) or, with -1, in the
// large list; blocks that reservations keep are not counted. Exact while no other thread uses
// the pool.
int32_t GetFreeScratchBufferCount(int32_t sizeClass);

// The blocks one owner (a plug-in instance, a splitter, a convolver, an analysis) holds at
// once: a request of up to 65536 bytes keeps a block of its size class, a larger one a large
// block of at least its size. The blocks are the reservation's own: its acquires find them
// however many other owners hold theirs on however many threads, allocating nothing and taking
// no lock. Blocks it no longer needs (a new reservation, the destructor) go back to the shared
// lists, where later reservations take them again before anything is made, so that owners made
// and destroyed again and again do not grow the pool.
//
// Threads: Reserve, Clear and Acquire belong to the owner, one thread at a time (its set-up
// never runs while its audio thread acquires from it); Release may come from any thread, also
// after a new reservation or the destructor gave the block up (it then goes to the shared lists).
class RScratchReservation
{
public:
    // Most blocks one reservation holds at once.
    static constexpr int32_t kMaxBlocks = 8;

    RScratchReservation() = default;
    ~RScratchReservation() { Clear(); }
    RScratchReservation(const RScratchReservation&) = delete;
    RScratchReservation& operator=(const RScratchReservation&) = delete;

    // Replaces the reservation by blocks for these requests, held at once: the blocks it has that
    // still serve are kept, the missing ones are taken from the shared lists or made. The same
    // requests again change nothing and take no lock. Allocates: set-up and workers, never the
    // audio thread. Throws as AcquireScratchBuffer does, or RException for more than kMaxBlocks
    // requests; the reservation is then as it was.
    void Reserve(const int64_t* requests, int32_t count);
    void Reserve(int64_t bytes) { Reserve(&bytes, 1); }
    // Gives every block back (a held one when it is released).
    void Clear();

    // The smallest free block of the reservation that holds `bytes`, else (a request beyond the
    // reservation) one from the shared lists as AcquireScratchBuffer gives it, which may allocate.
    // Give it back with ReleaseScratchBuffer.
    RScratchBuffer* Acquire(int64_t bytes);

    int32_t GetBlockCount() const { return blockCount; }

private:
    RScratchBuffer* blocks[kMaxBlocks] = {};
    // What each block was reserved for: its class's size or the large request, largest first.
    int64_t reserved[kMaxBlocks] = {};
    int32_t blockCount = 0;
};

// Acquires a block for its scope: from a reservation, or from the shared lists.
class RScratchScope
{
public:
    explicit RScratchScope(int64_t bytes) : block(AcquireScratchBuffer(bytes)) {}
    RScratchScope(RScratchReservation& reservation, int64_t bytes) : block(reservation.Acquire(bytes)) {}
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
