#pragma once

// The two process-wide record pools of the settings tree: RXmlElementPool hands out element
// records, RAttributeNodePool attribute nodes (the markup parser of help texts takes nodes from
// it too).
//
// Records are carved from 1 MB chunks after a header area of eight record sizes (the chunk's
// first word links to the previous chunk); returned records go on a free list linked through
// their first word and are handed out again first. Chunks are never returned to the system, so
// after warm-up building and destroying trees costs no heap call per node. Records are not
// cleared: the constructor of what is placed in them initialises them.
//
// Any thread may allocate and release: each pool takes its own critical section (waiting) for
// the few instructions of the list operation. An exhausted heap raises std::bad_alloc and leaves
// the pool unchanged.

#include <cstddef>
#include <cstdint>

class RXmlRecordPool
{
public:
    static constexpr size_t kChunkBytes = 0x100000;

    // recordSize is rounded up to a multiple of 16 bytes.
    explicit RXmlRecordPool(size_t recordSize);
    RXmlRecordPool(const RXmlRecordPool&) = delete;
    RXmlRecordPool& operator=(const RXmlRecordPool&) = delete;
    // Frees every chunk. The two shared pools live until the library's statics have gone
    // (ReleaseShared).
    ~RXmlRecordPool();

    // Frees each of the two shared pools whose records have all been returned. Only the library's
    // last release calls it, after every other static (and every table the releases free) has
    // returned its records; a pool that still has records in use is kept.
    static void ReleaseShared();

    void* Allocate();
    // Pushes the record on the free list. Null is ignored.
    void Release(void* record);

    size_t GetRecordSize() const { return recordSize; }
    // Chunks allocated so far (for tests and diagnostics).
    int32_t GetChunkCount() const;
    // Records handed out and not yet released.
    int64_t GetRecordsInUse() const;

private:
    struct State;
    State* state;
    size_t recordSize;
};

class RXmlElementPool
{
public:
    static void* Allocate();
    static void Release(void* record);
    static RXmlRecordPool& Instance();
};

class RAttributeNodePool
{
public:
    static void* Allocate();
    static void Release(void* record);
    static RXmlRecordPool& Instance();
};
