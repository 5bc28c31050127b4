#pragma once

// Room for a network's preparation, made off the audio thread.
//
// A preparation with new lengths grows a node's lines and batch buffers past their storage. A
// node that knows its needs answers PlanRoom (RAlgoNode) for a channel's preparation record: it
// takes the stream values its Prepare would take and lists in an RAlgoRoomPlan every line and
// buffer whose storage is too small for what that Prepare does with it. A worker then allocates
// a block of the storage's next capacity for every entry (AllocateBlocks); the audio thread hands
// the blocks to their lines and buffers (AdoptBlocks: the content is copied, nothing allocated),
// after which the preparation fits and allocates nothing. The storage the blocks replace waits in
// the plan until a worker frees it (FreeRetired), or the plan goes.
//
// Threads: one side at a time owns the plan; its owner hands it over with its own atomic phase.

#include <cstdint>

class RDelayLine;

// A 32-byte aligned float buffer whose storage grows only past its capacity (AssignZeros, to the
// size asked for) or by adoption.
class RAlgoBuffer {
public:
    RAlgoBuffer() = default;
    RAlgoBuffer(RAlgoBuffer&& other) noexcept;
    RAlgoBuffer& operator=(RAlgoBuffer&& other) noexcept;
    RAlgoBuffer(const RAlgoBuffer&) = delete;
    RAlgoBuffer& operator=(const RAlgoBuffer&) = delete;
    ~RAlgoBuffer();

    // `count` zeros; allocates only when count exceeds the capacity.
    void AssignZeros(int32_t count);
    void Fill(float value);
    // Takes `block` (RDelayLine::AllocateStorage, `blockCapacity` floats, at least the size) as
    // the storage, keeping the content; returns the previous storage for FreeStorage.
    float* Adopt(float* block, int32_t blockCapacity);

    float* Data() { return data; }
    const float* Data() const { return data; }
    int32_t Size() const { return size; }
    int32_t Capacity() const { return capacity; }

private:
    float* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
};

class RAlgoRoomPlan {
public:
    RAlgoRoomPlan() = default;
    RAlgoRoomPlan(const RAlgoRoomPlan&) = delete;
    RAlgoRoomPlan& operator=(const RAlgoRoomPlan&) = delete;
    // Frees the blocks not handed over and the retired storage.
    ~RAlgoRoomPlan();

    // Room for `entries` entries (and as many retired storages). Allocates; set-up or a worker.
    void Reserve(int32_t entries);
    int32_t GetCapacity() const { return capacity; }
    // Forgets the entries (their blocks must have been handed over); keeps the retired storage.
    void Clear();

    // `floats` of storage for the line or buffer; an entry past the capacity marks the plan full.
    void NeedLine(RDelayLine& line, int32_t floats);
    void NeedBuffer(RAlgoBuffer& buffer, int32_t floats);
    // What SetDelay(samples) on the line needs: an entry when it would grow past the storage;
    // false when it cannot be made beforehand (a long line that gives storage back).
    bool NeedLineFor(RDelayLine& line, int32_t samples);
    int32_t GetCount() const { return count; }
    bool IsFull() const { return full; }

    // Worker: frees the retired storage, then allocates every entry's block.
    void FreeRetired();
    void AllocateBlocks();
    // Audio thread: the blocks become the storage of their lines and buffers; what they replace
    // is retired. Allocates nothing. The entries are cleared.
    void AdoptBlocks();
    bool HasRetired() const { return retiredCount > 0; }
    // Frees the blocks not handed over and the retired storage, and clears (set-up path).
    void Discard();

private:
    struct Entry {
        RDelayLine* line = nullptr;
        RAlgoBuffer* buffer = nullptr;
        int32_t floats = 0;
        float* block = nullptr;
    };

    void Add(RDelayLine* line, RAlgoBuffer* buffer, int32_t floats);
    // A line's block has the line's own power-of-two capacity, a buffer's the size asked for.
    static int32_t BlockCapacity(const Entry& entry);

    Entry* entries = nullptr;
    float** retired = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t retiredCount = 0;
    bool full = false;
};
