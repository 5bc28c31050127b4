#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace RTest {

// Reads XML text into an element.
inline void ReadXml(RXmlElement& element, const std::string& text)
{
    RMemoryStream stream;
    stream.Write(text.data(), int64_t(text.size()));
    stream.Seek(0, 0);
    element.ReadXML(stream);
}

// XML text read into an element of its own.
inline std::unique_ptr<RXmlElement> Xml(const std::string& text)
{
    auto element = std::make_unique<RXmlElement>();
    ReadXml(*element, text);
    return element;
}

// Everything written to a memory stream, as a byte string.
inline std::string BytesOf(RMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// The bytes compressed as one zlib stream (level 9), as the framework's writers store them.
inline std::string Deflated(const void* data, int64_t size)
{
    RMemoryStream packed;
    RZLIBStream deflater;
    deflater.Initialize(&packed, true, 100);
    deflater.Write(data, size);
    deflater.FinishDeflate();
    deflater.Terminate();
    return BytesOf(packed);
}

// Runs body and returns the message of the RException it raises; a body that raises nothing
// fails the calling test and gives an empty text.
inline std::string ExpectRaises(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RException& e) {
        return e.GetMessageUTF8();
    }
    ADD_FAILURE() << "no exception";
    return std::string();
}

// The settings tree of `size` bytes in any form the reader knows, its root renamed, as XML text
// or as a compressed binary tree.
inline std::string TreeUnderRoot(const void* data, int64_t size, const char* root, bool xml)
{
    RMemoryStream in;
    in.AttachData(data, size);
    RXmlElement tree;
    tree.Load(in);
    tree.SetName(RTextRef(root));
    RMemoryStream out;
    if (xml)
        tree.SaveXML(out, false, false);
    else
        tree.SaveRBX(out, true);
    return BytesOf(out);
}

}  // namespace RTest
