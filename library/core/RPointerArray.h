#pragma once

// RPointerArray<T>: a growable heap array of pointers. Whether the items are owned is decided
// per operation: RemoveAt leaves the item alone; Truncate and Clear delete items unless told to
// leave them. The destructor frees only the storage (the owner clears with deletion first when
// it owns the items).
//
// Capacity grows in powers of two (0, 1, 2, 4, 8, ...) as elements are appended; removal with
// shrink keeps the count when it is 2 or less, else the smallest power of two not below it.
// Bad indices raise "Index out of range.". Not synchronised: the owner serialises access.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/RException.h"

// The shared growth and shrink rules of the heap arrays.
inline int32_t GrowArrayCapacity(int32_t count)
{
    int32_t capacity = 1;
    while (capacity <= count)
        capacity *= 2;
    return capacity;
}

inline int32_t ShrinkArrayCapacity(int32_t count)
{
    if (count <= 2)
        return count;
    int32_t capacity = 1;
    while (capacity < count)
        capacity *= 2;
    return capacity;
}

template <typename T>
class RPointerArray
{
public:
    RPointerArray() = default;
    RPointerArray(const RPointerArray&) = delete;
    RPointerArray& operator=(const RPointerArray&) = delete;
    RPointerArray(RPointerArray&& other) noexcept
        : storage(std::exchange(other.storage, nullptr)),
          capacity(std::exchange(other.capacity, 0)),
          count(std::exchange(other.count, 0))
    {
    }
    RPointerArray& operator=(RPointerArray&& other) noexcept
    {
        if (this != &other)
        {
            std::free(storage);
            storage = std::exchange(other.storage, nullptr);
            capacity = std::exchange(other.capacity, 0);
            count = std::exchange(other.count, 0);
        }
        return *this;
    }
    ~RPointerArray() { std::free(storage); }

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    T** Data() { return storage; }
    T* const* Data() const { return storage; }
    T** begin() { return storage; }
    T** end() { return storage + count; }
    T* const* begin() const { return storage; }
    T* const* end() const { return storage + count; }

    // Checked access: raises "Index out of range.".
    T*& operator[](int32_t index)
    {
        CheckIndex(index);
        return storage[index];
    }
    T* operator[](int32_t index) const
    {
        CheckIndex(index);
        return storage[index];
    }

    void Append(T* item)
    {
        if (count == capacity)
            SetCapacity(GrowArrayCapacity(count));
        storage[count++] = item;
    }

    // Inserts at index (cut to 0..count); returns the index used.
    int32_t Insert(int32_t index, T* item)
    {
        if (index < 0)
            index = 0;
        if (index > count)
            index = count;
        if (count == capacity)
            SetCapacity(GrowArrayCapacity(count));
        std::memmove(storage + index + 1, storage + index, sizeof(T*) * static_cast<size_t>(count - index));
        storage[index] = item;
        ++count;
        return index;
    }

    // Index of the first slot holding item, or -1.
    int32_t IndexOf(const T* item) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (storage[i] == item)
                return i;
        return -1;
    }

    // Removes the slot; the item itself is left alone.
    void RemoveAt(int32_t index, bool shrink = false)
    {
        CheckIndex(index);
        std::memmove(storage + index, storage + index + 1, sizeof(T*) * static_cast<size_t>(count - index - 1));
        --count;
        if (shrink)
            Shrink();
    }

    // Keeps the first newCount slots; the items behind are deleted (only dropped with
    // leaveItems). Nothing happens when the array holds fewer than newCount.
    void Truncate(int32_t newCount, bool leaveItems = false)
    {
        if (newCount < 0)
            newCount = 0;
        if (count < newCount)
            return;
        for (int32_t i = newCount; i < count; ++i)
        {
            if (!leaveItems)
                delete storage[i];
            storage[i] = nullptr;
        }
        count = newCount;
        Shrink();
    }

    // Copies other's pointers (not the items they point to): the count becomes other's, the
    // capacity the count up to two, else the smallest power of two not below it (storage freed
    // for an empty array). Returns this array.
    RPointerArray& Assign(const RPointerArray& other)
    {
        if (this == &other)
            return *this;
        const int32_t wanted = ShrinkArrayCapacity(other.count);
        if (wanted != capacity)
            SetCapacity(wanted);
        if (other.count > 0)
            std::memcpy(storage, other.storage, sizeof(T*) * static_cast<size_t>(other.count));
        count = other.count;
        return *this;
    }

    // Deletes every item (only drops it with leaveItems); with freeStorage the storage goes too.
    void Clear(bool leaveItems = false, bool freeStorage = true)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if (storage[i] && !leaveItems)
                delete storage[i];
            storage[i] = nullptr;
        }
        count = 0;
        if (freeStorage)
        {
            std::free(storage);
            storage = nullptr;
            capacity = 0;
        }
    }

private:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= count)
            throw RException("Index out of range.", kExceptionGeneral);
    }

    void Shrink()
    {
        const int32_t wanted = ShrinkArrayCapacity(count);
        if (wanted != capacity)
            SetCapacity(wanted);
    }

    void SetCapacity(int32_t newCapacity)
    {
        if (newCapacity == 0)
        {
            std::free(storage);
            storage = nullptr;
            capacity = 0;
            return;
        }
        auto* grown = static_cast<T**>(std::realloc(storage, sizeof(T*) * static_cast<size_t>(newCapacity)));
        if (!grown)
            throw std::bad_alloc();
        storage = grown;
        capacity = newCapacity;
    }

    T** storage = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};
