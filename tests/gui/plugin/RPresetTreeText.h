#pragma once

// Settings trees of preset tests written and compared as compact XML text.

#include <memory>
#include <string>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace RPresetTest {

// A tree loaded from XML text.
inline std::unique_ptr<RXmlElement> Tree(const std::string& xml)
{
    RMemoryStream stream;
    stream.Write(xml.data(), int64_t(xml.size()));
    stream.Seek(0, 0);
    auto root = std::make_unique<RXmlElement>();
    root->Load(stream);
    return root;
}

// The compact XML form without its declaration and line ends.
inline std::string Xml(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveXML(stream, false, true);
    std::string text(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
    if (text.rfind("<?xml", 0) == 0)
        text.erase(0, text.find('>') + 1);
    std::string compact;
    for (char c : text)
        if (c != '\n' && c != '\r')
            compact += c;
    return compact;
}

}  // namespace RPresetTest
