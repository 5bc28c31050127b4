#pragma once

// StoreKey: one attribute of a store routine that both saves and loads, selected by the storer's
// mode. Saving writes the member only when it differs from its default (doubles by 1e-10 or
// more); loading reads a present attribute and gives an absent one the default. Booleans are
// 8-bit integers, integers 32-bit, doubles doubles and texts texts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/RString.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

template <typename T>
void StoreKey(const RStorer& storer, const char* key, T& member, const T& fallback)
{
    if (storer.IsLoading())
    {
        const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
        if (!node)
            member = fallback;
        else if constexpr (std::is_same_v<T, bool>)
            member = node->GetValue().GetBool();
        else if constexpr (std::is_same_v<T, double>)
            member = node->GetValue().GetDouble();
        else if constexpr (std::is_same_v<T, RString>)
            member = node->GetValue().GetString();
        else
            member = node->GetValue().GetInt32();
        return;
    }
    RVariant value;
    if constexpr (std::is_same_v<T, double>)
    {
        if (std::fabs(member - fallback) < 1e-10)
            return;
        value.SetDouble(member);
    }
    else
    {
        if (member == fallback)
            return;
        if constexpr (std::is_same_v<T, bool>)
            value.SetBool(member);
        else if constexpr (std::is_same_v<T, RString>)
            value.SetString(member);
        else
            value.SetInt32(member);
    }
    storer.element->SetAttribute(RAttributeKey(key), value);
}

// A name attribute: always written; read only when present, else the member stays.
inline void StoreNameKey(const RStorer& storer, const char* key, RString& member)
{
    if (storer.IsStoring())
    {
        RVariant text;
        text.SetString(member);
        storer.element->SetAttribute(RAttributeKey(key), text);
    }
    else if (const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key)))
        member = node->GetValue().GetString();
}

// One key per array element, named prefix followed by (firstIndex + i) in decimal ("Channel0",
// "Channel1", ...). Saving writes an element when it differs from defaultValue by 1e-10 or more.
// Loading takes, first match wins, a child element of that name (its required "value"
// attribute; the older layout), an attribute of that name, or defaultValue.
void StoreDoubleArray(const RStorer& storer, double* values, int32_t count, const char* prefix, int32_t firstIndex,
                      double defaultValue);

// The same rule for a parameter's value, with the parameter's default: loading holds a present
// value in the parameter's range (stored states are outside input; not-a-number gives the
// default) and applies a real value at once.
inline void StoreParameterKey(const RStorer& storer, const char* key, RSwitchParameter& parameter)
{
    bool state = parameter.GetState();
    StoreKey<bool>(storer, key, state, parameter.GetDefault());
    if (storer.IsLoading())
        parameter.SetState(state);
}

inline void StoreParameterKey(const RStorer& storer, const char* key, RIntParameter& parameter)
{
    RIntValue& v = parameter.GetValue();
    int32_t number = v.GetValue();
    StoreKey<int32_t>(storer, key, number, v.defaultValue);
    if (storer.IsLoading())
        v.SetValue(std::clamp(number, v.minimum, v.maximum));
}

inline void StoreParameterKey(const RStorer& storer, const char* key, RRealParameter& parameter)
{
    RDoubleValue& v = parameter.GetValue();
    double number = v.GetValue();
    StoreKey<double>(storer, key, number, v.defaultValue);
    if (storer.IsLoading())
    {
        v.SetValue(std::isnan(number) ? v.defaultValue : std::clamp(number, v.minimum, v.maximum));
        parameter.ApplyImmediately();
    }
}
