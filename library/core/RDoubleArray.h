#pragma once

// RDoubleArray: a growable heap array of doubles (graph marks, value lists) with the capacity
// rules of the framework's arrays: appends grow to the next power of two above the count, removal
// with shrink keeps the count up to 2 entries, else the smallest power of two not below it.
// Bad indices raise "Index out of range.". Not synchronised: the owner serialises access.

#include <cstdint>

class RDoubleArray
{
public:
    RDoubleArray() = default;
    RDoubleArray(const RDoubleArray& other);
    RDoubleArray& operator=(const RDoubleArray& other);
    ~RDoubleArray();

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    double* Data() { return storage; }
    const double* Data() const { return storage; }
    const double* begin() const { return storage; }
    const double* end() const { return storage + count; }

    // Checked access: raises "Index out of range.".
    double& operator[](int32_t index);
    double operator[](int32_t index) const;

    void Append(double value);
    void RemoveAt(int32_t index, bool shrink = false);
    // Empties the array and frees the storage.
    void Clear();

    // Stable ascending sort in which values closer than 1e-10 count as equal and keep their
    // order. Allocates only for arrays of more than 2048 values.
    void Sort();

private:
    void CheckIndex(int32_t index) const;
    void SetCapacity(int32_t newCapacity);

    double* storage = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};
