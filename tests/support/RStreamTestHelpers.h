#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/RException.h"
#include "io/RMemoryStream.h"

namespace RTest {

// Everything written to a memory stream, as a byte string.
inline std::string BytesOf(RMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// Runs body and returns the message of the RException it raises; a body that raises nothing
// fails the calling test and gives an empty text.
inline std::string ExpectRaises(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const RException& e)
    {
        return e.GetMessageUTF8();
    }
    ADD_FAILURE() << "no exception";
    return std::string();
}

}  // namespace RTest
