/*
 * Keeps doubles in one malloc-family block whose size changes only through SetCapacity. That
 * method never touches count, so its callers keep count within capacity themselves. Slots from
 * count upwards hold nothing meaningful, and index checks go by count.
 */
#include "core/RDoubleArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RException.h"
#include "core/RPointerArray.h"
#include "core/RStringCompare.h"

RDoubleArray::RDoubleArray(const RDoubleArray& other)
{
    if (other.count == 0)
        return;
    // Sized from the count, not the source's capacity: 5 values held in 16 slots copy into 8.
    SetCapacity(ShrinkArrayCapacity(other.count));
    std::memcpy(storage, other.storage, sizeof(double) * static_cast<size_t>(other.count));
    count = other.count;
}

RDoubleArray& RDoubleArray::operator=(const RDoubleArray& other)
{
    if (this == &other)
        return *this;
    const int32_t wanted = ShrinkArrayCapacity(other.count);
    if (wanted != capacity)
        SetCapacity(wanted);
    // An empty source may have null storage, which memcpy does not accept even for zero bytes.
    if (other.count > 0)
        std::memcpy(storage, other.storage, sizeof(double) * static_cast<size_t>(other.count));
    count = other.count;
    return *this;
}

RDoubleArray::~RDoubleArray()
{
    std::free(storage);
}

void RDoubleArray::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= count)
        throw RException("Index out of range.", kExceptionGeneral);
}

double& RDoubleArray::operator[](int32_t index)
{
    CheckIndex(index);
    return storage[index];
}

double RDoubleArray::operator[](int32_t index) const
{
    CheckIndex(index);
    return storage[index];
}

void RDoubleArray::SetCapacity(int32_t newCapacity)
{
    if (newCapacity == 0)
    {
        std::free(storage);
        storage = nullptr;
        capacity = 0;
        return;
    }
    // Held apart from storage until checked: a failed realloc leaves the old block allocated, so
    // the array is unchanged when bad_alloc is thrown.
    auto* grown = static_cast<double*>(std::realloc(storage, sizeof(double) * static_cast<size_t>(newCapacity)));
    if (!grown)
        throw std::bad_alloc();
    storage = grown;
    capacity = newCapacity;
}

void RDoubleArray::Append(double value)
{
    if (count == capacity)
        SetCapacity(GrowArrayCapacity(count));
    storage[count++] = value;
}

void RDoubleArray::RemoveAt(int32_t index, bool shrink)
{
    CheckIndex(index);
    // Removing index 1 of 4 moves 4 - 1 - 1 = 2 values down; removing the last moves none.
    std::memmove(storage + index, storage + index + 1, sizeof(double) * static_cast<size_t>(count - index - 1));
    --count;
    if (shrink)
    {
        const int32_t wanted = ShrinkArrayCapacity(count);
        if (wanted != capacity)
            SetCapacity(wanted);
    }
}

void RDoubleArray::Clear()
{
    SetCapacity(0);
    count = 0;
}

void RDoubleArray::Sort()
{
    // For 1.0 and 1.00000000005 this is false both ways round, so neither counts as greater.
    RMergeSort(storage, count, [](double left, double right) { return left - right > 1e-10; });
}
