#pragma once

// Helpers of the equalizer store tests: the attribute names of an element, and attributes set
// from texts and numbers as stored settings would hold them.

#include <set>
#include <string>

#include "io/RXmlElement.h"

namespace REqualizerStoreTest {

inline std::set<std::string> KeysOf(const RXmlElement& element)
{
    std::set<std::string> keys;
    for (RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys.insert(RString(node->GetName()).ToUTF8String());
    return keys;
}

inline void Set(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetText(RTextRef(text));
    element.SetAttribute(RAttributeKey(key), value);
}

inline void SetNumber(RXmlElement& element, const char* key, double number)
{
    RVariant value;
    value.SetDouble(number);
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace REqualizerStoreTest
