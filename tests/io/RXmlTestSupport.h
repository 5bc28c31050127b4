#pragma once

// Small helpers shared by the settings-tree tests: variants of each kind, exception texts, and
// the bytes of a memory stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"

namespace RXmlTest {

inline RVariant Int8(int8_t v)
{
    RVariant x;
    x.SetInt8(v);
    return x;
}
inline RVariant Int32(int32_t v)
{
    RVariant x;
    x.SetInt32(v);
    return x;
}
inline RVariant Int64(int64_t v)
{
    RVariant x;
    x.SetInt64(v);
    return x;
}
inline RVariant Double(double v)
{
    RVariant x;
    x.SetDouble(v);
    return x;
}
inline RVariant Float(float v)
{
    RVariant x;
    x.SetFloat(v);
    return x;
}
inline RVariant Text(RTextRef t)
{
    RVariant x;
    x.SetText(t);
    return x;
}

// The message of the RException that `body` raises, or "(no exception)".
inline std::string MessageOf(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const RException& e)
    {
        return e.GetMessageUTF8();
    }
    return "(no exception)";
}

// The code of the RException that `body` raises, or -1.
inline int32_t CodeOf(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const RException& e)
    {
        return e.GetCode();
    }
    return -1;
}

inline std::vector<uint8_t> BytesOf(RMemoryStream& stream)
{
    const uint8_t* data = stream.GetData();
    return std::vector<uint8_t>(data, data + stream.GetSize());
}

inline std::string StringOf(RMemoryStream& stream)
{
    const std::vector<uint8_t> bytes = BytesOf(stream);
    return std::string(bytes.begin(), bytes.end());
}

inline void Fill(RMemoryStream& stream, const std::vector<uint8_t>& bytes)
{
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(0, RStream::kSeekFromStart);
}

inline void Fill(RMemoryStream& stream, const std::string& text)
{
    Fill(stream, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string Utf8(const RString& s)
{
    return s.ToUTF8String();
}

}  // namespace RXmlTest
