/*
 * Manages byte blocks that are either owned or borrowed, and recycles the small records that
 * describe them. The borrowed flag decides whether a block may be freed or reallocated, so each
 * path that replaces the block also settles the flag. The pool serves a record from its free list
 * first and carves a new one from a chunk otherwise. Its lock covers the lists and the bump
 * pointer, while records are constructed and destroyed outside it.
 */
#include "core/RBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/RException.h"
#include "core/RLock.h"

static_assert(RBufferPool::kRecordsPerChunk >= 162, "a pool chunk holds at least 162 records");

RBuffer::RBuffer(int64_t size)
{
    Resize(size);
}

RBuffer::RBuffer(const RBuffer& other) { CopyConstruct(other); }

RBuffer::RBuffer(RBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      borrowed(std::exchange(other.borrowed, false))
{
}

RBuffer& RBuffer::operator=(const RBuffer& other)
{
    if (this != &other)
        CopyConstruct(other);
    return *this;
}

RBuffer& RBuffer::operator=(RBuffer&& other) noexcept
{
    if (this != &other)
    {
        // The old block has to be freed before its pointer is overwritten; afterwards `other` is
        // empty and frees nothing.
        Clear();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        borrowed = std::exchange(other.borrowed, false);
    }
    return *this;
}

RBuffer::~RBuffer() { Clear(); }

void RBuffer::CopyConstruct(const RBuffer& other)
{
    if (this == &other)
    {
        if (borrowed)
            Resize(size);  // a borrowed block becomes an owned copy
        return;
    }
    uint8_t* copy = nullptr;
    if (other.size > 0)
    {
        // The copy is made before Clear, so a failed allocation leaves this buffer as it was, and
        // `other` may even borrow from the block about to be freed.
        copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(other.size)));
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, other.data, static_cast<size_t>(other.size));
    }
    Clear();
    data = copy;
    size = other.size;
}

void RBuffer::Clear()
{
    if (!borrowed)
        std::free(data);
    data = nullptr;
    size = 0;
    // Adopt relies on this reset: it never sets the flag itself, and the block it takes over must
    // count as owned.
    borrowed = false;
}

void RBuffer::Attach(const void* block, int64_t blockSize)
{
    // The old block is freed first, so `block` must not point into it.
    Clear();
    data = static_cast<uint8_t*>(const_cast<void*>(block));
    // A null block counts as empty, whatever size was passed.
    size = block ? blockSize : 0;
    borrowed = true;
}

void RBuffer::Adopt(void* block, int64_t blockSize)
{
    Clear();
    data = static_cast<uint8_t*>(block);
    size = block ? blockSize : 0;
}

uint8_t* RBuffer::Detach()
{
    uint8_t* block = data;
    data = nullptr;
    size = 0;
    borrowed = false;
    return block;
}

void RBuffer::Resize(int64_t newSize)
{
    if (newSize < 0)
        throw RException("Invalid buffer size.", kExceptionInvalidArgument);
    if (newSize == 0)
    {
        Clear();
        return;
    }
    if (borrowed)
    {
        // Never reallocate someone else's block: continue with an owned copy.
        uint8_t* copy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(newSize), 1));
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, data, static_cast<size_t>(newSize < size ? newSize : size));
        data = copy;
        size = newSize;
        borrowed = false;
        return;
    }
    // When realloc fails the old block stays valid and `data` still points to it, so the buffer is
    // unchanged as bad_alloc is thrown. For an empty buffer `data` is null and realloc acts as
    // malloc.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(newSize)));
    if (!grown)
        throw std::bad_alloc();
    // Growing from 10 to 16 bytes clears bytes 10 to 15, which realloc leaves undefined.
    if (newSize > size)
        std::memset(grown + size, 0, static_cast<size_t>(newSize - size));
    data = grown;
    size = newSize;
}

int64_t RBuffer::GetStringLength(int64_t offset) const
{
    if (offset < 0 || offset >= size)
        throw RException("Invalid buffer GetStringLength call.", kExceptionGeneral);
    // The search is bounded by the block, so unterminated text raises instead of being read past
    // the end.
    const void* end = std::memchr(data + offset, 0, static_cast<size_t>(size - offset));
    if (!end)
        throw RException("Not a terminated string for GetStringLength.", kExceptionGeneral);
    return static_cast<const uint8_t*>(end) - (data + offset);
}

// Records are carved from 4096-byte chunks by a bump pointer; returned records go on a free
// list linked through their first word. Chunks stay allocated until the pool is destroyed.
struct RBufferPool::State
{
    RCriticalSection lock;
    void* chunks = nullptr;  // newest chunk; its first record slot links to the previous chunk
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
    void* freeList = nullptr;
};

namespace
{
constexpr size_t kRecordSize = (sizeof(RBuffer) + alignof(RBuffer) - 1) / alignof(RBuffer) * alignof(RBuffer);
// A free record's first bytes hold the link to the next one, so a record must have room for a
// pointer.
static_assert(kRecordSize >= sizeof(void*));
}  // namespace

RBufferPool& RBufferPool::Instance()
{
    static RBufferPool pool;
    return pool;
}

RBufferPool::RBufferPool() : state(new State) {}

RBufferPool::~RBufferPool()
{
    void* chunk = state->chunks;
    while (chunk)
    {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        void* previous = *static_cast<void**>(chunk);
        std::free(chunk);
        chunk = previous;
    }
    delete state;
}

RBuffer* RBufferPool::Acquire()
{
    void* record = nullptr;
    {
        RLockGuard guard(state->lock);
        if (state->freeList)
        {
            record = state->freeList;
            state->freeList = *static_cast<void**>(record);
        }
        else
        {
            // With 24-byte records a chunk has 170 slots: one for the link and 169 to hand out.
            // The 16 bytes left over do not fit another record.
            if (!state->next || state->next + kRecordSize > state->end)
            {
                auto* chunk = static_cast<unsigned char*>(std::aligned_alloc(64, kChunkBytes));
                if (!chunk)
                    throw std::bad_alloc();
                // The first record slot of each chunk holds the link to the previous chunk.
                *reinterpret_cast<void**>(chunk) = state->chunks;
                state->chunks = chunk;
                state->next = chunk + kRecordSize;
                state->end = chunk + kChunkBytes;
            }
            record = state->next;
            state->next += kRecordSize;
        }
    }
    // Recycled memory still holds the old free-list link, so the constructor has to run for reused
    // records too.
    return new (record) RBuffer();
}

void RBufferPool::Release(RBuffer* buffer)
{
    if (!buffer)
        return;
    // The destructor must run before the link is written, because the link overwrites the record's
    // first bytes. The record must come from Acquire and may not be used again after this call.
    buffer->~RBuffer();
    RLockGuard guard(state->lock);
    *reinterpret_cast<void**>(buffer) = state->freeList;
    state->freeList = buffer;
}
