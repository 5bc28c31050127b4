#pragma once

// Small streams and checks shared by the stream tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/RException.h"
#include "io/RStream.h"

namespace RStreamTest {

// Runs `action` and checks that it raises an RException with exactly this message and code.
inline void ExpectRException(const std::function<void()>& action, const std::string& message,
                             int32_t code)
{
    try
    {
        action();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), message);
        EXPECT_EQ(e.GetCode(), code) << message;
    }
}

// A write-only stream that keeps every byte and the size of every Write call.
class RRecordingStream : public RStream
{
public:
    void Write(const void* data, int64_t count) override
    {
        calls.push_back(count);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        if (failWrites)
            throw RException("Target failed.", kExceptionStreamContent);
    }
    void Flush() override { ++flushes; }

    std::vector<uint8_t> bytes;
    std::vector<int64_t> calls;
    int flushes = 0;
    bool failWrites = false;
};

// A read-only stream over bytes that provides Read, GetPosition and GetSize and keeps every
// other operation at its default, so the defaults built on them can be checked. Each Read
// delivers at most `piece` bytes.
class RByteSource : public RStream
{
public:
    explicit RByteSource(std::vector<uint8_t> content, int64_t piece = INT64_MAX)
        : data(std::move(content)), piece(piece)
    {
    }
    int64_t Read(void* target, int64_t count) override
    {
        ++reads;
        const int64_t n = std::min({count, piece, static_cast<int64_t>(data.size()) - position});
        if (n <= 0)
            return 0;
        std::memcpy(target, data.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int64_t GetPosition() override { return position; }
    int64_t GetSize() override { return static_cast<int64_t>(data.size()); }

    std::vector<uint8_t> data;
    int64_t piece;
    int64_t position = 0;
    int reads = 0;
};

// A write target that counts bytes and keeps nothing, so writers can be checked for allocation.
class RCountingSink : public RStream
{
public:
    void Write(const void*, int64_t count) override { written += count; }
    int64_t written = 0;
};

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Random bytes of a fixed seed; `alphabet` limits them to a few values so that they compress.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed, int alphabet = 256)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>('a' + pick(random) - (alphabet == 256 ? 'a' : 0));
    return bytes;
}

}  // namespace RStreamTest
