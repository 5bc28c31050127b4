/*
 * Owns growable float storage and carries out its replacement in steps, so that allocating and
 * freeing can happen apart from the switch. Entries are collected by the Need functions,
 * AllocateBlocks gives each a block, AdoptBlocks swaps the blocks in and keeps the old storage,
 * and FreeRetired releases that before the next round. Each pointer has one owner at a time:
 * entry, buffer or line, or the retired list.
 */
#include "dsp/network/RAlgoRoom.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/RDelayLine.h"

RAlgoBuffer::RAlgoBuffer(RAlgoBuffer&& other) noexcept
    : data(other.data), size(other.size), capacity(other.capacity)
{
    // The source is left empty, so its destructor does not free the storage that moved.
    other.data = nullptr;
    other.size = other.capacity = 0;
}

RAlgoBuffer& RAlgoBuffer::operator=(RAlgoBuffer&& other) noexcept
{
    if (this != &other) {
        RDelayLine::FreeStorage(data);
        data = other.data;
        size = other.size;
        capacity = other.capacity;
        other.data = nullptr;
        other.size = other.capacity = 0;
    }
    return *this;
}

RAlgoBuffer::~RAlgoBuffer()
{
    RDelayLine::FreeStorage(data);
}

void RAlgoBuffer::AssignZeros(int32_t n)
{
    n = std::max(n, 0);
    if (n > capacity) {
        // The old content is not copied, since the whole size is zeroed below. The capacity never
        // shrinks here.
        float* block = RDelayLine::AllocateStorage(n);
        RDelayLine::FreeStorage(data);
        data = block;
        capacity = n;
    }
    size = n;
    if (n > 0)
        std::memset(data, 0, static_cast<size_t>(n) * sizeof(float));
}

void RAlgoBuffer::Fill(float value)
{
    std::fill(data, data + size, value);
}

float* RAlgoBuffer::Adopt(float* block, int32_t blockCapacity)
{
    // Only the used part is copied and the size stays. The caller owns the returned storage, which
    // is null if there was none.
    if (size > 0)
        std::memcpy(block, data, static_cast<size_t>(size) * sizeof(float));
    float* previous = data;
    data = block;
    capacity = blockCapacity;
    return previous;
}

RAlgoRoomPlan::~RAlgoRoomPlan()
{
    Discard();
    delete[] entries;
    delete[] retired;
}

void RAlgoRoomPlan::Discard()
{
    for (int32_t i = 0; i < count; ++i) {
        RDelayLine::FreeStorage(entries[i].block);
        entries[i].block = nullptr;
    }
    FreeRetired();
    Clear();
}

int32_t RAlgoRoomPlan::BlockCapacity(const Entry& entry)
{
    // Allocation and adoption both use this, so the capacity reported to a line or buffer is the
    // one its block was allocated with.
    return entry.line ? RDelayLine::CapacityFor(entry.floats) : entry.floats;
}

void RAlgoRoomPlan::Reserve(int32_t n)
{
    if (n <= capacity)
        return;
    auto* moreEntries = new Entry[static_cast<size_t>(n)];
    auto* moreRetired = new float*[static_cast<size_t>(n)];
    std::copy(entries, entries + count, moreEntries);
    std::copy(retired, retired + retiredCount, moreRetired);
    delete[] entries;
    delete[] retired;
    entries = moreEntries;
    retired = moreRetired;
    capacity = n;
}

void RAlgoRoomPlan::Clear()
{
    count = 0;
    full = false;
}

void RAlgoRoomPlan::Add(RDelayLine* line, RAlgoBuffer* buffer, int32_t floats)
{
    if (count >= capacity) {
        // The entry is dropped, so a full plan does not cover everything that was asked for.
        full = true;
        return;
    }
    entries[count++] = Entry{line, buffer, floats, nullptr};
}

void RAlgoRoomPlan::NeedLine(RDelayLine& line, int32_t floats)
{
    Add(&line, nullptr, floats);
}

void RAlgoRoomPlan::NeedBuffer(RAlgoBuffer& buffer, int32_t floats)
{
    Add(nullptr, &buffer, floats);
}

bool RAlgoRoomPlan::NeedLineFor(RDelayLine& line, int32_t samples)
{
    // True without an entry means that SetDelay would not allocate anyway.
    if (!line.SetDelayAllocates(samples))
        return true;
    const int32_t room = line.GetRoomFor(samples);
    if (room <= line.GetCapacity())
        return false;
    NeedLine(line, room);
    return true;
}

void RAlgoRoomPlan::FreeRetired()
{
    for (int32_t i = 0; i < retiredCount; ++i)
        RDelayLine::FreeStorage(retired[i]);
    retiredCount = 0;
}

void RAlgoRoomPlan::AllocateBlocks()
{
    for (int32_t i = 0; i < count; ++i)
        if (!entries[i].block)
            entries[i].block = RDelayLine::AllocateStorage(BlockCapacity(entries[i]));
}

void RAlgoRoomPlan::AdoptBlocks()
{
    for (int32_t i = 0; i < count; ++i) {
        Entry& entry = entries[i];
        // Without a block the line or buffer keeps its storage, and Clear below forgets the entry.
        if (!entry.block)
            continue;
        const int32_t c = BlockCapacity(entry);
        float* previous = entry.line ? entry.line->Adopt(entry.block, c) : entry.buffer->Adopt(entry.block, c);
        entry.block = nullptr;
        // Every entry retires at most one storage, and the retired ones are freed before the
        // entries are allocated again: there is room.
        if (previous)
            retired[retiredCount++] = previous;
    }
    Clear();
}
