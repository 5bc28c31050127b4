/*
 * Moves single settings between a field and an attribute of the storer's XML element, with one
 * function serving both saving and loading. The plain forms leave out a value equal to its usual
 * one and put the usual one back when the attribute is missing, so saving and loading must be
 * given the same usual value. The Always forms write without comparing and leave the field as it
 * was when the attribute is missing.
 */
#include "modules/dynamics/RSettingsKeys.h"

#include <cmath>

namespace RSettingsKeys {

const RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key)
{
    RXmlElement* element = storer.element;
    // The two calls belong together: the lookup names the key and the cached attribute is then
    // taken without it, so no other lookup on this element may come between them.
    return element->HasAttribute(key) ? &element->GetCachedAttribute() : nullptr;
}

void SaveText(const RStorer& storer, const RAttributeKey& key, RTextRef text)
{
    RVariant value;
    value.SetText(text);
    storer.element->SetAttribute(key, value);
}

namespace {

void SaveDouble(const RStorer& storer, const RAttributeKey& key, double number)
{
    RVariant value;
    value.SetDouble(number);
    storer.element->SetAttribute(key, value);
}

void SaveByte(const RStorer& storer, const RAttributeKey& key, bool on)
{
    RVariant value;
    value.SetInt8(on ? 1 : 0);
    storer.element->SetAttribute(key, value);
}

void SaveInt32(const RStorer& storer, const RAttributeKey& key, int32_t number)
{
    RVariant value;
    value.SetInt32(number);
    storer.element->SetAttribute(key, value);
}

}  // namespace

void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double usual)
{
    if (storer.IsStoring()) {
        // With a usual value of 1.0, a field of 1.00000000001 is not written and loads as exactly
        // 1.0. NaN fails this comparison too, so it is not written either.
        if (std::fabs(field - usual) >= 1e-10)
            SaveDouble(storer, key, field);
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetDouble() : usual;
}

void StoreSwitch(const RStorer& storer, const RAttributeKey& key, bool& field, bool usual)
{
    if (storer.IsStoring()) {
        if (field != usual)
            SaveByte(storer, key, field);
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetBool() : usual;
}

void StoreSwitch(const RStorer& storer, const RAttributeKey& key, uint8_t& field, bool usual)
{
    // A nonzero byte counts as on, so 5 is saved as 1. The bool overload works on this local copy,
    // and the field is rewritten only on loading, as 0 or 1.
    bool on = field != 0;
    StoreSwitch(storer, key, on, usual);
    if (storer.IsLoading())
        field = on ? 1 : 0;
}

void StoreSwitchAlways(const RStorer& storer, const RAttributeKey& key, bool& field)
{
    if (storer.IsStoring()) {
        SaveByte(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetBool();
}

void StoreRealAlways(const RStorer& storer, const RAttributeKey& key, double& field)
{
    if (storer.IsStoring()) {
        SaveDouble(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetDouble();
}

void StoreInt32Always(const RStorer& storer, const RAttributeKey& key, int32_t& field)
{
    if (storer.IsStoring()) {
        SaveInt32(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetInt32();
}

void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t usual)
{
    if (storer.IsStoring()) {
        if (field != usual)
            SaveInt32(storer, key, field);
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetInt32() : usual;
}

void StoreTextAlways(const RStorer& storer, const RAttributeKey& key, RString& field)
{
    if (storer.IsStoring()) {
        SaveText(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetString();
}

}  // namespace RSettingsKeys
