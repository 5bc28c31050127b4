#pragma once

// Arrays with inline room for N elements behind their header, for small collections that
// should not touch the heap: RInlineArray<T, N, Alignment>, and its common forms
// RAlignedArray<T> (room for 8, 32-byte aligned heap storage above 8, for vector code),
// RSmallAlignedArray<T> (room for 2: per-channel numbers of mono and stereo processing),
// RSmallPointerArray<T> (room for 8 owned pointers) and RSmallArray<T> (room for 2 records that
// it constructs and destroys itself).
//
// The storage pointer points at the inline room exactly while the capacity is 1 to N. Elements
// are moved as raw bytes (they must be relocatable: plain records, pointers, numbers, RString).
// An array that is itself moved by copying its bytes must call RepointAfterByteMove.
//
// Not synchronised: the owner serialises access. Resize allocates only above N elements.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/RException.h"

// The capacity the owners of inline arrays ask for: the count itself up to N, else the smallest
// power of two not below the count.
inline int32_t InlineArrayCapacityFor(int32_t count, int32_t inlineRoom)
{
    if (count <= inlineRoom)
        return count < 0 ? 0 : count;
    int32_t capacity = 1;
    while (capacity < count)
        capacity *= 2;
    return capacity;
}

template <typename T, int32_t N, size_t Alignment = alignof(T)>
class RInlineArray
{
    static_assert(N >= 1);
    static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0);

public:
    static constexpr int32_t kInlineRoom = N;

    RInlineArray() = default;
    RInlineArray(const RInlineArray& other) { CopyFrom(other); }
    RInlineArray(RInlineArray&& other) noexcept { TakeFrom(other); }
    RInlineArray& operator=(const RInlineArray& other)
    {
        if (this != &other)
        {
            Resize(0);
            CopyFrom(other);
        }
        return *this;
    }
    RInlineArray& operator=(RInlineArray&& other) noexcept
    {
        if (this != &other)
        {
            Resize(0);
            TakeFrom(other);
        }
        return *this;
    }
    ~RInlineArray() { FreeHeap(); }

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    bool IsInline() const { return capacity >= 1 && capacity <= N; }
    T* Data() { return storage; }
    const T* Data() const { return storage; }
    T* begin() { return storage; }
    T* end() { return storage + count; }
    const T* begin() const { return storage; }
    const T* end() const { return storage + count; }

    // Unchecked access for hot loops.
    T& operator[](int32_t index) { return storage[index]; }
    const T& operator[](int32_t index) const { return storage[index]; }
    // Checked access: raises "Index out of range.".
    T& At(int32_t index)
    {
        CheckIndex(index);
        return storage[index];
    }
    const T& At(int32_t index) const
    {
        CheckIndex(index);
        return storage[index];
    }

    // The resize rule: 0 frees heap storage; 1 to N moves the first c elements inline; above N
    // moves to (or reallocates) heap storage of c elements. The count is cut to the capacity;
    // elements cut away are dropped as bytes (owners release them first).
    void Resize(int32_t newCapacity)
    {
        if (newCapacity < 0)
            newCapacity = 0;
        if (newCapacity == 0)
        {
            FreeHeap();
            storage = nullptr;
            capacity = 0;
            count = 0;
            return;
        }
        if (newCapacity <= N)
        {
            if (!IsInline() && storage)
            {
                std::memcpy(static_cast<void*>(Room()), static_cast<const void*>(storage),
                            sizeof(T) * static_cast<size_t>(Min(newCapacity, count)));
                FreeHeap();
            }
            storage = Room();
            capacity = newCapacity;
            if (count > capacity)
                count = capacity;
            return;
        }
        T* heap = AllocateHeap(newCapacity);
        if (storage)
            std::memcpy(static_cast<void*>(heap), static_cast<const void*>(storage),
                        sizeof(T) * static_cast<size_t>(Min(count, newCapacity)));
        FreeHeap();
        storage = heap;
        capacity = newCapacity;
        if (count > capacity)
            count = capacity;
    }

    // Appends, growing the capacity to InlineArrayCapacityFor(count + 1).
    void Add(const T& value)
    {
        if (count == capacity)
        {
            const T copy = value;  // value may live in this array
            Resize(InlineArrayCapacityFor(count + 1, N));
            new (storage + count) T(copy);
        }
        else
        {
            new (storage + count) T(value);
        }
        ++count;
    }

    // Sets the number of elements in use (0 to capacity); new elements are value-initialised.
    void SetCount(int32_t newCount)
    {
        if (newCount < 0 || newCount > capacity)
            throw RException("Index out of range.", kExceptionGeneral);
        for (int32_t i = count; i < newCount; ++i)
            new (storage + i) T();
        count = newCount;
    }

    // Exchanges elements and storage with other, allocating and freeing nothing.
    void Swap(RInlineArray& other) noexcept
    {
        if (this == &other)
            return;
        RInlineArray held;
        held.TakeFrom(other);
        other.TakeFrom(*this);
        TakeFrom(held);
    }

    // Removes the element at index, moving the rest down; with shrink the capacity follows
    // InlineArrayCapacityFor. Raises "Index out of range." for a bad index.
    void RemoveAt(int32_t index, bool shrink = false)
    {
        CheckIndex(index);
        std::memmove(static_cast<void*>(storage + index), static_cast<const void*>(storage + index + 1),
                     sizeof(T) * static_cast<size_t>(count - index - 1));
        --count;
        if (shrink)
        {
            const int32_t wanted = InlineArrayCapacityFor(count, N);
            if (wanted != capacity)
                Resize(wanted);
        }
    }

    // After the array object itself was moved by copying its bytes, points an inline array at
    // its own room again.
    void RepointAfterByteMove()
    {
        if (IsInline())
            storage = Room();
    }

protected:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= count)
            throw RException("Index out of range.", kExceptionGeneral);
    }

private:
    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    T* Room() { return reinterpret_cast<T*>(room); }

    static T* AllocateHeap(int32_t elements)
    {
        const size_t bytes = sizeof(T) * static_cast<size_t>(elements);
        void* block = Alignment > alignof(std::max_align_t)
                          ? std::aligned_alloc(Alignment, (bytes + Alignment - 1) & ~(Alignment - 1))
                          : std::malloc(bytes);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void FreeHeap()
    {
        if (storage && !IsInline())
            std::free(storage);
    }

    void CopyFrom(const RInlineArray& other)
    {
        if (other.capacity == 0)
            return;
        Resize(other.capacity);
        std::memcpy(static_cast<void*>(storage), static_cast<const void*>(other.storage),
                    sizeof(T) * static_cast<size_t>(other.count));
        count = other.count;
    }

    void TakeFrom(RInlineArray& other)
    {
        if (other.IsInline())
        {
            std::memcpy(static_cast<void*>(Room()), static_cast<const void*>(other.storage),
                        sizeof(T) * static_cast<size_t>(other.count));
            storage = Room();
        }
        else
        {
            storage = other.storage;
        }
        capacity = other.capacity;
        count = other.count;
        other.storage = nullptr;
        other.capacity = 0;
        other.count = 0;
    }

    T* storage = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    alignas(Alignment) unsigned char room[sizeof(T) * N];
};

// Numbers for vector code: 8 inline, 32-byte aligned heap storage above 8.
template <typename T>
using RAlignedArray = RInlineArray<T, 8, 32>;

// Owned pointers with room for 8 inline (Alignment 32 gives the aligned form).
template <typename T, size_t Alignment = alignof(T*)>
class RSmallPointerArray : public RInlineArray<T*, 8, Alignment>
{
    using Base = RInlineArray<T*, 8, Alignment>;

public:
    RSmallPointerArray() = default;
    ~RSmallPointerArray() { DeleteAll(); }
    RSmallPointerArray(const RSmallPointerArray& other) : Base() { AssignCopies(other); }
    RSmallPointerArray& operator=(const RSmallPointerArray& other)
    {
        if (this != &other)
            AssignCopies(other);
        return *this;
    }
    RSmallPointerArray(RSmallPointerArray&&) noexcept = default;
    RSmallPointerArray& operator=(RSmallPointerArray&& other) noexcept
    {
        if (this != &other)
        {
            DeleteAll();
            Base::operator=(std::move(other));
        }
        return *this;
    }

    void ResizeAligned(int32_t newCapacity) { Base::Resize(newCapacity); }

    // Deletes its own items, then holds a new copy of each of other's items.
    void AssignCopies(const RSmallPointerArray& other)
    {
        if (this == &other)
            return;
        DeleteAll();
        this->Resize(InlineArrayCapacityFor(other.GetCount(), 8));
        for (int32_t i = 0; i < other.GetCount(); ++i)
            this->Add(other[i] ? new T(*other[i]) : nullptr);
    }

    // Deletes every item and frees the storage.
    void DeleteAll()
    {
        for (int32_t i = 0; i < this->GetCount(); ++i)
            delete (*this)[i];
        this->Resize(0);
    }
};

// Per-channel numbers: the common mono and stereo cases need no heap storage.
template <typename T>
using RSmallAlignedArray = RInlineArray<T, 2, 32>;

// The capacity an array indexed by channel takes to hold `index`: index + 1 for channels 0 and 1,
// else the smallest power of two above the index.
inline int32_t ChannelArrayCapacityFor(int32_t index)
{
    if (index < 2)
        return index + 1;
    int32_t capacity = 1;
    while (capacity <= index)
        capacity *= 2;
    return capacity;
}

// Records with room for two inline and plain heap storage above. Unlike the plain inline array it
// owns its elements' lifetimes: elements it adds are value-initialised, elements it drops are
// destroyed. Records move as bytes; one that points into itself gets its RepointAfterByteMove
// called after every move. A growth whose allocation fails raises std::bad_alloc and leaves the
// array as it was.
template <typename T>
class RSmallArray : private RInlineArray<T, 2>
{
    using Base = RInlineArray<T, 2>;

public:
    RSmallArray() = default;
    RSmallArray(const RSmallArray&) = delete;
    RSmallArray& operator=(const RSmallArray&) = delete;
    ~RSmallArray() { Resize(0); }

    using Base::begin;
    using Base::Data;
    using Base::end;
    using Base::GetCapacity;
    using Base::GetCount;
    using Base::IsInline;
    using Base::operator[];

    // Sets the capacity; elements beyond it are destroyed first.
    void Resize(int32_t newCapacity)
    {
        if (newCapacity < 0)
            newCapacity = 0;
        // Growing allocates (and may fail) before anything changes; only a cut destroys.
        for (int32_t i = newCapacity; i < Base::GetCount(); ++i)
            (*this)[i].~T();
        Base::Resize(newCapacity);
        Repoint();
    }

    // Makes `index` a valid element: the count becomes index + 1 (when below) and the capacity
    // follows ChannelArrayCapacityFor. New elements are value-initialised.
    void GrowToIndex(int32_t index)
    {
        if (index < Base::GetCount())
            return;
        if (index >= Base::GetCapacity())
            Resize(ChannelArrayCapacityFor(index));
        Base::SetCount(index + 1);
    }

private:
    void Repoint()
    {
        if constexpr (requires(T& t) { t.RepointAfterByteMove(); })
            for (T& record : *this)
                record.RepointAfterByteMove();
    }
};
