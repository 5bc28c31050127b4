#include "io/RBufferedWriter.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "core/RException.h"
#include "io/RStream.h"

RBufferedWriter::RBufferedWriter(RStream* target, int64_t capacity)
{
    Attach(target, capacity);
}

RBufferedWriter::RBufferedWriter(RStream* target, uint8_t* buffer, int64_t capacity)
{
    Attach(target, buffer, capacity);
}

RBufferedWriter::~RBufferedWriter()
{
    try
    {
        FlushBuffer();
    }
    catch (...)
    {
        // No exception may leave a destructor; the target already reported its failure to
        // whoever wrote to it last, and the bytes cannot be delivered anywhere else.
    }
    ReleaseBuffer();
}

void RBufferedWriter::Attach(RStream* newTarget, int64_t newCapacity)
{
    Detach();
    // `used` counts in 32 bits; a larger buffer would gain nothing anyway.
    if (newCapacity > std::numeric_limits<int32_t>::max())
        newCapacity = std::numeric_limits<int32_t>::max();
    if (newCapacity > 0)
    {
        buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
        if (!buffer)
            throw std::bad_alloc();
        capacity = newCapacity;
    }
    borrowed = false;
    target = newTarget;
}

void RBufferedWriter::Attach(RStream* newTarget, uint8_t* newBuffer, int64_t newCapacity)
{
    Detach();
    if (newCapacity > std::numeric_limits<int32_t>::max())
        newCapacity = std::numeric_limits<int32_t>::max();
    if (newBuffer && newCapacity > 0)
    {
        buffer = newBuffer;
        capacity = newCapacity;
    }
    borrowed = true;
    target = newTarget;
}

void RBufferedWriter::Detach()
{
    struct Release
    {
        RBufferedWriter& writer;
        ~Release()
        {
            writer.ReleaseBuffer();
            writer.target = nullptr;
        }
    } release{*this};
    FlushBuffer();
}

void RBufferedWriter::FlushBuffer()
{
    if (used <= 0)
        return;
    const int32_t n = used;
    // Forget the bytes first: after a failing Write they must not be handed over twice.
    used = 0;
    if (!target)
        ThrowServiceNotImplemented("write to stream");
    target->Write(buffer, n);
}

void RBufferedWriter::PutBytes(const void* data, int64_t n)
{
    if (n <= 0)
        return;
    if (used + n < capacity)
    {
        std::memcpy(buffer + used, data, static_cast<size_t>(n));
        used += static_cast<int32_t>(n);
        return;
    }
    FlushBuffer();
    PutDirect(data, n);
}

void RBufferedWriter::PutDirect(const void* data, int64_t n)
{
    if (!target)
        ThrowServiceNotImplemented("write to stream");
    target->Write(data, n);
}

void RBufferedWriter::ReleaseBuffer()
{
    if (buffer && !borrowed)
        std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    borrowed = false;
    used = 0;
}
