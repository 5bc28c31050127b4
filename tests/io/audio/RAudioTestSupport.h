#pragma once

// Helpers of the audio-file tests: byte builders for hand-made files, loading from memory,
// checking raised messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/RException.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"

namespace RAudioTest {

// Appends little- or big-endian fields and raw text to a byte string.
struct RBytes {
    std::string bytes;

    RBytes& Text(const char* text)
    {
        bytes.append(text);
        return *this;
    }
    RBytes& Raw(const std::string& raw)
    {
        bytes.append(raw);
        return *this;
    }
    RBytes& Le(uint64_t value, int32_t size)
    {
        for (int32_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    RBytes& Be(uint64_t value, int32_t size)
    {
        for (int32_t i = size - 1; i >= 0; --i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    RBytes& Zeros(size_t count)
    {
        bytes.append(count, '\0');
        return *this;
    }
};

// A "fmt " chunk of the given payload size (16 or more) with zeros after the 16 fixed bytes.
inline std::string FormatChunk(uint16_t tag, int32_t channels, int32_t rate, int32_t bits, int32_t size = 16)
{
    RBytes b;
    b.Text("fmt ").Le(static_cast<uint32_t>(size), 4).Le(tag, 2).Le(static_cast<uint32_t>(channels), 2);
    b.Le(static_cast<uint32_t>(rate), 4).Le(static_cast<uint32_t>(rate * channels * bits / 8), 4);
    b.Le(static_cast<uint32_t>(channels * bits / 8), 2).Le(static_cast<uint32_t>(bits), 2);
    if (size > 16)
        b.Zeros(static_cast<size_t>(((size + 1) & ~1) - 16));
    return b.bytes;
}

inline std::string Chunk(const char* id, const std::string& payload)
{
    RBytes b;
    b.Text(id).Le(static_cast<uint32_t>(payload.size()), 4).Raw(payload);
    if (payload.size() % 2)
        b.Zeros(1);
    return b.bytes;
}

// "RIFF" size "WAVE" followed by the chunks.
inline std::string Riff(const std::string& chunks)
{
    RBytes b;
    b.Text("RIFF").Le(static_cast<uint32_t>(chunks.size() + 4), 4).Text("WAVE").Raw(chunks);
    return b.bytes;
}

// Runs body with a memory stream over the bytes.
inline void WithStream(const std::string& bytes, const std::function<void(RMemoryStream&)>& body)
{
    RMemoryStream stream;
    stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
    body(stream);
}

// The message of the RException that body raises, or "(no exception)".
inline std::string MessageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RException& exception) {
        return exception.GetMessageUTF8();
    }
    return "(no exception)";
}

inline RString PathText(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

}  // namespace RAudioTest
