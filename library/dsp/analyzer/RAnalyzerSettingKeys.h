#pragma once

// How the analyzer's settings reach their keys: a key is written only when its value differs
// from the key's store default (floating point by at least 1e-10) and an absent key loads that
// default. Shared by the analyzer's store and its display records.

#include <cmath>
#include <cstdint>

#include "core/RColor.h"
#include "io/RXmlElement.h"

namespace RAnalyzerSettingKeys {

inline const RVariant* Find(const RXmlElement& element, const RAttributeKey& key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? &node->GetValue() : nullptr;
}

inline void StoreBool(const RStorer& storer, const RAttributeKey& key, bool& value, bool usual)
{
    if (storer.IsStoring()) {
        if (value != usual) {
            RVariant v;
            v.SetBool(value);
            storer.element->SetAttribute(key, v);
        }
    } else {
        const RVariant* v = Find(*storer.element, key);
        value = v ? v->GetBool() : usual;
    }
}

inline void StoreInt(const RStorer& storer, const RAttributeKey& key, int32_t& value, int32_t usual)
{
    if (storer.IsStoring()) {
        if (value != usual) {
            RVariant v;
            v.SetInt32(value);
            storer.element->SetAttribute(key, v);
        }
    } else {
        const RVariant* v = Find(*storer.element, key);
        value = v ? v->GetInt32() : usual;
    }
}

inline void StoreFloat(const RStorer& storer, const RAttributeKey& key, float& value, float usual)
{
    if (storer.IsStoring()) {
        if (std::fabs(static_cast<double>(value) - usual) >= 1e-10) {
            RVariant v;
            v.SetFloat(value);
            storer.element->SetAttribute(key, v);
        }
    } else {
        const RVariant* v = Find(*storer.element, key);
        value = v ? v->GetFloat() : usual;
    }
}

inline void StoreDouble(const RStorer& storer, const RAttributeKey& key, double& value, double usual)
{
    if (storer.IsStoring()) {
        if (std::fabs(value - usual) >= 1e-10) {
            RVariant v;
            v.SetDouble(value);
            storer.element->SetAttribute(key, v);
        }
    } else {
        const RVariant* v = Find(*storer.element, key);
        value = v ? v->GetDouble() : usual;
    }
}

// Colour text 'RRGGBBAA'; written when the colour differs from usual unless always is set.
inline void StoreColor(const RStorer& storer, const RAttributeKey& key, RColor& value, RColor usual,
                       bool always)
{
    if (storer.IsStoring()) {
        if (always || !(value == usual)) {
            RVariant v;
            v.SetString(FormatColorHex(value));
            storer.element->SetAttribute(key, v);
        }
    } else {
        const RVariant* v = Find(*storer.element, key);
        value = v ? ParseHex(v->GetString()) : usual;
    }
}

}  // namespace RAnalyzerSettingKeys
