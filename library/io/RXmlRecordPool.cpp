#include "io/RXmlRecordPool.h"

#include <cstdlib>
#include <new>

#include "core/RLock.h"
#include "io/RXmlElement.h"

struct RXmlRecordPool::State
{
    RCriticalSection lock;
    uint8_t* newestChunk = nullptr;  // first word: the previous chunk
    uint8_t* next = nullptr;         // next record not yet handed out in the newest chunk
    uint8_t* end = nullptr;          // end of the newest chunk's usable area
    void* freeList = nullptr;        // records linked through their first word
    int32_t chunkCount = 0;
    int64_t recordsInUse = 0;        // handed out and not yet released
};

RXmlRecordPool::RXmlRecordPool(size_t size) : state(new State), recordSize((size + 15) & ~size_t(15))
{
    if (recordSize < sizeof(void*))
        recordSize = 16;
}

RXmlRecordPool::~RXmlRecordPool()
{
    uint8_t* chunk = state->newestChunk;
    while (chunk != nullptr)
    {
        uint8_t* previous = *reinterpret_cast<uint8_t**>(chunk);
        std::free(chunk);
        chunk = previous;
    }
    delete state;
}

void* RXmlRecordPool::Allocate()
{
    RLockGuard guard(state->lock);
    if (state->freeList != nullptr)
    {
        void* record = state->freeList;
        state->freeList = *static_cast<void**>(record);
        ++state->recordsInUse;
        return record;
    }
    if (state->next == nullptr || state->next + recordSize > state->end)
    {
        uint8_t* chunk = static_cast<uint8_t*>(std::malloc(kChunkBytes));
        if (chunk == nullptr)
            throw std::bad_alloc();
        *reinterpret_cast<uint8_t**>(chunk) = state->newestChunk;
        state->newestChunk = chunk;
        state->next = chunk + 8 * recordSize;
        state->end = chunk + kChunkBytes;
        ++state->chunkCount;
    }
    void* record = state->next;
    state->next += recordSize;
    ++state->recordsInUse;
    return record;
}

void RXmlRecordPool::Release(void* record)
{
    if (record == nullptr)
        return;
    RLockGuard guard(state->lock);
    *static_cast<void**>(record) = state->freeList;
    state->freeList = record;
    --state->recordsInUse;
}

int32_t RXmlRecordPool::GetChunkCount() const
{
    RLockGuard guard(state->lock);
    return state->chunkCount;
}

int64_t RXmlRecordPool::GetRecordsInUse() const
{
    RLockGuard guard(state->lock);
    return state->recordsInUse;
}

namespace
{

// Both pools are made on first use and live until the library's statics have gone: trees held by
// static objects may be destroyed after any static pool would have been, and must still be able
// to return their records. Then, unless a module is still in use, the library's last release
// frees them (ReleaseShared).
RXmlRecordPool* elementPool = nullptr;
RXmlRecordPool* attributeNodePool = nullptr;

}  // namespace

RXmlRecordPool& RXmlElementPool::Instance()
{
    static RXmlRecordPool* const pool = elementPool = new RXmlRecordPool(sizeof(RXmlElement));
    return *pool;
}

void* RXmlElementPool::Allocate()
{
    return Instance().Allocate();
}

void RXmlElementPool::Release(void* record)
{
    Instance().Release(record);
}

RXmlRecordPool& RAttributeNodePool::Instance()
{
    static RXmlRecordPool* const pool = attributeNodePool = new RXmlRecordPool(sizeof(RAttributeNode));
    return *pool;
}

void* RAttributeNodePool::Allocate()
{
    return Instance().Allocate();
}

void RAttributeNodePool::Release(void* record)
{
    Instance().Release(record);
}

void RXmlRecordPool::ReleaseShared()
{
    // A tree that outlives the library's statics (a program's own static that is never destroyed)
    // still points into its pool: freeing the pool then would leave that tree's records, and the
    // strings they own, dangling. Such a pool stays; it is reachable, and the process is ending.
    for (RXmlRecordPool** pool : {&elementPool, &attributeNodePool})
    {
        if (*pool != nullptr && (*pool)->GetRecordsInUse() == 0)
        {
            delete *pool;
            *pool = nullptr;
        }
    }
}
