#include "core/RScratchBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/RException.h"
#include "core/RLock.h"

namespace
{

struct ScratchList
{
    RScratchBuffer* head = nullptr;
    RScratchBuffer* tail = nullptr;
    int32_t count = 0;
    RCriticalSection lock;

    void PushFront(RScratchBuffer* block)
    {
        block->previous = nullptr;
        block->next = head;
        if (head)
            head->previous = block;
        else
            tail = block;
        head = block;
        ++count;
    }

    void Unlink(RScratchBuffer* block)
    {
        if (block->previous)
            block->previous->next = block->next;
        else
            head = block->next;
        if (block->next)
            block->next->previous = block->previous;
        else
            tail = block->previous;
        block->previous = block->next = nullptr;
        --count;
    }

    ~ScratchList()
    {
        RScratchBuffer* block = head;
        while (block)
        {
            RScratchBuffer* next = block->next;
            std::free(block->data);
            delete block;
            block = next;
        }
    }
};

struct ScratchPool
{
    ScratchList classes[kScratchClassCount];
    ScratchList large;
};

ScratchPool& Pool()
{
    static ScratchPool pool;
    return pool;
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

RScratchBuffer* MakeBlock(int32_t sizeClass, int64_t bytes)
{
    auto* block = new RScratchBuffer;
    try
    {
        block->data = AllocateAligned(bytes);
    }
    catch (...)
    {
        delete block;
        throw;
    }
    block->sizeClass = sizeClass;
    block->size = static_cast<int32_t>(bytes);
    return block;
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

}  // namespace

RScratchBuffer* AcquireScratchBuffer(int64_t bytes)
{
    if (bytes > 2147483647)
        throw RException("Scratch buffer request too large.", kExceptionInvalidArgument);

    ScratchPool& pool = Pool();
    if (bytes <= kScratchLargestClassBytes)
    {
        const int32_t sizeClass = SizeClassFor(bytes);
        ScratchList& list = pool.classes[sizeClass];
        {
            RLockGuard guard(list.lock);
            if (RScratchBuffer* block = list.head)
            {
                list.Unlink(block);
                return block;
            }
        }
        return MakeBlock(sizeClass, int64_t(256) << (2 * sizeClass));
    }

    ScratchList& list = pool.large;
    RScratchBuffer* largest = nullptr;
    {
        RLockGuard guard(list.lock);
        if (!list.head)
        {
            // Nothing to reuse: fall through to a new block of exactly the request.
        }
        else
        {
            for (RScratchBuffer* block = list.head; block; block = block->next)
            {
                if (block->size >= bytes)
                {
                    list.Unlink(block);
                    return block;
                }
                if (!largest || block->size > largest->size)
                    largest = block;
            }
            list.Unlink(largest);
        }
    }
    if (!largest)
        return MakeBlock(-1, bytes);

    // Grow the largest block. Its contents are scratch, so nothing is copied.
    void* data = nullptr;
    try
    {
        data = AllocateAligned(bytes);
    }
    catch (...)
    {
        ReleaseScratchBuffer(largest);  // keep the block for later requests
        throw;
    }
    std::free(largest->data);
    largest->data = data;
    largest->size = static_cast<int32_t>(bytes);
    return largest;
}

void ReleaseScratchBuffer(RScratchBuffer* block)
{
    if (!block || block->sizeClass == kScratchUnpooled)
        return;
    ScratchPool& pool = Pool();
    ScratchList& list =
        block->sizeClass >= 0 && block->sizeClass < kScratchClassCount ? pool.classes[block->sizeClass]
                                                                       : pool.large;
    RLockGuard guard(list.lock);
    list.PushFront(block);
}

int32_t GetFreeScratchBufferCount(int32_t sizeClass)
{
    ScratchPool& pool = Pool();
    ScratchList& list =
        sizeClass >= 0 && sizeClass < kScratchClassCount ? pool.classes[sizeClass] : pool.large;
    RLockGuard guard(list.lock);
    return list.count;
}

void ReserveScratchBuffers(const int64_t* requests, int32_t count)
{
    int32_t wanted[kScratchClassCount] = {};
    int32_t largeWanted = 0;
    int64_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (requests[i] > 2147483647)
            throw RException("Scratch buffer request too large.", kExceptionInvalidArgument);
        if (requests[i] <= kScratchLargestClassBytes)
        {
            ++wanted[SizeClassFor(requests[i])];
        }
        else
        {
            ++largeWanted;
            largest = std::max(largest, requests[i]);
        }
    }

    // Each missing block is made outside the list's lock and only linked under it. Two threads
    // that warm at once may both make one: a spare block, never a missing one.
    ScratchPool& pool = Pool();
    for (int32_t sizeClass = 0; sizeClass < kScratchClassCount; ++sizeClass)
    {
        ScratchList& list = pool.classes[sizeClass];
        int32_t missing = 0;
        {
            RLockGuard guard(list.lock);
            missing = wanted[sizeClass] - list.count;
        }
        for (; missing > 0; --missing)
            ReleaseScratchBuffer(MakeBlock(sizeClass, int64_t(256) << (2 * sizeClass)));
    }
    if (largeWanted == 0)
        return;
    int32_t missing = largeWanted;
    {
        RLockGuard guard(pool.large.lock);
        for (RScratchBuffer* block = pool.large.head; block && missing > 0; block = block->next)
            if (block->size >= largest)
                --missing;
    }
    for (; missing > 0; --missing)
        ReleaseScratchBuffer(MakeBlock(-1, largest));
}
