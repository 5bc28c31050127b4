#include "core/RScratchBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>

#include "core/RException.h"

namespace
{

// Where a block is. Only its holder (or the thread that takes it from a list) changes a held
// block's data and size; the states are what other threads look at.
enum RBlockState : uint32_t
{
    kSharedFree,    // in a shared list
    kSharedHeld,    // taken from a shared list, or made for a request
    kReservedFree,  // kept by a reservation, free
    kReservedHeld,  // kept by a reservation, held
    kOrphanHeld,    // held while its reservation gave it up: released to the shared lists
};

struct RPoolBlock : RScratchBuffer
{
    std::atomic<uint32_t> state{kSharedHeld};
    // The size, for threads that look at a block another thread may be growing.
    std::atomic<int32_t> capacity{0};
    // The next block of a free stack, by number (0: none).
    std::atomic<uint32_t> next{0};
    uint32_t number = 0;  // 1-based, in its directory
};

// Every block of one kind, numbered from 1 in the order made: stacks link blocks by number,
// and the large list is searched by walking the numbers. Grows by chunks and never shrinks, so
// a block's number stays valid for the program's life. Add runs under the pool's lock; reading
// needs none.
class RBlockDirectory
{
public:
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kMaxChunks = 4096;

    // Numbers the block. Allocates a chunk every kChunkSize blocks.
    void Add(RPoolBlock* block)
    {
        const uint32_t index = count.load(std::memory_order_relaxed);
        const uint32_t chunk = index >> kChunkBits;
        if (chunk >= kMaxChunks)
            throw std::bad_alloc();
        RPoolBlock** entries = chunks[chunk].load(std::memory_order_relaxed);
        if (!entries)
        {
            entries = new RPoolBlock*[kChunkSize]();
            chunks[chunk].store(entries, std::memory_order_release);
        }
        entries[index & (kChunkSize - 1)] = block;
        block->number = index + 1;
        count.store(index + 1, std::memory_order_release);
    }

    uint32_t Count() const { return count.load(std::memory_order_acquire); }

    // At the pool's end, once its blocks are freed.
    void FreeChunks()
    {
        for (std::atomic<RPoolBlock**>& chunk : chunks)
            delete[] chunk.exchange(nullptr, std::memory_order_relaxed);
        count.store(0, std::memory_order_relaxed);
    }

    // The block of a number from 1 to Count().
    RPoolBlock* At(uint32_t number) const
    {
        const uint32_t index = number - 1;
        return chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
    }

private:
    std::atomic<RPoolBlock**> chunks[kMaxChunks] = {};
    std::atomic<uint32_t> count{0};
};

// A lock-free last-in first-out stack of free blocks. The head packs a tag that every change
// advances beside the top block's number, so that a pop which read a head, was overtaken by
// pops and pushes that brought the same block back to the top, and then compares, fails instead
// of linking in a stale next. Blocks are never freed, so reading a popped block's next is safe.
class RFreeStack
{
public:
    void Push(RPoolBlock* block)
    {
        uint64_t head = top.load(std::memory_order_relaxed);
        uint64_t newHead = 0;
        do
        {
            block->next.store(static_cast<uint32_t>(head), std::memory_order_relaxed);
            newHead = Pack(Tag(head) + 1, block->number);
        } while (!top.compare_exchange_weak(head, newHead, std::memory_order_release, std::memory_order_relaxed));
    }

    RPoolBlock* Pop(const RBlockDirectory& directory)
    {
        uint64_t head = top.load(std::memory_order_acquire);
        while (static_cast<uint32_t>(head) != 0)
        {
            RPoolBlock* block = directory.At(static_cast<uint32_t>(head));
            const uint32_t next = block->next.load(std::memory_order_relaxed);
            if (top.compare_exchange_weak(head, Pack(Tag(head) + 1, next), std::memory_order_acquire,
                                          std::memory_order_acquire))
                return block;
        }
        return nullptr;
    }

private:
    static uint32_t Tag(uint64_t head) { return static_cast<uint32_t>(head >> 32); }
    static uint64_t Pack(uint32_t tag, uint32_t number) { return (uint64_t{tag} << 32) | number; }

    std::atomic<uint64_t> top{0};
};

// Set once the pool is gone (the library unloads, or the program ends): a reservation or a
// release that comes later, from an object destroyed after the pool, touches nothing. Constant
// initialised and never destroyed itself.
std::atomic<bool> poolGone{false};

struct RScratchPool
{
    RBlockDirectory classBlocks;
    RBlockDirectory largeBlocks;
    RFreeStack classes[kScratchClassCount];
    // Reservations and the directories' growth; never taken by an acquire or a release.
    std::mutex lock;

    // Every block goes with the library: a host that unloads it and loads it again, project
    // after project, gets its memory back. Nothing acquires any more by then.
    ~RScratchPool()
    {
        poolGone.store(true, std::memory_order_release);
        for (RBlockDirectory* directory : {&classBlocks, &largeBlocks})
        {
            for (uint32_t number = 1; number <= directory->Count(); ++number)
            {
                RPoolBlock* block = directory->At(number);
                std::free(block->data);
                delete block;
            }
            directory->FreeChunks();
        }
    }
};

RScratchPool& Pool()
{
    static RScratchPool pool;
    return pool;
}

constexpr int64_t kLargestRequest = 2147483647;

void CheckRequest(int64_t bytes)
{
    if (bytes > kLargestRequest)
        throw RException("Scratch buffer request too large.", kExceptionInvalidArgument);
}

void* AllocateAligned(int64_t bytes)
{
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (static_cast<size_t>(bytes) + 31) & ~size_t(31);
    void* data = std::aligned_alloc(32, rounded ? rounded : 32);
    if (!data)
        throw std::bad_alloc();
    return data;
}

int32_t SizeClassFor(int64_t bytes)
{
    int32_t k = 0;
    int64_t classBytes = 256;
    while (classBytes < bytes)
    {
        classBytes *= 4;
        ++k;
    }
    return k;
}

int64_t ClassBytes(int32_t sizeClass)
{
    return int64_t{256} << (2 * sizeClass);
}

// A new block in the given state, numbered in its directory. Allocates; takes the pool's lock
// only to number it.
RPoolBlock* MakeBlock(int32_t sizeClass, int64_t bytes, RBlockState state)
{
    auto* block = new RPoolBlock;
    try
    {
        block->data = AllocateAligned(bytes);
        block->sizeClass = sizeClass;
        block->size = static_cast<int32_t>(bytes);
        block->capacity.store(block->size, std::memory_order_relaxed);
        block->state.store(state, std::memory_order_relaxed);
        RScratchPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        (sizeClass >= 0 ? pool.classBlocks : pool.largeBlocks).Add(block);
    }
    catch (...)
    {
        std::free(block->data);
        delete block;
        throw;
    }
    return block;
}

// Puts a block that this thread holds (taken from a shared list, made, or given up by its
// reservation) back into the shared lists.
void ReleaseShared(RPoolBlock* block)
{
    if (block->sizeClass >= 0 && block->sizeClass < kScratchClassCount)
    {
        block->state.store(kSharedFree, std::memory_order_relaxed);
        Pool().classes[block->sizeClass].Push(block);
    }
    else
    {
        block->state.store(kSharedFree, std::memory_order_release);
    }
}

// Takes a free shared block of the large list: the smallest one that holds `bytes`, or with
// none, the largest one when orElseLargest is set; null when there is neither. It becomes
// `taken` (held or reserved).
RPoolBlock* TakeLarge(int64_t bytes, bool orElseLargest, RBlockState taken)
{
    const RBlockDirectory& directory = Pool().largeBlocks;
    for (;;)
    {
        RPoolBlock* fit = nullptr;
        RPoolBlock* largest = nullptr;
        int32_t fitSize = 0;
        int32_t largestSize = 0;
        const uint32_t count = directory.Count();
        for (uint32_t number = 1; number <= count; ++number)
        {
            RPoolBlock* block = directory.At(number);
            if (block->state.load(std::memory_order_relaxed) != kSharedFree)
                continue;
            const int32_t size = block->capacity.load(std::memory_order_relaxed);
            if (size >= bytes && (!fit || size < fitSize))
            {
                fit = block;
                fitSize = size;
            }
            if (!largest || size > largestSize)
            {
                largest = block;
                largestSize = size;
            }
        }
        RPoolBlock* chosen = fit ? fit : (orElseLargest ? largest : nullptr);
        if (!chosen)
            return nullptr;
        uint32_t expected = kSharedFree;
        // Lost to another thread: look again. Blocks only grow, so a fit that was free stays one.
        if (chosen->state.compare_exchange_strong(expected, taken, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
            return chosen;
    }
}

RPoolBlock* AcquireLarge(int64_t bytes)
{
    RPoolBlock* block = TakeLarge(bytes, true, kSharedHeld);
    if (!block)
        return MakeBlock(-1, bytes, kSharedHeld);
    if (block->size >= bytes)
        return block;

    // Grow the largest block. Its contents are scratch, so nothing is copied.
    void* data = nullptr;
    try
    {
        data = AllocateAligned(bytes);
    }
    catch (...)
    {
        ReleaseShared(block);  // keep the block for later requests
        throw;
    }
    std::free(block->data);
    block->data = data;
    block->size = static_cast<int32_t>(bytes);
    block->capacity.store(block->size, std::memory_order_relaxed);
    return block;
}

// A block of a size class in the given state: a free one of the class's list, or a new one.
RPoolBlock* TakeOfClass(int32_t sizeClass, RBlockState taken)
{
    RScratchPool& pool = Pool();
    if (RPoolBlock* block = pool.classes[sizeClass].Pop(pool.classBlocks))
    {
        block->state.store(taken, std::memory_order_relaxed);
        return block;
    }
    return MakeBlock(sizeClass, ClassBytes(sizeClass), taken);
}

// A block for one request of a reservation, taken from the shared lists or made.
RPoolBlock* TakeForReservation(int64_t reserved)
{
    if (reserved <= kScratchLargestClassBytes)
        return TakeOfClass(SizeClassFor(reserved), kReservedFree);
    if (RPoolBlock* block = TakeLarge(reserved, false, kReservedFree))
        return block;
    return MakeBlock(-1, reserved, kReservedFree);
}

// A reservation gives a block up: a free one goes to the shared lists now, a held one when it is
// released.
void GiveUp(RPoolBlock* block)
{
    if (poolGone.load(std::memory_order_acquire))
        return;
    uint32_t state = block->state.load(std::memory_order_relaxed);
    for (;;)
    {
        if (state == kReservedFree)
        {
            if (block->state.compare_exchange_weak(state, kSharedHeld, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
            {
                ReleaseShared(block);
                return;
            }
        }
        else if (state == kReservedHeld)
        {
            if (block->state.compare_exchange_weak(state, kOrphanHeld, std::memory_order_relaxed,
                                                   std::memory_order_relaxed))
                return;
        }
        else
        {
            return;  // not the reservation's any more
        }
    }
}

// A request as a reservation keeps it: its class's size, or the large request itself.
int64_t ReservedSize(int64_t bytes)
{
    return bytes <= kScratchLargestClassBytes ? ClassBytes(SizeClassFor(bytes)) : bytes;
}

// Whether a kept block serves a reserved size: one of its class, or a large one that holds it.
bool Serves(const RScratchBuffer* block, int64_t reserved)
{
    if (reserved <= kScratchLargestClassBytes)
        return block->sizeClass == SizeClassFor(reserved);
    return block->sizeClass == -1 && block->size >= reserved;
}

}  // namespace

RScratchBuffer* AcquireScratchBuffer(int64_t bytes)
{
    CheckRequest(bytes);
    if (bytes > kScratchLargestClassBytes)
        return AcquireLarge(bytes);
    return TakeOfClass(SizeClassFor(bytes), kSharedHeld);
}

void ReleaseScratchBuffer(RScratchBuffer* buffer)
{
    if (!buffer || buffer->sizeClass == kScratchUnpooled || poolGone.load(std::memory_order_acquire))
        return;
    auto* block = static_cast<RPoolBlock*>(buffer);
    uint32_t state = kReservedHeld;
    if (block->state.compare_exchange_strong(state, kReservedFree, std::memory_order_release,
                                             std::memory_order_relaxed))
        return;
    // Shared, or given up by its reservation while held.
    ReleaseShared(block);
}

int32_t GetFreeScratchBufferCount(int32_t sizeClass)
{
    RScratchPool& pool = Pool();
    const bool large = sizeClass < 0 || sizeClass >= kScratchClassCount;
    const RBlockDirectory& directory = large ? pool.largeBlocks : pool.classBlocks;
    int32_t free = 0;
    const uint32_t count = directory.Count();
    for (uint32_t number = 1; number <= count; ++number)
    {
        const RPoolBlock* block = directory.At(number);
        if ((large || block->sizeClass == sizeClass) &&
            block->state.load(std::memory_order_relaxed) == kSharedFree)
            ++free;
    }
    return free;
}

void RScratchReservation::Reserve(const int64_t* requests, int32_t count)
{
    if (count < 0 || count > kMaxBlocks)
        throw RException("Too many scratch buffers reserved at once.", kExceptionInvalidArgument);
    int64_t wanted[kMaxBlocks] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        CheckRequest(requests[i]);
        wanted[i] = ReservedSize(requests[i]);
    }
    // Largest first: each large request then keeps the smallest of the blocks that hold it.
    std::sort(wanted, wanted + count, std::greater<int64_t>());
    if (count == blockCount && std::equal(wanted, wanted + count, reserved))
        return;

    // Which kept block serves which request; the requests no kept block serves get a new one.
    RScratchBuffer* chosen[kMaxBlocks] = {};
    bool kept[kMaxBlocks] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t best = -1;
        for (int32_t j = 0; j < blockCount; ++j)
            if (!kept[j] && Serves(blocks[j], wanted[i]) && (best < 0 || blocks[j]->size < blocks[best]->size))
                best = j;
        if (best >= 0)
        {
            kept[best] = true;
            chosen[i] = blocks[best];
        }
    }
    int32_t i = 0;
    try
    {
        for (; i < count; ++i)
            if (!chosen[i])
                chosen[i] = TakeForReservation(wanted[i]);
    }
    catch (...)
    {
        // The reservation stays as it was; what this call took goes back.
        for (int32_t k = 0; k < i; ++k)
        {
            bool own = false;
            for (int32_t j = 0; j < blockCount; ++j)
                own = own || blocks[j] == chosen[k];
            if (!own)
                GiveUp(static_cast<RPoolBlock*>(chosen[k]));
        }
        throw;
    }
    for (int32_t j = 0; j < blockCount; ++j)
        if (!kept[j])
            GiveUp(static_cast<RPoolBlock*>(blocks[j]));
    for (int32_t k = 0; k < kMaxBlocks; ++k)
    {
        blocks[k] = k < count ? chosen[k] : nullptr;
        reserved[k] = k < count ? wanted[k] : 0;
    }
    blockCount = count;
}

void RScratchReservation::Clear()
{
    for (int32_t j = 0; j < blockCount; ++j)
    {
        GiveUp(static_cast<RPoolBlock*>(blocks[j]));
        blocks[j] = nullptr;
        reserved[j] = 0;
    }
    blockCount = 0;
}

RScratchBuffer* RScratchReservation::Acquire(int64_t bytes)
{
    for (;;)
    {
        RPoolBlock* best = nullptr;
        for (int32_t j = 0; j < blockCount; ++j)
        {
            auto* block = static_cast<RPoolBlock*>(blocks[j]);
            if (block->size >= bytes && block->state.load(std::memory_order_relaxed) == kReservedFree &&
                (!best || block->size < best->size))
                best = block;
        }
        if (!best)
            return AcquireScratchBuffer(bytes);
        uint32_t state = kReservedFree;
        if (best->state.compare_exchange_strong(state, kReservedHeld, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            return best;
    }
}
