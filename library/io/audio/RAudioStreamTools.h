#pragma once

// Small helpers that the audio-file readers share: whole reads, the bytes a stream still holds,
// little- and big-endian fields, and the readers' "Invalid file contents. ..." errors.

#include <cstdint>

class RStream;

namespace RAudioStream {

// Reads until count bytes arrived or the stream ends; returns the bytes read.
int64_t ReadFully(RStream& stream, void* data, int64_t count);

// The bytes between the position and the end, or -1 when the stream cannot tell.
int64_t KnownRemaining(RStream& stream);

// Raises RException "Invalid file contents. " + text with code 256.
[[noreturn]] void ThrowInvalidContents(const char* text);

// True when the stream can tell its remaining bytes and they are fewer than count: the readers
// refuse such a file before they allocate for it.
bool CannotHold(RStream& stream, int64_t count);

inline uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Whether the sample width is one the converter knows (8, 16, 24, 32 or 64 bits).
inline bool IsKnownSampleWidth(int32_t bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

}  // namespace RAudioStream
