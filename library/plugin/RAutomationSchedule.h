#pragma once

// The automation schedule: per parameter, a list of breakpoints (sample offset, normalized value)
// that the block loop turns into sub-blocks ending exactly on them and into straight ramps
// between them. Offsets count from the start of the part of the block still to be processed
// (0 = now, negative = passed); INT_MAX means "at the end of the next block" and is resolved by
// Prepare.
//
// A host's point on a parameter that rests (no point of the host's in the block before) holds the
// value in effect up to its offset and steps there: the change is heard from that sample, not
// ramped in from the block's start. A point that follows another one of the same parameter, in
// its block or in the block before (a host drawing a ramp point by point), ramps from it. A value
// applied for a sub-block is the one at its end; a step exactly there takes effect from the next.
//
// Records (each with room for its breakpoints) come from an RAutomationPool, which the plug-ins
// of one tree share: a host write reaches exactly one parameter of the tree, so the tree needs
// one record per parameter the host can automate, not one per entry at every nesting level.
// Set-up grows the pool (Reserve); scheduling, the block steps and cancelling never allocate. A
// write that finds the pool empty is reported as not scheduled and the caller applies it at once.
//
// Host writes that the caller must not apply where it is (a busy lock, a host thread while the
// blocks play) go to the mailbox instead: one lock-free slot per parameter, emptied by the block
// loop through TakePosted before the block runs. The newest value wins; the slot also keeps
// whether the values it replaced held a trigger's press (a rise to 0.5 or more), so that a press
// the host let go of again before the block is not lost. A taken value is still answered by
// FindPosted until the taker has applied it: a host reading back meanwhile never sees the value
// before its write.
//
// Threads: Schedule, Cancel and the block steps run under the plug-in's parameter lock; the
// pool's Take and Give are lock-free (the schedules of one tree run under different locks);
// Post, FindPosted and DropPosted run on any thread without a lock (several posting at once; a
// set-up's Reserve that grows the mailbox holds them back the few loads it takes to move it);
// TakePosted and DropAllPosted run under the processing lock (one taker at a time), on the audio
// thread or on a thread that took the lock for it.

#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class RAutomationSchedule;

// The records of the automation schedules of one plug-in tree: a lock-free free list over
// chunks that only grow and live as long as the pool.
class RAutomationPool
{
public:
    static constexpr int32_t kMaxBreakpoints = 64;

    struct RBreakpoint
    {
        int32_t offset;
        double value;
    };
    struct RRecord
    {
        RRecord* previous = nullptr;
        RRecord* next = nullptr;
        int32_t hostIndex = -1;
        int32_t count = 0;
        bool fineSteps = false;
        uint32_t poolIndex = 0;
        std::atomic<uint32_t> nextFree{0};  // 1 + index of the next free record, 0 for none
        RBreakpoint breakpoints[kMaxBreakpoints];
    };

    RAutomationPool() = default;
    RAutomationPool(const RAutomationPool&) = delete;
    RAutomationPool& operator=(const RAutomationPool&) = delete;
    ~RAutomationPool();

    // Grows the pool to at least `records` records (it never shrinks). Set-up only, never the
    // audio thread; may run while other threads take and give records.
    void Reserve(int32_t records);
    int32_t GetSize() const { return size.load(std::memory_order_acquire); }
    // A free record, or null when every record is in use. Lock-free, any thread.
    RRecord* Take();
    void Give(RRecord* record);

private:
    static constexpr int32_t kChunkBits = 6;
    static constexpr int32_t kChunkSize = 1 << kChunkBits;
    static constexpr int32_t kMaxChunks = 1 << 14;

    RRecord* At(uint32_t index) const
    {
        return &chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
    }

    std::mutex growLock;
    std::unique_ptr<std::atomic<RRecord*>[]> chunks;  // kMaxChunks entries once the pool grows
    std::atomic<int32_t> size{0};
    // Low 32 bits: 1 + index of the first free record (0: none); high 32 bits: a count of
    // changes, so a head that was taken and given back in between is not mistaken for the same.
    std::atomic<uint64_t> freeHead{0};
};

class RAutomationSchedule
{
public:
    static constexpr int32_t kMaxBreakpoints = RAutomationPool::kMaxBreakpoints;
    static constexpr int32_t kAtBlockEnd = INT_MAX;

    using RBreakpoint = RAutomationPool::RBreakpoint;
    using RRecord = RAutomationPool::RRecord;

    RAutomationSchedule() = default;
    RAutomationSchedule(const RAutomationSchedule&) = delete;
    RAutomationSchedule& operator=(const RAutomationSchedule&) = delete;
    // Gives its records back to the pool.
    ~RAutomationSchedule();

    // Receives (host index, normalized value) to apply to the parameter's processing side.
    using RApply = void (*)(void* context, int32_t hostIndex, double value);

    // Sizes the mailbox for parameterCount parameters, grows the shared `pool` to at least
    // `records` records and drops every record (back to the pool it came from); posted values
    // stay. Not on the audio thread.
    void Reserve(int32_t parameterCount, RAutomationPool& pool, int32_t records);
    // The same over a pool of the schedule's own with one record per parameter.
    void Reserve(int32_t parameterCount);

    // Adds the breakpoint (offset, value) to the parameter's record, creating one that starts at
    // (0, applied) when there is none. offset is already scaled (or kAtBlockEnd). A host's point
    // (hostPoint) on a resting parameter holds `applied` up to offset and steps there. Returns
    // false when nothing was scheduled: no change from the applied value without a record, or no
    // free record (the caller then applies the value at once).
    bool Schedule(int32_t offset, int32_t hostIndex, double value, double applied, bool fineSteps,
                  bool hostPoint = false);
    // Before every block, before the points of the block after it are scheduled: what tells a
    // point that goes on from the block before from one on a resting parameter.
    void BeginBlock() { blockStamp = blockStamp == UINT32_MAX ? 2 : blockStamp + 1; }
    // Back to the free list; nothing when the parameter has no record.
    void Cancel(int32_t hostIndex);
    // Every record's last breakpoint value applied, then the schedule emptied.
    void Flush(RApply apply, void* context);
    // Every record freed without applying anything.
    void Discard();

    // Before a block of n samples: resolves kAtBlockEnd to n, applies the values at the start and
    // returns the first sub-block length (never above min(n, maxSubBlock)). While a fine-steps
    // record is pending, maxSubBlock becomes fineLength.
    int32_t Prepare(int32_t n, int32_t& maxSubBlock, int32_t fineLength, RApply apply, void* context);
    // Before each sub-block of d samples: moves on by d, applies the values at its end (a step
    // exactly there waits for the next sub-block) and returns the longest allowed following
    // sub-block (at most limit). Records reached and applied are freed.
    int32_t Process(int32_t d, int32_t limit, RApply apply, void* context);
    // After the last sub-block: applies the current values and frees the reached records.
    void Finish(RApply apply, void* context);

    // The value at offset 0: on the line from breakpoint 0 to breakpoint 1, held in 0..1 (with
    // breakpoint 1 at 0 and another one after it at 0, the value before that step).
    static double ValueNow(const RRecord& record);

    const RRecord* Find(int32_t hostIndex) const;
    int32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }
    int32_t GetRemaining() const { return remaining; }
    // After Process: some parameter steps at the start of the coming sub-block.
    bool IsStepDue() const { return stepDue; }

    // What the values posted for a parameter since the last take held, for a trigger: none of
    // 0.5 or more; some, but no rise from a value posted before them (the first was a press, or
    // the host's value before them was high already); or a rise (a press after a value below).
    enum class RPostedHighs : uint8_t { kNone, kSome, kRise };
    // Receives a parameter's last posted value and what the values before it held.
    using RTake = void (*)(void* context, int32_t hostIndex, double value, RPostedHighs highs);

    // Lock-free and wait-free for the taker: any thread. The value is kept clamped to 0..1 (not
    // a number: 0). Returns false for an index outside the reserved range.
    bool Post(int32_t hostIndex, double value);
    bool HasPosted() const { return postedAny.load(std::memory_order_acquire); }
    // The value posted for hostIndex that no taker has applied yet (one being applied counts):
    // what the host wrote last. Any thread.
    bool FindPosted(int32_t hostIndex, double& value) const;
    // Forgets a value posted for hostIndex: a newer one is being applied directly. Any thread.
    void DropPosted(int32_t hostIndex);
    // Empties hostIndex's slot: true, with its value and what the values before it held, when it
    // held a posted value. Under the processing lock.
    bool TakePostedAt(int32_t hostIndex, double& value, RPostedHighs& highs);
    // Forgets every posted value: a state load replaces them. Under the processing lock.
    void DropAllPosted();
    // Hands every posted value to take (in index order) and clears the slots; a value posted
    // while take runs stays for the next call. Under the processing lock.
    void TakePosted(RTake take, void* context);

private:
    RRecord* FindRecord(int32_t hostIndex) const;
    void Unlink(RRecord* record);
    void PushFree(RRecord* record);
    RRecord* PopFree();
    void ReleaseAll();
    static void DropFirst(RRecord& record);

    RAutomationPool* pool = nullptr;
    std::unique_ptr<RAutomationPool> ownPool;  // made by the one-argument Reserve
    RRecord* head = nullptr;
    int32_t count = 0;
    bool atBlockEnd = false;
    int32_t remaining = 0;
    // Per parameter: the block stamp of its last host point (0: none since the reserve).
    std::vector<uint32_t> lastHostPoint;
    uint32_t blockStamp = 1;
    bool stepDue = false;

    // A slot is one word, so that writers on several threads and the taker agree on the value
    // and on what it replaced without a lock: kEmpty, or the bits of a value in 0..1 (whose two
    // top bits are 0) with the two top bits saying what the slot holds: posted (with the highs
    // of the values posted since the last take) or carried (taken, being applied).
    using RSlot = std::atomic<uint64_t>;
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static constexpr uint64_t kStateBits = uint64_t{3} << 62;
    static constexpr uint64_t kPostedNone = 0;
    static constexpr uint64_t kCarried = uint64_t{1} << 62;
    static constexpr uint64_t kPostedSome = uint64_t{2} << 62;
    static constexpr uint64_t kPostedRise = uint64_t{3} << 62;
    // A slot of an outgrown array whose word Reserve moved to the new one (no value in 0..1 has
    // these bits).
    static constexpr uint64_t kMoved = ~uint64_t{1};
    static double ValueOf(uint64_t word) { return std::bit_cast<double>(word & ~kStateBits); }
    static RPostedHighs HighsOf(uint64_t word);
    RSlot* SlotAt(int32_t hostIndex) const;
    // The slot of hostIndex in the newest array, with its word; null outside the reserved range.
    // Any thread: waits out a Reserve that is moving the slots.
    RSlot* LiveSlotAt(int32_t hostIndex, uint64_t& word) const;
    std::atomic<RSlot*> slots{nullptr};
    std::atomic<int32_t> slotCount{0};
    std::vector<std::unique_ptr<RSlot[]>> slotArrays;  // every array ever used, newest last
    std::atomic<bool> postedAny{false};
};
