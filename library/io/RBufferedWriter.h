#pragma once

// RBufferedWriter: collects small writes (bytes, fixed-size values, short runs) in a buffer and
// hands them to a target stream in large pieces. The XML and RBX tree writers, the text codecs
// and the HTTP request writer share it.
//
// The target receives the same byte sequence however the pieces are cut. The writer does not
// own the target; it owns its buffer unless the buffer was lent to it. Used by one thread at a
// time. Putting values never allocates; only Attach with a capacity does.

#include <cstdint>
#include <cstring>
#include <type_traits>

class RStream;

class RBufferedWriter
{
public:
    RBufferedWriter() = default;
    // Allocates a buffer of `capacity` bytes.
    RBufferedWriter(RStream* target, int64_t capacity);
    // Borrows `buffer` (never freed by the writer).
    RBufferedWriter(RStream* target, uint8_t* buffer, int64_t capacity);
    RBufferedWriter(const RBufferedWriter&) = delete;
    RBufferedWriter& operator=(const RBufferedWriter&) = delete;

    // Hands the collected bytes to the target, then frees the buffer unless borrowed. A failing
    // target Write is swallowed here (the bytes are lost); call Detach or FlushBuffer first to
    // see such an error.
    ~RBufferedWriter();

    // Detach, then starts over on `target` with a new buffer of `capacity` bytes (or a borrowed
    // one).
    void Attach(RStream* target, int64_t capacity);
    void Attach(RStream* target, uint8_t* buffer, int64_t capacity);

    // Hands the collected bytes to the target, frees the buffer unless borrowed and forgets the
    // target. The target's exceptions pass on; the writer is detached either way.
    void Detach();

    // Hands the collected bytes to the target's Write; used becomes 0. Does not flush the target.
    void FlushBuffer();

    void PutByte(uint8_t value)
    {
        if (used > 0 && used >= capacity - 1)
            FlushBuffer();
        if (capacity < 1)
        {
            PutDirect(&value, 1);
            return;
        }
        buffer[used++] = value;
    }

    // Copies the bytes into the buffer when they fit; otherwise the collected bytes go to the
    // target first and the `n` bytes are written to the target directly.
    void PutBytes(const void* data, int64_t n);

    // Puts a 1-, 2-, 4- or 8-byte value in the machine's (little-endian) byte order. The
    // collected bytes go to the target first when the value would not fit.
    template <typename T>
    void PutValue(T value)
    {
        static_assert(std::is_trivially_copyable_v<T> &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
        constexpr int64_t n = sizeof(T);
        if (used > 0 && used + n >= capacity)
            FlushBuffer();
        if (capacity < n)
        {
            PutDirect(&value, n);
            return;
        }
        std::memcpy(buffer + used, &value, n);
        used += static_cast<int32_t>(n);
    }

    RStream* GetTarget() const { return target; }
    int64_t GetCapacity() const { return capacity; }
    int32_t GetUsed() const { return used; }

private:
    void PutDirect(const void* data, int64_t n);
    void ReleaseBuffer();

    RStream* target = nullptr;
    uint8_t* buffer = nullptr;
    int64_t capacity = 0;
    bool borrowed = false;
    int32_t used = 0;
};
