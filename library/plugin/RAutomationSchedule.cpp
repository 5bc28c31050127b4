#include "plugin/RAutomationSchedule.h"

#include <algorithm>
#include <cmath>
#include <thread>

RAutomationPool::~RAutomationPool()
{
    if (!chunks)
        return;
    for (int32_t i = 0; i < kMaxChunks; ++i)
        delete[] chunks[static_cast<size_t>(i)].load(std::memory_order_relaxed);
}

void RAutomationPool::Reserve(int32_t records)
{
    std::lock_guard<std::mutex> guard(growLock);
    records = std::min(std::max(records, 0), kMaxChunks * kChunkSize);
    if (records > 0 && !chunks)
    {
        chunks = std::make_unique<std::atomic<RRecord*>[]>(static_cast<size_t>(kMaxChunks));
        for (int32_t i = 0; i < kMaxChunks; ++i)
            chunks[static_cast<size_t>(i)].store(nullptr, std::memory_order_relaxed);
    }
    // Records are made in chunks and handed out one by one, so the pool holds exactly the
    // records asked for.
    for (int32_t index = size.load(std::memory_order_relaxed); index < records; ++index)
    {
        std::atomic<RRecord*>& slot = chunks[static_cast<size_t>(index >> kChunkBits)];
        if (!slot.load(std::memory_order_relaxed))
        {
            auto* chunk = new RRecord[kChunkSize];
            for (int32_t i = 0; i < kChunkSize; ++i)
                chunk[i].poolIndex = static_cast<uint32_t>((index & ~(kChunkSize - 1)) + i);
            slot.store(chunk, std::memory_order_release);
        }
        size.store(index + 1, std::memory_order_release);
        Give(At(static_cast<uint32_t>(index)));
    }
}

RAutomationPool::RRecord* RAutomationPool::Take()
{
    uint64_t head = freeHead.load(std::memory_order_acquire);
    for (;;)
    {
        const auto first = static_cast<uint32_t>(head);
        if (first == 0)
            return nullptr;
        RRecord* record = At(first - 1);
        const uint64_t next = record->nextFree.load(std::memory_order_relaxed);
        const uint64_t desired = ((head >> 32) + 1) << 32 | next;
        if (freeHead.compare_exchange_weak(head, desired, std::memory_order_acq_rel, std::memory_order_acquire))
            return record;
    }
}

void RAutomationPool::Give(RRecord* record)
{
    uint64_t head = freeHead.load(std::memory_order_relaxed);
    uint64_t desired = 0;
    do
    {
        record->nextFree.store(static_cast<uint32_t>(head), std::memory_order_relaxed);
        desired = ((head >> 32) + 1) << 32 | (record->poolIndex + 1);
    } while (!freeHead.compare_exchange_weak(head, desired, std::memory_order_release, std::memory_order_relaxed));
}

RAutomationSchedule::~RAutomationSchedule()
{
    ReleaseAll();
}

void RAutomationSchedule::ReleaseAll()
{
    while (head)
    {
        RRecord* record = head;
        Unlink(record);
        PushFree(record);
    }
    count = 0;
    atBlockEnd = false;
    remaining = 0;
}

void RAutomationSchedule::Reserve(int32_t parameterCount)
{
    if (!ownPool)
        ownPool = std::make_unique<RAutomationPool>();
    Reserve(parameterCount, *ownPool, parameterCount);
}

void RAutomationSchedule::Reserve(int32_t parameterCount, RAutomationPool& shared, int32_t records)
{
    parameterCount = std::max(parameterCount, 0);
    ReleaseAll();
    pool = &shared;
    pool->Reserve(records);
    lastHostPoint.assign(static_cast<size_t>(parameterCount), 0);
    // The mailbox only grows and keeps its old arrays, so a writer that read the old pointer
    // without a lock still writes into live memory. Each old slot's word moves to the new array
    // and the slot is marked moved, so that such a writer looks the slot up again rather than
    // post where no taker reads. Writers meet the mark only between the move and the new
    // array's publication, a few loads long.
    if (parameterCount > slotCount.load(std::memory_order_acquire))
    {
        auto grown = std::make_unique<RSlot[]>(static_cast<size_t>(parameterCount));
        const int32_t kept = slotCount.load(std::memory_order_relaxed);
        RSlot* old = slots.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < parameterCount; ++i)
            grown[static_cast<size_t>(i)].store(i < kept ? old[i].exchange(kMoved, std::memory_order_acq_rel) : kEmpty,
                                                std::memory_order_relaxed);
        // The array before the count: a reader loads the count first, and one that sees the
        // new count sees the new array.
        slots.store(grown.get(), std::memory_order_release);
        slotCount.store(parameterCount, std::memory_order_release);
        slotArrays.push_back(std::move(grown));
    }
}

RAutomationSchedule::RRecord* RAutomationSchedule::FindRecord(int32_t hostIndex) const
{
    for (RRecord* record = head; record; record = record->next)
        if (record->hostIndex == hostIndex)
            return record;
    return nullptr;
}

const RAutomationSchedule::RRecord* RAutomationSchedule::Find(int32_t hostIndex) const
{
    return FindRecord(hostIndex);
}

void RAutomationSchedule::Unlink(RRecord* record)
{
    if (record->previous)
        record->previous->next = record->next;
    else
        head = record->next;
    if (record->next)
        record->next->previous = record->previous;
    --count;
}

void RAutomationSchedule::PushFree(RRecord* record)
{
    record->previous = nullptr;
    record->next = nullptr;
    record->count = 0;
    pool->Give(record);
}

RAutomationSchedule::RRecord* RAutomationSchedule::PopFree()
{
    return pool ? pool->Take() : nullptr;
}

void RAutomationSchedule::DropFirst(RRecord& record)
{
    std::copy(record.breakpoints + 1, record.breakpoints + record.count, record.breakpoints);
    --record.count;
}

bool RAutomationSchedule::Schedule(int32_t offset, int32_t hostIndex, double value, double applied, bool fineSteps,
                                   bool hostPoint)
{
    if (offset == kAtBlockEnd)
        atBlockEnd = true;
    // A host's point after rest steps at its offset; one that goes on from a point of the block
    // before ramps from there (from this block's start).
    bool step = false;
    if (hostPoint && hostIndex >= 0 && static_cast<size_t>(hostIndex) < lastHostPoint.size())
    {
        uint32_t& last = lastHostPoint[static_cast<size_t>(hostIndex)];
        step = offset != kAtBlockEnd && (last == 0 || blockStamp - last > 1);
        last = blockStamp;
    }
    if (RRecord* record = FindRecord(hostIndex))
    {
        if (offset == kAtBlockEnd)
        {
            record->breakpoints[1] = {offset, value};
            return true;
        }
        if (record->count >= kMaxBreakpoints)
        {
            record->breakpoints[kMaxBreakpoints - 1] = {offset, value};
            return true;
        }
        int32_t k = 0;
        while (k < record->count && record->breakpoints[k].offset < offset)
            ++k;
        // A second write to an offset already scheduled goes after it, so both are reached in
        // the order written and the last one holds; later breakpoints are replaced.
        if (k + 1 < record->count && record->breakpoints[k].offset == offset)
            ++k;
        k = std::max(k, 1);  // breakpoint 0 is the start point, never replaced
        record->breakpoints[k] = {offset, value};
        record->count = k + 1;
        return true;
    }
    if (std::abs(applied - value) < 1e-8)
        return false;
    RRecord* record = PopFree();
    if (!record)
        return false;
    record->previous = nullptr;
    record->next = head;
    if (head)
        head->previous = record;
    head = record;
    ++count;
    record->hostIndex = hostIndex;
    record->count = 2;
    record->fineSteps = fineSteps;
    record->breakpoints[0] = {0, applied};
    record->breakpoints[1] = {offset, value};
    if (step)
    {
        record->breakpoints[1] = {offset, applied};
        record->breakpoints[2] = {offset, value};
        record->count = 3;
    }
    return true;
}

void RAutomationSchedule::Cancel(int32_t hostIndex)
{
    if (RRecord* record = FindRecord(hostIndex))
    {
        Unlink(record);
        PushFree(record);
    }
}

void RAutomationSchedule::Discard()
{
    ReleaseAll();
}

void RAutomationSchedule::Flush(RApply apply, void* context)
{
    for (RRecord* record = head; record; record = record->next)
        apply(context, record->hostIndex, record->breakpoints[record->count - 1].value);
    Discard();
}

double RAutomationSchedule::ValueNow(const RRecord& record)
{
    const RBreakpoint& b0 = record.breakpoints[0];
    const RBreakpoint& b1 = record.breakpoints[1];
    if (b0.offset > 0)
        return b0.value;
    // Equal offsets (two writes to one sample) have no span: the later breakpoint holds.
    const double span = static_cast<double>(b1.offset) - b0.offset;
    if (span <= 0.0)
        return std::clamp(b1.value, 0.0, 1.0);
    const double k = std::min(span, -static_cast<double>(b0.offset));
    return std::clamp(b0.value + k * (b1.value - b0.value) / span, 0.0, 1.0);
}

namespace
{
// The first breakpoint still ahead; INT_MAX when every one is reached (a step at offset 0 is
// applied by the next sub-block, whatever its length).
int32_t NextOffset(const RAutomationSchedule::RRecord& record)
{
    for (int32_t i = 0; i < record.count; ++i)
        if (record.breakpoints[i].offset > 0)
            return record.breakpoints[i].offset;
    return INT_MAX;
}
}  // namespace

int32_t RAutomationSchedule::Prepare(int32_t n, int32_t& maxSubBlock, int32_t fineLength, RApply apply, void* context)
{
    int32_t length = std::min(n, maxSubBlock);
    if (head == nullptr)
    {
        atBlockEnd = false;
        remaining = 0;
        return length;
    }
    if (atBlockEnd)
    {
        atBlockEnd = false;
        for (RRecord* record = head; record; record = record->next)
            for (int32_t i = 1; i < record->count; ++i)
                if (record->breakpoints[i].offset == kAtBlockEnd)
                    record->breakpoints[i].offset = n;
    }
    bool fine = false;
    for (RRecord* record = head; record; record = record->next)
    {
        length = std::min(length, std::max(NextOffset(*record), 1));
        fine = fine || record->fineSteps;
    }
    if (fine)
    {
        maxSubBlock = fineLength;
        length = std::min(length, fineLength);
    }
    for (RRecord* record = head; record; record = record->next)
        apply(context, record->hostIndex, ValueNow(*record));
    remaining = length < n ? n : 0;
    return length;
}

int32_t RAutomationSchedule::Process(int32_t d, int32_t limit, RApply apply, void* context)
{
    int32_t result = limit;
    stepDue = false;
    for (RRecord* record = head; record;)
    {
        RRecord* next = record->next;
        for (int32_t i = 0; i < record->count; ++i)
            if (record->breakpoints[i].offset != kAtBlockEnd)
                record->breakpoints[i].offset -= d;
        // Every breakpoint passed before this sub-block's end is dropped. One exactly at its end
        // stays: the sub-block gets the value the line reaches there, and a step at that offset
        // (a later breakpoint at the same offset) is applied by the next sub-block.
        while (record->count >= 3 && record->breakpoints[1].offset < 0)
            DropFirst(*record);
        const double value = ValueNow(*record);
        apply(context, record->hostIndex, value);
        stepDue = stepDue || (record->count >= 3 && record->breakpoints[1].offset == 0 &&
                              record->breakpoints[2].offset == 0);
        if (record->count >= 3 || record->breakpoints[1].offset > 0)
            result = std::min(result, NextOffset(*record));
        else
        {
            Unlink(record);
            PushFree(record);
        }
        record = next;
    }
    remaining -= d;
    return std::max(result, 1);
}

void RAutomationSchedule::Finish(RApply apply, void* context)
{
    stepDue = false;
    for (RRecord* record = head; record;)
    {
        RRecord* next = record->next;
        while (record->count >= 3 && record->breakpoints[1].offset <= 0)
            DropFirst(*record);
        apply(context, record->hostIndex, ValueNow(*record));
        if (record->breakpoints[1].offset <= 0)
        {
            Unlink(record);
            PushFree(record);
        }
        record = next;
    }
    remaining = 0;
}

RAutomationSchedule::RSlot* RAutomationSchedule::SlotAt(int32_t hostIndex) const
{
    // The count before the array (Reserve publishes them the other way round): an array read
    // after the count is at least as long as it.
    const int32_t count = slotCount.load(std::memory_order_acquire);
    RSlot* array = slots.load(std::memory_order_acquire);
    if (!array || hostIndex < 0 || hostIndex >= count)
        return nullptr;
    return &array[hostIndex];
}

RAutomationSchedule::RSlot* RAutomationSchedule::LiveSlotAt(int32_t hostIndex, uint64_t& word) const
{
    for (;;)
    {
        RSlot* slot = SlotAt(hostIndex);
        if (!slot)
            return nullptr;
        word = slot->load(std::memory_order_acquire);
        if (word != kMoved)
            return slot;
        std::this_thread::yield();
    }
}

bool RAutomationSchedule::Post(int32_t hostIndex, double value)
{
    uint64_t word = kEmpty;
    RSlot* slot = LiveSlotAt(hostIndex, word);
    if (!slot)
        return false;
    // Adding 0 turns -0 into 0: the sign bit is one of the state's.
    value = (value > 0.0 ? std::min(value, 1.0) : 0.0) + 0.0;
    const bool high = value >= 0.5;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    uint64_t next = 0;
    do {
        if (word == kMoved && !(slot = LiveSlotAt(hostIndex, word)))
            return false;
        uint64_t highs = high ? kPostedSome : kPostedNone;
        // Posted into values no taker has: what they held goes on.
        if (word != kEmpty && (word & kStateBits) != kCarried) {
            const uint64_t before = word & kStateBits;
            if (before == kPostedRise || (high && ValueOf(word) < 0.5))
                highs = kPostedRise;
            else if (before == kPostedSome)
                highs = kPostedSome;
        }
        next = bits | highs;
    } while (!slot->compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed));
    postedAny.store(true, std::memory_order_release);
    return true;
}

bool RAutomationSchedule::FindPosted(int32_t hostIndex, double& value) const
{
    uint64_t word = kEmpty;
    if (!LiveSlotAt(hostIndex, word) || word == kEmpty)
        return false;
    value = ValueOf(word);
    return true;
}

void RAutomationSchedule::DropPosted(int32_t hostIndex)
{
    uint64_t word = kEmpty;
    RSlot* slot = LiveSlotAt(hostIndex, word);
    while (slot && !slot->compare_exchange_weak(word, kEmpty, std::memory_order_release, std::memory_order_acquire))
        if (word == kMoved)
            slot = LiveSlotAt(hostIndex, word);
}

RAutomationSchedule::RPostedHighs RAutomationSchedule::HighsOf(uint64_t word)
{
    const uint64_t state = word & kStateBits;
    return state == kPostedRise   ? RPostedHighs::kRise
           : state == kPostedSome ? RPostedHighs::kSome
                                  : RPostedHighs::kNone;
}

bool RAutomationSchedule::TakePostedAt(int32_t hostIndex, double& value, RPostedHighs& highs)
{
    RSlot* slot = SlotAt(hostIndex);
    const uint64_t word = slot ? slot->exchange(kEmpty, std::memory_order_acq_rel) : kEmpty;
    if (word == kEmpty || (word & kStateBits) == kCarried)
        return false;
    value = ValueOf(word);
    highs = HighsOf(word);
    return true;
}

void RAutomationSchedule::DropAllPosted()
{
    postedAny.store(false, std::memory_order_release);
    for (int32_t i = 0, n = slotCount.load(std::memory_order_acquire); i < n; ++i)
        DropPosted(i);
}

void RAutomationSchedule::TakePosted(RTake take, void* context)
{
    if (!postedAny.exchange(false, std::memory_order_acq_rel))
        return;
    for (int32_t i = 0, n = slotCount.load(std::memory_order_acquire); i < n; ++i)
    {
        RSlot& slot = *SlotAt(i);
        uint64_t word = slot.load(std::memory_order_acquire);
        bool taken = false;
        while (!taken && word != kEmpty && (word & kStateBits) != kCarried)
            taken = slot.compare_exchange_weak(word, (word & ~kStateBits) | kCarried,
                                               std::memory_order_acq_rel, std::memory_order_acquire);
        if (!taken)
            continue;
        const uint64_t carried = (word & ~kStateBits) | kCarried;
        // Emptied once applied (also when take throws), unless a newer value came meanwhile.
        struct REmpty {
            RSlot& slot;
            uint64_t carried;
            ~REmpty()
            {
                slot.compare_exchange_strong(carried, kEmpty, std::memory_order_release,
                                             std::memory_order_relaxed);
            }
        } empty{slot, carried};
        take(context, i, ValueOf(word), HighsOf(word));
    }
}
