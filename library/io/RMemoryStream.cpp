/*
 * Reads and writes a block of memory as a stream, with one flag telling whether the block is the
 * stream's own or a borrowed view. Write is the one path that changes bytes: it calls Grow when
 * the block is too small or borrowed, and Grow leaves an owned block behind. Clear and Detach both
 * end with an empty, owning stream, but Clear frees an owned block while Detach passes it on.
 * SizedStream uses such a stream to give a size to one that cannot tell its own.
 */
#include "io/RMemoryStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/RBuffer.h"
#include "core/RException.h"

RMemoryStream::~RMemoryStream()
{
    Clear();
}

void RMemoryStream::AttachData(const void* newData, int64_t newSize)
{
    Clear();
    // Returning here leaves the stream empty and owning, so a borrowed stream has a non-null block
    // and at least one byte.
    if (!newData || newSize <= 0)
        return;
    // The view is never written: Write copies it into an owned block first.
    data = static_cast<uint8_t*>(const_cast<void*>(newData));
    capacity = size = newSize;
    borrowed = true;
}

void RMemoryStream::AttachBuffer(const RBuffer& buffer)
{
    AttachData(buffer.GetData(), buffer.GetSize());
}

void RMemoryStream::Detach(RBuffer& out)
{
    out.Clear();
    if (!data)
    {
        Clear();
        return;
    }
    if (borrowed)
    {
        out.Attach(data, size);
    }
    else if (size == 0)
    {
        // Freed here because realloc to zero bytes may itself free the block and return null, and
        // the fallback below would then hand out a dangling pointer.
        std::free(data);
    }
    else
    {
        // Shrinking never fails in practice; if it does, the larger block serves as well.
        void* shrunk = std::realloc(data, static_cast<size_t>(size));
        out.Adopt(shrunk ? shrunk : data, size);
    }
    data = nullptr;
    capacity = size = position = 0;
    borrowed = false;
}

void RMemoryStream::Clear()
{
    if (data && !borrowed)
        std::free(data);
    data = nullptr;
    capacity = size = position = 0;
    borrowed = false;
}

void RMemoryStream::Grow(int64_t needed)
{
    int64_t newCapacity = needed;
    // The first block gets exactly the size asked for; later ones round up to a power of two, so
    // capacity 100 with 101 needed gives 128. Above 2^62 the next power would not fit into
    // int64_t.
    if (capacity > 0 && needed >= 3)
    {
        if (needed > (int64_t{1} << 62))
            throw std::bad_alloc();
        newCapacity = std::max(capacity, static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(needed))));
    }
    newCapacity = std::max(newCapacity, needed);
    if (static_cast<uint64_t>(newCapacity) > std::numeric_limits<size_t>::max())
        throw std::bad_alloc();
    uint8_t* block;
    if (borrowed)
    {
        block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, data, static_cast<size_t>(size));
    }
    else
    {
        // With no block yet, realloc acts as malloc. When it fails the old block is still valid,
        // and since the fields are set only after success, the stream keeps its contents.
        block = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(newCapacity)));
        if (!block)
            throw std::bad_alloc();
    }
    data = block;
    capacity = newCapacity;
    borrowed = false;
}

void RMemoryStream::Write(const void* source, int64_t count)
{
    if (count < 0)
        throw RException("Trying to write a block of negative size.", kExceptionGeneral);
    if (count == 0)
        return;
    if (count > std::numeric_limits<int64_t>::max() - position)
        throw std::bad_alloc();
    // The old size counts too: writing 2 bytes at position 3 of a borrowed 10-byte view needs 10
    // bytes, not 5, or the copy would lose the tail.
    const int64_t needed = std::max(size, position + count);
    // A borrowed block may be read-only memory that belongs to someone else: never write it.
    if (capacity < needed || borrowed)
    {
        // Bytes copied from inside the stream's own block must be found again after it moves.
        const auto* from = static_cast<const uint8_t*>(source);
        const bool inside = data && from >= data && from < data + capacity;
        const int64_t offset = inside ? from - data : 0;
        Grow(needed);
        if (inside)
            source = data + offset;
    }
    std::memmove(data + position, source, static_cast<size_t>(count));
    position += count;
    size = std::max(size, position);
}

int64_t RMemoryStream::Read(void* target, int64_t count)
{
    if (count < 0)
        throw RException("Trying to read a block of negative size.", kExceptionGeneral);
    const int64_t n = std::min(count, size - position);
    if (n <= 0)
        return 0;
    std::memcpy(target, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

// Copies up to the next line feed, dropping carriage returns and ending the text with a zero. A
// line that just fills the buffer reports full before its line end is seen: "ab", CR, LF with
// capacity 3 gives "ab" and kReadLineFull, and the next call gives an empty line and
// kReadLineDone.
int32_t RMemoryStream::ReadLine(char* buffer, int64_t bufferCapacity)
{
    if (bufferCapacity < 0)
        throw RException("Trying to read a string of negative size.", kExceptionGeneral);
    if (bufferCapacity == 0)
        return kReadLineDone;
    if (position >= size)
    {
        buffer[0] = 0;
        return kReadLineNoData;
    }
    int64_t stored = 0;
    for (int64_t i = position; i < size; ++i)
    {
        const uint8_t byte = data[i];
        if (byte == 13)
            continue;
        if (byte == 10)
        {
            buffer[stored] = 0;
            position = i + 1;
            return kReadLineDone;
        }
        if (stored + 1 >= bufferCapacity)
        {
            // Only the terminator fits (capacity 1): leave the byte for the next call.
            buffer[stored] = 0;
            position = i;
            return kReadLineFull;
        }
        buffer[stored++] = static_cast<char>(byte);
        if (stored + 1 >= bufferCapacity)
        {
            buffer[stored] = 0;
            position = i + 1;
            return kReadLineFull;
        }
    }
    buffer[stored] = 0;
    position = size;
    return kReadLineDone;
}

int64_t RMemoryStream::Seek(int64_t offset, int32_t origin)
{
    int64_t base;
    switch (origin)
    {
    case kSeekFromStart: base = 0; break;
    case kSeekFromCurrent: base = position; break;
    case kSeekFromEnd: base = size; break;
    default: throw RException("Invalid seek origin.", kExceptionInvalidArgument);
    }
    // Clamp before adding so that extreme offsets cannot overflow.
    offset = std::clamp(offset, -base, size - base);
    // With size 10 and position 4, an offset of 100 from the current position was cut to 6, giving
    // 10.
    position = base + offset;
    return position;
}

int64_t RMemoryStream::GetPosition()
{
    return position;
}

void RMemoryStream::Flush() {}

bool RMemoryStream::IsEnd()
{
    return position >= size;
}

int64_t RMemoryStream::GetSize()
{
    return size;
}

// The copy starts where `stream` stands, so position 0 in it is the stream's current position, and
// `stream` itself is read to its end. The caller keeps `copy` alive as long as it uses the result.
RStream& SizedStream(RStream& stream, RMemoryStream& copy)
{
    if (GetRemainingSize(stream) >= 0)
        return stream;
    copy.Clear();
    uint8_t piece[16384];
    for (;;)
    {
        const int64_t got = stream.Read(piece, sizeof(piece));
        if (got <= 0)
            break;
        copy.Write(piece, got);
    }
    copy.Seek(0, RStream::kSeekFromStart);
    return copy;
}
