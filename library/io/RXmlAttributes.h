#pragma once

// Readers of an element's attributes with their defaults, and writers of one typed attribute: the
// readers of style descriptions and the controls' stored states share them. What they read is
// outside input: every text reads as some number (RVariant's conversions), never as a failure.

#include <cstdint>
#include <string>

#include "core/RVariant.h"
#include "io/RXmlElement.h"

namespace RXmlAttributes {

inline const RAttributeNode* Find(const RXmlElement& element, const char* key)
{
    return element.FindAttribute(RAttributeKey(key));
}

inline const RAttributeNode* Find(const RXmlElement& element, const std::string& key)
{
    return element.FindAttribute(RAttributeKey(key.c_str()));
}

template <typename Key>
int32_t ReadInt(const RXmlElement& element, const Key& key, int32_t fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? node->GetValue().GetInt32() : fallback;
}

template <typename Key>
bool ReadBool(const RXmlElement& element, const Key& key, bool fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? node->GetValue().GetBool() : fallback;
}

// An integer attribute kept as its low byte.
template <typename Key>
uint8_t ReadByte(const RXmlElement& element, const Key& key, uint8_t fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? static_cast<uint8_t>(node->GetValue().GetInt32()) : fallback;
}

template <typename Key>
double ReadReal(const RXmlElement& element, const Key& key, double fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? node->GetValue().GetDouble() : fallback;
}

// The attribute's text, empty when absent.
template <typename Key>
RString ReadText(const RXmlElement& element, const Key& key)
{
    const RAttributeNode* node = Find(element, key);
    return node ? node->GetValue().GetString() : RString();
}

inline void WriteInt(RXmlElement& element, const RAttributeKey& key, int32_t value)
{
    RVariant v;
    v.SetInt32(value);
    element.SetAttribute(key, v);
}

inline void WriteReal(RXmlElement& element, const RAttributeKey& key, double value)
{
    RVariant v;
    v.SetDouble(value);
    element.SetAttribute(key, v);
}

inline void WriteText(RXmlElement& element, const RAttributeKey& key, const RString& text)
{
    RVariant v;
    v.SetString(text);
    element.SetAttribute(key, v);
}

}  // namespace RXmlAttributes
