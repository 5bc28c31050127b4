#include "io/RSizeStream.h"

#include <algorithm>

#include "core/RException.h"

RSizeStream::~RSizeStream() = default;

void RSizeStream::Initialize(RStream* newTarget, int64_t newSize)
{
    target = newTarget;
    size = std::max<int64_t>(newSize, 0);
    position = 0;
}

RStream* RSizeStream::GetSubStream()
{
    return target;
}

void RSizeStream::Write(const void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to write a block of negative size.", kExceptionGeneral);
    // Without a target the window has no room at all.
    const int64_t room = target ? size - position : 0;
    const int64_t n = std::min(count, room);
    if (n > 0)
    {
        target->Write(data, n);
        position += n;
    }
    if (count > room)
        throw RException("The stream cannot be written, because its size is out of range.",
                         kExceptionStreamContent);
}

int64_t RSizeStream::Read(void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to read a block of negative size.", kExceptionGeneral);
    const int64_t n = std::min(count, size - position);
    if (n <= 0 || !target)
        return 0;
    // A misbehaving target must not move the window outside its bounds.
    const int64_t r = std::min(target->Read(data, n), n);
    if (r <= 0)
        return 0;
    position += r;
    return r;
}

int64_t RSizeStream::Seek(int64_t offset, int32_t /*origin*/)
{
    if (offset != position)
        throw RException("Seeking operation is forbidden for the size-stream.",
                         kExceptionStreamContent);
    return position;
}

int64_t RSizeStream::GetPosition()
{
    return position;
}

void RSizeStream::Flush()
{
    if (target)
        target->Flush();
}

bool RSizeStream::IsEnd()
{
    return position == size;
}

int64_t RSizeStream::GetSize()
{
    return size;
}

bool RSizeStream::IsOpen()
{
    return target != nullptr;
}
