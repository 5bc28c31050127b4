#include "io/RStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/RException.h"
#include "core/RString.h"

void ThrowServiceNotImplemented(const char* service)
{
    char message[160];
    std::snprintf(message, sizeof(message), "Service \"%s\" is not implemented.", service);
    throw RException(message, kExceptionNotImplemented);
}

void ThrowReadError()
{
    throw RException("Could not read the required data from stream.", kExceptionStreamContent);
}

RStream::~RStream() = default;

RStream* RStream::GetSubStream()
{
    ThrowServiceNotImplemented("return substream");
}

void RStream::Write(const void* /*data*/, int64_t /*count*/)
{
    ThrowServiceNotImplemented("write to stream");
}

void RStream::WriteZeros(int64_t count)
{
    static constexpr uint8_t kZeros[1024] = {};
    while (count > 0)
    {
        const int64_t n = std::min<int64_t>(count, sizeof(kZeros));
        Write(kZeros, n);
        count -= n;
    }
}

int64_t RStream::Read(void* /*data*/, int64_t /*count*/)
{
    ThrowServiceNotImplemented("read from stream");
}

int32_t RStream::ReadLine(char* buffer, int64_t capacity)
{
    if (capacity < 2)
    {
        // A zero-sized buffer has no room even for the terminator.
        if (capacity == 1)
            buffer[0] = 0;
        return kReadLineFull;
    }
    int32_t result = kReadLineNoData;
    int64_t stored = 0;
    for (;;)
    {
        uint8_t byte;
        if (Read(&byte, 1) <= 0)
        {
            buffer[stored] = 0;
            return result;
        }
        if (byte == 13)
            continue;
        if (byte == 0 || byte == 10)
        {
            buffer[stored] = 0;
            return kReadLineDone;
        }
        buffer[stored++] = static_cast<char>(byte);
        result = kReadLineDone;
        if (stored + 1 >= capacity)
        {
            buffer[stored] = 0;
            return kReadLineFull;
        }
    }
}

void RStream::WriteString(const RString& text)
{
    const int32_t length = text.GetLength();
    if (text.Is8Bit())
    {
        Write(text.GetText8(), length);
        return;
    }
    // Converted in pieces through the stack, so that writing text allocates nothing. A piece
    // never ends between the two units of a surrogate pair.
    constexpr int32_t kPieceUnits = 256;
    uint8_t bytes[3 * kPieceUnits];
    const char16_t* units = text.GetText16();
    int32_t start = 0;
    do
    {
        int32_t end = std::min(length, start + kPieceUnits);
        if (end < length && end - start > 1 && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF)
            --end;
        const size_t n = EncodeUTF8(units + start, static_cast<size_t>(end - start), bytes);
        // An empty text still reaches Write, so a stream that cannot write says so.
        if (n > 0 || length == 0)
            Write(bytes, static_cast<int64_t>(n));
        start = end;
    } while (start < length);
}

void RStream::WriteLine(const RString& text)
{
    WriteString(text);
    static constexpr uint8_t kLineEnd[2] = {13, 10};
    Write(kLineEnd, 2);
}

int64_t RStream::Seek(int64_t offset, int32_t origin)
{
    int64_t start = -1;
    switch (origin)
    {
    case kSeekFromStart:
        start = GetPosition();
        offset -= start;
        break;
    case kSeekFromCurrent: break;
    case kSeekFromEnd:
        start = GetPosition();
        offset += GetSize() - start;
        break;
    default: throw RException("Invalid seek origin.", kExceptionInvalidArgument);
    }
    if (offset < 0)
        ThrowServiceNotImplemented("backward seek in a stream");
    uint8_t scratch[1024];
    int64_t skipped = 0;
    while (offset > 0)
    {
        const int64_t n = std::min<int64_t>(offset, sizeof(scratch));
        const int64_t got = Read(scratch, n);
        // Nothing more to read ends the skip; a short read that delivered something (a socket,
        // say) does not.
        if (got <= 0)
            break;
        skipped += got;
        offset -= got;
    }
    return start < 0 ? -1 : start + skipped;
}

int64_t RStream::GetPosition()
{
    ThrowServiceNotImplemented("get stream position");
}

void RStream::Flush()
{
    ThrowServiceNotImplemented("flush stream");
}

bool RStream::IsEnd()
{
    ThrowServiceNotImplemented("end of stream test");
}

void RStream::Truncate()
{
    ThrowServiceNotImplemented("truncate stream");
}

int64_t RStream::GetSize()
{
    ThrowServiceNotImplemented("stream size detection");
}

bool RStream::IsOpen()
{
    return true;
}

bool ReadStreamLine(RStream& stream, RString& out)
{
    out.Clear();
    char piece[256];
    int32_t result;
    do
    {
        result = stream.ReadLine(piece, sizeof(piece));
        const int32_t n = static_cast<int32_t>(std::strlen(piece));
        if (n > 0)
            out.Append(RTextRef(piece, n));
    } while (result == RStream::kReadLineFull);
    return !(result == RStream::kReadLineNoData && out.IsEmpty());
}

RString ReadLineOrThrow(RStream& stream)
{
    RString line;
    if (!ReadStreamLine(stream, line))
        throw RException("Could not load a line from stream.", kExceptionStreamContent);
    return line;
}

void ReadStreamLines(RStream& stream, RString& out, int32_t count)
{
    out.Clear();
    RString line;
    // A stream that has no more lines ends the loop quietly; its own failures pass on.
    for (int32_t i = 0; i < count && ReadStreamLine(stream, line); ++i)
    {
        out.Append(u'\n');
        out.Append(line);
    }
}

RString& ReadStreamText(RStream& stream, RString& out, bool fromStart)
{
    if (fromStart)
        stream.Seek(0, RStream::kSeekFromStart);
    char piece[256];
    for (;;)
    {
        const int64_t n = stream.Read(piece, sizeof(piece));
        if (n < 1)
            break;
        for (int64_t i = 0; i < n; ++i)
            if (piece[i] == 0)
                piece[i] = 10;
        out.Append(RTextRef(piece, static_cast<int32_t>(n)));
    }
    out.RemoveControlCharacters();
    return out;
}

RString& EncodeStreamHex(RStream& stream, RString& out, bool fromStart)
{
    if (fromStart)
        stream.Seek(0, RStream::kSeekFromStart);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    uint8_t piece[128];
    char16_t hex[2 * sizeof(piece)];
    for (;;)
    {
        const int64_t n = stream.Read(piece, sizeof(piece));
        if (n < 1)
            break;
        for (int64_t i = 0; i < n; ++i)
        {
            hex[2 * i] = static_cast<char16_t>(kDigits[piece[i] >> 4]);
            hex[2 * i + 1] = static_cast<char16_t>(kDigits[piece[i] & 15]);
        }
        out.Append(RTextRef(hex, static_cast<int32_t>(2 * n)));
    }
    return out;
}

int64_t GetRemainingSize(RStream& stream)
{
    try
    {
        return std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    }
    catch (const RException&)
    {
        return -1;
    }
}
