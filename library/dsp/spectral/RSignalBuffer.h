#pragma once

// RSignalBuffer: a growable, 32-byte-aligned float block for signal code. Its capacity is the
// next power of two at or above the largest size asked for (the size itself below 3); it never
// shrinks unless freed. Growing keeps the content; new room is not cleared.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

class RSignalBuffer
{
public:
    RSignalBuffer() = default;
    RSignalBuffer(const RSignalBuffer&) = delete;
    RSignalBuffer& operator=(const RSignalBuffer&) = delete;
    RSignalBuffer(RSignalBuffer&& other) noexcept { Swap(other); }
    RSignalBuffer& operator=(RSignalBuffer&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            Swap(other);
        }
        return *this;
    }
    ~RSignalBuffer() { Free(); }

    static int32_t CapacityFor(int32_t n)
    {
        if (n < 3)
            return n;
        int32_t capacity = 1;
        while (capacity < n)
            capacity <<= 1;
        return capacity;
    }

    // Makes room for n floats and sets the used size to n. Allocates when growing: set-up only.
    void Resize(int32_t n)
    {
        if (n < 0)
            n = 0;
        if (n > capacity)
        {
            const int32_t newCapacity = CapacityFor(n);
            auto* block = static_cast<float*>(
                std::aligned_alloc(32, ((static_cast<size_t>(newCapacity) * sizeof(float) + 31) / 32) * 32));
            if (!block)
                throw std::bad_alloc();
            if (data && size > 0)
                std::memcpy(block, data, static_cast<size_t>(size) * sizeof(float));
            std::free(data);
            data = block;
            capacity = newCapacity;
        }
        size = n;
    }

    void Zero()
    {
        if (data && size > 0)
            std::memset(data, 0, static_cast<size_t>(size) * sizeof(float));
    }

    void Free()
    {
        std::free(data);
        data = nullptr;
        capacity = 0;
        size = 0;
    }

    // Exchanges blocks with another buffer; allocates nothing.
    void Swap(RSignalBuffer& other) noexcept
    {
        std::swap(data, other.data);
        std::swap(capacity, other.capacity);
        std::swap(size, other.size);
    }

    float* Data() { return data; }
    const float* Data() const { return data; }
    int32_t Size() const { return size; }
    int32_t Capacity() const { return capacity; }
    float& operator[](int32_t i) { return data[i]; }
    const float& operator[](int32_t i) const { return data[i]; }

private:
    float* data = nullptr;
    int32_t capacity = 0;
    int32_t size = 0;
};
