#pragma once

// The settings-tree convention for plain keys: store mode writes a key only when its value
// differs from the key's store default (floating point by at least 1e-10); load mode reads a
// present key with the tree's conversions and gives an absent key that default. Store routines
// of settings records (analyzer, graph views) call these one key at a time, in key order.

#include <cmath>
#include <cstdint>

#include "core/RColor.h"
#include "io/RXmlElement.h"

namespace RStoreKeys {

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

}  // namespace RStoreKeys
